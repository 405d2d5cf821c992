#!/usr/bin/env python3
"""tavrin-age against age on passphrase files (scrypt at work factor 18).

Both tools encrypt a file of MIB random bytes with `-p` and decrypt the other
tool's file, whole processes pinned to the same CPUs, in rounds whose order
alternates; every decryption is compared with the plaintext and, after the
last round, each tool decrypts the other's newest encryption. Prints medians,
minima and maxima and age's time over tavrin-age's (above 1: tavrin-age is
faster), with the load average before and after. Files live in /dev/shm
unless --dir says otherwise.

    bench/passphrase_files.py A [--mib 64] [--rounds 7] [--taskset CPUS | --pin N]
"""

import argparse
import filecmp
import os
import shutil
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agepty import run_age  # noqa: E402

PASSPHRASE = "a passphrase for the benchmark"


def load_average():
    return "load average " + " ".join(f"{x:.1f}" for x in os.getloadavg())


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("tool", help="the tavrin-age program")
    p.add_argument("--mib", type=int, default=64)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--taskset", help="CPU list for every run (default: the last allowed CPU)")
    p.add_argument("--pin", type=int, help="the last N of the allowed CPUs")
    p.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = p.parse_args()
    allowed = sorted(os.sched_getaffinity(0))
    if args.taskset is None:
        n = args.pin or 1
        if n < 1 or n > len(allowed):
            raise SystemExit(f"passphrase_files: --pin {n}: this process may use "
                             f"{len(allowed)} CPUs")
        args.taskset = ",".join(str(c) for c in allowed[-n:])
    if args.rounds < 1 or args.mib < 1:
        raise SystemExit("passphrase_files: --rounds and --mib from 1")
    for tool in ("age", "taskset"):
        if not shutil.which(tool):
            raise SystemExit(f"passphrase_files: {tool} is not installed")
    if not os.access(args.tool, os.X_OK):
        raise SystemExit(f"passphrase_files: {args.tool} is not a program")
    args.tool = os.path.abspath(args.tool)
    return args


def main():
    args = parse_args()
    tools = {"tavrin-age": args.tool, "age": "age"}
    work = tempfile.mkdtemp(prefix="tavrin-pass-", dir=args.dir)
    path = lambda name: os.path.join(work, name)  # noqa: E731

    def run(who, tool_args):
        status, seconds, output = run_age(["-c", args.taskset, tools[who]] + tool_args,
                                          PASSPHRASE, age="taskset")
        if status != 0:
            raise SystemExit(f"passphrase_files: {who} {' '.join(tool_args)} failed:\n{output}")
        return seconds

    def fresh(name):
        if os.path.exists(path(name)):
            os.remove(path(name))
        return path(name)

    try:
        plain = path("plain")
        with open(plain, "wb") as f:
            for _ in range(args.mib):
                f.write(os.urandom(1 << 20))
        for who in tools:
            run(who, ["-p", "-o", path(f"{who}.age"), plain])
        print(f"{args.mib} MiB passphrase files, {args.rounds} alternating rounds on CPUs "
              f"{args.taskset}; {load_average()}", flush=True)
        times = {(who, way): [] for who in tools for way in ("encrypt", "decrypt")}
        other = {"tavrin-age": "age", "age": "tavrin-age"}
        for r in range(args.rounds):
            for who in (["tavrin-age", "age"] if r % 2 == 0 else ["age", "tavrin-age"]):
                out = fresh(f"{who}.out")
                times[(who, "decrypt")].append(
                    run(who, ["-d", "-o", out, path(f"{other[who]}.age")]))
                if not filecmp.cmp(plain, out, shallow=False):
                    raise SystemExit(f"passphrase_files: {who} did not give the plaintext back")
                times[(who, "encrypt")].append(
                    run(who, ["-p", "-o", fresh(f"{who}.new"), plain]))
        for who in tools:
            out = fresh("check.out")
            run(other[who], ["-d", "-o", out, path(f"{who}.new")])
            if not filecmp.cmp(plain, out, shallow=False):
                raise SystemExit(f"passphrase_files: {other[who]} could not open {who}'s file")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for way in ("encrypt", "decrypt"):
        for who in tools:
            v = times[(who, way)]
            print(f"  {way} {who:<10} median {statistics.median(v):.3f} s "
                  f"(min {min(v):.3f}, max {max(v):.3f})")
        ratio = statistics.median(times[("age", way)]) / statistics.median(
            times[("tavrin-age", way)])
        print(f"  {way}: age / tavrin-age {ratio:.2f}x")
    print(load_average())


if __name__ == "__main__":
    main()
