#!/usr/bin/env bash
# tavrin-age against age on real pipes, to an X25519 recipient: `cat` feeds
# each tool through a pipe and its output goes through a pipe into a file, as
# in `cat f | tool -r R | cat > out`. Encryption and decryption of SIZE MiB
# (1 GiB unless given), binary and armored (`-a`; decryption of an armored
# file), for ROUNDS rounds in which the two tools alternate, the order turning
# from round to round; the medians in seconds, age's time over ours and, for
# armor, our binary time over our armored one (armored throughput as a share
# of binary). After each round, untimed, every output is checked: each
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
"$tavrin" -a -r "$recipient" -o "$work/file.asc" "$work/plain"

ours() { "$tavrin" "$@"; }
theirs() { age "$@"; }
# run TOOL DIRECTION: one timed run through pipes; prints its seconds.
# DIRECTION is enc, enc-armored, dec or dec-armored.
run() {
  local tool=$1 direction=$2 start end
  rm -f "$work/out-$tool-$direction"
  start=$(date +%s.%N)
  case $direction in
    enc) cat "$work/plain" | "$tool" -r "$recipient" | cat >"$work/out-$tool-$direction" ;;
    enc-armored) cat "$work/plain" | "$tool" -a -r "$recipient" | cat >"$work/out-$tool-$direction" ;;
    dec) cat "$work/file.age" | "$tool" -d -i "$work/key.txt" | cat >"$work/out-$tool-$direction" ;;
    dec-armored) cat "$work/file.asc" | "$tool" -d -i "$work/key.txt" | cat >"$work/out-$tool-$direction" ;;
  esac
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
check() {  # check TOOL DIRECTION: the output is right, read with the other tool
  local tool=$1 direction=$2 other=ours got
  [ "$tool" = ours ] && other=theirs
  if [ "${direction%-armored}" = enc ]; then
    got=$("$other" -d -i "$work/key.txt" "$work/out-$tool-$direction" | sha256sum)
  else
    got=$(sha256sum <"$work/out-$tool-$direction")
  fi
  [ "$got" = "$want" ] || { echo "cli_pipe: $tool's $direction output is wrong" >&2; exit 1; }
}
declare -A binary  # our binary medians, by direction
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cat "$work/plain" "$work/file.age" "$work/file.asc" >/dev/null  # in the page cache alike
printf '%s MiB through pipes, median of %s alternating rounds (load average %s)\n' \
  "$mib" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
for direction in enc enc-armored dec dec-armored; do
  : >"$work/times-ours" && : >"$work/times-theirs"
  for ((r = 0; r < rounds; r++)); do
    order=(ours theirs)
    ((r % 2 == 1)) && order=(theirs ours)
    for t in "${order[@]}"; do run "$t" "$direction" >>"$work/times-$t"; done
    for t in ours theirs; do check "$t" "$direction"; done
  done
  a=$(median <"$work/times-ours")
  b=$(median <"$work/times-theirs")
  printf '%-12s tavrin-age %6.2f s  age %6.2f s  age/ours %5.2fx' "$direction" "$a" "$b" \
    "$(echo "$b / $a" | bc -l)"
  if [ "${direction%-armored}" != "$direction" ]; then
    printf '  armored/binary %4.2f' "$(echo "${binary[${direction%-armored}]} / $a" | bc -l)"
  else
    binary[$direction]=$a
  fi
  printf '\n'
done
