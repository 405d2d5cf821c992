#!/usr/bin/env bash
# Fails unless every relative link and image in the Markdown files of an
# installed documentation folder leads to a file that is there (through
# symbolic links too), and the folder holds the README.
#   check_doc_links.sh DOC_DIR
set -euo pipefail
doc=$1
[ -f "$doc/README.md" ] || { echo "FAIL: no README.md in $doc"; exit 1; }
status=0 checked=0
while IFS= read -r -d '' page; do
  # Each ](target) of the page, without a #fragment; addresses with a scheme
  # and links within the page are left out.
  while IFS= read -r target; do
    target=${target%%#*}
    [ -z "$target" ] && continue
    checked=$((checked + 1))
    if [ ! -e "$(dirname "$page")/$target" ]; then
      echo "FAIL: ${page#"$doc"/} links to $target, which is not installed"
      status=1
    fi
  done < <(grep -o '](\([^)]*\))' "$page" | sed 's/^](\(.*\))$/\1/' | grep -vE '^[a-z][a-z0-9+.-]*:' || true)
done < <(find "$doc" -name '*.md' -print0)
[ "$checked" -gt 0 ] || { echo "FAIL: no relative link found in $doc"; exit 1; }
[ "$status" -eq 0 ] && echo "ok: the $checked relative links of the installed documentation hold"
exit "$status"
