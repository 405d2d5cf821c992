#!/usr/bin/env bash
# tavrin-age against age on a pipe, standard input to standard output, to an
# X25519 recipient: encryption and decryption of SIZE bytes (1 GiB unless
# given), each the best of ROUNDS runs, in seconds and as age's time over ours.
#   cli_pipe.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN [SIZE_MIB] [ROUNDS]
set -euo pipefail
tool=$(realpath "$1")
keygen=$(realpath "$2")
mib=${3:-1024}
rounds=${4:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$keygen" -o "$work/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$work/key.txt")
head -c $((mib << 20)) /dev/urandom >"$work/plain"
"$tool" -r "$recipient" -o "$work/file.age" "$work/plain"

best() {  # best ROUNDS COMMAND...: the shortest wall time, in seconds
  local n=$1 r start end t b=""
  shift
  for ((r = 0; r < n; r++)); do
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc)
    if [ -z "$b" ] || [ "$(echo "$t < $b" | bc)" = 1 ]; then b=$t; fi
  done
  echo "$b"
}
enc_ours() { "$tool" -r "$recipient" <"$work/plain" >/dev/null; }
enc_age() { age -r "$recipient" <"$work/plain" >/dev/null; }
dec_ours() { cat "$work/file.age" | "$tool" -d -i "$work/key.txt" >/dev/null; }
dec_age() { cat "$work/file.age" | age -d -i "$work/key.txt" >/dev/null; }
cat "$work/plain" >/dev/null  # in the page cache for every run alike
printf '%s MiB on a pipe, best of %s\n' "$mib" "$rounds"
for direction in enc dec; do
  ours=$(best "$rounds" "${direction}_ours")
  theirs=$(best "$rounds" "${direction}_age")
  printf '%s  tavrin-age %6.2f s  age %6.2f s  age/ours %5.2fx\n' "$direction" "$ours" "$theirs" \
    "$(echo "$theirs / $ours" | bc -l)"
done
