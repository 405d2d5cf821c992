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
# Help goes to standard error and nothing to standard output, as age's own
# tests expect.
for help in -h --help -help; do
  s=0; "$tool" "$help" >help.out 2>help.err || s=$?
  check "$help: exit 0" test "$s" -eq 0
  check "$help: the usage on standard error" grep -q '^Usage:' help.err
  check "$help: nothing on standard output" test ! -s help.out
done
check "--version: the version" test "$("$tool" --version)" = 1.0.0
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
a malformed recipient|1|the recipient "age1nope" given with -r cannot be used|-r age1nope one.txt
a missing input|1|failed to open input file "missing"|-r $recipient missing
a missing identity file|1|failed to open identity file "missing"|-d -i missing one.txt.x25519
a missing recipients file|1|failed to open recipients file "missing"|-R missing one.txt
a plugin not installed|1|age-plugin-yubikey: not found in the folders of PATH|-d -j yubikey one.txt.x25519
decrypting without an identity|1|give the identity file with -i|-d one.txt.x25519
EOF_CASES

# Booleans in every spelling Go's ParseBool takes; anything else is a wrong
# command line (exit 2).
for setting in "yes:1 t T TRUE true True" "no:0 f F FALSE false False"; do
  armored=${setting%%:*}
  for value in ${setting#*:}; do
    for flag in "-a=$value" "--armor=$value"; do
      s=0; "$tool" "$flag" -r "$recipient" -o spelled.age one.txt 2>last.err || s=$?
      check "$flag: exit 0" test "$s" -eq 0
      if [ "$armored" = yes ]; then
        check "$flag: armored" grep -q -- '-----BEGIN AGE ENCRYPTED FILE-----' spelled.age
      else
        check "$flag: binary" grep -q '^age-encryption.org/v1' spelled.age
      fi
      rm -f spelled.age
    done
  done
done
for value in yes 2 '' tRUE; do
  s=$(status_of "$tool" "-a=$value" -r "$recipient" -o spelled.age one.txt)
  check "-a=$value: exit 2" test "$s" -eq 2
  check "-a=$value: says why as Go does" grep -qF "invalid boolean value \"$value\" for -a: parse error" last.err
done

# A mistake in how flags go together: one line and what to do, never the
# whole usage.
while IFS='|' read -r what message hint args; do
  # shellcheck disable=SC2086
  s=$(status_of "$tool" $args)
  check "$what: exit 1" test "$s" -eq 1
  check "$what: the error line" test "$(head -n 1 last.err)" = "tavrin-age: error: $message"
  check "$what: the hint" test "$(sed -n 2p last.err)" = "${hint:+tavrin-age: hint: $hint}"
  check "$what: no more than that" test "$(wc -l <last.err)" -le 2
done <<EOF_CASES
-e with -d|-e/--encrypt can't be used with -d/--decrypt||-e -d one.txt.x25519
-a with -d|-a/--armor can't be used with -d/--decrypt|note that armored files are detected automatically|-d -a one.txt.x25519
-p with -d|-p/--passphrase can't be used with -d/--decrypt|note that passphrase-protected files are detected automatically|-d -p one.txt.x25519
-r with -d|-r/--recipient can't be used with -d/--decrypt|did you mean to use -i/--identity to specify a private key?|-d -r $recipient one.txt.x25519
-R with -d|-R/--recipients-file can't be used with -d/--decrypt|did you mean to use -i/--identity to specify a private key?|-d -R key.txt one.txt.x25519
-i when encrypting|-i/--identity can't be used in encryption mode unless -e/--encrypt is given|did you forget to specify -d/--decrypt?|-i key.txt one.txt
-p with -r|-p/--passphrase can't be combined with -r/--recipient or -R/--recipients-file||-p -r $recipient one.txt
-p with -i|-p/--passphrase can't be combined with -i/--identity||-e -p -i key.txt one.txt
no recipients|missing recipients|did you forget to specify -r/--recipient, -R/--recipients-file or -p/--passphrase?|one.txt
an INPUT before a flag|too many INPUT arguments: "one.txt" "-o" "x.age"|the input file must be specified after all flags|-r $recipient one.txt -o x.age
two INPUTs|too many INPUT arguments: "one.txt" "one.txt"|only a single input file may be specified at a time|-r $recipient one.txt one.txt
EOF_CASES

# Standard input asked for twice: refused before anything is read or written
# (it once gave an encryption of nothing, exit 0).
while IFS='|' read -r what uses args; do
  s=0
  # shellcheck disable=SC2086
  "$tool" $args <key.txt >twice.out 2>last.err || s=$?
  check "stdin twice, $what: exit 1" test "$s" -eq 1
  check "stdin twice, $what: says so" grep -qF "standard input is used for multiple purposes ($uses)" last.err
  check "stdin twice, $what: nothing written" test ! -s twice.out -a ! -e twice.age
done <<EOF_CASES
-R - and the input|-R - and the INPUT|-R - -o twice.age
-e -i - and the input|-i - and the INPUT|-e -i - -o twice.age
-d -i - and the input|-i - and the INPUT|-d -i -
-R - twice|-R - and -R -|-R - -R - one.txt
EOF_CASES
"$tool" -d -i - one.txt.x25519 <key.txt >from-stdin-key.out
check "-d -i - with a named INPUT: the identity from standard input" same one.txt from-stdin-key.out

# The refused one of several recipients is named; a secret key given to -r
# never is.
s=$(status_of "$tool" -r "$recipient" -r BAD -r "$recipient" -o bad.age one.txt)
check "-r R1 -r BAD -r R1: exit 1" test "$s" -eq 1
check "-r R1 -r BAD -r R1: quotes the bad one" grep -qF 'the recipient "BAD" given with -r' last.err
secret=$(grep '^AGE-SECRET-KEY-1' key.txt)
s=$(status_of "$tool" -r "$recipient" -r "$secret" -o bad.age one.txt)
check "a secret key given to -r: exit 1" test "$s" -eq 1
check "a secret key given to -r: its place, not its text" grep -qF 'the recipient number 2 given with -r' last.err
check "a secret key given to -r: never shown" lacks "${secret:15}" last.err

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
for size in 0 1 65535 65536 65537 1048577 3145728; do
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
    cat "plain.$size" | "$tool" $armor -r "$age_recipient" | age -d -i age.key >"cat.$size$armor"
    check "age opens ours, $name (pipes both ways)" same "plain.$size" "cat.$size$armor"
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
# A work factor whose memory the process cannot have (here a 200 MiB limit on
# its data, under 2^18's 256 MiB) is refused before a passphrase is asked,
# both ways.
if (ulimit -d 204800 && "$tool" --version >/dev/null 2>&1); then
  for way in "-p -o small.age plain.1" "-d -o small.out pass.age"; do
    s=0
    # shellcheck disable=SC2086
    (ulimit -d 204800 && python3 "$type_passphrase" 'correct horse' "$tool" $way) 2>small.err || s=$?
    check "too little memory for the work factor ($way): exit 1" test "$s" -eq 1
    check "too little memory for the work factor ($way): says what it needs" grep -q \
      "scrypt work factor 18 needs 256 MiB of memory, more than this machine can give" small.err
    check "too little memory for the work factor ($way): no passphrase asked" \
      lacks 'Enter passphrase' small.err
    check "too little memory for the work factor ($way): nothing written" \
      test ! -e small.age -a ! -e small.out
  done
else
  echo "skip: the tool does not start with its data limited to 200 MiB (a sanitizer build?)"
fi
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

# --- -j batchpass: passphrases for scripts, from the environment ------------------------
batch() { env -u AGE_PASSPHRASE -u AGE_PASSPHRASE_FD -u AGE_PASSPHRASE_WORK_FACTOR \
  -u AGE_PASSPHRASE_MAX_WORK_FACTOR "$@"; }
batch AGE_PASSPHRASE='correct horse' "$tool" -e -j batchpass -o batch.age plain.65537 </dev/null
python3 "$type_passphrase" 'correct horse' age -d -o batch.age.out batch.age 2>/dev/null
check "-e -j batchpass: age opens it with the passphrase" same plain.65537 batch.age.out
check "-e -j batchpass: the default work factor" test "$(sed -n '2s/.* //p' batch.age)" = 18
batch AGE_PASSPHRASE='correct horse' "$tool" -d -j batchpass -o batch.out age-pass.age </dev/null
check "-d -j batchpass: age's armored passphrase file" same plain.65537 batch.out
printf 'correct horse\r\n\n' >passphrase.txt
batch AGE_PASSPHRASE_FD=3 AGE_PASSPHRASE_WORK_FACTOR=12 "$tool" -e -j batchpass -a -o batch12.age \
  plain.1 3<passphrase.txt
# (Its work factor, 12, shows in the refusal at AGE_PASSPHRASE_MAX_WORK_FACTOR=11 below.)
batch AGE_PASSPHRASE_FD=3 "$tool" -d -j batchpass -o batch12.out batch12.age 3<passphrase.txt
check "AGE_PASSPHRASE_FD: read to its end, trailing line ends dropped" same plain.1 batch12.out
batch AGE_PASSPHRASE_MAX_WORK_FACTOR=12 AGE_PASSPHRASE='correct horse' \
  "$tool" -d -j batchpass -o batch12.max batch12.age
check "AGE_PASSPHRASE_MAX_WORK_FACTOR at the file's factor: opened" same plain.1 batch12.max
# Work factor 21 (2 GiB of scrypt memory) runs by default, and age opens it.
batch AGE_PASSPHRASE='correct horse' AGE_PASSPHRASE_WORK_FACTOR=21 "$tool" -e -j batchpass \
  -o batch21.age plain.1
check "work factor 21: written" test "$(sed -n '2s/.* //p' batch21.age)" = 21
python3 "$type_passphrase" 'correct horse' age -d -o batch21.out batch21.age 2>/dev/null
check "work factor 21: age opens it" same plain.1 batch21.out
while IFS='|' read -r what message hint args; do
  s=0
  # shellcheck disable=SC2086
  batch $args </dev/null >batch.fail 2>last.err || s=$?
  check "-j batchpass, $what: exit 1" test "$s" -eq 1
  check "-j batchpass, $what: says so" test "$(head -n 1 last.err)" = "tavrin-age: error: $message"
  check "-j batchpass, $what: the hint" test "$(sed -n 2p last.err)" = "${hint:+tavrin-age: hint: $hint}"
  check "-j batchpass, $what: nothing written" test ! -s batch.fail -a ! -e batch.new
done <<EOF_CASES
both variables|AGE_PASSPHRASE and AGE_PASSPHRASE_FD are mutually exclusive|set only one of them|AGE_PASSPHRASE=a AGE_PASSPHRASE_FD=0 $tool -e -j batchpass -o batch.new plain.1
neither variable|either AGE_PASSPHRASE or AGE_PASSPHRASE_FD must be set for -j batchpass||$tool -d -j batchpass -o batch.new batch.age
a work factor past age's range|AGE_PASSPHRASE_WORK_FACTOR must be between 1 and 30||AGE_PASSPHRASE=a AGE_PASSPHRASE_WORK_FACTOR=31 $tool -e -j batchpass -o batch.new plain.1
a work factor that is not a number|invalid AGE_PASSPHRASE_WORK_FACTOR: "1x" is not a number|give it a number from 1 to 30, or unset it|AGE_PASSPHRASE=a AGE_PASSPHRASE_WORK_FACTOR=1x $tool -e -j batchpass -o batch.new plain.1
a work factor this library does not write|AGE_PASSPHRASE_WORK_FACTOR 9 is outside the work factors tavrin-age writes, 10 to 22|a lower factor is too easy to guess; a higher one needs more than 4 GiB of memory to open|AGE_PASSPHRASE=a AGE_PASSPHRASE_WORK_FACTOR=9 $tool -e -j batchpass -o batch.new plain.1
the file's factor over the highest allowed|decrypting: the file's scrypt work factor 12 is above AGE_PASSPHRASE_MAX_WORK_FACTOR, 11|raise AGE_PASSPHRASE_MAX_WORK_FACTOR to open it|AGE_PASSPHRASE=a AGE_PASSPHRASE_MAX_WORK_FACTOR=11 $tool -d -j batchpass -o batch.new batch12.age
a wrong passphrase|decrypting: the passphrase does not open the file (wrong passphrase)|check the passphrase and try again|AGE_PASSPHRASE=wrong $tool -d -j batchpass -o batch.new batch.age
a file of public keys|the file is not passphrase-encrypted|-j batchpass opens files encrypted with a passphrase alone; give the identity file with -i|AGE_PASSPHRASE=a $tool -d -j batchpass -o batch.new one.txt.x25519
encryption without -e|-j can't be used in encryption mode unless -e/--encrypt is given|did you forget to specify -d/--decrypt?|AGE_PASSPHRASE=a $tool -j batchpass -o batch.new plain.1
beside a recipient|-j batchpass can't be combined with -p, -r, -R or -i|a passphrase is a file's only recipient, and -j batchpass supplies it|AGE_PASSPHRASE=a $tool -e -j batchpass -r $recipient -o batch.new plain.1
EOF_CASES

# A passphrase left empty at the prompt: one is made up, shown on the terminal
# and nowhere else, and opens the file.
python3 "$type_passphrase" '' bash -c "'$tool' -p plain.1 >auto.age 2>auto.stderr" 2>auto.tty
auto=$(sed -n 's/^tavrin-age: using autogenerated passphrase "\(.*\)"\r*$/\1/p' auto.tty)
check "an empty passphrase: one made up and shown on the terminal" \
  grep -Eq '^[a-z]{6}(-[a-z]{6}){6}$' <<<"$auto"
check "an empty passphrase: not asked to confirm" lacks 'Confirm passphrase' auto.tty
check "an empty passphrase: nothing on standard error" test ! -s auto.stderr
check "an empty passphrase: not in the output" lacks "$auto" auto.age
python3 "$type_passphrase" "$auto" age -d -o auto.out auto.age 2>/dev/null
check "an empty passphrase: age opens the file with the one shown" same plain.1 auto.out

# Keys of types this release does not take: what they are and what to do.
echo "AGE-PLUGIN-YUBIKEY-1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ" >plugin.key
while IFS='|' read -r what message args; do
  # shellcheck disable=SC2086
  s=$(status_of "$tool" $args)
  check "$what: exit 1" test "$s" -eq 1
  check "$what: names the type and what to do" grep -qF -- "$message" last.err
done <<EOF_CASES
a plugin's recipient|malformed key for the plugin age-plugin-yubikey: invalid checksum|-r age1yubikey1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq plain.1
a plugin's identity|malformed key for the plugin age-plugin-yubikey: invalid checksum|-d -i plugin.key one.txt.x25519
EOF_CASES

# --- --range: a byte range of a binary file, over random access ------------------------
slice() { tail -c +$(($2 + 1)) "$1" | head -c "$3"; }
while IFS='|' read -r range first count; do
  "$tool" -d -i key.txt --range "$range" ours.3145728 >range.out
  check "--range $range: those bytes" cmp -s range.out <(slice plain.3145728 "$first" "$count")
done <<EOF_CASES
0-99|0|100
65530-65545|65530|16
131072-131072|131072|1
3145700-|3145700|28
3145000-99999999|3145000|728
EOF_CASES
"$tool" -d -i key.txt --range 70000-70099 -o range.txt ours.3145728
check "--range -o FILE: the bytes" cmp -s range.txt <(slice plain.3145728 70000 100)
check "--range -o FILE: a new file is private" test "$(stat -c %a range.txt)" = 600
# A chunk altered outside the range is never read; one inside it writes nothing.
cp ours.3145728 range-altered.age
printf '\x01' | dd of=range-altered.age bs=1 seek=2000000 conv=notrunc status=none
check "--range: a chunk altered elsewhere is not read" \
  cmp -s <("$tool" -d -i key.txt --range 0-99 range-altered.age) <(slice plain.3145728 0 100)
s=0; "$tool" -d -i key.txt --range 1999000-2001000 range-altered.age >range.bad 2>last.err || s=$?
check "--range over an altered chunk: exit 1, nothing written" test "$s" -eq 1 -a ! -s range.bad
check "--range over an altered chunk: says which" grep -q 'chunk 30 .* was altered' last.err
while IFS='|' read -r what message args; do
  # shellcheck disable=SC2086
  s=$(status_of "$tool" $args)
  check "--range, $what: exit 1" test "$s" -eq 1
  check "--range, $what: says why" grep -qF -- "$message" last.err
done <<EOF_CASES
ends before it starts|--range takes START-END or START-, in bytes of the plaintext ("9-3" is neither)|-d -i key.txt --range 9-3 ours.3145728
past the end|the range starts at byte 3145728, past the plaintext's end (it has 3145728 bytes)|-d -i key.txt --range 3145728- ours.3145728
an armored file|--range needs the binary form|-d -i key.txt --range 0-9 ours.3145728-a
when encrypting|--range can only be used with -d/--decrypt|-r $recipient --range 0-9 plain.1
from standard input|--range needs a named INPUT file|-d -i key.txt --range 0-9
EOF_CASES

# --- --progress: a line on the terminal, never in the data -----------------------------
# (script runs each on a terminal of its own; the data goes to files.)
while IFS='|' read -r what final command; do
  script -qec "$command" /dev/null </dev/null >progress.tty
  check "--progress, $what: the last figures on the terminal" \
    grep -qF "$final" <(tr '\r' '\n' <progress.tty)
done <<EOF_CASES
file to file|3.0 of 3.0 MiB (100%)|'$tool' --progress -r $recipient -o progress.age plain.3145728
file to standard output|3.0 of 3.0 MiB (100%)|'$tool' --progress -r $recipient plain.3145728 >progress-stdout.age
decrypting file to file|3.0 of 3.0 MiB (100%)|'$tool' --progress -d -i key.txt -o progress.out progress.age
decrypting a pipe|3.0 MiB|cat progress-stdout.age | '$tool' --progress -d -i key.txt >progress.piped
EOF_CASES
check "--progress: the files are whole" \
  bash -c "cmp -s plain.3145728 progress.out && cmp -s plain.3145728 progress.piped"
"$tool" --progress -d -i key.txt progress.age 2>progress.err | cmp -s - plain.3145728
check "--progress without a terminal: nothing on standard error" test ! -s progress.err

# --- identity files encrypted with a passphrase -----------------------------------------
# Made by age (age-keygen into age -p -a) and by tavrin-age-keygen -p; the
# passphrase is asked on the terminal when the file is used.
age-keygen -o inner.key 2>/dev/null
python3 "$type_passphrase" 'key words' age -p -a -o age-encrypted.key inner.key 2>/dev/null
rm -f ours-encrypted.key
python3 "$type_passphrase" 'key words' "$keygen" -p -o ours-encrypted.key 2>keygen-p.tty
ours_public=$(sed -n 's/^Public key: \(age1[a-z0-9]*\).*/\1/p' keygen-p.tty | tr -d '\r')
check "tavrin-age-keygen -p: an armored age file" \
  grep -q -- '-----BEGIN AGE ENCRYPTED FILE-----' ours-encrypted.key
check "tavrin-age-keygen -p: mode 0600" test "$(stat -c %a ours-encrypted.key)" = 600
check "tavrin-age-keygen -p: the public key shown" grep -Eq '^age1[a-z0-9]{58}$' <<<"$ours_public"
check "tavrin-age-keygen -p: the secret key not shown" lacks AGE-SECRET-KEY keygen-p.tty
age -r "$(age-keygen -y inner.key)" -o to-inner.age plain.65537
age -r "$ours_public" -o to-ours.age plain.65537
while IFS='|' read -r what key file; do
  python3 "$type_passphrase" 'key words' "$tool" -d -i "$key" -o enc-id.out "$file" 2>enc-id.tty
  check "$what: opened after asking" same plain.65537 enc-id.out
  check "$what: the prompt names the file" grep -qF "Enter passphrase for identity file \"$key\"" enc-id.tty
  python3 "$type_passphrase" 'key words' age -d -i "$key" -o enc-id.age.out "$file" 2>/dev/null
  check "$what: age opens the file with it too" same plain.65537 enc-id.age.out
  s=0; python3 "$type_passphrase" 'wrong' "$tool" -d -i "$key" -o enc-id.wrong "$file" 2>enc-id.tty || s=$?
  check "$what, a wrong passphrase: exit 1" test "$s" -eq 1
  check "$what, a wrong passphrase: says so" \
    grep -qF "the passphrase does not open the identity file \"$key\"" enc-id.tty
  check "$what, a wrong passphrase: nothing written" test ! -e enc-id.wrong
  rm -f enc-id.out enc-id.age.out
done <<EOF_CASES
age's encrypted identity file|age-encrypted.key|to-inner.age
tavrin-age-keygen -p's|ours-encrypted.key|to-ours.age
EOF_CASES
python3 "$type_passphrase" 'key words' bash -c "'$tool' -e -i ours-encrypted.key plain.1 >to-self.age" \
  2>/dev/null
python3 "$type_passphrase" 'key words' age -d -i ours-encrypted.key -o to-self.out to-self.age \
  2>/dev/null
check "-e -i an encrypted identity file: to its recipient" same plain.1 to-self.out
# (In a session of its own, with no terminal to open.)
s=0; setsid -w "$tool" -d -i ours-encrypted.key to-ours.age </dev/null >no-tty.out 2>last.err || s=$?
check "an encrypted identity file without a terminal: exit 1, says why" \
  test "$s" -eq 1 -a ! -s no-tty.out
check "an encrypted identity file without a terminal: the message" grep -qF \
  'the identity file "ours-encrypted.key" is encrypted, and there is no terminal' last.err

# Plugins: a test plugin in a folder of PATH (it wraps the file key in the
# clear, fit for tests only) that shows a message and asks for a passphrase
# on the terminal in both state machines, and fails unless it is the one typed.
mkdir plugins
cat >plugins/age-plugin-pin <<'EOF_PLUGIN'
#!/bin/sh
key=""; keys=0
while IFS= read -r line; do
  case "$line" in
    "-> done") IFS= read -r _; break ;;
    "-> wrap-file-key"|"-> recipient-stanza 0 pin-wrap") IFS= read -r key ;;
    "-> add-identity "*) keys=$((keys + 1)); IFS= read -r _ ;;
    *) IFS= read -r _ ;;
  esac
