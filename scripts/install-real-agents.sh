#!/usr/bin/env bash
# Installs the pinned command-line agents the contract tests run against, from
# the npm registry, into a cache folder outside the checkout. Nobody signs in
# to a real account: the tests run each tool signed out to its handshake, and
# signed in with a test key to a scripted model on 127.0.0.1 (label
# real-agents, see test.sh). Prints the folder whose bin/ holds `claude`,
# `codex` and `gemini`.
#
#   scripts/install-real-agents.sh            # install (once) and print the prefix
#   QUILLMERE_REAL_AGENTS_DIR=/x scripts/...  # somewhere else
set -euo pipefail

prefix=${QUILLMERE_REAL_AGENTS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quillmere/real-agents}
packages=(
    @anthropic-ai/claude-code@2.1.328
    @openai/codex@0.169.0
    @google/gemini-cli@0.61.0
)

if ! command -v npm >/dev/null 2>&1; then
    echo "npm is missing: install Debian's nodejs and npm (scripts/install-deps.sh does with QUILLMERE_REAL_AGENTS=1)." >&2
    exit 1
fi

# One install at a time: two npm runs in one prefix undo each other's files.
mkdir -p "$prefix"
exec 9>"$prefix.lock"
flock 9

# One stamp per pinned set, so a second run costs nothing and a new pin reinstalls.
stamp="$prefix/.installed-$(printf '%s\n' "${packages[@]}" | sha256sum | cut -c1-16)"
if [ ! -f "$stamp" ] || [ ! -x "$prefix/bin/claude" ] || [ ! -x "$prefix/bin/codex" ] || [ ! -x "$prefix/bin/gemini" ]; then
    # --ignore-scripts stays off: codex and claude fetch nothing at install
    # time, but their packages pick the platform binary in a postinstall step.
    npm install --global --prefix "$prefix" --no-audit --no-fund --loglevel=error "${packages[@]}" >&2
    rm -f "$prefix"/.installed-*
    touch "$stamp"
fi
echo "$prefix"
