"""Checks tavrin-crypt on a terminal: it prompts, the key typed is not echoed,
encrypting asks twice and refuses two different keys, and the file made from a
typed key decrypts with the same key from a pipe.

    python3 check_tavrin_crypt_tty.py TAVRIN_CRYPT DRIVE_DIR
"""

import os
import pty
import subprocess
import sys
import time

KEY = "246813579"


def run_on_terminal(args, answers):
    """Runs ARGS on a new pseudo-terminal, typing one answer after each prompt.
    Returns (status, everything the terminal showed)."""
    pid, master = pty.fork()
    if pid == 0:
        try:
            os.execv(args[0], args)
        finally:
            os._exit(127)
    shown = b""
    pending = list(answers)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            data = os.read(master, 4096)
        except OSError:  # EIO: the child closed the terminal
            break
        if not data:
            break
        shown += data
        while pending and shown.count(b": ") > len(answers) - len(pending):
            os.write(master, pending.pop(0).encode() + b"\n")
    _, status = os.waitpid(pid, 0)
    os.close(master)
    return os.waitstatus_to_exitcode(status), shown.decode(errors="replace")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def main():
    crypt, drive = sys.argv[1], sys.argv[2]
    with open(os.path.join(drive, "tty.dat"), "wb") as f:
        f.write(os.urandom(5000))
    base = [crypt, "encrypt", "--work-factor", "10", "--drive", drive, "tty.dat"]

    status, shown = run_on_terminal(base + ["tty.age"], [KEY, KEY])
    if status != 0:
        fail("encrypting with a typed key failed: " + shown)
    if "Enter the key" not in shown or "Confirm the key" not in shown:
        fail("no prompt, or not asked twice: " + repr(shown))
    if KEY in shown:
        fail("the key typed was echoed")
    back = subprocess.run([crypt, "decrypt", "--drive", drive, "tty.age", "tty.out"],
                          input=KEY + "\n", text=True)
    if back.returncode != 0:
        fail("the file made from a typed key does not decrypt")

    status, shown = run_on_terminal(base + ["tty2.age"], [KEY, "135792468"])
    if status == 0 or os.path.exists(os.path.join(drive, "tty2.age")):
        fail("two different keys were accepted")
    if "not the same" not in shown:
        fail("no word about the keys not matching: " + repr(shown))

    status, shown = run_on_terminal([crypt, "decrypt", "--drive", drive, "tty.age", "tty3.out"],
                                    [KEY])
    if status != 0 or shown.count("Enter the key") != 1 or "Confirm" in shown:
        fail("decrypting should ask once: " + repr(shown))
    print("tavrin-crypt terminal checks passed")


if __name__ == "__main__":
    main()
