#!/usr/bin/env python3
"""Stop soak: Full Operations against the simulated board, each stopped by Ctrl-C, SIGTERM
or SIGHUP at a random moment (or not at all), over random chips, crystals, flash contents
and images, through batch mode and `vexlor-cli run full`. Counts how each run ended:

  correct OK       OK, and the flash holds the image
  correct stop     NG "It was canceled", exit 1, every flash byte old, erased or the image's
  false OK         OK (file or exit status) but the flash does not hold the image
  wrong end        anything else: killed, another NG, a canceled run with odd flash bytes
  port left busy   the pty's exclusive flag still set after the run (counted beside the above)
  hang             no end within the time limit (then killed)

usage: bench/stop_soak.py [--runs N] [--seed S] [--build DIR]
"""
import argparse
import collections
import fcntl
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

TIOCGEXCL = 0x80045440

# Chip, flash size and offset of the parameter file (the end-to-end tests' variants).
CHIPS = [("RZ60320", 0x40000, 0), ("RZ62400", 0x100000, 0), ("RZ62800", 0x100000, 0x100000),
         ("RZ60120", 0x40000, 0), ("RZ4F0100", 0x80000, 0), ("RZ4F0C1A", 0x100000, 0)]
SIGNALS = [None, signal.SIGINT, signal.SIGTERM, signal.SIGHUP]


def crystals(chipdef, chip):
    section = None
    with open(chipdef, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                section = line[1:-1]
            elif section == chip and line.lower().startswith("clock="):
                return max(1, len(line.split("=", 1)[1].split(",")))
    return 1


def s_record(kind, address, data):
    body = bytes([len(data) + 4]) + address.to_bytes(3, "big") + data
    return "S%d%s%02X\r\n" % (kind, body.hex().upper(), 0xFF - (sum(body) & 0xFF))


def write_hex(path, image):
    with open(path, "w", newline="") as f:
        for address, data in image:
            for k in range(0, len(data), 16):
                f.write(s_record(2, address + k, data[k:k + 16]))
        f.write("S804000000FB\r\n")


def exclusive(pty):
    try:
        fd = os.open(pty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    except OSError:
        return -1
    try:
        return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]
    except OSError:
        return -1
    finally:
        os.close(fd)


def one_run(rng, bin_dir, work, limit):
    chip, size, offset = rng.choice(CHIPS)
    crystal = rng.randrange(crystals(os.path.join(work, "CHIPDEF.INI"), chip))
    fill = rng.choice([0xFF, 0x00])
    start = rng.randrange(0, size // 2) & ~0xF
    length = rng.choice([0x200, 0x1000, 0x10000])
    data = bytes(rng.getrandbits(8) for _ in range(length))
    image = [(start, data)]
    write_hex(os.path.join(work, "data.mhx"), image)
    with open(os.path.join(work, "test.prm"), "w", newline="") as f:
        f.write("[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=0\r\n"
                "ROMSIZE=%X\r\nOFFSET=%X\r\nSECTOR=0\r\n" % (size, offset))
    dump = os.path.join(work, "dump.bin")
    if os.path.exists(dump):
        os.remove(dump)
    sim = subprocess.Popen([os.path.join(bin_dir, "vexlor-sim"), "--chip", chip, "--chipdef",
                            os.path.join(work, "CHIPDEF.INI"), "--dump", dump, "--fill", str(fill),
                            "--crystal", str(crystal), "--erase-seconds", "1"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    pty = sim.stdout.readline().decode().strip().removeprefix("PTY ")
    with open(os.path.join(work, "Customize.ini"), "w", newline="") as f:
        f.write("[Ports]\r\nCOM1=%s\r\n" % pty)
    chips = []
    with open(os.path.join(work, "CHIPDEF.INI"), encoding="latin-1") as f:
        for line in f:
            if line.startswith("[") and line.strip() != "[Setting]":
                chips.append(line.strip()[1:-1])
    index = chips.index(chip) if chip in chips else 0
    with open(os.path.join(work, "DATAFILE.TXT"), "w", newline="") as f:
        f.write("[Recent]\r\nCPU=%d\r\nRATE=%d\r\nWrite File=%s\r\nParameter File=%s\r\n"
                % (index, crystal, os.path.join(work, "data.mhx"), os.path.join(work, "test.prm")))
    result_file = os.path.join(work, "MESSFILE.TXT")
    if rng.random() < 0.5:
        how = "batch"
        command = [os.path.join(work, "vexlor"), os.path.join(work, "data.mhx"), "no_reset"]
    else:
        how = "run"
        command = [os.path.join(bin_dir, "vexlor-cli"), "run", "full", "--no-reset", "--com", "1",
                   "--program-dir", work]
    sig = rng.choice(SIGNALS)
    delay = rng.uniform(0, 3)
    run = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, cwd=work)
    started = time.monotonic()
    signalled = False
    hang = False
    while run.poll() is None:
        now = time.monotonic() - started
        if sig is not None and not signalled and now >= delay:
            run.send_signal(sig)
            signalled = True
        if now > limit:
            hang = True
            run.kill()
            run.wait()
            break
        time.sleep(0.01)
    busy = exclusive(pty) == 1
    sim.send_signal(signal.SIGTERM)
    sim.wait(timeout=30)
    with open(result_file, "rb") as f:
        result = f.read()
    flash = open(dump, "rb").read() if os.path.exists(dump) else b""
    expected = bytearray([0xFF]) * size
    for address, bytes_ in image:
        expected[address:address + len(bytes_)] = bytes_
    if hang:
        kind = "hang"
    elif run.returncode == 0 or result == b"OK":
        ok = run.returncode == 0 and result == b"OK" and flash == bytes(expected)
        kind = "correct OK" if ok else "false OK"
    elif result == b"NG\r\nIt was canceled\r\n" and run.returncode == 1 and signalled:
        known = len(flash) == size and all(b in (fill, 0xFF, e) for b, e in zip(flash, expected))
        kind = "correct stop" if known else "wrong end"
    else:
        kind = "wrong end"
    detail = "%s %s crystal %d fill %02X %s after %.2f s: exit %s, %r" % (
        how, chip, crystal, fill, signal.Signals(sig).name if sig else "no signal", delay,
        run.returncode, result[:60])
    return kind, busy, detail


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build", default="build")
    parser.add_argument("--limit", type=float, default=180, help="seconds before a run is a hang")
    args = parser.parse_args()
    bin_dir = os.path.abspath(os.path.join(args.build, "bin"))
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="stop-soak-")
    try:
        for name in os.listdir(bin_dir):
            path = os.path.join(bin_dir, name)
            if os.path.isfile(path) and "." in name:
                shutil.copy(path, os.path.join(work, name))
        # Batch mode finds its program directory from its own path.
        os.link(os.path.join(bin_dir, "vexlor"), os.path.join(work, "vexlor"))
        counts = collections.Counter()
        busy = 0
        for i in range(args.runs):
            kind, port_busy, detail = one_run(rng, bin_dir, work, args.limit)
            counts[kind] += 1
            busy += port_busy
            if kind not in ("correct OK", "correct stop") or port_busy:
                print("run %d: %s%s: %s" % (i + 1, kind, ", port left busy" if port_busy else "",
                                            detail), flush=True)
        print("runs %d (seed %d): " % (args.runs, args.seed) + ", ".join(
            "%s %d" % (k, counts[k]) for k in
            ("correct OK", "correct stop", "false OK", "wrong end", "hang")) +
            ", port left busy %d" % busy)
        return 0 if counts["false OK"] == counts["wrong end"] == counts["hang"] == busy == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
