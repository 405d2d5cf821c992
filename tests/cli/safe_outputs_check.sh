#!/usr/bin/env bash
# What tavrin-age and tavrin-age-keygen refuse before they write anything, and
# what they keep of the process: outputs that are no file or the input itself,
# work factors too high to run, closed standard descriptors, core dumps.
#   safe_outputs_check.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN TYPE_PASSPHRASE
set -euo pipefail
tool=$(realpath "$1")
keygen=$(realpath "$2")
type_passphrase=$(realpath "$3")
source "$(dirname "$0")/check_lib.sh"
status_of() { local s=0; "$@" >/dev/null 2>"$work/last.err" || s=$?; echo "$s"; }

"$keygen" -o key.txt 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' key.txt)
printf 'secret text\n' >plain.txt
"$tool" -r "$recipient" -o plain.age plain.txt
# Each part starts again from these, whatever a failing part did.
cp plain.txt pristine.txt
cp plain.age pristine.age

# --- outputs that are no file, or the input itself ----------------------------
check "-o '': exit 1" test "$(status_of "$tool" -r "$recipient" -o '' plain.txt)" -eq 1
check "-o '': says an empty name names no file" grep -q 'an empty name names no file' last.err
check "-o '' when decrypting: exit 1" test "$(status_of "$tool" -d -i key.txt -o '' plain.age)" -eq 1
ln plain.age plain-link.age
while IFS='|' read -r what target; do
  cp plain.age before.age
  s=0
  "$tool" -d -i key.txt -o "$target" <plain.age >/dev/null 2>last.err || s=$?
  check "decrypting standard input over itself ($what): exit 1" test "$s" -eq 1
  check "decrypting standard input over itself ($what): says so" \
    grep -q 'input and output are the same file' last.err
  check "decrypting standard input over itself ($what): the file is as it was" \
    cmp -s plain.age before.age
done <<EOF_CASES
its name|plain.age
a hard link to it|plain-link.age
EOF_CASES
s=0
"$tool" -r "$recipient" -o plain.txt <plain.txt >/dev/null 2>last.err || s=$?
check "encrypting standard input over itself: refused, the file kept" \
  bash -c "test $s -eq 1 && test \"\$(cat plain.txt)\" = 'secret text'"

# --- a target's protections: refused where it may not be written, kept else ------
# The first cases need a user other than root; as root they run as nobody.
cp pristine.txt plain.txt
cp pristine.age plain.age
chmod 711 "$work"
mkdir -m 777 shared
cp key.txt plain.age shared/
chmod 644 shared/key.txt shared/plain.age
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
run_as_user() { (cd shared && "${as_user[@]}" "$@"); }
while IFS='|' read -r what args; do
  rm -f shared/ro.txt
  echo "keep me" >shared/ro.txt
  [ "$(id -u)" -ne 0 ] || chown nobody:nogroup shared/ro.txt
  chmod 444 shared/ro.txt
  s=0
  # shellcheck disable=SC2086
  run_as_user "$tool" $args >/dev/null 2>last.err </dev/null || s=$?
  check "a read-only target ($what): exit 1" test "$s" -eq 1
  check "a read-only target ($what): says it may not be written" \
    grep -q 'ro.txt may not be written (Permission denied)' last.err
  check "a read-only target ($what): left as it was" \
    test "$(cat shared/ro.txt):$(stat -c %a shared/ro.txt)" = "keep me:444"
done <<EOF_CASES
decrypting|-d -i key.txt -o ro.txt plain.age
encrypting|-r $recipient -o ro.txt key.txt
EOF_CASES
if [ "$(id -u)" -eq 0 ]; then
  echo old >shared/theirs.txt
  chown nobody:nogroup shared/theirs.txt
  chmod 640 shared/theirs.txt
  "$tool" -d -i key.txt -o shared/theirs.txt plain.age
  check "root replacing another user's file: owner, group and mode kept" \
    test "$(stat -c %U:%G:%a shared/theirs.txt)" = nobody:nogroup:640
  check "root replacing another user's file: the new content in it" cmp -s shared/theirs.txt plain.txt
else
  echo "skipped: keeping another user's owner needs root"
fi
echo old >linked.txt
ln linked.txt other-name.txt
while IFS='|' read -r what input args; do
  s=0
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>last.err <"$input" || s=$?
  check "a target with another hard link ($what): exit 1" test "$s" -eq 1
  check "a target with another hard link ($what): says why" \
    grep -q 'linked.txt has other hard links' last.err
  check "a target with another hard link ($what): both names keep the old content" \
    test "$(cat linked.txt)$(cat other-name.txt)$(stat -c %h linked.txt)" = oldold2
done <<EOF_CASES
decrypting a file|/dev/null|-d -i key.txt -o linked.txt plain.age
decrypting standard input|plain.age|-d -i key.txt -o linked.txt -
encrypting|/dev/null|-r $recipient -o linked.txt plain.txt
EOF_CASES

