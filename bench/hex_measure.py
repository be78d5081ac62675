#!/usr/bin/env python3
"""Times commands one after another and reports wall time and peak resident memory of
each (from wait4's rusage of that very child), best wall time of --runs runs."""
import argparse
import os
import subprocess
import sys
import time


def measure(cmd, runs):
    best, peak = None, 0
    for _ in range(runs):
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)}")
        best = wall if best is None else min(best, wall)
        peak = max(peak, usage.ru_maxrss)  # KiB on Linux
    return best, peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--case", nargs=3, action="append", metavar=("NAME", "OUTPUT", "COMMAND"),
                    required=True, help="name, output file, shell-split command")
    args = ap.parse_args()
    import shlex
    results = []
    for name, output, command in args.case:
        wall, peak = measure(shlex.split(command), args.runs)
        results.append((name, output, wall, peak))
        print(f"{name:10s} wall {wall * 1000:8.1f} ms   peak RSS {peak / 1024:7.1f} MiB")
    first = open(results[0][1], "rb").read()
    same = all(open(r[1], "rb").read() == first for r in results[1:])
    print(f"outputs identical: {'yes' if same else 'NO'} ({len(first)} bytes)")
    ours = results[0]
    for name, _, wall, peak in results[1:]:
        print(f"{ours[0]} / {name}: wall {ours[2] / wall:.3f}, peak memory {ours[3] / peak:.3f}")
    ok = same
    for name, _, wall, _ in results[1:]:
        if name == "objcopy" and ours[2] > 0.5 * wall:
            print("target missed: more than half of objcopy's wall time")
            ok = False
    if ours[3] >= 64 * 1024:
        print("target missed: peak memory 64 MiB or more")
        ok = False
    print("targets met" if ok else "TARGETS NOT MET")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
