#!/usr/bin/env bash
# tavrin-age against age's flags, messages and exit statuses, and with
# Debian's age and age-keygen both ways: X25519 and passphrases, one and
# several recipients, binary and armored, files and pipes.
#   age_check.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN TYPE_PASSPHRASE
set -euo pipefail
tool=$(realpath "$1")
keygen=$(realpath "$2")
type_passphrase=$(realpath "$3")
source "$(dirname "$0")/check_lib.sh"
status_of() { local s=0; "$@" >/dev/null 2>"$work/last.err" || s=$?; echo "$s"; }
same() { cmp -s "$1" "$2"; }
lacks() { ! grep -q -- "$1" "$2"; }

# --- the command line, as age's --------------------------------------------------
check "--help: exit 0 and the usage" bash -c "'$tool' --help | grep -q '^Usage:'"
check "--version: the version" test "$("$tool" --version)" = 1.00
check "an unknown flag: exit 2" test "$(status_of "$tool" -x)" -eq 2
check "an unknown flag: the message names it" grep -q 'flag provided but not defined: -x' last.err
"$keygen" -o key.txt 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' key.txt)
printf 'x' >one.txt
"$tool" -r "$recipient" -o one.txt.x25519 one.txt
while IFS='|' read -r what expected message args; do
  # shellcheck disable=SC2086
  got=$(status_of "$tool" $args)
  check "$what: exit $expected" test "$got" -eq "$expected"
  check "$what: says '$message'" grep -q -- "$message" last.err
done <<EOF_CASES
no recipients|1|missing recipients|one.txt
-e with -d|1|can't be used with -d|-e -d one.txt
-a with -d|1|-a/--armor can't be used with -d|-d -a one.txt
-p with -r|1|can't be combined with -r|-p -r $recipient one.txt
-i without -e when encrypting|1|unless -e/--encrypt is given|-i key.txt one.txt
two inputs|1|too many arguments|-r $recipient one.txt one.txt
a malformed recipient|1|the recipient given with -r cannot be used|-r age1nope one.txt
a missing input|1|failed to open input file "missing"|-r $recipient missing
a missing identity file|1|failed to open identity file "missing"|-d -i missing one.txt.x25519
a missing recipients file|1|failed to open recipients file "missing"|-R missing one.txt
a plugin|1|plugins (-j) are not supported|-j yubikey one.txt
decrypting without an identity|1|give the identity file with -i|-d one.txt.x25519
EOF_CASES
script -qec "'$tool' -r $recipient one.txt" /dev/null >tty.out </dev/null || true
check "binary to a terminal: refused, with what to do" grep -q 'did you mean to use -a/--armor' tty.out
check "not an age file: says what one starts with" \
  bash -c "'$tool' -d -i key.txt key.txt 2>&1 | grep -q 'an age file starts with \"age-encryption.org/v1\"'"

# A folder as the input: refused by name before anything is asked or written
# (age 1.1.1 writes the header, and creates -o, before its first read fails).
mkdir folder
while IFS='|' read -r what args; do
  s=0
  # shellcheck disable=SC2086
  "$tool" $args folder >folder.out 2>last.err </dev/null || s=$?
  check "a folder as the input, $what: exit 1" test "$s" -eq 1
  check "a folder as the input, $what: nothing on standard output" test ! -s folder.out
  check "a folder as the input, $what: no output file" test ! -e folder.age
  check "a folder as the input, $what: the message names it" test "$(cat last.err)" = \
    'tavrin-age: error: failed to open input file "folder": it is a folder, not a file'
done <<EOF_CASES
encrypting to standard output|-r $recipient
encrypting armored|-a -r $recipient
encrypting to a file|-r $recipient -o folder.age
encrypting with a passphrase|-p -o folder.age
decrypting|-d -i key.txt
decrypting to a file|-d -i key.txt -o folder.age
EOF_CASES

# --- X25519 with age, both ways, files and pipes -----------------------------------
age-keygen -o age.key 2>/dev/null
age_recipient=$(age-keygen -y age.key)
for size in 0 1 65535 65536 65537 3145728; do
  head -c "$size" /dev/urandom >"plain.$size"
  for armor in "" -a; do
    name="$size bytes${armor:+ armored}"
    "$tool" $armor -r "$age_recipient" -r "$recipient" -o "ours.$size$armor" "plain.$size"
    age -d -i age.key -o "back.$size$armor" "ours.$size$armor"
    # age creates a named output only when it writes to it: none for 0 bytes.
    [ -e "back.$size$armor" ] || : >"back.$size$armor"
    check "age opens ours, $name (file)" same "plain.$size" "back.$size$armor"
    "$tool" $armor -r "$age_recipient" <"plain.$size" | age -d -i age.key >"piped.$size$armor"
    check "age opens ours, $name (pipe)" same "plain.$size" "piped.$size$armor"
    age $armor -r "$recipient" -o "theirs.$size$armor" "plain.$size"
    "$tool" -d -i key.txt -o "mine.$size$armor" "theirs.$size$armor"
    check "we open age's, $name (file)" same "plain.$size" "mine.$size$armor"
    age $armor -r "$recipient" <"plain.$size" | "$tool" -d -i key.txt >"mine-piped.$size$armor"
    check "we open age's, $name (pipe)" same "plain.$size" "mine-piped.$size$armor"
  done
done
{ echo "# both of them"; echo "$recipient"; echo; echo "$age_recipient"; } >team.txt
"$tool" -R team.txt -o team.age plain.65537
age -d -i age.key -o team.age.out team.age
check "-R: age opens it with its key" same plain.65537 team.age.out
"$tool" -d -i key.txt -o team.ours.out team.age
check "-R: we open it with ours" same plain.65537 team.ours.out
"$tool" -e -i key.txt -o to-self.age plain.1
check "-e -i: encrypted to the identity's recipient" \
  bash -c "'$tool' -d -i key.txt to-self.age | cmp -s - plain.1"

