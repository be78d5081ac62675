#!/usr/bin/env python3
"""Fault soak of the hex-file readers against the simulated board.

Each run picks a chip of CHIPDEF.INI, a crystal, a fault of the simulator (or none) and an
image written in one of the forms hex files arrive in (S-records, S-records with a UTF-8
byte order mark or cut short after whole lines, Intel HEX under 04 or 02 addresses with
records across 64 KiB, ELF for Arm under .elf or .out, a line with a bad checksum, a host
program named .elf), then runs `vexlor-cli run full read` against `vexlor-sim` and compares
the board's flash with what the file holds.

Counts: correct OK (exit 0 and the flash holds the file), correct NG (a failure where one
was due), false OK (exit 0 where a failure was due, or a flash that does not hold the
file), false NG (a failure where none was due), hang (no end within the time limit).

usage: bench/hex_file_soak.py [--runs N] [--seed S] [--bin build/bin]
"""
import argparse
import configparser
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

WINDOW = 0x10000  # bytes of flash each run programs
SKIP = 0x8000     # from this far into the chip's flash, so the window spans a 64 KiB boundary


def srec_line(kind, address, data):
    width = {1: 2, 2: 3, 3: 4, 0: 2, 7: 4, 8: 3, 9: 2}[kind]
    body = bytes([len(data) + width + 1]) + address.to_bytes(width, "big") + bytes(data)
    return "S%d%s%02X\r\n" % (kind, body.hex().upper(), 0xFF - (sum(body) & 0xFF))


def ihex_line(kind, address, data=b""):
    body = bytes([len(data)]) + (address & 0xFFFF).to_bytes(2, "big") + bytes([kind]) + data
    return ":%s%02X\n" % (body.hex().upper(), (-sum(body)) & 0xFF)


def srecords(image, base, kind=3):
    lines = [srec_line(0, 0, b"soak")]
    for k in range(0, len(image), 32):
        lines.append(srec_line(kind, base + k, image[k:k + 32]))
    return lines, srec_line(7, 0, b"")


def intel_hex(image, base, segmented):
    # A first record of 8 bytes, then 32 bytes each: one of them crosses the boundary.
    out = []
    current = None
    k = 0
    while k < len(image):
        address = base + k
        n = min(8 if k == 0 else 32, len(image) - k)
        if segmented:
            segment = (address >> 4) & 0xF000
            if current != segment:
                out.append(ihex_line(2, 0, segment.to_bytes(2, "big")))
                current = segment
            offset = address - (segment << 4)
            if offset + n > 0x10000:  # a wrap would put the rest at the segment's start
                n = 0x10000 - offset
        else:
            upper = address >> 16
            if current != upper:
                out.append(ihex_line(4, 0, upper.to_bytes(2, "big")))
                current = upper
            offset = address & 0xFFFF
        out.append(ihex_line(0, offset, image[k:k + n]))
        k += n
    return "".join(out) + ihex_line(1, 0)


def elf32_arm(image, base, machine=40, elf_type=2):
    header_size, entry_size = 52, 32
    offset = header_size + entry_size
    header = b"\x7fELF\x01\x01\x01" + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", elf_type, machine, 1, base, header_size, 0, 0,
                          header_size, entry_size, 1, 40, 0, 0)
    program = struct.pack("<IIIIIIII", 1, offset, base, base, len(image), len(image), 5, 4)
    return header + program + bytes(image)


def make_image(rng, base):
    """Returns (file name, bytes, image expected in the window or None when NG is due)."""
    image = bytearray(rng.getrandbits(8) for _ in range(WINDOW))
    # Some gaps of erased flash.
    for _ in range(3):
        at = rng.randrange(WINDOW)
        image[at:at + rng.randrange(4096)] = b"\xff" * len(image[at:at + 4096])
    image = bytes(image[:WINDOW])
    form = rng.choice(["srec", "srec-bom", "srec-cut", "ihex-linear", "ihex-segment",
                       "elf", "elf-out", "bad-checksum", "host-elf"])
    if form in ("srec", "srec-bom", "srec-cut", "bad-checksum"):
        lines, end = srecords(image, base)
        expected = image
        if form == "srec-cut":
            keep = rng.randrange(2, len(lines))
            lines = lines[:keep]
            end = ""
            cut = bytearray(b"\xff" * WINDOW)
            for k in range(0, (keep - 1) * 32, 32):
                cut[k:k + 32] = image[k:k + 32]
            expected = bytes(cut)
        if form == "bad-checksum":
            i = rng.randrange(1, len(lines))
            lines[i] = lines[i][:-4] + ("00" if lines[i][-4:-2] != "00" else "01") + "\r\n"
            expected = None
        text = "".join(lines) + end
        data = text.encode()
        if form == "srec-bom":
            data = b"\xef\xbb\xbf" + data
        return form, "app.mhx", data, expected
    if form.startswith("ihex"):
        return form, "app.hex", intel_hex(image, base, form == "ihex-segment").encode(), image
    if form == "host-elf":
        return form, "app.elf", elf32_arm(image, base, machine=62, elf_type=3), None
    name = "firmware.out" if form == "elf-out" else "app.elf"
    return form, name, elf32_arm(image, base), image


