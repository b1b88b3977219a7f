#!/usr/bin/env bash
# Registers the app, its icon and its task-link schemes for the current user,
# pointing at the given executable: install-desktop-entry.sh /path/to/bin/quillmere
set -euo pipefail
exe=$(realpath "$1")
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$applications"
entry="$applications/quillmere.desktop"
# The path may hold spaces: the Exec key quotes it.
quoted="\"${exe//\"/\\\"}\""
tmp=$(mktemp "$applications/.quillmere.desktop.XXXXXX")
sed "s|@QUILLMERE_EXEC@|${quoted//|/\\|}|" "$(dirname "$0")/quillmere.desktop.in" >"$tmp"
mv "$tmp" "$entry"
# The icon the entry names, from the build's staged hicolor theme.
icons=${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor
staged=$(dirname "$exe")/../share/icons/hicolor
if [ -d "$staged" ]; then
    mkdir -p "$icons"
    cp -R "$staged/." "$icons/"
    if command -v gtk-update-icon-cache >/dev/null 2>&1; then
        gtk-update-icon-cache -q -t "$icons" >/dev/null 2>&1 || true
    fi
fi
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
