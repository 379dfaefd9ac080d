#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, asking apt only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libjpeg62-turbo-dev
  libgtest-dev libgmock-dev
  libcli11-dev
  libssl-dev zlib1g-dev
  fonts-wine fonts-dejavu-core
  xorriso genisoimage udftools isolinux syslinux-utils isomd5sum
  dosfstools xfsprogs fusefat
  dpkg-dev librsvg2-bin
  desktop-file-utils appstream lintian man-db bash-completion
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
