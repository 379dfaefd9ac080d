#!/usr/bin/env bash
# Installs the Debian packages that a task needs, asking apt only when something is missing. The packages are
# listed once, in debian/: the build's in debian/control (Build-Depends, the tests' own marked <!nocheck>), the
# further tools of the test suite in debian/tests/control (Depends of the test project-suite).
# Usage: scripts/install-deps.sh NEED...        with NEED one of:
#   build    compile the programs and the test programs (scripts/build.sh, scripts/run.sh): Build-Depends
#   package  make the Debian package (scripts/package.sh): Build-Depends, which bring debhelper and dpkg-dev
#   test     run the test suite (scripts/test.sh): Build-Depends and the test suite's tools
#        scripts/install-deps.sh --list NEED... prints the packages instead, one a line.
# Each script asks for what it needs; run as root or with sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

list=0
if [[ ${1:-} == --list ]]; then
  list=1
  shift
fi
(($#)) || set -- build
build=0 test=0
for need in "$@"; do
  case $need in
    build | package) build=1 ;;
    test) build=1 test=1 ;;
    *)
      echo "install-deps.sh: unknown need '$need'; expected build, package or test" >&2
      exit 2
      ;;
  esac
done

# The names in a field of a deb822 file (FILE, the stanza holding KEY: VALUE, FIELD), without versions,
# architectures, build profiles and the autopkgtest placeholders.
field_packages() {
  awk -v key="$2" -v value="$3" -v field="$4" '
    /^$/ { if (hit) exit; inField = 0; stanza = ""; next }
    /^#/ { next }
    /^[^ \t]/ { inField = 0 }
    $0 ~ "^" key ":[ \t]*" value "[ \t]*$" { hit = 1 }
    $0 ~ "^" field ":" { inField = 1; sub("^" field ":", ""); stanza = stanza $0 ","; next }
    inField { stanza = stanza $0 "," }
    END { if (hit) print stanza }
  ' "$1" | tr ',' '\n' | sed -e 's/([^)]*)//g' -e 's/\[[^]]*\]//g' -e 's/<[^>]*>//g' -e 's/[[:space:]]//g' |
    grep -v -e '^$' -e '^@'
}
build_packages() { field_packages debian/control Source velkor Build-Depends; }
test_packages() { field_packages debian/tests/control Tests project-suite Depends; }

if ((list)); then
  { ((build)) && build_packages; ((test)) && test_packages; } | sort -u
  exit 0
fi

as_root=()
if [[ $(id -u) -ne 0 ]]; then
  as_root=(sudo)
fi
apt_get() {
  if ((${#as_root[@]})) && ! command -v sudo >/dev/null; then
    echo "install-deps.sh: packages are missing, and installing them needs root: $*" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -y -qq --no-install-recommends "$@"
}
updated=0
update_once() {
  ((updated)) || apt_get update
  updated=1
}

# dpkg-checkbuilddeps (dpkg-dev) says whether the Build-Depends are met; without it they are not.
if ((build)) && ! { command -v dpkg-checkbuilddeps >/dev/null && dpkg-checkbuilddeps debian/control 2>/dev/null; }; then
  echo "Installing the Build-Depends of debian/control"
  update_once
  apt_get build-dep ./
fi

if ((test)); then
  missing=()
  for p in $(test_packages); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    update_once
    apt_get install "${missing[@]}"
  fi
fi
