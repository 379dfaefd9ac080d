#!/usr/bin/env bash
# Installs the Debian packages that a task needs, asking apt only for what is missing.
# Usage: scripts/install-deps.sh NEED...   with NEED one of:
#   build    compile the programs and the test programs (scripts/build.sh, scripts/run.sh)
#   test     run the test suite: build needs, the tools that make test images and filesystems, the checks
#            of the package test (scripts/test.sh)
#   package  make the Debian package (scripts/package.sh)
# Each script asks for what it needs; run as root or with sudo.
set -euo pipefail

declare -A needs=(
  [build]="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev
           libjpeg62-turbo-dev libgtest-dev libgmock-dev libcli11-dev libssl-dev zlib1g-dev liblzma-dev libb2-dev libgpgme-dev libarchive-dev librsvg2-bin
           fonts-wine fonts-dejavu-core gnome-icon-theme"
  [package]="dpkg-dev file"
  [test]="clang-format clang-tidy xorriso genisoimage udftools isolinux syslinux-utils isomd5sum 7zip squashfs-tools
          zip xz-utils cksfv gpg gpg-agent qemu-utils dosfstools xfsprogs fusefat desktop-file-utils shared-mime-info libglib2.0-bin appstream lintian
          man-db bash-completion strace"
)

(($#)) || set -- build
packages=()
for need in "$@"; do
  if [[ -z ${needs[$need]+set} ]]; then
    echo "install-deps.sh: unknown need '$need'; expected build, test or package" >&2
    exit 2
  fi
  # The tests build the package and check it, so they need what packaging needs too.
  [[ $need == test ]] && packages+=(${needs[build]} ${needs[package]})
  packages+=(${needs[$need]})
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: these packages are missing, and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
