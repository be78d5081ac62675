#!/usr/bin/env python3
"""Fault soak: many `vexlor-cli run full read` runs against vexlor-sim over a pty, each
with a random chip, crystal, starting flash, fault and image, judged by the flash the
board holds afterwards.

Every run ends in one of:
  correct OK  exit 0 and the board's window holds exactly the image
  correct NG  exit 1 and a reason in the result file (a fault, or a file that cannot be
              programmed, which must leave the board untouched)
  false OK    Full Operation (or the run) said OK but the window differs from the
              image                                                  (must stay 0)
  false NG    exit 1 with no fault injected                        (must stay 0)
  hang        no end within the time limit                           (must stay 0)

Usage: bench/fault_soak.py [RUNS] [SEED]     (default 40 runs, seed from the clock)
       BUILD_DIR=build-x bench/fault_soak.py  (default build/)
       SOAK_CHIPS="RZ4F0E20KA STEP1" SOAK_FAULTS=junk,none bench/fault_soak.py
                                              (only these chips / faults, comma-separated)
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "bin")
RUN_LIMIT = 120  # seconds for one run: far above any healthy run of these windows


def chip_sections(path):
    """The chips of CHIPDEF.INI with their Clock labels and FlashSize."""
    chips, name = {}, None
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                name = line[1:-1]
                chips[name] = {}
            elif name and "=" in line and not line.startswith(";"):
                key, value = line.split("=", 1)
                chips[name][key.strip().lower()] = value.strip()
    return chips


def write_prm(path, start, size):
    with open(path, "w", newline="") as f:
        f.write("[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=%X\r\n"
                "ROMSIZE=%X\r\nOFFSET=0\r\nSECTOR=0\r\n" % (start, size))


def random_image(rng, size):
    """A sparse image: a few runs of random bytes in an erased window."""
    image = bytearray(b"\xff" * size)
    for _ in range(rng.randint(1, 6)):
        length = rng.randint(1, min(0x4000, size))
        at = rng.randrange(0, size - length + 1)
        image[at:at + length] = bytes(rng.getrandbits(8) for _ in range(length))
    return image


def first_data(image):
    for i, b in enumerate(image):
        if b != 0xFF:
            return i
    return 0


def one_run(rng, work, chips, index):
    names = [n for n in chips if "flashsize" in chips[n]]
    if os.environ.get("SOAK_CHIPS"):
        names = [n for n in names if n in os.environ["SOAK_CHIPS"].split(",")]
    chip = rng.choice(names)
    labels = [c for c in chips[chip].get("clock", "").split(",") if c]
    crystal = rng.randrange(len(labels)) if labels else 0
    # The first-stage chip programs its fixed file into its fixed window 40000..14FFFF.
    first_stage = chip == "RZ4F0E20KA STEP1"
    start = 0x40000 if first_stage else 0
    size = 0x110000 if first_stage else min(int(chips[chip]["flashsize"], 16), 0x40000)
    image = random_image(rng, size)
    data_at = first_data(image)

    run_dir = os.path.join(work, "run%03d" % index)
    os.makedirs(run_dir)
    for name in os.listdir(BIN):
        src = os.path.join(BIN, name)
        if os.path.isfile(src):
            shutil.copy(src, run_dir)
    write_prm(os.path.join(run_dir, "w.prm"), start, size)
    with open(os.path.join(run_dir, "image.bin"), "wb") as f:
        f.write(image)
    hex_path = os.path.join(run_dir, "image.mhx")
    subprocess.run([os.path.join(run_dir, "vexlor-cli"), "convert", os.path.join(run_dir, "image.bin"),
                    hex_path, "--start", "%X" % start, "--size", "%X" % size], check=True,
                   stdout=subprocess.DEVNULL)
    if first_stage:
        hex_path = os.path.join(run_dir, "RZ4F0E20KA_STEP1.mhx")
        shutil.copy(os.path.join(run_dir, "image.mhx"), hex_path)

    fill = rng.choice(["0xFF", "0xFF", "0x00", "0x5A"])
    sim_args = ["--erase-seconds", "0.2", "--fill", fill]
    faults = ["none", "none", "junk", "verify", "crc-every-1", "crc-every-3", "corrupt-read",
              "silent", "hangup", "stuck", "no-answer", "noise-file"]
    if os.environ.get("SOAK_FAULTS"):
        faults = os.environ["SOAK_FAULTS"].split(",")
    fault = rng.choice(faults)
    expect_fail = fault in ("verify", "crc-every-1", "silent", "hangup", "stuck", "no-answer",
                            "noise-file")
    if fault == "junk":
        # Old bytes where the image is erased, on a board that is otherwise blank.
        blank = [i for i in range(0, size - 16, 0x1000) if image[i:i + 16] == b"\xff" * 16]
        if first_stage and rng.random() < 0.5:
            # Above 13FFFF, where the first-stage kernel's own quick check does not look.
            blank = [i for i in blank if i >= 0x100000] or blank
        at = start + (rng.choice(blank) if blank else size - 16)
        with open(os.path.join(run_dir, "junk.bin"), "wb") as f:
            f.write(b"junk bytes here!")
        fill = "0xFF"
        sim_args = ["--erase-seconds", "0.2", "--load", os.path.join(run_dir, "junk.bin") + "@%X" % at]
    elif fault == "verify":
        sim_args += ["--verify-fail", "%X" % (start + data_at)]
        expect_fail = image[data_at] != 0xFF
    elif fault == "crc-every-1":
        sim_args += ["--crc-error-every", "1"]
        expect_fail = any(b != 0xFF for b in image)
    elif fault == "crc-every-3":
        sim_args += ["--crc-error-every", "3"]
    elif fault == "corrupt-read":
        sim_args += ["--corrupt-read-every", "7"]
    elif fault == "silent":
        sim_args += ["--silent-after", "1"]
    elif fault == "hangup":
        sim_args += ["--hangup-after", "1"]
    elif fault == "stuck":
        sim_args += ["--stuck", "%X" % (start + rng.randrange(size))]
    elif fault == "no-answer":
        sim_args += ["--no-reset-answer"]
    elif fault == "noise-file":
        with open(hex_path, "wb") as f:
            f.write(os.urandom(0x10000))

    dump = os.path.join(run_dir, "dump.bin")
    sim = subprocess.Popen([os.path.join(run_dir, "vexlor-sim"), "--chip", chip, "--chipdef",
                            os.path.join(run_dir, "CHIPDEF.INI"), "--crystal", str(crystal),
                            "--dump", dump] + sim_args,
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=open(os.path.join(run_dir, "sim.err"), "w"), text=True)
    pty = sim.stdout.readline().split()[-1]
    with open(os.path.join(run_dir, "Customize.ini"), "w", newline="") as f:
        f.write("[Ports]\r\nCOM1=%s\r\n" % pty)

    started = time.monotonic()
    hung, full_ok = False, False
    try:
        run = subprocess.run([os.path.join(run_dir, "vexlor-cli"), "run", "full", "read", "--hex",
                              hex_path, "--param", os.path.join(run_dir, "w.prm"), "--chip", chip,
                              "--crystal", str(crystal), "--com", "1", "--no-reset",
                              "--program-dir", run_dir],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=RUN_LIMIT)
        status = run.returncode
        # Read & Compare after Full Operation must not hide a Full Operation that said OK
        # over a board that does not hold the image.
        full_ok = b"full: OK" in run.stdout
    except subprocess.TimeoutExpired:
        hung, status = True, None
    seconds = time.monotonic() - started
    sim.send_signal(signal.SIGTERM)
    sim.wait(timeout=30)

    with open(dump, "rb") as f:
        flash = f.read()
    result = open(os.path.join(run_dir, "MESSFILE.TXT"), "rb").read().decode("latin-1")
    holds_image = flash == bytes(image)
    if hung:
        verdict = "hang"
    elif full_ok and not holds_image:
        verdict = "false OK"
    elif status == 0:
        verdict = "correct OK" if holds_image else "false OK"
    elif fault == "noise-file" and flash:
        verdict = "false NG"  # a file that cannot be programmed reached the board
    elif expect_fail or not holds_image:
        verdict = "correct NG" if result.startswith("NG\r\n") and len(result) > 4 else "false NG"
    else:
        verdict = "false NG"
    line = "%3d %-16s %-8s crystal %d fill %s fault %-12s %5.1fs  %-10s %s" % (
        index, chip, "%X" % size, crystal, fill, fault, seconds, verdict,
        result.replace("\r\n", " | ")[:90])
    if verdict in ("correct OK", "correct NG"):
        shutil.rmtree(run_dir)
    return verdict, line


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 40
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(time.time())
    rng = random.Random(seed)
    work = tempfile.mkdtemp(prefix="vexlor-soak.")
    chips = chip_sections(os.path.join(BIN, "CHIPDEF.INI"))
    counts = {k: 0 for k in ("correct OK", "correct NG", "false OK", "false NG", "hang")}
    print("seed %d, %d runs, work %s" % (seed, runs, work), flush=True)
    for i in range(runs):
        verdict, line = one_run(rng, work, chips, i)
        counts[verdict] += 1
        print(line, flush=True)
    print(", ".join("%s %d" % (k, v) for k, v in counts.items()))
    bad = counts["false OK"] + counts["false NG"] + counts["hang"]
    if bad == 0:
        shutil.rmtree(work)
    else:
        print("the runs that went wrong are kept in", work)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