done
printf -- '-> msg\ndG91Y2ggdGhlIHRva2Vu\n'; IFS= read -r _; IFS= read -r _
printf -- '-> request-secret\ndG9rZW4gcGFzc3BocmFzZTo\n'; IFS= read -r _; IFS= read -r pin
[ "$pin" = c3BoaW54 ] || exit 1
if [ "$1" = --age-plugin=recipient-v1 ]; then
  printf -- '-> recipient-stanza 0 pin-wrap\n%s\n' "$key"; IFS= read -r _; IFS= read -r _
elif [ -n "$key" ]; then
  printf -- '-> file-key 0\n%s\n' "$key"; IFS= read -r _; IFS= read -r _
fi
printf -- '-> done\n\n'
EOF_PLUGIN
chmod 755 plugins/age-plugin-pin
with_plugins() { PATH="$work/plugins:$PATH" "$@"; }
s=0; with_plugins python3 "$type_passphrase" sphinx "$tool" -e -j pin -o pin.age one.txt \
  2>pin.tty || s=$?
check "-e -j pin: exit 0" test "$s" -eq 0
check "-e -j pin: the plugin's message on the terminal" grep -q 'age-plugin-pin: touch the token' pin.tty
check "-e -j pin: its stanza in the header" grep -q '^-> pin-wrap$' pin.age
s=0; with_plugins python3 "$type_passphrase" sphinx "$tool" -d -j pin -o pin.out pin.age \
  2>/dev/null || s=$?
