#!/usr/bin/env python3
"""A signal that ends tavrin-age at its passphrase prompt (Ctrl-C, Ctrl-\\, a
kill, a hangup) leaves the terminal as it found it, echo on, and the tool
still dies of that signal, so that the shell sees it; nothing is written.
Each case runs the tool on a new pseudo-terminal whose settings are read
before, at the prompt (echo off: the case reaches the state it is about) and
after the tool died.

Ctrl-Z at the prompt stops the tool with the terminal as it found it; brought
back to the foreground it turns the echo off again, shows the prompt anew and
goes on. Those cases run the tool as a job of a small shell of their own
(its own process group in the foreground of the terminal), since the system
does not stop a process that no shell could continue.
    prompt_signals.py TAVRIN_AGE"""
import fcntl
import os
import select
import re
import signal
import sys
import tempfile
import termios
import time

LFLAG = 3
CTRL_C, CTRL_BACKSLASH, CTRL_Z = b"\x03", b"\x1c", b"\x1a"
# A passphrase prompt, with or without words between "passphrase" and its colon.
PROMPT = re.compile(rb"passphrase[^\n]*?: ")

# (what, arguments, passphrases typed before the signal, the signal, how it is sent)
CASES = [
    ("Ctrl-C at the first prompt", ["-p", "-o", "out.age", "plain"], 0, signal.SIGINT, CTRL_C),
    ("Ctrl-C at the confirmation", ["-p", "-o", "out.age", "plain"], 1, signal.SIGINT, CTRL_C),
    ("Ctrl-\\ when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGQUIT, CTRL_BACKSLASH),
    ("SIGTERM when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGTERM, None),
    ("SIGHUP when decrypting", ["-d", "-o", "out", "pass.age"], 0, signal.SIGHUP, None),
]


# (what, passphrases typed before Ctrl-Z); each then encrypts with -p.
STOP_CASES = [
    ("Ctrl-Z at the first prompt, then fg", 0),
    ("Ctrl-Z at the confirmation, then fg", 1),
]


def default_signal_handling():
    """In a child about to run the tool: the signals a terminal and a shell
    send handled by default, as an interactive shell starts a job. Started
    from a script's background command (ctest run with &, for one), the test
    inherits SIGINT and SIGQUIT ignored, and the tool rightly keeps a signal
    ignored that it was started with."""
    for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP, signal.SIGTSTP,
                signal.SIGTTIN, signal.SIGTTOU):
        signal.signal(sig, signal.SIG_DFL)


def lead_session_on(slave):
    """In a child: a new session, whose controlling terminal is `slave`."""
    os.setsid()
    fcntl.ioctl(slave, termios.TIOCSCTTY, 0)


def start_on_terminal(command):
    """The command on a new terminal that is its controlling one; the
    terminal's slave end stays open here, to read its settings. Its settings
    from before the command runs are read before it starts, since the command
    may change them at once."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    pid = os.fork()
    if pid == 0:
        try:
            lead_session_on(slave)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.closerange(3, 256)
            default_signal_handling()
            os.execv(command[0], command)
        finally:
            os._exit(127)
    return pid, master, slave, before


def read_until(master, count, shown, seconds=60):
    """What the terminal showed once `count` prompts are on it (None on timeout)."""
    deadline = time.monotonic() + seconds
    while len(PROMPT.findall(shown)) < count:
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
    pid, master, slave, before = start_on_terminal([tool] + args)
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


def start_as_job(command):
    """The command as the foreground job of a small shell that owns a new
    terminal. The shell reports on `events` when the job stops ("S") and how
    it ended ("E" and the wait status); a byte on `resume` brings the job
    back to the foreground and continues it, as fg does. The terminal's
    settings are read before the shell starts, as in start_on_terminal."""
    master, slave = os.openpty()
    before = termios.tcgetattr(slave)
    events_r, events_w = os.pipe()
    resume_r, resume_w = os.pipe()
    shell = os.fork()
    if shell == 0:
        try:
            lead_session_on(slave)
            signal.signal(signal.SIGTTOU, signal.SIG_IGN)  # as shells do
            ready_r, ready_w = os.pipe()
            job = os.fork()
            if job == 0:
                os.setpgid(0, 0)
                os.read(ready_r, 1)  # the terminal is the job's
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                default_signal_handling()
                os.execv(command[0], command)
            os.setpgid(job, job)
            os.tcsetpgrp(slave, job)
            os.write(ready_w, b"x")
            while True:
                _, status = os.waitpid(job, os.WUNTRACED)
                if not os.WIFSTOPPED(status):
                    os.write(events_w, b"E%d\n" % status)
                    break
                os.tcsetpgrp(slave, os.getpgrp())
                os.write(events_w, b"S\n")
                if not os.read(resume_r, 1):
                    os.kill(job, signal.SIGKILL)
                    continue
                os.tcsetpgrp(slave, job)
                os.killpg(job, signal.SIGCONT)
        finally:
            os._exit(0)
    os.close(events_w)
    os.close(resume_r)
    return shell, master, slave, events_r, resume_w, before


def next_event(events, master):
    """The shell's next report, draining the terminal meanwhile."""
    deadline = time.monotonic() + 60
    line = b""
    while not line.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([events, master], [], [], 0.1)
        if master in ready:
            try:
                os.read(master, 4096)
            except OSError:
                pass
        if events in ready:
            data = os.read(events, 64)
            if not data:
                break
            line += data
    return line.decode().strip()


def run_stop_case(tool, typed):
    failures = []
    if os.path.exists("out.age"):
        os.remove("out.age")
    shell, master, slave, events, resume, before = start_as_job(
        [tool, "-p", "-o", "out.age", "plain"])
    shown = b""
    for i in range(typed):
        shown = read_until(master, i + 1, shown) or b""
        os.write(master, b"a passphrase\n")
    shown = read_until(master, typed + 1, shown)
    if shown is None:
        failures.append("the prompt never showed")
    elif termios.tcgetattr(slave)[LFLAG] & termios.ECHO:
        failures.append("echo was on at the prompt")
    os.write(master, CTRL_Z)
    event = next_event(events, master)
    if event != "S":
        failures.append(f"the tool did not stop (shell reported {event!r})")
    elif termios.tcgetattr(slave) != before:
        failures.append("the terminal's settings while stopped differ from before")
    os.write(resume, b"c")
    shown = read_until(master, typed + 2, shown or b"")
    if shown is None:
        failures.append("the prompt did not show again after fg")
    elif termios.tcgetattr(slave)[LFLAG] & termios.ECHO:
        failures.append("echo was on at the prompt after fg")
    for i in range(2 - typed):
        if i > 0 and shown is not None:
            shown = read_until(master, typed + 2 + i, shown)
        os.write(master, b"a passphrase\n")
    event = next_event(events, master)
    after = termios.tcgetattr(slave)
    os.close(resume)
    os.waitpid(shell, 0)
    for fd in (master, slave, events):
        os.close(fd)
    if not event.startswith("E") or not os.WIFEXITED(int(event[1:])) or os.WEXITSTATUS(int(event[1:])):
        failures.append(f"the tool did not finish with exit status 0 (shell reported {event!r})")
    if after != before:
        failures.append("the terminal's settings differ from before")
    if not os.path.exists("out.age"):
        failures.append("out.age was not written")
    else:
        with open("out.age", "rb") as f:
            if not f.read().startswith(b"age-encryption.org/v1\n-> scrypt "):
                failures.append("out.age is not a passphrase-encrypted age file")
        os.remove("out.age")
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
        runs = [(what, lambda w=what, c=case: run_case(tool, w, *c)) for what, *case in CASES]
        runs += [(what, lambda t=typed: run_stop_case(tool, t)) for what, typed in STOP_CASES]
        for what, run in runs:
            failures = run()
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
