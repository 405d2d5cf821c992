#!/usr/bin/env bash
# Fails unless a built library (libtavrin-age or libtavrin-engine) exports
# exactly the C API its public headers declare: every function they mark
# TAVRIN_ENGINE_API (all named tavrin_*), each under a symbol version
# (TAVRIN_1.0, ...), and nothing else, no C++ symbol in particular (the C++
# APIs are inline header code), and no test hook inside the library.
# The names after --kept are exported for programs built against older
# headers that declared them, and must be exported but no longer declared.
#   check_exports.sh LIBRARY PUBLIC_HEADER... [--kept NAME...]
set -euo pipefail
export LC_ALL=C  # one collation for sort and comm
lib=$1
shift
headers=() kept=()
while [ $# -gt 0 ] && [ "$1" != --kept ]; do headers+=("$1"); shift; done
[ $# -gt 0 ] && shift && kept=("$@")

mapfile -t declared < <(grep -h 'TAVRIN_ENGINE_API' "${headers[@]}" | grep -v '^#' |
  sed -n 's/.*[ *]\(tavrin_[A-Za-z0-9_]*\)(.*/\1/p' | sort -u)
[ "${#declared[@]}" -gt 0 ] || { echo "FAIL: no TAVRIN_ENGINE_API declarations in ${headers[*]}"; exit 1; }
for name in "${kept[@]}"; do
  if printf '%s\n' "${declared[@]}" | grep -qx "$name"; then
    echo "FAIL: $name is kept for older programs but still declared in the public headers"
    exit 1
  fi
done
mapfile -t declared < <(printf '%s\n' "${declared[@]}" "${kept[@]}" | sort -u)
# The functions with their version (name@@TAVRIN_1.0); the version nodes
# themselves are absolute symbols (A).
mapfile -t versioned < <(nm -D --defined-only "$lib" | awk '$2 != "A" {print $3}' | sort -u)
mapfile -t exported < <(printf '%s\n' "${versioned[@]}" | sed 's/@.*//' | sort -u)

status=0
while IFS= read -r symbol; do
  echo "FAIL: exported without a TAVRIN_ version: $symbol"
  status=1
done < <(printf '%s\n' "${versioned[@]}" | grep -vE '@@?TAVRIN_[0-9]+\.[0-9]+$' || true)
while IFS= read -r symbol; do
  echo "FAIL: exported but not declared in the public headers: $symbol"
  status=1
done < <(comm -13 <(printf '%s\n' "${declared[@]}") <(printf '%s\n' "${exported[@]}"))
while IFS= read -r symbol; do
  echo "FAIL: declared but not exported: $symbol"
  status=1
done < <(comm -23 <(printf '%s\n' "${declared[@]}") <(printf '%s\n' "${exported[@]}"))
if printf '%s\n' "${exported[@]}" | grep '^_Z' >&2; then
  echo "FAIL: C++ symbols exported (above)"
  status=1
fi
if nm --demangle "$lib" 2>/dev/null | grep -E 'ForTesting|FaultPlan::' >&2; then
  echo "FAIL: test hooks in the library (above)"
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: the library exports its ${#declared[@]} public C functions (${#kept[@]} of them kept for older programs), each versioned, and nothing else"
exit "$status"
