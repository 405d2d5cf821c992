#!/usr/bin/env bash
# tavrin-age against age on real pipes, to an X25519 recipient: `cat` feeds
# each tool through a pipe and its output goes through a pipe into a file, as
# in `cat f | tool -r R | cat > out`. Encryption and decryption of SIZE MiB
# (1 GiB unless given) for ROUNDS rounds in which the two tools alternate, the
# order turning from round to round; the medians in seconds and age's time
# over ours. After each round, untimed, every output is checked: each
# encryption decrypts to the plaintext with the *other* tool, each decryption
# gives the plaintext.
#   cli_pipe.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN [SIZE_MIB] [ROUNDS]
set -euo pipefail
tavrin=$(realpath "$1")
keygen=$(realpath "$2")
mib=${3:-1024}
rounds=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$keygen" -o "$work/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$work/key.txt")
head -c $((mib << 20)) /dev/urandom >"$work/plain"
want=$(sha256sum <"$work/plain")
"$tavrin" -r "$recipient" -o "$work/file.age" "$work/plain"

ours() { "$tavrin" "$@"; }
theirs() { age "$@"; }
# run TOOL DIRECTION: one timed run through pipes; prints its seconds.
run() {
  local tool=$1 direction=$2 start end
  rm -f "$work/out-$tool-$direction"
  start=$(date +%s.%N)
  if [ "$direction" = enc ]; then
    cat "$work/plain" | "$tool" -r "$recipient" | cat >"$work/out-$tool-$direction"
  else
    cat "$work/file.age" | "$tool" -d -i "$work/key.txt" | cat >"$work/out-$tool-$direction"
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
check() {  # check TOOL DIRECTION: the output is right, read with the other tool
  local tool=$1 direction=$2 other=ours got
  [ "$tool" = ours ] && other=theirs
  if [ "$direction" = enc ]; then
    got=$("$other" -d -i "$work/key.txt" "$work/out-$tool-$direction" | sha256sum)
  else
    got=$(sha256sum <"$work/out-$tool-$direction")
  fi
  [ "$got" = "$want" ] || { echo "cli_pipe: $tool's $direction output is wrong" >&2; exit 1; }
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$work/plain" "$work/file.age" >/dev/null  # in the page cache for every run alike
printf '%s MiB through pipes, median of %s alternating rounds (load average %s)\n' \
  "$mib" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
for direction in enc dec; do
  : >"$work/times-ours" && : >"$work/times-theirs"
  for ((r = 0; r < rounds; r++)); do
    order=(ours theirs)
    ((r % 2 == 1)) && order=(theirs ours)
    for t in "${order[@]}"; do run "$t" "$direction" >>"$work/times-$t"; done
    for t in ours theirs; do check "$t" "$direction"; done
  done
  a=$(median <"$work/times-ours")
  b=$(median <"$work/times-theirs")
  printf '%s  tavrin-age %6.2f s  age %6.2f s  age/ours %5.2fx\n' "$direction" "$a" "$b" \
    "$(echo "$b / $a" | bc -l)"
done
