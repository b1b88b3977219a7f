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
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DQUILLMERE_SANITIZE="$sanitize" \
    -DQUILLMERE_WERROR="$werror" \
    -DQUILLMERE_TESTS=ON -DQUILLMERE_BENCHMARKS=ON >/dev/null
jobs=${QUILLMERE_JOBS:-$(nproc)}
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The relay server of the relay tests (label relay), PouchDB Server, from the
# lockfile. Its optional native adapters are left out: they may download from
# outside the registries, and the in-memory server needs none of them.
relay_server=tests/relay-server
if [ ! -f "$relay_server/node_modules/.package-lock.json" ] ||
    [ "$relay_server/package-lock.json" -nt "$relay_server/node_modules/.package-lock.json" ]; then
    npm ci --omit=optional --no-audit --no-fund --loglevel=error --prefix "$relay_server" >/dev/null
fi

# The pinned real agents (label real-agents) only on request
# (QUILLMERE_REAL_AGENTS=1): they come from the npm registry and take a minute
# to install the first time. Each runs through the service twice: signed out,
# to its handshake; and signed in with a test key to a scripted model on
# 127.0.0.1 (tests/support/ScriptedModelServer.h), where its own tools write a
# file and run a command in a task's own checkout after the user allows them,
# a write the user denies is not made, and the work is committed and pushed to
# a bare repository on disk. Nothing they send leaves 127.0.0.1. To run only
# them in a built tree, with the sanitizer options exported below:
#   export QUILLMERE_REAL_AGENTS_DIR=$(scripts/install-real-agents.sh)
#   ctest --test-dir build-tests -L real-agents --output-on-failure
excluded="keychain|x11|mdns|relay|webengine"
if [ "${QUILLMERE_REAL_AGENTS:-}" = 1 ]; then
    QUILLMERE_REAL_AGENTS_DIR=$(scripts/install-real-agents.sh)
    export QUILLMERE_REAL_AGENTS_DIR
else
    excluded="keychain|x11|mdns|relay|webengine|real-agents"
fi

cd "$build"
# Tests on a real X server (label x11) start their own Xvfb and window
# manager: they run on their own, one at a time, in a private D-Bus session
# (the accessibility bus they read needs one).
if ctest -N -L x11 | grep -q 'Total Tests: [1-9]'; then
    dbus-run-session -- ctest --output-on-failure -L x11 "$@"
fi
# The web preview's tests on the real Qt WebEngine (label webengine): as
# root Chromium runs only without its sandbox, and headless without a GPU,
# fetches of its own or component updates. Only this step sets them.
if ctest -N -L webengine | grep -q 'Total Tests: [1-9]'; then
    QTWEBENGINE_DISABLE_SANDBOX=1 \
        QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking --disable-component-update" \
        ctest --output-on-failure -L webengine "$@"
fi
# Tests that need the Secret Service run inside a private D-Bus session with
# a throwaway, unlocked keyring; everything else runs as it is.
ctest --output-on-failure --parallel "$jobs" --label-exclude "$excluded" "$@"
# Tests against the relay server (label relay): each test program starts its
# own PouchDB Server on a free port of 127.0.0.1 and stops it at its end.
if ctest -N -L relay | grep -q 'Total Tests: [1-9]'; then
    ctest --output-on-failure --parallel "$jobs" -L relay "$@"
fi
if ctest -N -L keychain | grep -q 'Total Tests: [1-9]'; then
    keyring_home=$(mktemp -d)
    HOME=$keyring_home QUILLMERE_PRIVATE_KEYRING=1 dbus-run-session -- sh -c '
        eval "$(printf quillmere\\n | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
        ctest --output-on-failure -L keychain "$@"' sh "$@"
    rm -rf "$keyring_home"
fi

# Tests of service discovery on the local network (label mdns) run in a
# network and mount namespace of their own, beside a private system D-Bus and
# Avahi daemon (tests/platform/dnssd/mdns-namespace.sh): never the host's
# network or daemon.
# Making the namespaces takes root or CAP_SYS_ADMIN; without them the step is
# skipped, and says so.
if ctest -N -L mdns | grep -q 'Total Tests: [1-9]'; then
    if unshare --net --mount true 2>/dev/null; then
        unshare --net --mount "$root/tests/platform/dnssd/mdns-namespace.sh" ctest --output-on-failure -L mdns "$@"
    else
        echo "test.sh: skipping the mdns tests: this user may not run unshare --net --mount (it needs root or CAP_SYS_ADMIN)" >&2
    fi
fi

# The fuzz tree (clang, libFuzzer): every fuzz target replays its regression
# inputs, then fuzzes its seed corpus for a few seconds. QUILLMERE_FUZZ=OFF
# leaves it out.
if [ "${QUILLMERE_FUZZ:-ON}" != OFF ]; then
    fuzz_build=$root/${QUILLMERE_FUZZ_BUILD:-build-fuzz}
    cd "$root"
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -G Ninja \
        -DQUILLMERE_FUZZ=ON -DQUILLMERE_WERROR="$werror" >/dev/null
    cmake --build "$fuzz_build" --parallel "$jobs"
    ctest --test-dir "$fuzz_build" --output-on-failure --parallel "$jobs" "$@"
fi
