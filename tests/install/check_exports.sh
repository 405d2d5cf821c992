#!/usr/bin/env bash
# Fails unless a built libtavrin-engine exports exactly the API its public
# headers declare: each function marked TAVRIN_ENGINE_API (in namespace
# tavrin), and the members, vtable and typeinfo of each class marked so. Every
# declared function must be there, and no test hook may be in the library.
#   check_exports.sh LIBRARY PUBLIC_HEADER_DIR
set -euo pipefail
lib=$1
headers=$2

mapfile -t functions < <(grep -h 'TAVRIN_ENGINE_API' "$headers"/*.h |
  grep -v -e '^#' -e '^class ' | sed -n 's/.*[ *&>]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' | sort -u)
mapfile -t classes < <(sed -n 's/^class TAVRIN_ENGINE_API \([A-Za-z_][A-Za-z0-9_]*\).*/\1/p' \
  "$headers"/*.h | sort -u)
[ "${#functions[@]}" -gt 0 ] && [ "${#classes[@]}" -gt 0 ] ||
  { echo "FAIL: no TAVRIN_ENGINE_API declarations found in $headers"; exit 1; }

declared() {  # declared NAME LIST...
  local name=$1; shift
  local n
  for n in "$@"; do [ "$n" = "$name" ] && return 0; done
  return 1
}

status=0
found=" "
while IFS= read -r symbol; do
  if [[ $symbol =~ ^tavrin::([A-Za-z_][A-Za-z0-9_]*)\( ]] &&
     declared "${BASH_REMATCH[1]}" "${functions[@]}"; then
    found+="${BASH_REMATCH[1]} "
  elif [[ $symbol =~ ^(vtable\ for\ |typeinfo\ for\ |typeinfo\ name\ for\ )?tavrin::([A-Za-z_][A-Za-z0-9_]*)(::|$) ]] &&
       declared "${BASH_REMATCH[2]}" "${classes[@]}"; then
    :
  else
    echo "FAIL: exported but not public API: $symbol"
    status=1
  fi
done < <(nm -D --defined-only --demangle "$lib" | cut -d' ' -f3-)

for f in "${functions[@]}"; do
  [[ $found == *" $f "* ]] || { echo "FAIL: public API not exported: tavrin::$f"; status=1; }
done
if nm --demangle "$lib" 2>/dev/null | grep -E 'ForTesting|FaultPlan::' >&2; then
  echo "FAIL: test hooks in the library (above)"
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: exports are the public API: ${functions[*]}, class ${classes[*]}"
exit "$status"
