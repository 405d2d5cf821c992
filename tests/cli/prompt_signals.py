#!/usr/bin/env python3
"""A signal that ends tavrin-age at its passphrase prompt (Ctrl-C, Ctrl-\\, a
kill, a hangup) leaves the terminal as it found it, echo on, and the tool
still dies of that signal, so that the shell sees it; nothing is written.
Each case runs the tool on a new pseudo-terminal whose settings are read
before, at the prompt (echo off: the case reaches the state it is about) and
after the tool died.
    prompt_signals.py TAVRIN_AGE"""
import fcntl
import os
import select
import signal
import sys
import tempfile
import termios
import time

LFLAG = 3
CTRL_C, CTRL_BACKSLASH = b"\x03", b"\x1c"

# (what, arguments, passphrases typed before the signal, the signal, how it is sent)
CASES = [
    ("Ctrl-C at the first prompt", ["-p", "-o", "out.age", "plain"], 0, signal.SIGINT, CTRL_C),
    ("Ctrl-C at the confirmation", ["-p", "-o", "out.age", "plain"], 1, signal.SIGINT, CTRL_C),
    ("Ctrl-\\ when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGQUIT, CTRL_BACKSLASH),
    ("SIGTERM when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGTERM, None),
    ("SIGHUP when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGHUP, None),
]


def start_on_terminal(command):
    """The command on a new terminal that is its controlling one; the
    terminal's slave end stays open here, to read its settings."""
    master, slave = os.openpty()
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.closerange(3, 256)
            os.execv(command[0], command)
        finally:
            os._exit(127)
    return pid, master, slave


def read_until(master, count, shown):
    """What the terminal showed once `count` prompts are on it (None on timeout)."""
    deadline = time.monotonic() + 60
    while shown.count(b"passphrase: ") < count:
        ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            return None
        try:
            data = os.read(master, 4096)
        except OSError:
            return None
        if not data:
            return None
        shown += data
    return shown


def wait_for(pid, master):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return status
        if select.select([master], [], [], 0.05)[0]:
            try:
                os.read(master, 4096)
            except OSError:
                pass
    os.kill(pid, signal.SIGKILL)
    return os.waitpid(pid, 0)[1]


def run_case(tool, what, args, typed, sig, keys):
    failures = []
    pid, master, slave = start_on_terminal([tool] + args)
    before = termios.tcgetattr(slave)
    shown = b""
    for i in range(typed):
        shown = read_until(master, i + 1, shown)
        if shown is None:
            break
        os.write(master, b"a passphrase\n")
    shown = read_until(master, typed + 1, shown or b"")
    if shown is None:
        failures.append("the prompt never showed")
    elif termios.tcgetattr(slave)[LFLAG] & termios.ECHO:
        failures.append("echo was on at the prompt")
    if keys is not None:
        os.write(master, keys)
    else:
        os.kill(pid, sig)
    status = wait_for(pid, master)
    after = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    if not os.WIFSIGNALED(status) or os.WTERMSIG(status) != sig:
        failures.append(f"the tool did not die of {sig.name} (wait status {status:#x})")
    if not after[LFLAG] & termios.ECHO:
        failures.append("echo is still off")
    if after != before:
        failures.append("the terminal's settings differ from before")
    for name in ("out.age", "out"):
        if os.path.exists(name):
            failures.append(f"{name} was written")
            os.remove(name)
    return failures


def main():
    tool = os.path.realpath(sys.argv[1])
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        os.chdir(work)
        with open("plain", "wb") as f:
            f.write(b"plaintext\n")
        # Any file whose header asks for a passphrase: the prompt comes first.
        with open("pass.age", "wb") as f:
            f.write(b"age-encryption.org/v1\n-> scrypt c2FsdHNhbHRzYWx0c2FsdA 10\n"
                    + b"A" * 43 + b"\n--- " + b"A" * 43 + b"\n")
        for what, args, typed, sig, keys in CASES:
            failures = run_case(tool, what, args, typed, sig, keys)
            for f in failures:
                print(f"FAIL: {what}: {f}")
            if not failures:
                print(f"ok: {what}")
            failed += bool(failures)
    if failed:
        print(f"{failed} case(s) failed")
        return 1
    print("all prompt signal cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