# --- passphrases with age, both ways --------------------------------------------------
python3 "$type_passphrase" 'correct horse' "$tool" -p -o pass.age plain.65537 2>/dev/null
python3 "$type_passphrase" 'correct horse' age -d -o pass.age.out pass.age 2>/dev/null
check "age opens our passphrase file" same plain.65537 pass.age.out
python3 "$type_passphrase" 'correct horse' age -p -a -o age-pass.age plain.65537 2>/dev/null
python3 "$type_passphrase" 'correct horse' "$tool" -d -o age-pass.out age-pass.age 2>/dev/null
check "we open age's armored passphrase file" same plain.65537 age-pass.out
s=0; python3 "$type_passphrase" 'wrong' "$tool" -d -o wrong.out age-pass.age 2>wrong.err || s=$?
check "a wrong passphrase: exit 1" test "$s" -eq 1
# What the terminal showed: the prompt, then the failure and what to do.
check "a wrong passphrase: says so and what to do" test "$(tr -d '\r' <wrong.err)" = \
  'Enter passphrase: 
tavrin-age: error: decrypting: the passphrase does not open the file (wrong passphrase)
tavrin-age: hint: check the passphrase and try again
tavrin-age: hint: nothing was written to "wrong.out"'
check "a wrong passphrase: no output file" test ! -e wrong.out
# Whitespace ahead of the armor is allowed by the format (age 1.1.1's command
# refuses it); the file is still seen to ask for a passphrase.
{ printf '\n \t\r\n'; cat age-pass.age; } >spaced-pass.age
python3 "$type_passphrase" 'correct horse' "$tool" -d -o spaced.out spaced-pass.age 2>/dev/null
check "whitespace before the armor: opened from a file" same plain.65537 spaced.out
python3 "$type_passphrase" 'correct horse' bash -c "'$tool' -d <spaced-pass.age >spaced.piped" \
  2>/dev/null
check "whitespace before the armor: opened from a pipe" same plain.65537 spaced.piped
# A work factor above the limit (the header's MAC is not reached): both
# factors named, and that the limit stays; refused before a passphrase is
# asked, binary or armored.
sed '2s/ 18$/ 23/' pass.age >wf23.age
python3 -c 'import base64, sys
data = base64.b64encode(open(sys.argv[1], "rb").read()).decode()
lines = [data[i:i + 64] for i in range(0, len(data), 64)]
print("\n".join(["-----BEGIN AGE ENCRYPTED FILE-----"] + lines + ["-----END AGE ENCRYPTED FILE-----"]))' \
  wf23.age >wf23-armored.age
for form in wf23 wf23-armored; do
  s=0
  python3 "$type_passphrase" 'correct horse' "$tool" -d -o "$form.out" "$form.age" 2>"$form.err" ||
    s=$?
  check "a work factor over the limit ($form): exit 1" test "$s" -eq 1
  check "a work factor over the limit ($form): names both factors" \
    grep -q "error: decrypting: the file's scrypt work factor 23 is above the highest accepted, 22" \
    "$form.err"
  check "a work factor over the limit ($form): says the limit cannot be raised" \
    grep -q 'hint: tavrin-age runs scrypt work factors up to 22 .*the limit cannot be raised' \
    "$form.err"
  check "a work factor over the limit ($form): no passphrase asked" \
    lacks 'Enter passphrase' "$form.err"
  check "a work factor over the limit ($form): no output" test ! -e "$form.out"
done
# Typed before the prompts show, as a fast typist or a password manager does.
python3 "$type_passphrase" --ahead 2 'typed ahead' "$tool" -p -o ahead.age plain.65537 2>/dev/null ||
  true
check "a passphrase and its confirmation typed ahead of the prompts are taken" test -e ahead.age
python3 "$type_passphrase" 'typed ahead' age -p -o ahead.age plain.65537 2>/dev/null
python3 "$type_passphrase" --ahead 1 'typed ahead' "$tool" -d -o ahead.out ahead.age 2>/dev/null ||
  true
check "a passphrase typed ahead of its prompt is taken" same plain.65537 ahead.out
s=$(status_of "$tool" -d -i key.txt pass.age)
check "a passphrase file given an identity file: exit 1" test "$s" -eq 1
check "a passphrase file given an identity file: says to leave out -i" grep -q 'leave out -i' last.err

# --- never plaintext at a named output before the whole file is authenticated ----------
echo "old content" >target.txt
head -c -1 theirs.3145728 >cut.age
altered=altered.age; cp theirs.3145728 "$altered"
printf '\x01' | dd of="$altered" bs=1 seek=2000000 conv=notrunc status=none
for bad in cut.age "$altered"; do
  s=$(status_of "$tool" -d -i key.txt -o target.txt "$bad")
  check "a damaged file ($(basename "$bad")): exit 1" test "$s" -eq 1
  check "a damaged file ($(basename "$bad")): the output file is as it was" \
    test "$(cat target.txt)" = "old content"
  check "a damaged file ($(basename "$bad")): the message says what and what to do" \
    grep -q 'damaged or was altered' last.err
done
check "nothing else left in the folder" test -z "$(ls -A | grep -F .tavrin-tmp- || true)"
(umask 022 && "$tool" -d -i key.txt -o fresh.txt theirs.1)
check "a new output file is private (0600)" test "$(stat -c %a fresh.txt)" = 600

finish tavrin-age
