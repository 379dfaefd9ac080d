#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
if [[ -x build/velkor ]]; then
  exec build/velkor
fi
exec build/velkor-join --help
