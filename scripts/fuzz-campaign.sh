#!/usr/bin/env bash
# The long fuzzing campaign, run by hand (see tests/fuzz/README.md).
#
#   scripts/fuzz-campaign.sh [-m minutes] [-n inputs] [-p parallel] [-o folder] [-k] [target…]
#
# Fuzzes each target (all by default) for `minutes` (30), or until it has run
# `inputs` inputs when -n is given (then `minutes` only bounds it, a day by
# default), `parallel` targets at a time (2). A crash, hang or sanitizer report is minimised and kept as a
# regression input in tests/fuzz/regressions/<target>/, and the target goes on
# fuzzing for the rest of its time. New corpus inputs stay in the work folder
# (-o, default build-fuzz/campaign) unless -k merges those that add coverage
# into tests/fuzz/corpus/<target>/. A summary of every target's executions,
# speed and coverage ends up in <folder>/summary.txt. QUILLMERE_FUZZ_BUILD
# names another build folder than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

minutes="" inputs=0 parallel=2 keep=0 work=$root/${QUILLMERE_FUZZ_BUILD:-build-fuzz}/campaign
while getopts "m:n:p:o:k" option; do
    case $option in
    m) minutes=$OPTARG ;;
    n) inputs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    o) work=$(realpath -m "$OPTARG") ;;
    k) keep=1 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -n "$minutes" ] || { [ "$inputs" -gt 0 ] && minutes=1440 || minutes=30; }

build=$root/${QUILLMERE_FUZZ_BUILD:-build-fuzz}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache} CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
targets=("$@")
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DQUILLMERE_FUZZ=ON >/dev/null
only=()
for name in "${targets[@]}"; do only+=(--target "fuzz_$name"); done
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime \
    cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(nproc)}" "${only[@]}"

if [ ${#targets[@]} -eq 0 ]; then
    for exe in "$build"/fuzz/fuzz_*; do targets+=("${exe##*/fuzz_}"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_stack_use_after_return=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$work"

# One target's campaign: fuzz until the time is up, restarting after each
# finding once it is minimised and kept.
campaign() {
    local name=$1 exe=$build/fuzz/fuzz_$1 dir=$work/$1
    local src=$root/tests/fuzz regressions=$root/tests/fuzz/regressions/$1
    local deadline=$((SECONDS + minutes * 60)) runs=0 log done=0
    mkdir -p "$dir/corpus" "$dir/artifacts" "$regressions"
    local dict=()
    [ -f "$src/dict/$name.dict" ] && dict=(-dict="$src/dict/$name.dict")
    while [ $SECONDS -lt $deadline ] && { [ "$inputs" -eq 0 ] || [ $done -lt "$inputs" ]; }; do
        runs=$((runs + 1))
        log=$dir/run-$runs.log
        rm -f "$dir"/artifacts/*
        local started=$SECONDS count=()
        [ "$inputs" -gt 0 ] && count=(-runs=$((inputs - done)))
        "$exe" -max_total_time=$((deadline - SECONDS)) "${count[@]}" -timeout=25 -rss_limit_mb=4096 \
            -max_len="${FUZZ_MAX_LEN:-65536}" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
            "${dict[@]}" "$dir/corpus" "$src/corpus/$name" "$regressions" >"$log" 2>&1 || true
        echo "$((SECONDS - started))" >"$log.seconds"
        local ran
        ran=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        done=$((done + ${ran:-0}))
        for found in "$dir"/artifacts/*; do
            [ -e "$found" ] || continue
            if known "$found" "$regressions"; then
                echo "$name: a kept regression input still fails; fix it before fuzzing on (see $log)"
                summarise "$name" "$dir"
                return
            fi
            local small=$dir/minimised
            "$exe" -minimize_crash=1 -max_total_time=120 -timeout=25 -exact_artifact_path="$small" "$found" \
                >"$log.minimise" 2>&1 || true
            [ -s "$small" ] || cp "$found" "$small"
            local kept
            kept=$regressions/${found##*/}
            cp "$small" "$kept"
            echo "$name: kept ${kept#"$root"/} (see $log)"
        done
    done
    if [ $keep -eq 1 ]; then
        "$exe" -merge=1 "$src/corpus/$name" "$dir/corpus" >"$dir/merge.log" 2>&1 || true
    fi
    summarise "$name" "$dir"
}

# Whether a finding is byte for byte one of the kept regression inputs.
known() {
    local kept
    for kept in "$2"/*; do
        [ -e "$kept" ] && cmp -s "$1" "$kept" && return 0
    done
    return 1
}

# Executions, speed and the last coverage line of every run of one target.
summarise() {
    local name=$1 dir=$2 executions=0 seconds=0 cov=""
    for log in "$dir"/run-*.log; do
        local n s
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        s=$(cat "$log.seconds" 2>/dev/null || true)
        executions=$((executions + ${n:-0}))
        seconds=$((seconds + ${s:-0}))
        cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' "$log" | tail -1 || true)
    done
    local rate=0
    [ $seconds -gt 0 ] && rate=$((executions / seconds))
    echo "$name executions=$executions exec/s=$rate $cov" | tee -a "$work/summary.txt"
}

: >"$work/summary.txt"
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    campaign "$name" &
done
wait
echo "Summary: $work/summary.txt"