# --- signals and killed runs: no temporary file for good ------------------------
# A run stopped by SIGTERM or SIGINT halfway through its input: it waits on a
# FIFO, gets half the file, then the signal (the instant of the commit is
# proven in the ground's tests, with the signal sent from inside it).
head -c 3000000 /dev/urandom >big.txt
"$tool" -r "$recipient" -o big.age big.txt
mkfifo half.fifo
stopped_halfway() {
  python3 - "$@" <<'EOF_PY'
import errno, os, signal, subprocess, sys, time
sig = getattr(signal, sys.argv[1])
child = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    try:
        fd = os.open("half.fifo", os.O_WRONLY | os.O_NONBLOCK)
        break
    except OSError as e:
        if e.errno != errno.ENXIO or child.poll() is not None:
            sys.exit("the tool ended before it opened its input")
        time.sleep(0.01)
os.set_blocking(fd, True)
data = open("big.age", "rb").read()
os.write(fd, data[: len(data) // 2])
child.send_signal(sig)
print(child.wait())
os.close(fd)
EOF_PY
}
for sig in SIGTERM SIGINT; do
  rm -f halfway.txt
  status=$(stopped_halfway "$sig" "$tool" -d -i key.txt -o halfway.txt half.fifo)
  check "$sig halfway: the run ended by the signal" test "$status" -lt 0
  check "$sig halfway: no output and no temporary file" \
    test -z "$(ls -A | grep -e '^halfway.txt$' -e '^.tavrin-tmp-' || true)"
done
# What a SIGKILL in a commit leaves (planted here), the next run on the folder
# removes; a temporary file a live writer holds (locked by this shell) stays.
stale=.tavrin-tmp-out.txt-0123456789abcdef
live=.tavrin-tmp-out.txt-fedcba9876543210
cp big.txt "$stale"
cp big.txt "$live"
exec 4<"$live"
flock -x 4
"$tool" -d -i key.txt -o out.txt plain.age
check "a killed run's temporary file is removed by the next run" test ! -e "$stale"
check "a live writer's temporary file is kept" test -e "$live"
exec 4<&-
"$tool" -d -i key.txt -o out.txt plain.age
check "once its writer is gone, it is removed too" test ! -e "$live"

# --- work factors too high to run: refused before a passphrase is asked ---------
# Only the header's first lines are read before the refusal.
for factor in 23 99 100 255 1000 123456789012345678901234567890; do
  printf 'age-encryption.org/v1\n-> scrypt c2FsdHNhbHRzYWx0c2FsdA %s\n%s\n--- %s\n' "$factor" \
    AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA \
    >"wf$factor.age"
  s=0
  python3 "$type_passphrase" 'any' "$tool" -d -o "wf$factor.out" "wf$factor.age" \
    2>"wf$factor.err" || s=$?
  shown=$factor
  [ "${#factor}" -le 3 ] && [ "$factor" -lt 1000 ] || shown="of 1000 or more"
  check "work factor $factor: exit 1" test "$s" -eq 1
  check "work factor $factor: named as above the highest accepted" grep -q \
    "the file's scrypt work factor $shown is above the highest accepted, 22" "wf$factor.err"
  check "work factor $factor: no passphrase asked" bash -c "! grep -q 'Enter passphrase' wf$factor.err"
  check "work factor $factor: no output" test ! -e "wf$factor.out"
done

# --- closed standard descriptors: a file opened never takes their number ---------
for fd in 1 2; do
  rm -f "closed$fd.txt"
  eval "\"$keygen\" -o closed$fd.txt $fd>&-" 2>/dev/null || true
  check "keygen with descriptor $fd closed: the key file starts with its own lines" \
    test "$(head -c 10 "closed$fd.txt")" = "# created:"
  check "keygen with descriptor $fd closed: no message inside the key file" \
    bash -c "! grep -q 'Public key' closed$fd.txt"
done
"$tool" -d -i key.txt -o closed-out.txt plain.age 2>&- || true
check "tavrin-age with standard error closed: the output holds the plaintext alone" \
  cmp -s closed-out.txt plain.txt

# --- no core dumps ------------------------------------------------------------------
# Started with core files allowed, the tool waits on a FIFO for its input:
# once our end of the FIFO opens, the tool has opened its own, which it does
# only after its start. (A tool that ends first is reported, never waited on.)
mkfifo input.fifo
limit_while_waiting() {
  python3 - "$@" <<'EOF_PY'
import errno, os, resource, subprocess, sys, time
resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while True:
    try:
        fd = os.open("input.fifo", os.O_WRONLY | os.O_NONBLOCK)
        break
    except OSError as e:
        if e.errno != errno.ENXIO or child.poll() is not None:
            sys.exit("the tool ended before it opened its input")
        time.sleep(0.01)
with open(f"/proc/{child.pid}/limits") as limits:
    print(next(line for line in limits if line.startswith("Max core file size")).split()[4])
os.close(fd)
child.wait()
EOF_PY
}
if [ "$(ulimit -Hc)" = unlimited ]; then
  check "tavrin-age: core file size set to 0" \
    test "$(limit_while_waiting "$tool" -r "$recipient" -a input.fifo)" = 0
  check "tavrin-age-keygen: core file size set to 0" \
    test "$(limit_while_waiting "$keygen" -y input.fifo)" = 0
else
  echo "skipped: the core file checks need a hard core size limit of unlimited"
fi

finish safe_outputs
