#!/usr/bin/env python3
"""Runs a command on a new pseudo-terminal and types PASSPHRASE and Enter at
each passphrase prompt it shows there, as a user would; exits with the
command's status and copies what the terminal showed to standard error.
    type_passphrase.py PASSPHRASE COMMAND [ARG...]"""
import os
import pty
import re
import select
import sys

PROMPT = re.compile(rb"passphrase[^\n]*: ")


def main():
    passphrase, command = sys.argv[1].encode(), sys.argv[2:]
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    shown, answered = b"", 0
    while True:
        ready, _, _ = select.select([terminal], [], [], 60)
        if not ready:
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
