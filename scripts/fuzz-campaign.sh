#!/usr/bin/env bash
# The long fuzzing campaign, run by hand (see tests/fuzz/README.md).
#
#   scripts/fuzz-campaign.sh [-m minutes] [-n inputs] [-p parallel] [-w workers] [-o folder] [-k] [target…]
#
# Fuzzes each target (all by default) for `minutes` (30), or until it has run
# `inputs` inputs when -n is given (then `minutes` only bounds it, a day by
# default), `parallel` targets at a time (2), each in `workers` libFuzzer
# processes (1) that share its corpus folder and split its inputs: a target
# then takes `workers` cores. A crash, hang or sanitizer report is minimised and kept as a
# regression input in tests/fuzz/regressions/<target>/ when the target's
# campaign ends, and the worker goes on fuzzing for the rest of its time (a
# kept input that still fails at the start stops the target). The summary
# counts this campaign's runs only. New corpus inputs stay in the work folder
# (-o, default build-fuzz/campaign) unless -k merges those that add coverage
# into tests/fuzz/corpus/<target>/. A summary of every target's executions,
# speed and coverage ends up in <folder>/summary.txt. QUILLMERE_FUZZ_BUILD
# names another build folder than build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

minutes="" inputs=0 parallel=2 workers=1 keep=0 work=$root/${QUILLMERE_FUZZ_BUILD:-build-fuzz}/campaign
while getopts "m:n:p:w:o:k" option; do
    case $option in
    m) minutes=$OPTARG ;;
    n) inputs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    w) workers=$OPTARG ;;
    o) work=$(realpath -m "$OPTARG") ;;
    k) keep=1 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
    esac
done
[ "$workers" -ge 1 ] 2>/dev/null || { echo "-w takes a count of one or more" >&2; exit 2; }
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

# One target's campaign: its workers, each fuzzing its share of the inputs
# into the shared corpus folder, then the merge and the summary.
campaign() {
    local name=$1 dir=$work/$1 worker
    # Findings an interrupted campaign held back are kept first; the logs of
    # earlier campaigns go, so the summary counts this one alone.
    keepFindings "$name" "$dir"
    rm -rf "$dir"/run-*.log* "$dir"/artifacts "$dir"/minimised "$dir"/worker-*
    mkdir -p "$dir/corpus"
    if [ "$workers" -eq 1 ]; then
        fuzz "$name" "$dir" "$inputs"
    else
        for worker in $(seq 1 "$workers"); do
            # The first workers take the remainder, so the shares add up.
            local share=$((inputs / workers + (worker <= inputs % workers ? 1 : 0)))
            [ "$inputs" -gt 0 ] && [ $share -eq 0 ] && continue
            fuzz "$name" "$dir/worker-$worker" "$share" &
        done
        wait
    fi
    keepFindings "$name" "$dir"
    if [ $keep -eq 1 ]; then
        "$build/fuzz/fuzz_$name" -merge=1 "$root/tests/fuzz/corpus/$name" "$dir/corpus" >"$dir/merge.log" 2>&1 || true
    fi
    summarise "$name" "$dir"
}

# Moves the findings a target's campaign held back into its regression inputs.
keepFindings() {
    local regressions=$root/tests/fuzz/regressions/$1 found
    for found in "$2"/found/*; do
        [ -e "$found" ] || continue
        mkdir -p "$regressions"
        mv -f "$found" "$regressions/"
    done
}

# One libFuzzer process of a target, its logs and findings in `out`: fuzz
# until the time is up or `inputs` have run (0: no count), restarting after
# each finding once it is minimised and held back in the target's `found`
# folder. Held back, not among the regression inputs the restart reads: there
# it would fail at once, and the worker would stop at its first finding.
fuzz() {
    local name=$1 out=$2 inputs=$3 exe=$build/fuzz/fuzz_$1 dir=$work/$1
    local src=$root/tests/fuzz regressions=$root/tests/fuzz/regressions/$1
    local deadline=$((SECONDS + minutes * 60)) runs=0 log done=0
    mkdir -p "$out/artifacts" "$regressions" "$dir/found"
    local dict=()
    [ -f "$src/dict/$name.dict" ] && dict=(-dict="$src/dict/$name.dict")
    while [ $SECONDS -lt $deadline ] && { [ "$inputs" -eq 0 ] || [ $done -lt "$inputs" ]; }; do
        runs=$((runs + 1))
        log=$out/run-$runs.log
        rm -f "$out"/artifacts/*
        local started=$SECONDS count=()
        [ "$inputs" -gt 0 ] && count=(-runs=$((inputs - done)))
        "$exe" -max_total_time=$((deadline - SECONDS)) "${count[@]}" -timeout=25 -rss_limit_mb=4096 \
            -max_len="${FUZZ_MAX_LEN:-65536}" -print_final_stats=1 -artifact_prefix="$out/artifacts/" \
            "${dict[@]}" "$dir/corpus" "$src/corpus/$name" "$regressions" >"$log" 2>&1 || true
        echo "$((SECONDS - started))" >"$log.seconds"
        local ran
        ran=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        done=$((done + ${ran:-0}))
        for found in "$out"/artifacts/*; do
            [ -e "$found" ] || continue
            if known "$found" "$regressions"; then
                echo "$name: a kept regression input still fails; fix it before fuzzing on (see $log)"
                return
            fi
            # Found again in this campaign: held back already.
            known "$found" "$dir/found" && continue
            local small=$out/minimised
            "$exe" -minimize_crash=1 -max_total_time=120 -timeout=25 -exact_artifact_path="$small" "$found" \
                >"$log.minimise" 2>&1 || true
            [ -s "$small" ] || cp "$found" "$small"
            cp "$small" "$dir/found/${found##*/}"
            echo "$name: found ${found##*/}, kept in ${regressions#"$root"/}/ when the campaign ends (see $log)"
        done
    done
}

# Whether a finding is byte for byte one of the kept regression inputs.
known() {
    local kept
    for kept in "$2"/*; do
        [ -e "$kept" ] && cmp -s "$1" "$kept" && return 0
    done
    return 1
}

# One target's executions summed over its workers, its speed (the workers'
# speeds added up) and the last coverage line of the worker that saw the most.
summarise() {
    local name=$1 dir=$2 executions=0 rate=0 cov="" best=-1 out
    for out in "$dir" "$dir"/worker-*; do
        local ran=0 seconds=0 last="" log
        for log in "$out"/run-*.log; do
            [ -e "$log" ] || continue
            local n s
            n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
            s=$(cat "$log.seconds" 2>/dev/null || true)
            ran=$((ran + ${n:-0}))
            seconds=$((seconds + ${s:-0}))
            last=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9a-zA-Z]+' "$log" | tail -1 || true)
        done
        executions=$((executions + ran))
        [ $seconds -gt 0 ] && rate=$((rate + ran / seconds))
        local ft
        ft=$(echo "$last" | sed -n 's/.*ft: \([0-9]*\).*/\1/p')
        if [ -n "$ft" ] && [ "$ft" -gt $best ]; then best=$ft cov=$last; fi
    done
    local shown=""
    [ "$workers" -gt 1 ] && shown=" workers=$workers"
    echo "$name executions=$executions exec/s=$rate$shown $cov" | tee -a "$work/summary.txt"
}

: >"$work/summary.txt"
for name in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
    campaign "$name" &
done
wait
echo "Summary: $work/summary.txt"
