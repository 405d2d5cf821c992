#!/usr/bin/env bash
# Checks tavrin-crypt: a key on the command line is refused, a round trip
# through both forms gives the bytes back (key from a file and from stdin),
# a wrong key fails, and the armored file really is armored.
set -euo pipefail
crypt=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

head -c 300000 /dev/urandom >"$dir/plain.dat"
echo 123456789 >"$dir/key"

if "$crypt" encrypt --drive "$dir" --key 123456789 plain.dat x.age 2>/dev/null; then
  fail "a key on the command line was accepted"
fi
[ ! -e "$dir/x.age" ] || fail "a refused command wrote a file"

for form in "" --armor; do
  "$crypt" encrypt $form --work-factor 10 --drive "$dir" --key-file "$dir/key" plain.dat c.age
  echo 123456789 | "$crypt" decrypt --drive "$dir" c.age back.dat
  cmp -s "$dir/plain.dat" "$dir/back.dat" || fail "round trip $form changed the bytes"
  first=$(head -c 34 "$dir/c.age")
  if [ -n "$form" ]; then
    [ "$first" = "-----BEGIN AGE ENCRYPTED FILE-----" ] || fail "armored output not armored"
  else
    [ "${first:0:21}" = "age-encryption.org/v1" ] || fail "binary output has no age header"
  fi
  rm -f "$dir/back.dat"
  if echo 987654321 | "$crypt" decrypt --drive "$dir" c.age back.dat 2>/dev/null; then
    fail "a wrong key decrypted"
  fi
  [ ! -e "$dir/back.dat" ] || fail "a failed decryption left a target"
done
echo "tavrin-crypt checks passed"
