"""Runs the age tool under a pseudo-terminal and answers its passphrase prompts.

age reads a passphrase only from a terminal, so a benchmark or a script has to
give it one. Usable as a module (run_age) or as a command:

    python3 agepty.py --pass-file FILE -- -p -o out.age in.dat

The passphrase comes from a file or standard input, never from the command line.
"""

import os
import pty
import re
import sys
import time

_PROMPT = re.compile(rb"passphrase[^:\n]*:", re.IGNORECASE)


def run_age(args, passphrase, age="age"):
    """Runs `age ARGS`, answering every passphrase prompt. Returns (status, seconds, output)."""
    answer = passphrase.encode() + b"\n"
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:  # child
        try:
            os.execvp(age, [age] + list(args))
        finally:
            os._exit(127)
    output = b""
    answered = 0
    try:
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:  # EIO: the child closed the terminal
                break
            if not data:
                break
            output += data
            while answered < len(_PROMPT.findall(output)):
                os.write(master, answer)
                answered += 1
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(master)
    elapsed = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), elapsed, output.decode(errors="replace")


def main(argv):
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    own, age_args = argv[:split], argv[split + 1:]
    if len(own) == 2 and own[0] == "--pass-file":
        with open(own[1]) as f:
            passphrase = f.readline().rstrip("\r\n")
    elif not own:
        passphrase = sys.stdin.readline().rstrip("\r\n")
    else:
        print(__doc__, file=sys.stderr)
        return 2
    status, elapsed, output = run_age(age_args, passphrase)
    if status != 0:
        sys.stderr.write(output)
    print(f"age exited {status} after {elapsed:.3f} s", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
