#!/usr/bin/env python3
"""Fault soak: many runs of the real programs against vexlor-sim over a pseudo-terminal,
each with a random chip, crystal, flash window, image and board fault, judged by what the
board's flash holds afterwards (vexlor-sim --dump), not by what the host says.

Each run is batch mode (`vexlor HEX com1 no_reset`, Full Operation) or
`vexlor-cli run download erase blank program read`, against a freshly powered board. It
counts as
  correct OK  exit 0, MESSFILE.TXT "OK", and the flash equals the image in the window
  false OK    exit 0 or "OK", but the flash differs from the image (data lost, told OK)
  correct NG  not OK, and the board's fault (or the flash) explains it
  false NG    not OK on a board with no fault that stops a run (a run that should pass)
  mixed       the exit status and MESSFILE.TXT disagree
  hang        still running after the time limit (killed)

Usage: bench/fault_soak.py [RUNS] [SEED] [--pace] [--timeout S] [--keep] [--verbose]
       BUILD_DIR=build-x bench/fault_soak.py 30 1      (default build/)
The same seed gives the same runs. Failing runs are listed with what to repeat them with.
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The fixed-window first stage takes its own hex file from the program directory; its
# image is not the one this script makes.
SKIPPED_CHIPS = {"RZ4F0E20KA STEP1"}


def read_chipdef(path):
    """Sections in file order with their keys (upper-case)."""
    chips, current = [], None
    with open(path, encoding="latin-1") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = {"name": line[1:-1]}
                chips.append(current)
            elif current is not None and "=" in line:
                k, v = line.split("=", 1)
                current[k.strip().upper()] = v.strip()
    return chips


def srecord(kind, address, data):
    width = {0: 2, 1: 2, 2: 3, 3: 4, 7: 4, 8: 3, 9: 2}[kind]
    body = address.to_bytes(width, "big") + bytes(data)
    count = len(body) + 1
    checksum = (~(count + sum(body))) & 0xFF
    return "S%d%02X%s%02X\n" % (kind, count, body.hex().upper(), checksum)


def write_hex(path, chunks):
    """chunks: {address: bytes}, written as S3 records (any address)."""
    text = srecord(0, 0, b"soak")
    for address, data in sorted(chunks.items()):
        for k in range(0, len(data), 32):
            text += srecord(3, address + k, data[k:k + 32])
    text += srecord(7, 0, b"")
    with open(path, "w", newline="") as f:
        f.write(text)


def choose_run(rng, chips):
    chip = rng.choice([c for c in chips if c["name"] not in SKIPPED_CHIPS])
    crystals = len(chip["CLOCK"].split(","))
    crystal = rng.randrange(crystals)
    flash_start = int(chip["STARTADDRESS"], 16)
    flash_end = int(chip["ENDADDRESS"], 16)
    size = rng.choice([0x1000, 0x4000, 0x10000, 0x20000])
    slots = max(1, (flash_end + 1 - flash_start - size) // 0x1000)
    start = flash_start + rng.randrange(slots) * 0x1000
    # One to four pieces of random data inside the window.
    chunks = {}
    for _ in range(rng.randint(1, 4)):
        length = rng.choice([16, 200, 0x400, 0x1000])
        length = min(length, size)
        at = start + rng.randrange(0, size - length + 1)
        chunks[at] = bytes(rng.getrandbits(8) for _ in range(length))
    image = bytearray(b"\xff" * size)
    for at, data in sorted(chunks.items()):
        image[at - start:at - start + len(data)] = data
    used = [start + i for i in range(size) if image[i] != 0xFF] or [start]
    # A byte of a write block that holds no data at all (so it is never sent), else none.
    blank_blocks = [b for b in range(0, size, 0x400) if image[b:b + 0x400] == b"\xff" * 0x400]
    unused = start + (rng.choice(blank_blocks) + rng.randrange(0x400) if blank_blocks else size)

    # (name, vexlor-sim options, whether the fault alone lets a correct run pass)
    faults = [
        ("none", [], True),
        ("fill 0x00", ["--fill", "0x00"], True),
        ("fill 0x5A", ["--fill", "0x5A"], True),
        ("corrupt-read-every", ["--corrupt-read-every", str(rng.randint(1, 4))], True),
        ("crc-error-every 1", ["--crc-error-every", "1"], False),
        ("crc-error-every N", ["--crc-error-every", str(rng.randint(2, 5))], True),
        ("verify-fail in image", ["--verify-fail", "%X" % rng.choice(used)], False),
        # A weak byte nobody writes to, a stuck byte beyond the window: no reason to fail.
        ("verify-fail elsewhere", ["--verify-fail", "%X" % unused], True),
        ("stuck in window", ["--stuck", "%X" % (start + rng.randrange(size))], False),
        ("stuck beyond window", ["--stuck", "%X" % (start + size + rng.randrange(0x100))], True),
        ("silent-after", ["--silent-after", str(rng.randint(0, 6))], False),
        ("hangup-after", ["--hangup-after", str(rng.randint(0, 6))], False),
        ("no-reset-answer", ["--no-reset-answer"], False),
        ("latency 16 ms", ["--latency-ms", "16"], True),
    ]
    fault = rng.choice(faults)
    face = rng.choice(["batch", "cli"])
    return {"chip": chip["name"], "index": chips.index(chip), "crystal": crystal,
            "start": start, "size": size, "chunks": chunks, "image": bytes(image),
            "fault": fault, "face": face}


def run_once(work, run, pace, timeout):
    for name in ("MESSFILE.TXT", "dump.bin", "sim.out", "sim.err"):
        try:
            os.remove(os.path.join(work, name))
        except FileNotFoundError:
            pass
    with open(os.path.join(work, "test.prm"), "w", newline="") as f:
        f.write("[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nCS=0\r\n"
                "STARTADDRESS=%X\r\nROMSIZE=%X\r\nOFFSET=0\r\nSECTOR=0\r\n"
                % (run["start"], run["size"]))
    with open(os.path.join(work, "DATAFILE.TXT"), "w", newline="") as f:
        f.write("[Recent]\r\nCPU=%d\r\nRATE=%d\r\nParameter File=%s\r\n"
                % (run["index"], run["crystal"], os.path.join(work, "test.prm")))
    hex_path = os.path.join(work, "image.mhx")
    write_hex(hex_path, run["chunks"])

    sim_args = [os.path.join(work, "vexlor-sim"), "--chip", run["chip"],
                "--chipdef", os.path.join(work, "CHIPDEF.INI"),
                "--crystal", str(run["crystal"]), "--dump", os.path.join(work, "dump.bin"),
                "--erase-seconds", "0.2"] + run["fault"][1] + (["--pace"] if pace else [])
    sim_out = open(os.path.join(work, "sim.out"), "w")
    sim_err = open(os.path.join(work, "sim.err"), "w")
    sim = subprocess.Popen(sim_args, stdin=subprocess.DEVNULL, stdout=sim_out, stderr=sim_err)
    pty = None
    for _ in range(200):
        with open(os.path.join(work, "sim.out")) as f:
            for line in f:
                if line.startswith("PTY "):
                    pty = line[4:].strip()
        if pty or sim.poll() is not None:
            break
        time.sleep(0.02)
    if not pty:
        sim.kill()
        sim.wait()
        return {"kind": "setup", "detail": open(os.path.join(work, "sim.err")).read()}
    with open(os.path.join(work, "Customize.ini"), "w", newline="") as f:
        f.write("[Ports]\r\nCOM1=%s\r\n" % pty)

    if run["face"] == "batch":
        host = [os.path.join(work, "vexlor"), hex_path, "com1", "no_reset"]
    else:
        host = [os.path.join(work, "vexlor-cli"), "run", "download", "erase", "blank",
                "program", "read", "--hex", hex_path, "--com", "1", "--no-reset"]
    started = time.monotonic()
    proc = subprocess.Popen(host, cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True)
    hung = False
    try:
        output, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(proc.pid, signal.SIGKILL)
        output, _ = proc.communicate()
    took = time.monotonic() - started
    sim.send_signal(signal.SIGTERM)
    try:
        sim.wait(timeout=10)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()
    sim_out.close()
    sim_err.close()

    try:
        with open(os.path.join(work, "MESSFILE.TXT"), "rb") as f:
            result = f.read().decode("latin-1")
    except FileNotFoundError:
        result = "(no MESSFILE.TXT)"
    try:
        with open(os.path.join(work, "dump.bin"), "rb") as f:
            flash = f.read()
    except FileNotFoundError:
        flash = b""
    matches = flash == run["image"]
    said_ok = result == "OK"
    exit_ok = proc.returncode == 0
    if hung:
        kind = "hang"
    elif said_ok != exit_ok:
        kind = "mixed"
    elif said_ok:
        kind = "correct OK" if matches else "false OK"
    elif run["fault"][2]:
        kind = "false NG"
    else:
        kind = "correct NG"
    first_diff = None
    if not matches:
        n = min(len(flash), len(run["image"]))
        first_diff = next((i for i in range(n) if flash[i] != run["image"][i]), n)
    return {"kind": kind, "exit": proc.returncode, "result": result, "seconds": took,
            "flash_bytes": len(flash), "first_diff": first_diff,
            "output": output.decode("latin-1", "replace")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("runs", nargs="?", type=int, default=30)
    parser.add_argument("seed", nargs="?", type=int, default=1)
    parser.add_argument("--pace", action="store_true", help="vexlor-sim --pace (slow)")
    parser.add_argument("--timeout", type=float, default=150.0,
                        help="seconds before a run counts as a hang (default 150)")
    parser.add_argument("--keep", action="store_true", help="keep the work directory")
    parser.add_argument("--verbose", action="store_true", help="one line per run")
    args = parser.parse_args()

    bin_dir = os.path.join(ROOT, os.environ.get("BUILD_DIR", "build"), "bin")
    for program in ("vexlor", "vexlor-cli", "vexlor-sim"):
        if not os.access(os.path.join(bin_dir, program), os.X_OK):
            sys.exit("fault_soak: %s/%s is missing; build it first" % (bin_dir, program))
    work = tempfile.mkdtemp(prefix="vexlor-soak.")
    try:
        # The program directory: the programs and their data, beside each other.
        for name in os.listdir(bin_dir):
            path = os.path.join(bin_dir, name)
            if os.path.isfile(path):
                shutil.copy2(path, os.path.join(work, name))
        chips = read_chipdef(os.path.join(work, "CHIPDEF.INI"))
        rng = random.Random(args.seed)
        kinds = ["correct OK", "correct NG", "false OK", "false NG", "mixed", "hang", "setup"]
        counts = {k: 0 for k in kinds}
        by_fault = {}
        bad = []
        started = time.monotonic()
        for i in range(args.runs):
            run = choose_run(rng, chips)
            outcome = run_once(work, run, args.pace, args.timeout)
            counts[outcome["kind"]] += 1
            by_fault.setdefault(run["fault"][0], {k: 0 for k in kinds})[outcome["kind"]] += 1
            line = "run %3d: %-10s %-16s crystal %d window %06X+%05X %-5s %-24s -> %s (%.1f s)" % (
                i, outcome["kind"], run["chip"], run["crystal"], run["start"], run["size"],
                run["face"], " ".join(run["fault"][1]) or "no fault",
                outcome.get("result", "").replace("\r\n", " | ")[:90], outcome.get("seconds", 0))
            if args.verbose:
                print(line, flush=True)
            if outcome["kind"] in ("false OK", "false NG", "mixed", "hang", "setup"):
                bad.append((line, outcome))
        print("fault soak: %d runs, seed %d, %s, %.0f s" % (
            args.runs, args.seed, "paced" if args.pace else "unpaced",
            time.monotonic() - started))
        print("  " + ", ".join("%s %d" % (k, counts[k]) for k in kinds if k != "setup" or counts[k]))
        print("  by fault:")
        for name, c in sorted(by_fault.items()):
            print("    %-22s %s" % (name, ", ".join("%s %d" % (k, v) for k, v in c.items() if v)))
        for line, outcome in bad:
            print("  " + line)
            if outcome["kind"] in ("false OK", "false NG"):
                print("      exit %s, flash %d bytes, first difference at window byte %s" % (
                    outcome["exit"], outcome["flash_bytes"],
                    "0x%X" % outcome["first_diff"] if outcome["first_diff"] is not None else "-"))
            for out_line in outcome.get("output", outcome.get("detail", "")).splitlines()[-4:]:
                print("      | " + out_line)
        return 1 if counts["false OK"] or counts["hang"] else 0
    finally:
        if args.keep:
            print("work directory kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
