#!/usr/bin/env bash
# One decryption with an identity file of N keys (100,001 unless given), the
# one that opens the file last: the cost of reading, keeping and trying that
# many keys. Prints wall and CPU time and the peak memory of tavrin-age, and
# of age when it is installed.
#   bench/many_identities.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN [N]
set -euo pipefail
tool=$(realpath "$1")
keygen=$(realpath "$2")
count=${3:-100001}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Any 32 random bytes are an X25519 identity: N - 1 of them in Bech32, made
# here (a process per key would take minutes), then one from the keygen.
python3 - "$((count - 1))" >many.txt <<'EOF_PY'
import os, sys
CHARSET = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
GEN = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3]
def polymod(values):
    chk = 1
    for v in values:
        top = chk >> 25
        chk = (chk & 0x1ffffff) << 5 ^ v
        for i in range(5):
            chk ^= GEN[i] if (top >> i) & 1 else 0
    return chk
def to_five_bits(data):
    acc = bits = 0
    out = []
    for byte in data:
        acc, bits = (acc << 8) | byte, bits + 8
        while bits >= 5:
            bits -= 5
            out.append((acc >> bits) & 31)
    if bits:
        out.append((acc << (5 - bits)) & 31)
    return out
hrp = "age-secret-key-"
expanded = [ord(c) >> 5 for c in hrp] + [0] + [ord(c) & 31 for c in hrp]
for _ in range(int(sys.argv[1])):
    data = to_five_bits(os.urandom(32))
    check = polymod(expanded + data + [0] * 6) ^ 1
    data += [(check >> 5 * (5 - i)) & 31 for i in range(6)]
    print((hrp + "1" + "".join(CHARSET[d] for d in data)).upper())
EOF_PY
"$keygen" -o last.txt 2>/dev/null
grep '^AGE-SECRET-KEY-' last.txt >>many.txt
head -c 1000 /dev/urandom >plain
"$tool" -r "$("$keygen" -y last.txt)" -o plain.age plain
echo "$(wc -l <many.txt) identities, the opening one last"
/usr/bin/time -f "tavrin-age: %e s wall, %U s user, %S s system, %M KiB peak RSS" \
  "$tool" -d -i many.txt -o back plain.age
cmp -s plain back || { echo "tavrin-age: wrong plaintext"; exit 1; }
if command -v age >/dev/null; then
  /usr/bin/time -f "age:        %e s wall, %U s user, %S s system, %M KiB peak RSS" \
    age -d -i many.txt -o back-age plain.age
  cmp -s plain back-age || { echo "age: wrong plaintext"; exit 1; }
fi