check "-d -j pin: exit 0 and the plaintext" test "$s" -eq 0 -a "$(cat pin.out 2>/dev/null)" = x
s=0; with_plugins python3 "$type_passphrase" wrong "$tool" -d -j pin -o pin.bad pin.age \
  2>pin.tty || s=$?
check "-d -j pin, a wrong passphrase: exit 1" test "$s" -eq 1
check "-d -j pin, a wrong passphrase: names the plugin" grep -q 'age-plugin-pin: exited before' pin.tty
check "-d -j pin, a wrong passphrase: no output" test ! -e pin.bad
# Never from the working directory, whatever PATH says.
cp plugins/age-plugin-pin .
s=$(PATH=".:$PATH" status_of "$tool" -d -j pin pin.age)
check "a plugin in the working directory only: exit 1" test "$s" -eq 1
check "a plugin in the working directory only: not run" grep -q 'not found in the folders of PATH' last.err
rm age-plugin-pin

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

# --- targets that are not files: written straight through, as age writes them -----------
# A device, the process's own descriptors by name, a shell's >(cmd), a FIFO.
mkfifo target.fifo
for armor in "" -a; do
  form=${armor:+armored}; form=${form:-binary}
  s=0; "$tool" $armor -r "$recipient" -o /dev/null plain.65537 2>last.err || s=$?
  check "-o /dev/null ($form): exit 0" test "$s" -eq 0
  "$tool" $armor -r "$recipient" -o /dev/stdout plain.65537 >stdout.age
  check "-o /dev/stdout ($form): the file on standard output" \
    bash -c "'$tool' -d -i key.txt stdout.age | cmp -s - plain.65537"
  "$tool" -d -i key.txt -o /dev/stdout stdout.age >stdout.out
  check "-d -o /dev/stdout ($form): the plaintext" same plain.65537 stdout.out
  "$tool" -d -i key.txt -o /dev/stdout stdout.age >>stdout.out
  check "-d -o /dev/stdout ($form): appended where the shell appends" \
    test "$(stat -c %s stdout.out)" -eq $((2 * 65537))
  bash -c "'$tool' -d -i key.txt -o >(cat >procsub.out) stdout.age; wait"
  check "-d -o >(cmd) ($form): the plaintext" same plain.65537 procsub.out
  cat target.fifo >fifo.out &
  "$tool" -d -i key.txt -o target.fifo stdout.age
  wait
  check "-d -o FIFO ($form): the plaintext" same plain.65537 fifo.out
  check "-o FIFO ($form): still a FIFO" test -p target.fifo
  cat target.fifo >fifo.age &
  "$tool" -d -i key.txt stdout.age | "$tool" $armor -r "$recipient" -o target.fifo
  wait
  check "-o FIFO ($form), from a pipe: the file" \
    bash -c "'$tool' -d -i key.txt fifo.age | cmp -s - plain.65537"
