#!/usr/bin/env bash
# tavrin-age-inspect on files of both tools, binary and armored, as text and
# as JSON with age-inspect's fields, and on inputs that are not age files.
#   inspect_check.sh TAVRIN_AGE_INSPECT TAVRIN_AGE TAVRIN_AGE_KEYGEN
set -euo pipefail
inspect=$(realpath "$1")
tool=$(realpath "$2")
keygen=$(realpath "$3")
source "$(dirname "$0")/check_lib.sh"

"$keygen" -o one.key 2>/dev/null
"$keygen" -o two.key 2>/dev/null
head -c 200000 /dev/urandom >plain
"$tool" -e -i one.key -i two.key -o two.age plain
"$tool" -a -e -i one.key -o one-armored.age plain
AGE_PASSPHRASE=words "$tool" -e -j batchpass -o pass.age plain
"$keygen" -pq -o pq.key 2>/dev/null
"$tool" -e -i pq.key -o pq.age plain

# type, armored, post-quantum, file
while IFS='|' read -r types armor pq file; do
  "$inspect" --json "$file" >"$file.json"
  check "$file: JSON as age-inspect's" python3 - "$file.json" "$types" "$armor" "$pq" \
    "$(stat -c %s "$file")" "$(stat -c %s plain)" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
types, armor, pq, size, plain = sys.argv[2].split(","), sys.argv[3] == "yes", sys.argv[4], int(sys.argv[5]), int(sys.argv[6])
s = data["sizes"]
assert data["version"] == "age-encryption.org/v1", data
assert data["stanza_types"] == types, data
assert data["armor"] is armor and data["postquantum"] == pq, data
assert s["min_payload"] == s["max_payload"] == plain and s["min_padding"] == s["max_padding"] == 0, s
assert s["header"] + s["armor"] + s["overhead"] + s["min_payload"] == size, s
assert (s["armor"] > 0) == armor, s
PY
done <<EOF_CASES
X25519,X25519|no|no|two.age
X25519|yes|no|one-armored.age
scrypt|no|yes|pass.age
mlkem768x25519|no|yes|pq.age
EOF_CASES
"$inspect" one-armored.age >text.out
check "as text: the form" grep -q '^"one-armored.age" is an age file (age-encryption.org/v1), ASCII-armored.$' text.out
check "as text: the stanza types" grep -qx '  - "X25519"' text.out
check "as text: not post-quantum" grep -qx 'It is NOT encrypted post-quantum.' text.out
check "as text: the total is the file's size" \
  grep -Eq "^    Total +$(stat -c %s one-armored.age) bytes$" text.out
"$inspect" --json <two.age >stdin.json
check "standard input: the same as the file" cmp -s stdin.json two.age.json

while IFS='|' read -r what message file; do
  s=0; "$inspect" "$file" >bad.out 2>bad.err || s=$?
  check "$what: exit 1" test "$s" -eq 1
  check "$what: says why" grep -qF "tavrin-age-inspect: error: $message" bad.err
  check "$what: nothing on standard output" test ! -s bad.out
done <<EOF_CASES
not an age file|inspecting: the input is not an age file|plain
a missing file|failed to open input file "missing"|missing
EOF_CASES
# The nonce and less than a tag after the header: no age file ends so.
header=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["sizes"]["header"])' two.age.json)
head -c $((header + 16 + 10)) two.age >cut.age
s=0; "$inspect" cut.age >/dev/null 2>bad.err || s=$?
check "a payload cut short: exit 1, says so" test "$s" -eq 1
check "a payload cut short: the message" grep -q 'not the nonce and whole chunks of an age file' bad.err
s=0; "$inspect" -h >help.out 2>help.err || s=$?
check "-h: exit 0, the usage on standard error alone" test "$s" -eq 0 -a ! -s help.out
check "-h: the usage" grep -q '^Usage:' help.err

finish tavrin-age-inspect
