#!/usr/bin/env bash
# Runs the old-layout program against the libraries of today, after checking
# that it was linked as a program of the old layout: it needs
# libtavrin-engine.so.1 and not libtavrin-age.so.1, and asks for version
# TAVRIN_1.0 of the engine library.
#   check_old_layout.sh PROGRAM LIBRARY_DIR
set -euo pipefail
program=$1
libraries=$2
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(libtavrin[^]]*\)\].*/\1/p' | xargs)
if [ "$needed" != libtavrin-engine.so.1 ]; then
  echo "FAIL: the program needs '$needed', not libtavrin-engine.so.1 alone"
  exit 1
fi
if ! readelf -V "$program" | grep -A3 'File: libtavrin-engine.so.1' | grep -q 'Name: TAVRIN_1.0'; then
  echo "FAIL: the program asks no TAVRIN_1.0 of libtavrin-engine.so.1"
  readelf -V "$program"
  exit 1
fi
echo "ok: linked against the old layout (needs $needed, version TAVRIN_1.0)"
LD_LIBRARY_PATH="$libraries${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$program"
