#!/usr/bin/env bash
# Builds the Debian package velkor_2.0-1_<arch>.deb and prints its path.
# Usage: scripts/package.sh [BUILD_DIR]   (default build-package/; the .deb lands in it)
# Only the two programs and the installed files are built, with Debian's hardening flags; the programs are
# stripped in the package. The install prefix is /usr, which the window also uses to find its help file.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

./scripts/install-deps.sh build package

# As a Debian package build would: hardening (fortify, stack protector, relro, bindnow) on top of the build
# type's flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
export CPPFLAGS CXXFLAGS LDFLAGS
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)

# Without the "all" dependency of install, cpack does not build the test programs and benchmarks.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --target velkor velkor-join velkor_install_files
rm -f "$build"/velkor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/velkor_*.deb)
echo "$deb"
