#!/usr/bin/env bash
# Runs every fuzz target for a bounded time over a corpus built at run time.
# Usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
# Writes BUILD_DIR/fuzz/summary.txt; fails when any target reports a finding.
set -euo pipefail
build=${1:?usage: run_fuzzers.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
targets=(arguments age_decrypt age_library tokens scrypt chunk_cipher bech32 key_files recipient_stanzas mlkem768 post_quantum ssh_key_files ssh_public_keys plugin_messages)
out="$build/fuzz/run"
rm -rf "$out"
mkdir -p "$out"
"$build/fuzz/fuzz_corpus" "$out/corpus"

# One target a core at a time (each fuzzer is one thread), so the stage takes
# about targets / cores times SECONDS on any machine.
cores=$(nproc)
parallel=$(( cores < ${#targets[@]} ? cores : ${#targets[@]} ))
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
    local t=$1
    mkdir -p "$out/work-$t" "$out/corpus/$t"
    set +e
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -max_len=300000 -print_final_stats=1 -artifact_prefix="$out/finding-$t-" \
        "$out/work-$t" "$out/corpus/$t" >"$out/log-$t.txt" 2>&1
    echo $? >"$out/rc-$t"
    set -e
}

running=0
for t in "${targets[@]}"; do
    run_one "$t" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n
        running=$((running - 1))
    fi
done
wait

status=0
: >"$out/../summary.txt"
for t in "${targets[@]}"; do
    # A target that crashed has no final statistics: no match is no failure here.
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/log-$t.txt" | awk '{print $2}' | tail -1 || true)
    findings=$(find "$out" -maxdepth 1 -name "finding-$t-*" | wc -l)
    rc=$(cat "$out/rc-$t")
    line="fuzz_$t: ${runs:-0} executions in ${seconds} s, exit status $rc, findings $findings"
    echo "$line" | tee -a "$out/../summary.txt"
    if [ "$rc" -ne 0 ] || [ "$findings" -ne 0 ]; then
        status=1
        tail -n 60 "$out/log-$t.txt"
    fi
done
exit $status
