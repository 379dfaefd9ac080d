#!/usr/bin/env bash
# Renders every page of the window, the states a user meets on them (parts found or not, default output,
# manual list, join paused, cancelled, failed, finished) and the message boxes to PNGs, without a display.
# The window is driven on real files in a temporary folder.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/); pictures go to BUILD_DIR/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DVELKOR_WERROR=ON >/dev/null
fi
cmake --build "$build" --target window_screenshots -j2
rm -rf "$build/screenshots"
QT_QPA_PLATFORM=offscreen "$build/window_screenshots" --screenshots "$build/screenshots"
ls "$build"/screenshots/*.png
