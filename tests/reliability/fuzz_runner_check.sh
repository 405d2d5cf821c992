#!/usr/bin/env bash
# The fuzz runner: every fuzz target is built and run (the Makefile's build
# list, fuzz/CMakeLists.txt and fuzz/run_fuzzers.sh name the same ones as
# fuzz/fuzz_*.cpp), and a target that crashes is reported with its log while
# the others are still summarised.
#   fuzz_runner_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi; }

# --- the lists ---------------------------------------------------------------
sorted() { tr ' ' '\n' | sed '/^$/d' | sort; }
sources=$(cd "$source_dir/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | sorted)
cmake_list=$(sed -n '/^foreach(name/,/)/p' "$source_dir/fuzz/CMakeLists.txt" |
  sed 's/foreach(name//; s/)//' | tr '\n' ' ' | sorted)
make_list=$(sed -n '/--target fuzz_/,/fuzz_corpus/p' "$source_dir/Makefile" |
  grep -o 'fuzz_[a-z0-9_]*' | sed 's/^fuzz_//' | grep -vx corpus | sorted)
runner_list=$(sed -n 's/^targets=(\(.*\))$/\1/p' "$source_dir/fuzz/run_fuzzers.sh" | sorted)
check "fuzz/CMakeLists.txt builds every fuzz_*.cpp" test "$cmake_list" = "$sources"
check "the Makefile builds every fuzz_*.cpp" test "$make_list" = "$sources"
check "run_fuzzers.sh runs every fuzz_*.cpp" test "$runner_list" = "$sources"

# --- a crashing target -------------------------------------------------------
# Stand-ins for the built targets: each reports its runs as libFuzzer does;
# the first aborts before its final statistics, as a sanitizer report does.
mkdir -p "$work/build/fuzz"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$work/build/fuzz/fuzz_corpus"
first=$(head -1 <<<"$runner_list")
for t in $runner_list; do
  if [ "$t" = "$first" ]; then
    printf '#!/bin/sh\necho "ERROR: the report of %s"\nkill -ABRT $$\n' "$t"
  else
    printf '#!/bin/sh\necho "stat::number_of_executed_units: 42"\n'
  fi >"$work/build/fuzz/fuzz_$t"
done
chmod +x "$work/build/fuzz/"*
status=0
bash "$source_dir/fuzz/run_fuzzers.sh" "$work/build" 1 >"$work/out.txt" 2>&1 || status=$?
check "a crashing target fails the run" test $status -eq 1
check "its report is shown" grep -q "ERROR: the report of $first" "$work/out.txt"
for t in $runner_list; do
  check "fuzz_$t is in the summary" grep -q "^fuzz_$t: " "$work/build/fuzz/summary.txt"
done

echo "$failures failure(s)"
[ $failures -eq 0 ]
