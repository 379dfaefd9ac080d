#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh (dpkg-buildpackage, the build-time tests included) and
# checks them as a user and Debian's tools would: its file list, the desktop entry, the metainfo, the manual
# pages, the bash completion, lintian on the source and binary packages, and both programs started from the
# package's files unpacked into WORK_DIR. A second build in another folder, later and without the tests,
# must give the same bytes. With VELKOR_PACKAGE_INSTALL=1 (as the whole test suite sets it) it also
# installs the package on this system, runs its installed-package test (debian/tests) and removes the
# package again; that needs root.
# Usage: package_test.sh SOURCE_DIR WORK_DIR   (the packages are built in WORK_DIR/a and WORK_DIR/b)
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
section() {
  echo "== $*"
  failuresBefore=$failures
}
# "ok" only when nothing in this section has failed so far.
ok() { ((failures > failuresBefore)) || echo "ok: $*"; }

for tool in dpkg-deb dpkg-buildpackage readelf desktop-file-validate update-mime-database gio appstreamcli man lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing: run scripts/install-deps.sh test" >&2
    exit 1
  fi
done

arch=$(dpkg --print-architecture)
section "building the package"
start=$SECONDS
deb=$("$source_dir/scripts/package.sh" "$work/a" | tail -n 1)
echo "$deb (built in $((SECONDS - start)) s)"
[[ $deb == "$work/a/velkor_2.0_$arch.deb" ]] || fail "unexpected file name $deb"
for made in velkor_2.0.dsc velkor_2.0.tar.xz "velkor-dbgsym_2.0_$arch.deb" "velkor_2.0_$arch.changes"; do
  [[ -f $work/a/$made ]] || fail "dpkg-buildpackage made no $made"
done
# The tests that need neither root nor FUSE ran during the build, and passed.
grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$work/a/build.log" ||
  fail "no passing ctest run in the build log $work/a/build.log"
ok "source and binary packages, build-time tests"

section "control fields"
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == velkor ]] || fail "Package is $(field Package)"
[[ $(field Version) == 2.0 ]] || fail "Version is $(field Version)"
[[ $(field Maintainer) == "Velkor developers <velkor@example.org>" ]] || fail "Maintainer is $(field Maintainer)"
# The libraries come from dpkg-shlibdeps; without them the package would install on a system lacking Qt.
for dependency in libc6 libstdc++6 libqt6widgets6 libjpeg62-turbo; do
  [[ $(field Depends) == *"$dependency"* ]] || fail "Depends lacks $dependency: $(field Depends)"
done
ok "Package, Version, Maintainer, Depends"

section "file list"
# Every file the package holds, and nothing else: no test program, benchmark, static library or header.
expected=(
  /usr/bin/velkor
  /usr/bin/velkor-join
  /usr/share/applications/org.example.Velkor.desktop
  /usr/share/bash-completion/completions/velkor-join
  /usr/share/doc/velkor/changelog.gz
  /usr/share/doc/velkor/copyright
  /usr/share/icons/hicolor/128x128/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/16x16/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/256x256/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/32x32/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/48x48/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/64x64/apps/org.example.Velkor.png
  /usr/share/icons/hicolor/scalable/apps/org.example.Velkor.svg
  /usr/share/lintian/overrides/velkor
  /usr/share/man/man1/velkor-join.1.gz
  /usr/share/man/man1/velkor.1.gz
  /usr/share/metainfo/org.example.Velkor.metainfo.xml
  /usr/share/mime/packages/org.example.Velkor.xml
  /usr/share/velkor/Velkor_Aide.mht
)
actual=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort)
if diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual"); then
  ok "${#expected[@]} files, as expected"
else
  fail "the package's files differ from the list above (< expected, > found)"
fi

root=$work/extracted
rm -rf "$root"
dpkg-deb --extract "$deb" "$root"

