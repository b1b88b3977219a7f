#!/usr/bin/env bash
# Hunts tests that fail by chance: runs test.sh's test steps again and again
# on built trees, on two cores with busy loops beside them, and at the end
# names every test that failed at least once, with its first failure's output.
# The fuzz step is one of them: it fuzzes from a random seed each time, so a
# round runs it as test.sh does and a hunt sees it as often as the rest.
#
#   scripts/flake-hunt.sh [options] [-- ctest arguments]
#
#   -r ROUNDS   rounds of every chosen step (default 10); 0: until -m runs out
#   -m MINUTES  start no round after this many minutes (default: no limit)
#   -s STEPS    the steps, comma-separated, of: x11 webengine default relay
#               keychain mdns fuzz (default: all, in test.sh's order)
#   -u N        each test runs up to N times in a row until it fails
#               (ctest --repeat until-fail:N; default 1)
#   -c CPUS     the cores everything runs on (default 0,1); the steps that
#               run tests side by side take one job per core, as test.sh does
#   -l LOOPS    busy loops beside the tests on those cores (default 6)
#   -b BUILD    the build tree (default build-tests, or QUILLMERE_TEST_BUILD)
#   -f FUZZ     the fuzz tree of the fuzz step (default build-fuzz, or
#               QUILLMERE_FUZZ_BUILD)
#   -o DIR      where logs and results go (default BUILD/flake-hunt); emptied
#               first if an earlier hunt wrote it
#   -x          stop after the first round that had a failure
#
# Arguments after -- go to every ctest run (e.g. -- -R 'Relay|Wal').
# It builds nothing: build the trees first (./test.sh once builds both). The
# relay step needs PouchDB Server installed as test.sh installs it.
#
# The lead's check before landing work with threads, timers or processes:
#   scripts/flake-hunt.sh -x        ten rounds in a row
# A round's time, and the tally of the last full hunt once one has run, are
# in bench/README.md
# ("Hunting tests that fail by chance").
# A long hunt that sees every test at least 20 times, logs kept elsewhere:
#   scripts/flake-hunt.sh -r 0 -m 240 -o /tmp/hunt
#
# In DIR: round-N/STEP.log (ctest's output), tally.tsv (step, test, runs,
# failures) and first-failure/STEP--TEST.log. The busy loops are bounded in
# time (timeout), run in process groups of their own and are ended with the
# hunt however it ends; Ctrl-C stops the step that runs too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

rounds=10 minutes=0 steps="" repeat=1 cpus=0,1 loops=6 stop_on_failure=0
build=${QUILLMERE_TEST_BUILD:-build-tests}
fuzz_build=${QUILLMERE_FUZZ_BUILD:-build-fuzz}
out=""
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
while getopts "r:m:s:u:c:l:b:f:o:xh" option; do
    case $option in
    r) rounds=$OPTARG ;;
    m) minutes=$OPTARG ;;
    s) steps=${OPTARG//,/ } ;;
    u) repeat=$OPTARG ;;
    c) cpus=$OPTARG ;;
    l) loops=$OPTARG ;;
    b) build=$OPTARG ;;
    f) fuzz_build=$OPTARG ;;
    o) out=$OPTARG ;;
    x) stop_on_failure=1 ;;
    *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ "${1:-}" = -- ] && shift
ctest_args=("$@")

. scripts/test-steps.sh
all_steps="$test_steps $fuzz_step"
[ -n "$steps" ] || steps=$all_steps
for step in $steps; do
    case " $all_steps " in *" $step "*) ;; *) echo "flake-hunt: no step \"$step\"" >&2 && exit 2 ;; esac
done
[ "$rounds" != 0 ] || [ "$minutes" != 0 ] || { echo "flake-hunt: -r 0 needs -m" >&2 && exit 2; }
[ -f "$build/CTestTestfile.cmake" ] || { echo "flake-hunt: $build is not a built tree" >&2 && exit 2; }
build=$(cd "$build" && pwd)
case " $steps " in
*" $fuzz_step "*)
    [ -f "$fuzz_build/CTestTestfile.cmake" ] || {
        echo "flake-hunt: $fuzz_build is not a built fuzz tree (./test.sh builds it; -s without fuzz leaves the step out)" >&2
        exit 2
    }
    fuzz_build=$(cd "$fuzz_build" && pwd)
    ;;
esac
out=${out:-$build/flake-hunt}
# Only a folder of an earlier hunt is emptied.
if [ -n "$(ls -A "$out" 2>/dev/null)" ] && [ ! -f "$out/tally.tsv" ]; then
    echo "flake-hunt: $out holds other files; name an empty folder" >&2 && exit 2
fi
rm -rf "$out"
mkdir -p "$out/first-failure"
out=$(cd "$out" && pwd)
: >"$out/tally.tsv"
jobs=$(taskset -c "$cpus" nproc)
test_environment

