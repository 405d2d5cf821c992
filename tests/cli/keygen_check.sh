#!/usr/bin/env bash
# tavrin-age-keygen against age-keygen's behaviour, and its keys against
# Debian's age and age-keygen both ways.
#   keygen_check.sh TAVRIN_AGE_KEYGEN
set -euo pipefail
keygen=$(realpath "$1")
source "$(dirname "$0")/check_lib.sh"
have_age=1
command -v age >/dev/null && command -v age-keygen >/dev/null || have_age=0

# --- a new key -------------------------------------------------------------------
"$keygen" 2>piped.err | cat >piped.key
public=$(sed -n 's/^# public key: //p' piped.key)
check "the key file has age-keygen's three lines" \
  grep -qE '^# created: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}(Z|[+-][0-9]{2}:[0-9]{2})$' piped.key
check "its public key line holds a recipient" grep -qE '^age1[02-9ac-hj-np-z]{58}$' <<<"$public"
check "its last line is the identity" grep -qE '^AGE-SECRET-KEY-1[02-9AC-HJ-NP-Z]{58}$' \
  <(sed -n 3p piped.key)
check "three lines in all" test "$(wc -l <piped.key)" -eq 3
check "not a terminal: the public key on standard error" test "$(cat piped.err)" = "Public key: $public"
check "-y gives the same public key" test "$("$keygen" -y piped.key)" = "$public"

script -qec "$keygen" /dev/null >tty.out </dev/null
check "on a terminal: no public key line" bash -c "! grep -q 'Public key' tty.out"
check "on a terminal: the key itself" grep -q '^AGE-SECRET-KEY-1' tty.out

(umask 000 && "$keygen" -o private.key 2>private.err)
check "-o: mode 0600 whatever the umask" test "$(stat -c %a private.key)" = 600
check "-o: the public key on standard error" \
  test "$(cat private.err)" = "Public key: $(sed -n 's/^# public key: //p' private.key)"
before=$(sha256sum private.key)
status=0; "$keygen" -o private.key 2>exists.err || status=$?
check "-o an existing file: exit status 1" test $status -eq 1
check "-o an existing file: left as it was" test "$(sha256sum private.key)" = "$before"
check "-o an existing file: the message says so" grep -q 'private.key.*exists' exists.err

(umask 022 && "$keygen" >world.key 2>world.err)
check "standard output to a world-readable file: a warning" grep -q 'warning: .*world-readable' world.err

# --- -y ------------------------------------------------------------------------
"$keygen" -o second.key 2>/dev/null
{ echo "# two keys"; echo; cat private.key; printf '\r\n'; sed 's/$/\r/' second.key; } >two.key
expected=$(printf '%s\n%s' "$(sed -n 's/^# public key: //p' private.key)" \
  "$(sed -n 's/^# public key: //p' second.key)")
check "-y FILE: both recipients, in order" test "$("$keygen" -y two.key)" = "$expected"
check "-y -: from standard input" test "$("$keygen" -y - <two.key)" = "$expected"
check "-y: standard input without -" test "$("$keygen" -y <two.key)" = "$expected"
"$keygen" -y -o two.pub two.key
check "-y -o: the recipients file, mode 0600" test "$(stat -c %a two.pub)" = 600
check "-y -o: no comments" test "$(cat two.pub)" = "$expected"

# --- exit statuses and messages, as age-keygen's ------------------------------------
echo "AGE-SECRET-KEY-1 not a key" >bad.key
: >empty.key
# status, what standard error must hold, arguments (and "<FILE" for stdin)
cases=(
  "0|Usage:|--help"
  "0|Usage:|-h"
  "0|Usage:|-help"
  "2|flag provided but not defined: -x|-x"
  "2|flag needs an argument: -o|-o"
  "1|too many arguments|extra"
  "1|too many arguments|-y two.key two.key"
  "1|line 1: malformed secret key|-y bad.key"
  "1|no secret keys found|-y <empty.key"
  "1|failed to open input file \"missing\"|-y missing"
)
for c in "${cases[@]}"; do
  IFS='|' read -r want message args <<<"$c"
  input=/dev/null
  if [[ $args == *"<"* ]]; then input=${args#*<}; args=${args%%<*}; fi
  status=0
  # shellcheck disable=SC2086
  "$keygen" $args <"$input" >case.out 2>case.err || status=$?
  check "$args: exit status $want" test $status -eq "$want"
  check "$args: says \"$message\"" grep -qF "$message" case.err
  [ "$message" != Usage: ] || check "$args: nothing on standard output" test ! -s case.out
done
check "--version: the version, status 0" test "$("$keygen" --version)" = "1.0.0"
status=0; "$keygen" -y -o left.pub bad.key 2>/dev/null || status=$?
check "a failed -y -o leaves no output file" test $status -eq 1 -a ! -e left.pub

# --- with age and age-keygen ---------------------------------------------------
if [ $have_age -eq 1 ]; then
  check "age-keygen -y reads our identity file" test "$(age-keygen -y two.key)" = "$expected"
  age-keygen -o theirs.key 2>/dev/null
  age-keygen >>theirs.key 2>/dev/null
  check "we read age-keygen's identity files" test "$("$keygen" -y theirs.key)" = "$(age-keygen -y theirs.key)"
  head -c 100000 /dev/urandom >plain
  for armor in "" "-a"; do
    # shellcheck disable=SC2086
    age -e $armor -r "$public" -o one.age plain
    age -d -i piped.key -o one.out one.age
    check "age, one of our recipients ${armor:-binary}: our identity opens it" cmp -s plain one.out
    # shellcheck disable=SC2086
    age -e $armor -R two.pub -o two.age plain
    for key in private.key second.key; do
      age -d -i "$key" -o two.out two.age
      check "age -R our recipients file ${armor:-binary}: $key opens it" cmp -s plain two.out
    done
    rm -f one.out two.out
  done
else
  echo "skip: age and age-keygen not on PATH"
fi

finish tavrin-age-keygen
