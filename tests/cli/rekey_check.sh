#!/usr/bin/env bash
# tavrin-age --rekey: a file given other recipients, its payload copied as it
# is, opened by the new identities (and by age, where it is installed) and no
# longer by the old one; the flags it refuses and an OUTPUT it never replaces.
#   rekey_check.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN
set -euo pipefail
age=$(realpath "$1")
keygen=$(realpath "$2")
source "$(dirname "$0")/check_lib.sh"

for k in old new other; do "$keygen" -o $k.key 2>/dev/null; done
recipient() { "$keygen" -y "$1.key"; }
head -c 200000 /dev/urandom >plain
"$age" -r "$(recipient old)" -o old.age plain
"$age" -a -r "$(recipient old)" -o old.asc plain

status=0
"$age" --rekey -i old.key -r "$(recipient new)" -r "$(recipient other)" -o new.age old.age ||
  status=$?
check "rekeyed: exit 0" test $status -eq 0
for k in new other; do
  check "rekeyed: $k opens it" cmp -s <("$age" -d -i $k.key new.age) plain
done
check "rekeyed: the old identity does not" \
  bash -c '! "$0" -d -i old.key new.age >/dev/null 2>&1' "$age"
check "rekeyed: the payload is the old file's, byte for byte" \
  cmp -s <(tail -c 200064 old.age) <(tail -c 200064 new.age)
"$age" --rekey -a -i old.key -r "$(recipient new)" old.asc >new.asc
check "armored to armored" cmp -s <("$age" -d -i new.key new.asc) plain
check "armored output" grep -q '^-----BEGIN AGE ENCRYPTED FILE-----$' new.asc
if command -v age >/dev/null 2>&1; then
  check "age opens the rekeyed file" cmp -s <(age -d -i other.key new.age) plain
else
  echo "skip: age not on PATH (the rekeyed file not opened with age)"
fi

# Refusals: exit 1, one line saying why, nothing written.
refused() {  # refused WHAT PATTERN ARGS...
  local what=$1 pattern=$2 status=0
  shift 2
  "$age" "$@" >out 2>err || status=$?
  check "$what: refused" test $status -ne 0 -a ! -s out
  check "$what: says why" grep -q -- "$pattern" err
}
refused "--rekey with -d" "can't be used with" --rekey -d -i old.key old.age
refused "--rekey without -r" "needs -i" --rekey -i old.key old.age
refused "--rekey without -i" "needs -i" --rekey -r "$(recipient new)" old.age
refused "--rekey with a key that opens nothing" "no identity matched" \
  --rekey -i other.key -r "$(recipient new)" old.age
cp new.age kept.age
refused "--rekey onto an existing OUTPUT" "never replaced" \
  --rekey -i old.key -r "$(recipient new)" -o kept.age old.age
check "the existing OUTPUT is as it was" cmp -s kept.age new.age

finish rekey
