#!/usr/bin/env bash
# Builds the fuzz targets (fuzz preset) and runs each one for a bounded time
# from a scratch copy of its committed seed corpus. Any crash, leak, timeout or
# out-of-memory report fails the step; the offending input is shown and kept
# in build-fuzz/artifacts/<target>/ for -minimize_crash and a regression test.
#
#   fuzz/run.sh [seconds per target, default 30] [parallel runs, default 2]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
parallel=${2:-2}
targets=(kerdal vt voxel mira nrrd vtk command_line ppm)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target $(printf 'fuzz_%s ' "${targets[@]}")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kerdal-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_one() {
    local t=$1 dir="$scratch/$1"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true
    local dict=()
    [ -f fuzz/"$t".dict ] && dict=(-dict=fuzz/"$t".dict)
    if build-fuzz/fuzz/fuzz_"$t" "$dir/corpus" "${dict[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" >"$dir/log" 2>&1; then
        echo "fuzz_$t: ok, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$') runs"
        return 0
    fi
    echo "fuzz_$t: FAILED"
    tail -n 60 "$dir/log"
    mkdir -p build-fuzz/artifacts/"$t"
    for a in "$dir"/artifacts/*; do
        [ -e "$a" ] || continue
        cp "$a" build-fuzz/artifacts/"$t"/
        echo "input build-fuzz/artifacts/$t/$(basename "$a") ($(stat -c %s "$a") bytes):"
        od -A d -t x1z -v "$a" | head -n 40
    done
    return 1
}

pids=()
status=0
for t in "${targets[@]}"; do
    run_one "$t" > "$scratch/$t.report" 2>&1 &
    pids+=($!)
    if [ ${#pids[@]} -ge "$parallel" ]; then
        wait "${pids[0]}" || status=1
        pids=("${pids[@]:1}")
    fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
for t in "${targets[@]}"; do cat "$scratch/$t.report"; done
exit $status
