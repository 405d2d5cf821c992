#!/usr/bin/env python3
"""Large files both ways between tavrin-age and age: each file encrypted by
one tool is decrypted by the other and must give the plaintext back (SHA-256
of the whole output against the plaintext's). X25519 and passphrases (scrypt,
typed on a pseudo-terminal), binary and armored, through named files; and
X25519 binary on pipes (standard input to standard output, the two tools
joined by a pipe). Too large for the test suite; run by hand, and its
results go to docs/performance.md. Exits 1 if any output differs.

    bench/interop_large.py TAVRIN_AGE [--size 3G] [--dir DIR] [--age age]
                           [--age-keygen age-keygen]
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agepty import run_age  # noqa: E402

PASSPHRASE = "interop passphrase, typed"
MIB = 1024 * 1024
BLOCK = 4 * MIB

# (recipient kind, armored, through): each runs ours -> age and age -> ours.
CASES = [
    ("x25519", False, "files"),
    ("x25519", True, "files"),
    ("scrypt", False, "files"),
    ("scrypt", True, "files"),
    ("x25519", False, "pipe"),
]


def parse_size(text):
    units = {"K": 1024, "M": MIB, "G": 1024 * MIB}
    return int(text[:-1]) * units[text[-1].upper()] if text[-1].upper() in units else int(text)


def write_random(path, size):
    # Fresh random blocks, so that no tool gains from repeated content.
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(BLOCK, left)
            f.write(os.urandom(n))
            left -= n


def digest_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(BLOCK):
            h.update(block)
    return h.hexdigest()


def run(command, **kwargs):
    start = time.perf_counter()
    result = subprocess.run(command, stderr=subprocess.PIPE, **kwargs)
    return result.returncode, time.perf_counter() - start, result.stderr.decode(errors="replace")


def file_case(tools, kind, armored, encrypter, decrypter, work, plain):
    """Encrypts `plain` with one tool into a file, decrypts it with the other
    into a file; returns (encrypt s, decrypt s, output digest or an error)."""
    sealed, opened = os.path.join(work, "sealed.age"), os.path.join(work, "opened")
    armor = ["-a"] if armored else []
    if kind == "x25519":
        status, enc, err = run([tools[encrypter], "-r", tools["recipient"], *armor,
                                "-o", sealed, plain])
    else:
        status, enc, err = run_age(["-p", *armor, "-o", sealed, plain], PASSPHRASE,
                                   age=tools[encrypter])
    if status != 0:
        return enc, 0.0, f"{encrypter} failed to encrypt: {err!s:.200}"
    if kind == "x25519":
        status, dec, err = run([tools[decrypter], "-d", "-i", tools["identity"],
                                "-o", opened, sealed])
    else:
        status, dec, err = run_age(["-d", "-o", opened, sealed], PASSPHRASE,
                                   age=tools[decrypter])
    os.remove(sealed)
    if status != 0:
        return enc, dec, f"{decrypter} failed to decrypt: {err!s:.200}"
    digest = digest_of(opened)
    os.remove(opened)
    return enc, dec, digest


def pipe_case(tools, encrypter, decrypter, plain):
    """plain | encrypter -r R | decrypter -d -i KEY, the output hashed as it
    comes; one time for the whole chain."""
    start = time.perf_counter()
    with open(plain, "rb") as source:
        first = subprocess.Popen([tools[encrypter], "-r", tools["recipient"]], stdin=source,
                                 stdout=subprocess.PIPE)
        second = subprocess.Popen([tools[decrypter], "-d", "-i", tools["identity"]],
                                  stdin=first.stdout, stdout=subprocess.PIPE)
        first.stdout.close()
        h = hashlib.sha256()
        while block := second.stdout.read(BLOCK):
            h.update(block)
        statuses = (first.wait(), second.wait())
    seconds = time.perf_counter() - start
    if statuses != (0, 0):
        return seconds, f"exit statuses {statuses}"
    return seconds, h.hexdigest()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("tavrin_age")
    p.add_argument("--size", default="3G")
    p.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    p.add_argument("--age", default="age")
    p.add_argument("--age-keygen", default="age-keygen")
    a = p.parse_args()
    size = parse_size(a.size)
    tools = {"ours": os.path.realpath(a.tavrin_age), "age": shutil.which(a.age)}
    work = tempfile.mkdtemp(prefix="interop-", dir=a.dir)
    failed = 0
    try:
        tools["identity"] = os.path.join(work, "key.txt")
        subprocess.run([a.age_keygen, "-o", tools["identity"]], check=True,
                       stderr=subprocess.DEVNULL)
        tools["recipient"] = subprocess.run([a.age_keygen, "-y", tools["identity"]], check=True,
                                            capture_output=True, text=True).stdout.strip()
        plain = os.path.join(work, "plain")
        write_random(plain, size)
        want = digest_of(plain)
        print(f"{size} bytes of random plaintext, SHA-256 {want[:16]}...; age {tools['age']}")
        print(f"{'case':40s} {'encrypt s':>10s} {'decrypt s':>10s}  result")
        for kind, armored, through in CASES:
            for encrypter, decrypter in (("ours", "age"), ("age", "ours")):
                name = (f"{kind} {'armored' if armored else 'binary'} {through}, "
                        f"{encrypter} -> {decrypter}")
                if through == "files":
                    enc, dec, got = file_case(tools, kind, armored, encrypter, decrypter, work,
                                              plain)
                    times = f"{enc:10.2f} {dec:10.2f}"
                else:
                    seconds, got = pipe_case(tools, encrypter, decrypter, plain)
                    times = f"{seconds:21.2f}"
                ok = got == want
                failed += not ok
                print(f"{name:40s} {times}  {'same plaintext' if ok else 'FAILED: ' + got}",
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("all outputs gave the plaintext back" if not failed else f"{failed} case(s) failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
