#!/usr/bin/env bash
# Renders every page of the window to a PNG without a display.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/); pictures go to BUILD_DIR/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target window_screenshots -j2
QT_QPA_PLATFORM=offscreen "$build/window_screenshots" --screenshots "$build/screenshots"
ls "$build"/screenshots/*.png
