#!/bin/sh
# A short run of one fuzz target: each regression input once, then fuzzing
# from the seed corpus for a few seconds, so that a crash on a known input, or
# one found within seconds, fails the tests.
#   smoke.sh <fuzzer> <target> <tests/fuzz folder> <work folder> <seconds>
set -eu
fuzzer=$1 name=$2 src=$3 work=$4/$2 seconds=$5

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

# Given as files, inputs run as they are, whatever their length.
if [ -d "$src/regressions/$name" ] && [ -n "$(ls -A "$src/regressions/$name")" ]; then
    "$fuzzer" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" "$src/regressions/$name"/*
fi

dict=""
[ -f "$src/dict/$name.dict" ] && dict="-dict=$src/dict/$name.dict"
# New inputs go to the first folder only: the work folder, never the repository.
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" $dict "$work/corpus" "$src/corpus/$name"