done
# From a named file nothing reaches such a target before the whole file is
# authenticated, binary (one key derivation, read twice at random) or armored
# (decrypted twice); a passphrase is asked once.
age -a -r "$recipient" -o armored.3145728 plain.3145728
python3 -c 'import sys
lines = open(sys.argv[1]).read().split("\n")
line = lines[30000]
lines[30000] = line[:5] + ("B" if line[5] != "B" else "C") + line[6:]
open(sys.argv[2], "w").write("\n".join(lines))' armored.3145728 altered-armored.age
for bad in cut.age "$altered" altered-armored.age; do
  s=0; "$tool" -d -i key.txt -o /dev/stdout "$bad" >released.out 2>last.err || s=$?
  check "a damaged file ($(basename "$bad")) to /dev/stdout: exit 1" test "$s" -eq 1
  check "a damaged file ($(basename "$bad")) to /dev/stdout: nothing released" test ! -s released.out
  cat target.fifo >released.out &
  s=0; "$tool" -d -i key.txt -o target.fifo "$bad" 2>/dev/null || s=$?
  wait
  check "a damaged file ($(basename "$bad")) to a FIFO: exit 1, nothing released" \
    test "$s" -eq 1 -a ! -s released.out
done
python3 "$type_passphrase" 'correct horse' bash -c "'$tool' -d -o /dev/stdout pass.age >pass.stdout" \
  2>pass.err
