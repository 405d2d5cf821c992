#!/usr/bin/env python3
"""Runs a command on a new pseudo-terminal and types PASSPHRASE and Enter at
each passphrase prompt it shows there, as a user would; exits with the
command's status and copies what the terminal showed to standard error.
With --ahead N, types PASSPHRASE and Enter N times at once instead, before
the command shows anything, as a fast typist or a password manager does.
    type_passphrase.py [--ahead N] PASSPHRASE COMMAND [ARG...]"""
import os
import pty
import re
import select
import signal
import sys

PROMPT = re.compile(rb"passphrase[^\n]*: ")


def main():
    args = sys.argv[1:]
    ahead = 0
    if args[0] == "--ahead":
        ahead, args = int(args[1]), args[2:]
    passphrase, command = args[0].encode(), args[1:]
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    os.write(terminal, (passphrase + b"\n") * ahead)
    shown, answered = b"", 0 if ahead == 0 else sys.maxsize
    while True:
        # Typed-ahead input that is lost leaves the command waiting: not long.
        ready, _, _ = select.select([terminal], [], [], 10 if ahead else 60)
        if not ready:  # still waiting for input: it is not coming
            os.kill(pid, signal.SIGKILL)
            break
        try:
            data = os.read(terminal, 4096)
        except OSError:  # the command closed the terminal
            break
        if not data:
            break
        shown += data
        if len(PROMPT.findall(shown)) > answered:
            answered += 1
            os.write(terminal, passphrase + b"\n")
    _, status = os.waitpid(pid, 0)
    sys.stderr.write(shown.decode(errors="replace"))
    sys.exit(os.waitstatus_to_exitcode(status))


main()
