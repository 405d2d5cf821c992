#!/usr/bin/env bash
# The README's table of Debian packages against the packages built:
#   - one row for each package (debug symbols aside), and a package for each row;
#   - its Multi-Arch as the row says;
#   - "Holds": every program the package installs is named, and every name
#     in backquotes is a file of the package (its name or the end of it);
#   - "Depends on": the names in backquotes are exactly the packages it
#     depends on, and a relation written there, "(= 1.0.0)", is the one it has.
#   check_package_table.sh README PACKAGE_DIR VERSION ARCH
set -euo pipefail
readme=$1 dir=$2 version=$3 arch=$4
failures=0
fail() { echo "FAIL: README's package table: $*"; failures=$((failures + 1)); }
pass() { echo "ok: README's package table: $*"; }
quoted() { grep -o '`[^`]*`' <<<"$1" | tr -d '`' || true; }

mapfile -t rows < <(sed -n '/^| Package | Holds | Depends on |$/,/^$/p' "$readme" | grep '^| `')
[ ${#rows[@]} -gt 0 ] || { fail "no table headed '| Package | Holds | Depends on |' in $readme"; exit 1; }
built=$(cd "$dir" && ls ./*_"${version}"_"${arch}".deb | sed 's|^\./||; s|_.*||' | grep -v -- '-dbgsym$' | sort)
listed=()
for row in "${rows[@]}"; do
  IFS='|' read -r _ package_cell holds depends _ <<<"$row"
  package=$(quoted "$package_cell" | head -1)
  listed+=("$package")
  deb="$dir/${package}_${version}_${arch}.deb"
  [ -f "$deb" ] || { fail "$package is not a package the build makes"; continue; }

  want_ma=$(sed -n 's/.*Multi-Arch: \([a-z]*\).*/\1/p' <<<"$package_cell")
  have_ma=$(dpkg-deb -f "$deb" Multi-Arch)
  [ "$want_ma" = "$have_ma" ] && pass "$package Multi-Arch: $have_ma" ||
    fail "$package Multi-Arch: the table says '$want_ma', the package '$have_ma'"

  files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}')
  for program in $(grep -o '^\./usr/bin/[^/]*$' <<<"$files" | sed 's|.*/||'); do
    quoted "$holds" | grep -qx -- "$program" && pass "$package: names its program $program" ||
      fail "$package installs $program, which its row does not name"
  done
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    grep -q -- "$name\$" <<<"$files" && pass "$package holds $name" ||
      fail "$package holds no file '$name', as its row says"
  done < <(quoted "$holds")

  # Depends, one entry a line: "name" or "name (relation)".
  have=$(dpkg-deb -f "$deb" Depends | sed 's/, /\n/g')
  want=$(quoted "$depends")
  names() { sed 's/ (.*//' | sort -u; }
  if [ "$(names <<<"$have")" = "$(names <<<"$want")" ]; then
    pass "$package depends on exactly the packages its row names"
  else
    fail "$package: the row names [$(names <<<"$want" | xargs)], the package depends on [$(names <<<"$have" | xargs)]"
  fi
  while IFS= read -r entry; do
    grep -qxF -- "$entry" <<<"$have" && pass "$package depends on $entry" ||
      fail "$package: the row says '$entry', the package '$(grep -- "^${entry%% *} " <<<"$have" || true)'"
  done < <(grep ' (' <<<"$want" || true)
done
if [ "$(printf '%s\n' "${listed[@]}" | sort)" = "$built" ]; then
  pass "a row for each package built ($(xargs <<<"$built"))"
else
  fail "rows for [$(printf '%s\n' "${listed[@]}" | sort | xargs)], packages built [$(xargs <<<"$built")]"
fi
[ "$failures" -eq 0 ]
