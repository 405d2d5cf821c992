# Shared by the command-line checks: a scratch folder that is removed at the
# end (the checks run inside it) and the pass/fail bookkeeping.
#   source check_lib.sh; ...; finish NAME
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
# Ends the check: status 1 when any check failed.
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
  echo "all $1 checks passed"
}
