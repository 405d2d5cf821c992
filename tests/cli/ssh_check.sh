#!/usr/bin/env bash
# SSH keys on the command line, with Debian's age both ways: ssh-ed25519 and
# ssh-rsa keys that ssh-keygen makes, plain and passphrase-protected (the
# passphrase typed on the terminal, only when a file for that key is read),
# several recipients of mixed types, binary and armored, files and pipes;
# public keys as .pub files, authorized_keys lines and a code host's keys
# listing; the keys refused, with what to do.
#   ssh_check.sh TAVRIN_AGE TAVRIN_AGE_KEYGEN TYPE_PASSPHRASE
set -euo pipefail
tool=$(realpath "$1")
keygen=$(realpath "$2")
type_passphrase=$(realpath "$3")
for needed in age ssh-keygen; do
  if ! command -v "$needed" >/dev/null; then
    echo "SKIP: $needed is not on PATH: SSH keys with age not checked"
    exit 77
  fi
done
source "$(dirname "$0")/check_lib.sh"
pass_phrase='ssh key words'
status_of() { local s=0; "$@" >/dev/null 2>"$work/last.err" || s=$?; echo "$s"; }
same() { cmp -s "$1" "$2"; }
typed() { python3 "$type_passphrase" "$pass_phrase" "$@" 2>"$work/typed.err"; }

ssh-keygen -q -t ed25519 -N '' -C ed@host -f ed
ssh-keygen -q -t rsa -b 2048 -N '' -C rsa@host -f rsa
ssh-keygen -q -t ed25519 -N "$pass_phrase" -f ed-locked
ssh-keygen -q -t rsa -b 3072 -N "$pass_phrase" -f rsa-locked
ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f rsa-pem
ssh-keygen -q -t ecdsa -N '' -f ecdsa
ssh-keygen -q -t rsa -b 1024 -N '' -f rsa-small
"$keygen" -o x.key 2>/dev/null
x_recipient=$(sed -n 's/^# public key: //p' x.key)
head -c 200000 /dev/urandom >plain

# --- each key, both ways, binary and armored -----------------------------------
for key in ed rsa ed-locked rsa-locked rsa-pem; do
  for armor in "" -a; do
    what="$key${armor:+ armored}"
    "$tool" $armor -R "$key.pub" -o "ours.$key$armor" plain
    if [[ $key == *locked ]]; then
      typed age -d -i "$key" -o "back.$key$armor" "ours.$key$armor"
    else
      age -d -i "$key" -o "back.$key$armor" "ours.$key$armor"
    fi
    check "$what: age opens what we write" same plain "back.$key$armor"
    age $armor -R "$key.pub" -o "theirs.$key$armor" plain
    if [[ $key == *locked ]]; then
      typed "$tool" -d -i "$key" -o "opened.$key$armor" "theirs.$key$armor"
      check "$what: the passphrase asked for the key file" \
        grep -q "Enter passphrase for \"$key\"" typed.err
    else
      "$tool" -d -i "$key" -o "opened.$key$armor" "theirs.$key$armor"
    fi
    check "$what: we open what age writes" same plain "opened.$key$armor"
  done
done

# --- pipes, -r, and several recipients of mixed types --------------------------
"$tool" -r "$(cat ed.pub)" <plain | age -d -i ed >piped.ed
check "ed: through pipes, -r with the .pub line" same plain piped.ed
age -r "$(cat rsa.pub)" <plain | "$tool" -d -i rsa >piped.rsa
check "rsa: through pipes, age's file" same plain piped.rsa
"$tool" -a -r "$x_recipient" -R ed.pub -R rsa-locked.pub -r "$(cat rsa.pub)" -o mixed.age plain
for key in ed rsa; do
  age -d -i "$key" -o "mixed.$key" mixed.age
  check "mixed recipients: age opens it with $key" same plain "mixed.$key"
done
typed age -d -i rsa-locked -o mixed.rsa-locked mixed.age
check "mixed recipients: age opens it with the protected RSA key" same plain mixed.rsa-locked
"$tool" -d -i x.key -o mixed.x mixed.age
check "mixed recipients: we open it with the X25519 key" same plain mixed.x
age -r "$x_recipient" -R ed.pub -R rsa-locked.pub -o age-mixed.age plain
"$tool" -d -i ed -o age-mixed.ed age-mixed.age
check "age's mixed recipients: we open them with ed" same plain age-mixed.ed

# A protected key that the file is not for is never asked about.
s=0; "$tool" -d -i ed-locked -i ed -o quiet.out ours.ed </dev/null 2>quiet.err || s=$?
check "a protected key the file is not for: no prompt, opened with the other key" \
  test "$s" -eq 0 -a ! -s quiet.err
check "...and the right plaintext" same plain quiet.out
# -e -i with a protected key: its public part, no passphrase.
"$tool" -e -i ed-locked -o to-self.age plain </dev/null
typed age -d -i ed-locked -o to-self.out to-self.age
check "-e -i with a protected key file: encrypts without asking" same plain to-self.out

# --- public key lines as files hold them ----------------------------------------
{
  echo "# a code host's keys listing"
  cat ecdsa.pub
  cat rsa.pub
  printf 'no-pty,command="echo a b" %s\n' "$(cat ed.pub)"
} >listing
s=0; "$tool" -R listing -o listing.age plain 2>listing.err || s=$?
check "a keys listing: encrypts" test "$s" -eq 0
check "a keys listing: warns about the ECDSA key it skips" \
  grep -q 'warning: recipients file "listing": skipped line 2: SSH keys of type ecdsa-sha2-nistp256' \
  listing.err
age -d -i ed -o listing.ed listing.age
check "a keys listing: the authorized_keys line with options is a recipient" same plain listing.ed

# --- refused keys ---------------------------------------------------------------
while IFS='|' read -r what message args; do
  # shellcheck disable=SC2086
  got=$(status_of "$tool" $args)
  check "$what: exit 1" test "$got" -eq 1
  check "$what: says '$message'" grep -q -- "$message" last.err
done <<EOF_CASES
a 1024-bit RSA key to -R|1024 bits is refused|-R rsa-small.pub -o x.age plain
a 1024-bit RSA private key to -i|1024 bits is refused|-d -i rsa-small ours.ed
an ECDSA key file to -R|no recipients found (skipped line 1: SSH keys of type ecdsa-sha2-nistp256|-R ecdsa.pub -o x.age plain
an ECDSA private key to -i|ecdsa-sha2-nistp256 are not supported|-d -i ecdsa ours.ed
a public key given to -i|an SSH public key, not a private key|-d -i ed.pub ours.ed
EOF_CASES
got=$(status_of "$tool" -r "$(cat ecdsa.pub)" -o x.age plain)
check "an ECDSA key to -r: exit 1" test "$got" -eq 1
check "an ECDSA key to -r: names its type" \
  grep -q "an SSH public key of type ecdsa-sha2-nistp256, which age cannot encrypt to" last.err
s=0; python3 "$type_passphrase" 'not the words' "$tool" -d -i ed-locked -o wrong.out ours.ed-locked \
  2>wrong.err || s=$?
check "a wrong passphrase: exit 1" test "$s" -eq 1
check "a wrong passphrase: said so" grep -q "wrong passphrase for the SSH key" wrong.err
check "a wrong passphrase: nothing written" test ! -e wrong.out
finish "SSH key"