check "a passphrase file to /dev/stdout: the plaintext" same plain.65537 pass.stdout
check "a passphrase file to /dev/stdout: asked once" test "$(grep -c 'Enter passphrase' pass.err)" -eq 1
(umask 022 && "$tool" -d -i key.txt -o fresh.txt theirs.1)
check "a new output file is private (0600)" test "$(stat -c %a fresh.txt)" = 600

# --- what a run loads ------------------------------------------------------------
# libcrypto is opened only when a run needs it: a file of one batch (1 MiB)
# to or from an X25519 key is libsodium's alone, a longer payload is sealed
# by libcrypto's faster cipher. glibc's loader names each object it opens.
runs_loading() { LD_DEBUG=files "$@" 2>loaded.txt >/dev/null; }
opens_libcrypto() { runs_loading "$@" && grep -q 'file=libcrypto\.so' loaded.txt; }
opens_no_libcrypto() { runs_loading "$@" && ! grep -q 'file=libcrypto\.so' loaded.txt; }
head -c 1024 /dev/urandom >small.txt
head -c 1048576 /dev/urandom >batch.txt
head -c 1048577 /dev/urandom >over-batch.txt
check "1 KiB, encrypted: no libcrypto" opens_no_libcrypto "$tool" -r "$recipient" -o small.age small.txt
check "1 KiB, decrypted: no libcrypto" opens_no_libcrypto "$tool" -d -i key.txt -o small.out small.age
check "1 MiB, encrypted to standard output: no libcrypto" \
  opens_no_libcrypto "$tool" -r "$recipient" batch.txt
