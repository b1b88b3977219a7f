#!/usr/bin/env bash
# Installs what is missing, builds everything (tests with AddressSanitizer and
# UndefinedBehaviorSanitizer unless QUILLMERE_SANITIZE=OFF) and runs every
# test headless, then the fuzz targets' smoke run (tests/fuzz/README.md).
# Extra arguments go to ctest (e.g. ./test.sh -R Json).
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

scripts/install-deps.sh

sanitize=${QUILLMERE_SANITIZE:-ON}
build=${QUILLMERE_TEST_BUILD:-build-tests}
werror=OFF
[ -n "${CI:-}" ] && werror=ON

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so a fresh clone elsewhere (CI) hits the cache.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
# Files built with a precompiled header are cached only when ccache may
# overlook the header's time stamps and the macros it was made with.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# On a miss ccache takes the list of headers from the compiler's own
# dependency output rather than running the preprocessor first.
export CCACHE_DEPEND=${CCACHE_DEPEND:-true}

# The files that differ from the default branch: those this branch changed
# since it left it, with what is not yet committed. It fails where there is
# no such branch, and so every benchmark is built: where the checkout is on
# the default branch or behind it (as in CI's clone of a submission: its
# earlier commits, which may have stopped a benchmark building, are not
# told apart from the branch's past), where there is no default branch to
# compare with (no remote, a shallow clone), or where the checkout is not a
# repository of its own.
changed_files() {
    local base
    [ "$(git rev-parse --show-toplevel)" = "$PWD" ] &&
        base=$(git symbolic-ref --quiet refs/remotes/origin/HEAD) &&
        base=$(git merge-base HEAD "$base") &&
        [ "$base" != "$(git rev-parse HEAD)" ] || return 1
    git -c core.quotePath=false diff --name-only --no-renames "$base" --
}
# The benchmarks are built here only to see that they still build: those
# the changes could have stopped (bench/README.md), or all of them without a
# list of the changes.
mkdir -p "$build"
changed_list=$(cd "$build" && pwd)/changed-files.txt
changed_files >"$changed_list" 2>/dev/null || changed_list=""
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLMERE_SANITIZE="$sanitize" \
    -DQUILLMERE_WERROR="$werror" \
    -DQUILLMERE_TESTS=ON -DQUILLMERE_BENCHMARKS=ON -DQUILLMERE_BENCHMARKS_CHANGED="$changed_list" >/dev/null
jobs=${QUILLMERE_JOBS:-$(nproc)}
cmake --build "$build" --parallel "$jobs"

. scripts/test-steps.sh
. scripts/retry.sh
test_environment

# The relay server of the relay tests (label relay), PouchDB Server, from the
# lockfile. Its optional native adapters are left out: they may download from
# outside the registries, and the in-memory server needs none of them.
relay_server=tests/relay-server
if [ ! -f "$relay_server/node_modules/.package-lock.json" ] ||
    [ "$relay_server/package-lock.json" -nt "$relay_server/node_modules/.package-lock.json" ]; then
    retry npm ci --omit=optional --no-audit --no-fund --loglevel=error --prefix "$relay_server" >/dev/null
fi

# The pinned real agents (label real-agents) only on request
# (QUILLMERE_REAL_AGENTS=1): they come from the npm registry and take a minute
# to install the first time. Each runs through the service twice: signed out,
# to its handshake; and signed in with a test key to a scripted model on
# 127.0.0.1 (tests/support/ScriptedModelServer.h), where its own tools write a
# file and run a command in a task's own checkout after the user allows them,
# a write the user denies is not made, and the work is committed and pushed to
# a bare repository on disk. Nothing they send leaves 127.0.0.1. To run only
# them in a built tree, with the sanitizer options of scripts/test-steps.sh:
#   export QUILLMERE_REAL_AGENTS_DIR=$(scripts/install-real-agents.sh)
#   ctest --test-dir build-tests -L real-agents --output-on-failure
if [ "${QUILLMERE_REAL_AGENTS:-}" = 1 ]; then
    QUILLMERE_REAL_AGENTS_DIR=$(scripts/install-real-agents.sh)
    export QUILLMERE_REAL_AGENTS_DIR
fi

# Each step as scripts/test-steps.sh says; the first that fails ends the run.
cd "$build"
for step in $test_steps; do
    test_step "$step" "$@"
done

# The fuzz tree (clang, libFuzzer): every fuzz target replays its regression
# inputs, then fuzzes its seed corpus for a few seconds. QUILLMERE_FUZZ=OFF
# leaves it out.
if [ "${QUILLMERE_FUZZ:-ON}" != OFF ]; then
    fuzz_build=$root/${QUILLMERE_FUZZ_BUILD:-build-fuzz}
    cd "$root"
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja \
        -DQUILLMERE_FUZZ=ON -DQUILLMERE_WERROR="$werror" >/dev/null
    cmake --build "$fuzz_build" --parallel "$jobs"
    cd "$fuzz_build"
    test_step "$fuzz_step" "$@"
fi