section "licence and homepage"
# One licence and one homepage, said the same way by the package, its copyright, the metainfo and both
# programs' --version.
homepage=$(field Homepage)
[[ $homepage == https://* ]] || fail "Homepage is '$homepage'"
copyright=$root/usr/share/doc/velkor/copyright
grep -qx "Source: $homepage" "$copyright" || fail "copyright's Source is not $homepage"
grep -qx "License: GPL-3.0-or-later" "$copyright" || fail "copyright does not say GPL-3.0-or-later"
if grep -qi proprietary "$copyright"; then fail "copyright still names a proprietary licence"; fi
metainfo=$root/usr/share/metainfo/org.example.Velkor.metainfo.xml
grep -qF "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "metainfo project_license"
grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "metainfo homepage is not $homepage"
for type in application/x-global-image application/x-split-disc-image; do
  grep -qF "<mediatype>$type</mediatype>" "$metainfo" || fail "metainfo does not provide $type"
done
for program in velkor velkor-join; do
  version=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/$program" --version 2>&1) || fail "$program --version failed"
  grep -q "GPL.*version 3 or later" <<<"$version" || fail "$program --version does not name the licence: $version"
  grep -qF "$homepage" <<<"$version" || fail "$program --version does not give $homepage: $version"
done
cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/GPL-3 || fail "LICENSE is not the GPL-3 text"
ok "GPL-3.0-or-later and $homepage everywhere"

section "installed files"
for program in velkor velkor-join; do
  [[ -x $root/usr/bin/$program ]] || fail "/usr/bin/$program is not executable"
  file "$root/usr/bin/$program" | grep -q ', stripped' || fail "/usr/bin/$program is not stripped"
  # What a plain strip leaves and lintian calls binary-has-unneeded-section; dh_strip removes it.
  if readelf -S -W "$root/usr/bin/$program" | grep -qE ' \.comment | \.note '; then
    fail "/usr/bin/$program keeps a .comment or .note section"
  fi
  # The window finds its help under the prefix it was built for; a /usr/local one would miss /usr/share.
  if grep -qa /usr/local "$root/usr/bin/$program"; then fail "/usr/bin/$program refers to /usr/local"; fi
done
cmp "$source_dir/resources/Velkor_Aide.mht" "$root/usr/share/velkor/Velkor_Aide.mht" ||
  fail "the help document differs from resources/Velkor_Aide.mht"
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/org.example.Velkor.png
  file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
ok "programs stripped, help document, icon sizes"

section "desktop entry"
desktop=$root/usr/share/applications/org.example.Velkor.desktop
if report=$(desktop-file-validate "$desktop" 2>&1) && [[ -z $report ]]; then
  ok "desktop-file-validate"
else
  fail "desktop-file-validate: $report"
fi
grep -qx 'Exec=velkor %f' "$desktop" || fail "Exec is not 'velkor %f'"
grep -qx 'MimeType=application/x-global-image;application/x-split-disc-image;' "$desktop" ||
  fail "MimeType is not application/x-global-image and application/x-split-disc-image"
grep -qx 'StartupWMClass=Velkor 2.0' "$desktop" || fail "StartupWMClass does not match the window's class"
mime=$root/usr/share/mime/packages/org.example.Velkor.xml
grep -q '<mime-type type="application/x-global-image">' "$mime" || fail "$mime does not define the type"
grep -q '<glob pattern="\*.gi"/>' "$mime" || fail "$mime has no *.gi glob"
grep -q '<mime-type type="application/x-split-disc-image">' "$mime" ||
  fail "$mime does not define the members' type"
# The type as the system's MIME database builds it from the unpacked file, without touching /usr/share/mime.
rm -rf "$work/mime"
mkdir -p "$work/mime/packages"
cp "$mime" "$work/mime/packages/"
# Named in XDG_DATA_DIRS, so that the tool has no note to make about a folder no program searches.
if report=$(XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>&1) && [[ -z $report ]]; then
  grep -q '^[0-9]*:application/x-global-image:\*\.gi$' "$work/mime/globs2" ||
    fail "the MIME database built from the package has no *.gi glob: $(cat "$work/mime/globs2")"
  # Each name as the desktop types it (GIO reads the database under XDG_DATA_HOME): members whose stem says
  # disc image are ours, other programs' volumes and whole images are not.
  mkdir -p "$work/mime-files"
  for named in disc.gi=application/x-global-image disc.iso.001=application/x-split-disc-image \
    disc.iso.00=application/x-split-disc-image disc.img.042=application/x-split-disc-image \
    disc.iso.aa=application/x-split-disc-image disc.iso.ab=application/x-split-disc-image \
    disc.iso.part1=application/x-split-disc-image disc.iso.part-aa=application/x-split-disc-image \
    archive.7z.001=application/x-7z-compressed disc.iso=application/x-cd-image \
    disc.part1.iso=application/x-cd-image; do
    name=${named%%=*}
    printf 'x' >"$work/mime-files/$name"
    type=$(XDG_DATA_HOME=$work XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local \
      gio info -a standard::content-type "$work/mime-files/$name" | sed -n 's/^ *standard::content-type: //p')
    [[ $type == "${named#*=}" ]] || fail "$name is typed $type, not ${named#*=}"
  done
  for name in movie.mkv.001 disc.iso.sfv disc.iso.PART1; do
    printf 'x' >"$work/mime-files/$name"
    type=$(XDG_DATA_HOME=$work XDG_DATA_DIRS=/usr/share GIO_USE_VFS=local \
      gio info -a standard::content-type "$work/mime-files/$name" | sed -n 's/^ *standard::content-type: //p')
    [[ $type != application/x-split-disc-image ]] || fail "$name is taken for a member"
  done
else
  fail "update-mime-database: $report"
fi
ok "Exec, MimeType, StartupWMClass, Icon; the *.gi type and the members' type"

section "metainfo"
# Pedantic remarks and infos are advice (the id has capitals because the desktop id has); errors and
# warnings fail.
status=0
report=$(appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.Velkor.metainfo.xml" 2>&1) || status=$?
echo "$report"
if ((status != 0)) || grep -qE '^(E|W):' <<<"$report"; then fail "appstreamcli validate"; else ok "appstreamcli validate"; fi

section "manual pages"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [[ -n $warnings ]]; then fail "$(basename "$page"): $warnings"; else ok "$(basename "$page") renders cleanly"; fi
done
# Every option that --help lists is in the manual page and in the completion.
joinPage=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/velkor-join.1.gz" 2>/dev/null)
completion=$root/usr/share/bash-completion/completions/velkor-join
mapfile -t options < <("$root/usr/bin/velkor-join" --help | grep -oE '(^|[ ,])--?[a-z][a-z0-9-]*' | tr -d ' ,' | sort -u)
((${#options[@]} >= 10)) || fail "too few options read from --help: ${options[*]}"
for option in "${options[@]}"; do
  grep -qe "$option\b" <<<"$joinPage" || fail "velkor-join.1 does not describe $option"
  grep -qe "$option\b" "$completion" || fail "the completion does not offer $option"
done
ok "options in the manual page and the completion: ${options[*]}"

section "bash completion"
if [[ -f /usr/share/bash-completion/bash_completion ]]; then
  sets=$work/completion
  rm -rf "$sets"
  mkdir -p "$sets"
  touch "$sets/disc.gi" "$sets/disc (11).gi" "$sets/disc (12).gi" "$sets/notes.txt" "$sets/old.iso" \
    "$sets/other.iso.001" "$sets/other.iso.aa" "$sets/xab" "$sets/cd.part2.iso" "$sets/cd.iso.part-ab"
  mkdir -p "$sets/parts"
  touch "$sets/parts (110).gi"
  # Each line: the words typed so far (the last one is being completed) | what must be offered | what
  # must not; names within a field are separated by commas.
  cases=(
    "velkor-join --prio|--priority|--files"
    "velkor-join --sha|--sha1,--sha224,--sha256,--sha384,--sha512|--md5,--blake2"
    "velkor-join -q --bl|--blake2|--sha512"
    "velkor-join --priority |below-normal,realtime,idle|disc.gi"
    "velkor-join |disc.gi,parts,other.iso.001,other.iso.aa,xab,cd.part2.iso,cd.iso.part-ab|notes.txt,old.iso,disc (11).gi,disc (12).gi,parts (110).gi"
    "velkor-join dis|disc.gi|disc (11).gi"
    "velkor-join --files disc.gi |notes.txt,disc.gi|"
    "velkor-join --check |old.iso|notes.txt,disc.gi"
    "velkor-join disc.gi -o |notes.txt,old.iso|"
  )
  for entry in "${cases[@]}"; do
    IFS='|' read -r typed want wantNot <<<"$entry"
    offered=$(
      cd "$sets"
      bash -c '
        source /usr/share/bash-completion/bash_completion
        source "$1"
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        _velkor_join velkor-join "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"
      ' _ "$completion" "$typed"
    )
    IFS=',' read -ra wanted <<<"$want"
    IFS=',' read -ra unwanted <<<"$wantNot"
    for word in "${wanted[@]}"; do
      grep -qxF -- "$word" <<<"$offered" || fail "'$typed' does not offer '$word' (offered: ${offered//$'\n'/, })"
    done
    for word in "${unwanted[@]}"; do
      if grep -qxF -- "$word" <<<"$offered"; then fail "'$typed' offers '$word'"; fi
    done
  done
  ok "completion of options, priority levels, .gi files and split members, files after --files, .iso after --check, -o paths"
else
  echo "skipped: bash-completion is not installed, so the completion cannot be loaded"
fi

section "lintian"
# On the source and binary packages, pedantic and informational tags included: none may be left but those
# debian/ overrides, each with its reason. Lintian only advises against running as root.
lintianReport=$(lintian --pedantic -I "$work/a/velkor_2.0_$arch.changes" 2>&1) || true
echo "$lintianReport"
tags=$(grep -E '^[EWIPX]: ' <<<"$lintianReport" || true)
[[ -z $tags ]] || fail "lintian tags that debian/ does not override: $tags"
ok "lintian --pedantic -I: no tag but the overridden ones"

section "reproducible"
# Another folder, a later time, and no tests: the packages must not change by a byte.
sleep 1
DEB_BUILD_OPTIONS=nocheck "$source_dir/scripts/package.sh" "$work/b" >/dev/null
for name in "velkor_2.0_$arch.deb" "velkor-dbgsym_2.0_$arch.deb"; do
  sums=$(cd "$work" && sha256sum "a/$name" "b/$name")
  echo "$sums"
  if [[ $(awk '{ print $1 }' <<<"$sums" | sort -u | wc -l) -ne 1 ]]; then
    fail "$name differs between two builds"
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$work/a/$name" "$work/b/$name" | head -n 200 || true
    else
      echo "(diffoscope would show where; it is not installed)"
    fi
  fi
done
ok "two builds, byte for byte the same"

# Starts both programs from the folder `bin` as a user would: their --help, the window without a display,
# and the window kept open on a file.
start_programs() {
  local bin=$1 status noDisplay home pid
  if "$bin/velkor-join" --help >/dev/null; then ok "velkor-join --help"; else fail "velkor-join --help exited with $?"; fi

  if "$bin/velkor" --help | grep -qF 'Usage: velkor [FILE.gi | MEMBER]'; then ok "velkor --help"; else fail "velkor --help"; fi
  # Without a display: one line and exit 1, never Qt's abort and its core dump.
  status=0
  noDisplay=$(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/velkor" 2>&1) || status=$?
  if ((status == 1)) && [[ $(wc -l <<<"$noDisplay") -eq 1 && $noDisplay == velkor:*display* ]]; then
    ok "velkor without a display: $noDisplay"
  else
    fail "velkor without a display exited $status: $noDisplay"
  fi

  # The window has no quit option: it must still be up after two seconds, also opened on a file.
  home=$work/home
  rm -rf "$home"
  mkdir -p "$home"
  printf main >"$home/disc.gi"
  printf part >"$home/disc (11).gi"
  (cd "$home" && exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" QT_QPA_PLATFORM=offscreen "$bin/velkor" disc.gi \
    >"$work/velkor.log" 2>&1) &
  pid=$!
  sleep 2
  if kill -0 "$pid" 2>/dev/null; then
    ok "velkor is running after 2 s"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  else
    wait "$pid" && status=0 || status=$?
    fail "velkor ended within 2 s (exit $status): $(cat "$work/velkor.log")"
  fi
}

section "start, unpacked"
start_programs "$root/usr/bin"

section "install, start, remove"
if [[ ${VELKOR_PACKAGE_INSTALL:-0} != 1 ]]; then
  echo "skipped: the package is installed on this system only with VELKOR_PACKAGE_INSTALL=1"
elif [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing a package needs root"
elif ! command -v apt-get >/dev/null; then
  echo "skipped: no apt-get on this system"
elif dpkg-query -W -f='${Status}' velkor 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: velkor is already installed here, and this test does not replace a user's installation"
else
  apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
  remove_package() { apt_get purge velkor >/dev/null || dpkg --purge velkor; }
  trap 'remove_package' EXIT
  apt_get install --no-install-recommends "$deb" >"$work/apt-install.log" 2>&1 ||
    { cat "$work/apt-install.log" >&2; fail "apt-get install"; exit 1; }
  ok "installed"

  start_programs /usr/bin
  [[ $(man -w velkor-join) == /usr/share/man/man1/velkor-join.1.gz ]] || fail "man -w velkor-join: $(man -w velkor-join)"
  # The installed-package test, as autopkgtest runs it.
  rm -rf "$work/autopkgtest"
  mkdir -p "$work/autopkgtest"
  if AUTOPKGTEST_TMP=$work/autopkgtest "$source_dir/debian/tests/installed-programs" >"$work/autopkgtest.log" 2>&1; then
    ok "debian/tests/installed-programs"
  else
    cat "$work/autopkgtest.log" >&2
    fail "debian/tests/installed-programs"
  fi

  trap - EXIT
  remove_package >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log" >&2; fail "removing the package"; }
  if dpkg-query -W -f='${Status}' velkor 2>/dev/null | grep -q 'installed'; then fail "velkor is still installed"; fi
  for path in /usr/bin/velkor /usr/bin/velkor-join /usr/share/velkor; do
    [[ ! -e $path ]] || fail "$path is left after removal"
  done
  ok "removed"
fi

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package test: all checks passed"