check "1 MiB and a byte, encrypted: libcrypto" \
  opens_libcrypto "$tool" -r "$recipient" -o over-batch.age over-batch.txt
check "1 KiB: age decrypts ours" bash -c "age -d -i key.txt small.age | cmp -s - small.txt"
check "1 KiB: we decrypt it" same small.out small.txt
check "1 MiB and a byte: age decrypts ours" \
  bash -c "age -d -i key.txt over-batch.age | cmp -s - over-batch.txt"
# Threads only where the work pays for them: a file of one batch is sealed
# and opened on the calling thread.
if strace -f -qq -o /dev/null true 2>/dev/null; then
  # LeakSanitizer cannot run under ptrace (and its check at exit starts a
  # thread of its own), so a sanitizer build is traced without it.
  clones() {
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      strace -f -qq -e trace=clone,clone3 -o clones.txt "$@" >/dev/null 2>&1
  }
  threads_started() { clones "$@" && grep -q 'clone' clones.txt; }
  no_thread_started() { clones "$@" && ! grep -q 'clone' clones.txt; }
  check "1 MiB, encrypted: no thread" \
    no_thread_started "$tool" -r "$recipient" -o batch.age batch.txt
  check "1 MiB, decrypted: no thread" \
    no_thread_started "$tool" -d -i key.txt -o batch.out batch.age
  check "1 MiB: we decrypt it" same batch.out batch.txt
  check "1 MiB and a byte, encrypted: threads" \
    threads_started "$tool" -r "$recipient" -o over-batch.age over-batch.txt
else
  echo "skipped: the checks of threads started (strace cannot trace here)"
fi

finish tavrin-age
