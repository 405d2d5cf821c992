#!/usr/bin/env bash
# The per-file cost: tavrin-age against age on many small files, one process
# a file, as a script that loops over a folder runs them. For each size
# (1 KiB and 1 MiB unless given), COUNT files (200 unless given) are
# encrypted to an X25519 recipient one by one and then decrypted one by one,
# by each tool in turn, for ROUNDS rounds (5 unless given) in an order that
# turns from round to round; printed are the medians of the loops, the cost
# per file and age's time over ours. Every output of every round is checked
# afterwards, untimed: each encryption decrypted with the *other* tool.
# The files live in DIR (/dev/shm unless given): on a disk, tavrin-age's named
# outputs are flushed before they are renamed into place and age's are not,
# so there the loops time the disk's flush as much as the tools. First the
# floor: what starting a process (true, and each tool's --version) costs.
#   small_files.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN [COUNT] [ROUNDS] [SIZES...]
#   (DIR=/some/folder small_files.sh ... to run elsewhere)
set -euo pipefail
tavrin=$(realpath "$1")
keygen=$(realpath "$2")
count=${3:-200}
rounds=${4:-5}
shift $(($# < 4 ? $# : 4))
sizes=("${@:-1K}")
[ $# -eq 0 ] && sizes=(1K 1M)
work=$(mktemp -d -p "${DIR:-/dev/shm}")
trap 'rm -rf "$work"' EXIT
"$keygen" -o "$work/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$work/key.txt")

ours() { "$tavrin" "$@"; }
theirs() { age "$@"; }
# loop TOOL DIRECTION SIZE: every file once; prints the seconds.
loop() {
  local t=$1 direction=$2 size=$3 i start end
  start=$(date +%s.%N)
  for ((i = 0; i < count; i++)); do
    if [ "$direction" = enc ]; then
      "$t" -r "$recipient" -o "$work/$size/$t-$i.age" "$work/$size/plain-$i"
    else
      "$t" -d -i "$work/key.txt" -o "$work/$size/$t-$i.out" "$work/$size/sealed-$i.age"
    fi
  done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
clean() { rm -f "$work/$1"/ours-* "$work/$1"/theirs-*; }
check() {  # every output of the round, read back with the other tool
  local size=$1 i
  for ((i = 0; i < count; i++)); do
    cmp -s <(theirs -d -i "$work/key.txt" "$work/$size/ours-$i.age") "$work/$size/plain-$i" &&
      cmp -s <(ours -d -i "$work/key.txt" "$work/$size/theirs-$i.age") "$work/$size/plain-$i" ||
      { echo "small_files: file $i of $size is wrong" >&2; exit 1; }
  done
}
check_decrypted() {
  local size=$1 i
  for ((i = 0; i < count; i++)); do
    cmp -s "$work/$size/ours-$i.out" "$work/$size/plain-$i" &&
      cmp -s "$work/$size/theirs-$i.out" "$work/$size/plain-$i" ||
      { echo "small_files: decryption $i of $size is wrong" >&2; exit 1; }
  done
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%s files a size in %s, one process a file, median of %s rounds (load average %s)\n' \
  "$count" "${DIR:-/dev/shm}" "$rounds" "$(cut -d' ' -f1 /proc/loadavg)"
# The floor, in the same loop: a process that does nothing (true), and each
# tool only starting and ending (--version), alternating.
starts() {
  local start end i
  start=$(date +%s.%N)
  for ((i = 0; i < count; i++)); do "$@" >/dev/null; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
: >"$work/floor-true" && : >"$work/floor-ours" && : >"$work/floor-theirs"
for ((r = 0; r < rounds; r++)); do
  starts /bin/true >>"$work/floor-true"
  starts ours --version >>"$work/floor-ours"
  starts theirs --version >>"$work/floor-theirs"
done
printf 'start  true %5.2f ms a run  tavrin-age --version %5.2f ms  age --version %5.2f ms\n' \
  "$(echo "$(median <"$work/floor-true") * 1000 / $count" | bc -l)" \
  "$(echo "$(median <"$work/floor-ours") * 1000 / $count" | bc -l)" \
  "$(echo "$(median <"$work/floor-theirs") * 1000 / $count" | bc -l)"
for size in "${sizes[@]}"; do
  mkdir -p "$work/$size"
  for ((i = 0; i < count; i++)); do
    head -c "$size" /dev/urandom >"$work/$size/plain-$i" 2>/dev/null ||
      head -c "$(numfmt --from=iec "$size")" /dev/urandom >"$work/$size/plain-$i"
    ours -r "$recipient" -o "$work/$size/sealed-$i.age" "$work/$size/plain-$i"
  done
  for direction in enc dec; do
    : >"$work/times-ours" && : >"$work/times-theirs"
    for ((r = 0; r < rounds; r++)); do
      clean "$size"
      order=(ours theirs)
      ((r % 2 == 1)) && order=(theirs ours)
      for t in "${order[@]}"; do loop "$t" "$direction" "$size" >>"$work/times-$t"; done
      if [ "$direction" = enc ]; then check "$size"; else check_decrypted "$size"; fi
    done
    a=$(median <"$work/times-ours")
    b=$(median <"$work/times-theirs")
    printf '%-4s %s  tavrin-age %6.3f s (%5.2f ms a file)  age %6.3f s (%5.2f ms a file)  age/ours %5.2fx\n' \
      "$size" "$direction" "$a" "$(echo "$a * 1000 / $count" | bc -l)" "$b" \
      "$(echo "$b * 1000 / $count" | bc -l)" "$(echo "$b / $a" | bc -l)"
  done
  clean "$size"
done
