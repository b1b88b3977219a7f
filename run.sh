#!/usr/bin/env bash
# Installs what is missing, builds the app and its workspace service, and
# opens the app with the default profile.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh

build=${QUILLMERE_BUILD:-build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths relative to the checkout, so a fresh clone elsewhere (CI) hits the cache.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
# Files built with a precompiled header are cached only when ccache may
# overlook the header's time stamps and the macros it was made with.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
# This machine's own build: its local agent tools (dictation and window
# capture in a task's composer) are on.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCHMARKS=OFF -DQUILLMERE_LOCAL_AGENT_TOOLS=ON >/dev/null
# QUILLMERE_JOBS caps the build's parallel jobs, as for ./test.sh.
cmake --build "$build" --parallel "${QUILLMERE_JOBS:-$(nproc)}"

app="$build/stage/bin/quillmere"
if [ ! -x "$app" ]; then
    echo "The app is not built yet; the build above produced the libraries and the workspace service." >&2
    exit 0
fi
# Registers the app and its task links for this user (launcher, quillmere://).
packaging/install-desktop-entry.sh "$app"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display found: set DISPLAY (X11) or WAYLAND_DISPLAY to open Quillmere's window." >&2
    exit 1
fi
exec "$app" "$@"
