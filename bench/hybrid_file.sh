#!/usr/bin/env bash
# A file for a hybrid post-quantum recipient (mlkem768x25519) beside one for
# an X25519 recipient, end to end through tavrin-age: encryption of SIZE MiB
# (1 GiB unless given) to the recipient and decryption with the identity, for
# ROUNDS rounds in which the two key types alternate, the order turning from
# round to round. The medians in seconds, wall and CPU (user + system, which
# other programs on a shared machine disturb less), and the hybrid's over
# X25519's.
# The key's part is one encapsulation or decapsulation a file, so the payload
# should make the two the same within noise. In the first round, untimed,
# each type's file is decrypted again and checked against the plaintext.
# Files live in DIR (/dev/shm unless given); at most the plaintext and one
# encrypted file at a time, decryptions going to /dev/null.
#   hybrid_file.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN [SIZE_MIB] [ROUNDS] [DIR]
set -euo pipefail
tavrin=$(realpath "$1")
keygen=$(realpath "$2")
mib=${3:-1024}
rounds=${4:-5}
work=$(mktemp -d "${5:-/dev/shm}/hybrid_file.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$keygen" -o "$work/x25519.key" 2>/dev/null
"$keygen" -pq -o "$work/hybrid.key" 2>/dev/null
head -c $((mib << 20)) /dev/urandom >"$work/plain"
want=$(sha256sum <"$work/plain" | cut -d' ' -f1)

seconds() {  # seconds COMMAND...: "WALL,CPU" of one run
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@"
  read -r wall user system <"$work/time"
  echo "$wall,$(echo "$user + $system" | bc)"
}
declare -A times
# one TYPE ROUND: encrypt, decrypt, both timed; checked in the first round.
one() {
  local type=$1 round=$2 recipient
  recipient=$("$keygen" -y "$work/$type.key")
  rm -f "$work/file.age"
  times[$type-enc]+="$(seconds "$tavrin" -r "$recipient" -o "$work/file.age" "$work/plain") "
  times[$type-dec]+="$(seconds "$tavrin" -d -i "$work/$type.key" -o /dev/null "$work/file.age") "
  if [ "$round" -eq 1 ]; then
    got=$("$tavrin" -d -i "$work/$type.key" "$work/file.age" | sha256sum | cut -d' ' -f1)
    [ "$got" = "$want" ] || { echo "hybrid_file: $type decryption is wrong" >&2; exit 1; }
    head -c 2000 "$work/file.age" | grep -aq "^-> $([ "$type" = hybrid ] && echo mlkem768x25519 || echo X25519) " ||
      { echo "hybrid_file: $type file has no $type stanza" >&2; exit 1; }
  fi
  rm -f "$work/file.age"
}
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then one x25519 "$round"; one hybrid "$round"
  else one hybrid "$round"; one x25519 "$round"; fi
done

# median "W,C W,C ..." FIELD: the median of field 1 (wall) or 2 (CPU).
median() {
  tr ' ' '\n' <<<"$1" | grep . | cut -d, -f"$2" | sort -g |
    awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'
}
echo "hybrid_file: $mib MiB, $rounds rounds, in $(dirname "$work"), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %10s %10s %14s\n' "" "X25519 s" "hybrid s" "hybrid/X25519"
for dir in enc dec; do
  for field in 1 2; do
    x=$(median "${times[x25519-$dir]}" $field)
    h=$(median "${times[hybrid-$dir]}" $field)
    printf '%-16s %10.3f %10.3f %14.3f\n' \
      "$([ $dir = enc ] && echo encrypt || echo decrypt) $([ $field = 1 ] && echo wall || echo CPU)" \
      "$x" "$h" "$(echo "$h / $x" | bc -l)"
  done
done
