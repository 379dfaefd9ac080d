#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): the window needs a desktop session." >&2
  echo "Built: build/velkor (the window) and build/velkor-join (the command line):" >&2
  build/velkor-join --help >&2
  echo "To see the pages without a display: scripts/screenshots.sh (pictures in build/screenshots/)." >&2
  exit 1
fi
exec build/velkor
