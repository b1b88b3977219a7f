#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need, only
# those that are missing, so a second run costs nothing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git lld
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qt6-image-formats-plugins libgl-dev
    qcoro-qt6-dev nlohmann-json3-dev libsimdjson-dev libssl-dev libsqlite3-dev qtkeychain-qt6-dev libtomlplusplus-dev
    libgtest-dev libgmock-dev libbenchmark-dev libqrencode-dev libicu-dev
    gnome-keyring dbus dbus-x11 xvfb xauth openbox libxcb1-dev libxcb-composite0-dev libatspi2.0-dev at-spi2-core
    qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
    clang libclang-rt-14-dev llvm
    fonts-noto-color-emoji
    qt6-pdf-dev
    qt6-webengine-dev libqt6webenginecore6-bin
    libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us espeak-ng
    libavahi-client-dev avahi-daemon iproute2
    python3
)
# The relay tests run PouchDB Server on Node, and the contract tests against
# the real agents install and run them with it. A Node that brings its own npm
# counts.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
. "$(dirname "$0")/retry.sh"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
retry "${sudo[@]}" apt-get update -qq
retry "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
