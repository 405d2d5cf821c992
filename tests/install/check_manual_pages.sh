#!/usr/bin/env bash
# Every manual page the project installs, through mandoc's checker: no
# warning (a .TH date it cannot parse among them), no error. Skips (77)
# where mandoc is not installed (Debian's package mandoc).
#   check_manual_pages.sh PAGE...
set -euo pipefail
command -v mandoc >/dev/null || { echo "skip: mandoc is not installed"; exit 77; }
status=0
for page in "$@"; do
  if report=$(mandoc -Tlint -W warning "$page" 2>&1) && [ -z "$report" ]; then
    echo "ok: $(basename "$page") passes mandoc -Tlint"
  else
    echo "$report"; echo "FAIL: $(basename "$page"): mandoc -Tlint"; status=1
  fi
done
exit "$status"
