#!/usr/bin/env bash
# Checks tavrin-crypt: --help and --version, a key on the command line is
# refused, a round trip through both forms gives the bytes back (key from a
# file and from stdin, UTF-8 names), a wrong key fails, the armored file really
# is armored, a missing drive folder is refused and not made, core dumps are
# off while the key is held, and on a terminal the key is prompted for without
# echo.
set -euo pipefail
crypt=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$crypt" --help >"$dir/help" || fail "--help did not exit 0"
grep -q '^usage: tavrin-crypt' "$dir/help" || fail "--help printed no usage"
[ "$("$crypt" --version)" = "tavrin-crypt 1.0.0" ] || fail "--version"

head -c 300000 /dev/urandom >"$dir/plain.dat"
cp "$dir/plain.dat" "$dir/é.txt"
echo 123456789 >"$dir/key"

if "$crypt" encrypt --drive "$dir" --key 123456789 plain.dat x.age 2>/dev/null; then
  fail "a key on the command line was accepted"
fi
[ ! -e "$dir/x.age" ] || fail "a refused command wrote a file"

if "$crypt" encrypt --drive "$dir/missing/drive" --key-file "$dir/key" plain.dat x.age \
    2>"$dir/err"; then
  fail "a missing drive folder was accepted"
fi
grep -q "does not exist" "$dir/err" || fail "no word about the missing drive folder"
[ ! -e "$dir/missing" ] || fail "a missing drive folder was made"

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

"$crypt" encrypt --work-factor 10 --drive "$dir" --key-file "$dir/key" é.txt é.age ||
  fail "a UTF-8 file name was not found"
echo 123456789 | "$crypt" decrypt --drive "$dir" é.age é.out
cmp -s "$dir/plain.dat" "$dir/é.out" || fail "round trip through UTF-8 names changed the bytes"

# While it waits for its key, the process may not dump core.
mkfifo "$dir/keypipe"
"$crypt" encrypt --work-factor 10 --drive "$dir" plain.dat w.age <"$dir/keypipe" &
pid=$!
exec 3>"$dir/keypipe"
limit=""
for _ in $(seq 50); do
  limit=$(awk '/^Max core file size/ {print $5, $6}' "/proc/$pid/limits" 2>/dev/null || true)
  [ "$limit" = "0 0" ] && break
  sleep 0.1
done
echo 123456789 >&3
exec 3>&-
wait "$pid" || fail "encrypting with the key from a pipe failed"
[ "$limit" = "0 0" ] || fail "core dumps are not off while the key is held ($limit)"

python3 "$here/check_tavrin_crypt_tty.py" "$crypt" "$dir"
echo "tavrin-crypt checks passed"