FAULTS = [
    # (name, simulator arguments (address offsets from the window start), failure due)
    ("none", [], False),
    ("none", [], False),
    ("corrupt-read-every", ["--corrupt-read-every", "7"], False),
    ("verify-fail", ["--verify-fail", "{a}"], True),
    ("crc-error-every-1", ["--crc-error-every", "1"], True),
    ("silent-after", ["--silent-after", "{n}"], True),
    ("hangup-after", ["--hangup-after", "{n}"], True),
    ("no-reset-answer", ["--no-reset-answer"], True),
]


def chips(program_dir):
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str
    ini.read(os.path.join(program_dir, "CHIPDEF.INI"), encoding="latin-1")
    out = []
    for name in ini.sections():
        s = ini[name]
        if "STEP1" in name or "DownloadFile2" in s:
            continue  # a fixed first-stage file, or a second-stage file of its own
        start = int(s["StartAddress"], 16)
        size = int(s["FlashSize"], 16)
        if size < SKIP + WINDOW:
            continue
        out.append((name, start + SKIP, len(s["Clock"].split(","))))
    return out


def one_run(rng, bin_dir, chip, work, timeout):
    name, start, crystals = chip
    crystal = rng.randrange(crystals)
    form, file_name, data, expected = make_image(rng, start)
    fault, args, fails = rng.choice(FAULTS)
    args = [a.format(a="%X" % (start + rng.randrange(WINDOW)), n=rng.randrange(0, 60))
            for a in args]
    if fault == "verify-fail" and expected is not None:
        # A byte the file programs (not 0xFF): its block is written and fails verification.
        programmed = [k for k in range(0, WINDOW, 97) if expected[k] != 0xFF]
        args[1] = "%X" % (start + rng.choice(programmed))
    due_ng = fails or expected is None

    d = tempfile.mkdtemp(prefix="soak-", dir=work)
    for f in os.listdir(bin_dir):
        p = os.path.join(bin_dir, f)
        if os.path.isfile(p) and not f.startswith("vexlor"):
            shutil.copy(p, d)
    with open(os.path.join(d, file_name), "wb") as f:
        f.write(data)
    with open(os.path.join(d, "soak.prm"), "w") as f:
        f.write("[Chip]\r\nWRITE_ENABLE=1\r\nCHIP_BTN_ENABLE=1\r\nSTARTADDRESS=%X\r\n"
                "ROMSIZE=%X\r\nOFFSET=0\r\nSECTOR=0\r\n" % (start, WINDOW))
    dump = os.path.join(d, "dump.bin")
    sim = subprocess.Popen([os.path.join(bin_dir, "vexlor-sim"), "--chip", name,
                            "--crystal", str(crystal), "--program-dir", d, "--dump", dump,
                            "--erase-seconds", "0.05"] + args,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    pty = sim.stdout.readline().split()[-1]
    with open(os.path.join(d, "Customize.ini"), "w") as f:
        f.write("[Ports]\r\nCOM1=%s\r\n" % pty)
    cmd = [os.path.join(bin_dir, "vexlor-cli"), "run", "full", "read", "--hex",
           os.path.join(d, file_name), "--param", os.path.join(d, "soak.prm"), "--chip", name,
           "--crystal", str(crystal), "--com", "1", "--no-reset", "--program-dir", d]
    try:
        run = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=timeout)
        status = run.returncode
    except subprocess.TimeoutExpired:
        status = None
    sim.send_signal(signal.SIGTERM)
    try:
        sim.wait(10)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()
    flash = open(dump, "rb").read() if os.path.exists(dump) else b""
    shutil.rmtree(d, ignore_errors=True)

    if status is None:
        verdict = "hang"
    elif status == 0:
        verdict = "correct OK" if not due_ng and flash[:WINDOW] == expected else "false OK"
    else:
        verdict = "correct NG" if due_ng else "false NG"
    return verdict, "%s crystal %d %s %s" % (name, crystal, form, " ".join([fault] + args[1:]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"))
    parser.add_argument("--timeout", type=int, default=120)
    o = parser.parse_args()
    rng = random.Random(o.seed)
    bin_dir = os.path.abspath(o.bin)
    chip_list = chips(bin_dir)
    counts = {k: 0 for k in ("correct OK", "correct NG", "false OK", "false NG", "hang")}
    work = tempfile.mkdtemp(prefix="hex-soak-")
    try:
        for i in range(o.runs):
            verdict, what = one_run(rng, bin_dir, rng.choice(chip_list), work, o.timeout)
            counts[verdict] += 1
            if verdict not in ("correct OK", "correct NG"):
                print("run %d: %s: %s" % (i, verdict, what), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("seed %d, %d runs: %s" % (o.seed, o.runs,
                                     ", ".join("%s %d" % kv for kv in counts.items())))
    return 0 if counts["false OK"] == 0 and counts["hang"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