# Each background job gets a process group of its own, so that a busy loop
# or a step is ended whole, by its own id.
set -m
load_pids=() step_pid="" round=0
stop_load() {
    local pid
    for pid in "${load_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for pid in "${load_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    load_pids=()
}
cleanup() {
    if [ -n "$step_pid" ]; then
        kill -TERM -- "-$step_pid" 2>/dev/null || true
        wait "$step_pid" 2>/dev/null || true
    fi
    stop_load
}
# Stopped by hand, it still says what it found so far.
stopped() {
    trap - INT TERM
    cleanup
    echo "flake-hunt: stopped in round $round"
    report || true
    exit "$1"
}
trap cleanup EXIT
trap 'stopped 130' INT
trap 'stopped 143' TERM

# The load lasts one step at most: two hours, or the hunt's whole budget.
start_load() {
    local limit=$((minutes > 0 ? minutes * 60 + 3600 : 7200)) i
    for ((i = 0; i < loops; i++)); do
        timeout "$limit" taskset -c "$cpus" sh -c 'while :; do :; done' &
        load_pids+=($!)
    done
}

# Runs one step under load into its log; its status is the step's.
run_step() {
    local step=$1 log=$2 repeat_args=() status=0 tree=$build
    [ "$repeat" -gt 1 ] && repeat_args=(--repeat "until-fail:$repeat")
    [ "$step" = "$fuzz_step" ] && tree=$fuzz_build
    start_load
    (cd "$tree" && exec taskset -c "$cpus" bash -c '
        root=$1 jobs=$2 step=$3; shift 3
        . "$root/scripts/test-steps.sh"
        test_step "$step" "$@"' bash "$root" "$jobs" "$step" "${repeat_args[@]}" "${ctest_args[@]}") \
        >"$log" 2>&1 </dev/null &
    step_pid=$!
    wait "$step_pid" || status=$?
    step_pid=""
    stop_load
    return "$status"
}

# Reads ctest's lines of one step's log into the tally: a test's line
# ("N/M Test #K: Name ....   Passed", without "N/M" for a repetition) and,
# after a failed one, its output up to the next test's line. A test's first
# failure keeps its output; a step that failed with no test failing (its
# set-up) counts as a test of its own. Prints the names of those that failed.
tally_step() {
    local step=$1 log=$2 round=$3 status=$4
    awk -v step="$step" -v round="$round" -v status="$status" \
        -v tally="$out/tally.tsv" -v failures="$out/first-failure" '
        function keep(key, what, text,   file) {
            if (key in failed_before)
                return
            failed_before[key] = 1
            file = failures "/" step "--" substr(key, length(step) + 2) ".log"
            printf "round %s, step %s: %s\n%s", round, step, what, text > file
            close(file)
        }
        function flush() {
            if (name != "" && failed)
                keep(step SUBSEP name, result, text)
            name = ""; text = ""; failed = 0
        }
        BEGIN {
            while ((getline line < tally) > 0) {
                split(line, field, "\t")
                key = field[1] SUBSEP field[2]
                runs[key] = field[3]; fails[key] = field[4]
                if (field[4] > 0)
                    failed_before[key] = 1
            }
            close(tally)
        }
        { all = all $0 "\n" }
        /^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: / {
            flush()
            line = $0
            sub(/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: /, "", line)
            name = line; sub(/ .*/, "", name)
            result = line; sub(/^[^ ]+ \.*/, "", result); sub(/^ +/, "", result)
            failed = result !~ /^(Passed|.*Disabled)/
            runs[step SUBSEP name] += 1
            fails[step SUBSEP name] += failed
            any_failed += failed
            if (failed)
                printf " %s", name
            next
        }
        /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { flush(); next }
        failed { text = text $0 "\n" }
        END {
            flush()
            key = step SUBSEP "(the step itself)"
            if (status != 0 && !any_failed) {
                runs[key] += 1
                fails[key] += 1
                keep(key, "exit " status, all)
                printf " %s", "(the step itself)"
            }
            printf "" > (tally ".new")
            for (key in runs) {
                split(key, part, SUBSEP)
                printf "%s\t%s\t%d\t%d\n", part[1], part[2], runs[key], fails[key] > (tally ".new")
            }
        }' "$log"
    sort -o "$out/tally.tsv" "$out/tally.tsv.new"
    rm -f "$out/tally.tsv.new"
}

report() {
    local failed
    failed=$(awk -F'\t' '$4 > 0' "$out/tally.tsv")
    echo
    awk -F'\t' '$2 != "(the step itself)" && (!tests++ || $3 < least) { least = $3 } END {
        printf "flake-hunt: %d tests, each run at least %d times\n", tests, least }' "$out/tally.tsv"
    if [ -z "$failed" ]; then
        echo "flake-hunt: no test failed"
        return 0
    fi
    echo "flake-hunt: these failed at least once (step, test, runs, failures):"
    echo "$failed" | sed 's/^/  /'
    local file
    for file in "$out"/first-failure/*.log; do
        echo
        echo "==== first failure of ${file##*/}"
        cat "$file"
    done
    return 1
}

started=$(date +%s)
echo "flake-hunt: steps \"$steps\" on cores $cpus ($jobs jobs) beside $loops busy loops; logs in $out"
while :; do
    [ "$rounds" != 0 ] && [ "$round" -ge "$rounds" ] && break
    [ "$minutes" != 0 ] && [ $(($(date +%s) - started)) -ge $((minutes * 60)) ] && break
    round=$((round + 1))
    mkdir -p "$out/round-$round"
    round_failed=0
    for step in $steps; do
        step_started=$(date +%s)
        status=0
        run_step "$step" "$out/round-$round/$step.log" || status=$?
        failed=$(tally_step "$step" "$out/round-$round/$step.log" "$round" "$status")
        echo "round $round, $step: exit $status after $(($(date +%s) - step_started)) s${failed:+; failed:$failed}"
        [ "$status" = 0 ] || round_failed=1
    done
    [ "$stop_on_failure" = 1 ] && [ "$round_failed" = 1 ] && break
done
echo "flake-hunt: $round rounds in $((($(date +%s) - started) / 60)) minutes"
report
