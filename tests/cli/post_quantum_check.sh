#!/usr/bin/env bash
# The post-quantum and tag key types through both tools: tavrin-age-keygen -pq
# and -y, files for hybrid recipients opened with their identities, the tag
# recipient's stanza, and classic recipients refused beside post-quantum ones.
#   post_quantum_check.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN
set -euo pipefail
age=$(realpath "$1")
keygen=$(realpath "$2")
source "$(dirname "$0")/check_lib.sh"

# --- keys ------------------------------------------------------------------------
"$keygen" -pq -o pq.key 2>pq.err
public=$(sed -n 's/^# public key: //p' pq.key)
check "-pq: the identity is a hybrid one" grep -qE '^AGE-SECRET-KEY-PQ-1[02-9AC-HJ-NP-Z]{58}$' \
  <(sed -n 3p pq.key)
check "-pq: its recipient is age1pq1 and 1216 bytes long" \
  grep -qE '^age1pq1[02-9ac-hj-np-z]{1952}$' <<<"$public"
check "-pq: the public key on standard error" test "$(cat pq.err)" = "Public key: $public"
check "-pq: mode 0600" test "$(stat -c %a pq.key)" = 600
check "-y gives the same recipient" test "$("$keygen" -y pq.key)" = "$public"
"$keygen" -pq -o second.key 2>/dev/null
"$keygen" -o classic.key 2>/dev/null
classic=$("$keygen" -y classic.key)
status=0; "$keygen" -pq -y pq.key >both.out 2>both.err || status=$?
check "-pq -y: refused" test $status -eq 1 -a ! -s both.out
check "-pq -y: says why" grep -q -- '-pq makes a new key' both.err

# --- files -----------------------------------------------------------------------
head -c 300000 /dev/urandom >plain
# The binary age file of FILE, armored or not.
binary() { if grep -q '^-----BEGIN AGE ENCRYPTED FILE-----' "$1"; then sed '1d;$d' "$1" | base64 -d; else cat "$1"; fi; }
for armor in "" "-a"; do
  form=${armor:-binary}
  # shellcheck disable=SC2086
  "$age" $armor -r "$public" -o one.age plain
  check "$form: the header holds one mlkem768x25519 stanza" \
    test "$(binary one.age | grep -ac '^-> mlkem768x25519 ')" -eq 1
  "$age" -d -i pq.key -o one.out one.age
  check "$form: the identity opens it" cmp -s plain one.out
  status=0; "$age" -d -i second.key -o wrong.out one.age 2>wrong.err || status=$?
  check "$form: another hybrid identity does not" test $status -eq 1 -a ! -e wrong.out
  rm -f one.out
done
"$keygen" -y second.key >>recipients.txt
echo "$public" >>recipients.txt
"$age" -R recipients.txt -o two.age plain
for key in pq.key second.key; do
  "$age" -d -i "$key" -o two.out two.age
  check "-R two hybrid recipients: $key opens it" cmp -s plain two.out
  rm -f two.out
done
"$age" -e -i pq.key -o self.age plain
check "-e -i a hybrid identity: encrypted to its recipient" \
  cmp -s plain <("$age" -d -i pq.key self.age)

# --- post-quantum and classic recipients never together ------------------------------
status=0; "$age" -r "$public" -r "$classic" -o mixed.age plain 2>mixed.err || status=$?
check "-r hybrid -r X25519: refused" test $status -eq 1 -a ! -e mixed.age
check "-r hybrid -r X25519: says why" grep -q 'post-quantum recipients cannot be mixed' mixed.err
status=0; "$age" -e -i classic.key -r "$public" -o mixed.age plain 2>/dev/null || status=$?
check "-e -i X25519 with a hybrid -r: refused" test $status -eq 1 -a ! -e mixed.age

# --- a tag recipient ---------------------------------------------------------------
if command -v openssl >/dev/null; then
  openssl ecparam -name prime256v1 -genkey -noout -out tag.pem 2>/dev/null
  point=$(openssl ec -in tag.pem -pubout -conv_form compressed -outform DER 2>/dev/null |
    tail -c 33 | od -An -tx1 | tr -d ' \n')
  tag=$(python3 - "$point" <<'PY'
import sys
alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
def polymod(values):
    check = 1
    for v in values:
        top = check >> 25
        check = (check & 0x1ffffff) << 5 ^ v
        for i, g in enumerate((0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3)):
            if top >> i & 1:
                check ^= g
    return check
data, acc, bits = [], 0, 0
for byte in bytes.fromhex(sys.argv[1]):
    acc, bits = acc << 8 | byte, bits + 8
    while bits >= 5:
        bits -= 5
        data.append(acc >> bits & 31)
if bits:
    data.append(acc << (5 - bits) & 31)
prefix = "age1tag"
expanded = [ord(c) >> 5 for c in prefix] + [0] + [ord(c) & 31 for c in prefix]
code = polymod(expanded + data + [0] * 6) ^ 1
print(prefix + "1" + "".join(alphabet[v] for v in data + [code >> 5 * (5 - i) & 31 for i in range(6)]))
PY
)
  "$age" -r "$tag" -o tag.age plain
  check "-r age1tag1: a p256tag stanza with its tag and enc" \
    grep -qaE '^-> p256tag [A-Za-z0-9+/]{6} [A-Za-z0-9+/]{87}$' tag.age
  "$age" -r "$tag" -r "$classic" -o tag2.age plain
  check "-r age1tag1 beside X25519: taken (both classic)" grep -qa '^-> X25519 ' tag2.age
else
  echo "skip: openssl not on PATH (no P-256 key for the tag recipient)"
fi

finish post-quantum
