#!/usr/bin/env bash
# Builds the Debian source and binary packages with dpkg-buildpackage from debian/, and prints the path of
# the .deb. The tests that need neither root nor FUSE run during the build; DEB_BUILD_OPTIONS=nocheck skips
# them.
# Usage: scripts/package.sh [OUT_DIR]   (default build-package/)
# The sources (what git tracks or does not ignore, as it is in the working tree; outside git the whole tree) are
# copied to OUT_DIR/velkor-VERSION/ and built there, so that the working tree stays clean; the packages land
# in OUT_DIR. Two builds from the same sources give the same bytes, wherever and whenever they are made:
# the time stamps come from debian/changelog and the build folder's path is mapped away.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}

./scripts/install-deps.sh package

version=$(dpkg-parsechangelog -S Version)
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$out/velkor-$version
rm -rf "$tree"
rm -f "$out"/velkor_"$version"* "$out"/velkor-dbgsym_"$version"*
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files as they are now, with edits not yet committed, and new files git does not ignore.
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do [[ -e $file ]] && printf '%s\0' "$file"; done |
    xargs -0 cp --parents -P -t "$tree"
else
  tar -c --exclude-vcs --exclude='./build' --exclude='./build-*' --exclude='./obj-*' . | tar -x -C "$tree"
fi

log=$out/build.log
# As many jobs as cores, unless DEB_BUILD_OPTIONS names its own parallel=N.
if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
fi
if ! (cd "$tree" && dpkg-buildpackage -us -uc) >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "package.sh: dpkg-buildpackage failed; the whole log is $log" >&2
  exit 1
fi
rm -rf "$tree"
echo "$out/velkor_${version}_$(dpkg --print-architecture).deb"
