#!/usr/bin/env bash
# Runs the image check's libFuzzer harness on each format reader in turn, from seeds that real tools make:
# ISO 9660, UDF on write-once media, 7z, zip, tar, xz, squashfs, VHD, an MBR disk.
# Usage: scripts/fuzz-image-readers.sh [SECONDS-PER-READER] [WORK-FOLDER] [READER...]
#   READER: iso udf sevenzip zip tar xz squashfs vhd (all when none is given)
# Needs clang with libFuzzer (clang, libclang-rt-14-dev) and the tools that make the seeds
# (scripts/install-deps.sh test). Exits non-zero as soon as one run finds a crash.
set -euo pipefail

seconds=${1:-180}
work=${2:-$(mktemp -d /tmp/velkor-fuzz.XXXXXX)}
shift $(($# < 2 ? $# : 2))
readers=("$@")
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"

build="$work/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELKOR_FUZZ=ON -DVELKOR_WERROR=ON >/dev/null
ninja -C "$build" image_check_fuzz >/dev/null
fuzzer=$(find "$build" -name image_check_fuzz -type f -executable | head -1)

# Seeds: the harness reads byte 0 as flags and bytes 1-4 as a number; five zero bytes give one part,
# the rest as it is.
seed() { # corpus, file
  mkdir -p "$work/corpus/$1"
  { printf '\0\0\0\0\0'; cat "$2"; } >"$work/corpus/$1/$(basename "$2")"
  # The same split in two at a third of its size (flag bit 0), to fuzz reads across parts.
  { printf '\1\0\0\0\0'; cat "$2"; } >"$work/corpus/$1/$(basename "$2").split"
}

src="$work/src"
mkdir -p "$src/sub"
head -c 20000 /dev/urandom >"$src/data.bin"
seq 1 3000 >"$src/notes.txt"
echo small >"$src/sub/small"
cd "$work"
7zz a -bd -mx=1 seed.7z "$src" >/dev/null && seed sevenzip seed.7z
(cd "$src" && zip -q -r "$work/seed.zip" .) && seed zip seed.zip
tar cf seed.tar -C "$work" src && seed tar seed.tar
xz -k -1 -c seed.tar >seed.tar.xz && seed xz seed.tar.xz
mksquashfs "$src" seed.sqsh -quiet -noappend -no-progress >/dev/null && seed squashfs seed.sqsh
qemu-img create -q -f vpc seed.vhd 2M && seed vhd seed.vhd
truncate -s 700K seed.udf && mkudffs -m cdr seed.udf >/dev/null && head -c 614400 seed.udf >seed-vat.udf &&
  seed udf seed-vat.udf
xorriso -as mkisofs -quiet -o seed.iso "$src" 2>/dev/null && seed iso seed.iso

status=0
for corpus in "$work"/corpus/*; do
  name=$(basename "$corpus")
  if ((${#readers[@]})) && [[ " ${readers[*]} " != *" $name "* ]]; then
    continue
  fi
  echo "== $name: $seconds s"
  if ! TMPDIR=/dev/shm "$fuzzer" -max_len=1000000 -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -print_final_stats=1 -artifact_prefix="$work/crash-$name-" "$corpus" 2>"$work/$name.log"; then
    echo "   crash: see $work/$name.log and $work/crash-$name-*"
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/$name.log" | tail -2 | sed 's/^/   /'
done
exit $status
