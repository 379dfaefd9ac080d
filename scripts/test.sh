#!/usr/bin/env bash
# Installs what is missing, builds, and runs the test suites:
#   plain    the programs and test programs in build/, then every ctest test but the package test, side by
#            side (-j with one job per core): the quick loop before a commit
#   package  builds the Debian packages twice with dpkg-buildpackage (the build-time tests run in the first),
#            checks them unpacked and that both builds are the same bytes; installs the package, runs its
#            installed-package test and removes it as well when VELKOR_PACKAGE_INSTALL=1
#   address  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/: the core, cli and window
#            cases (cli with the instrumented velkor-join they start)
#   thread   ThreadSanitizer build in build-tsan/: the core and window cases
# Naming suites runs only those (./scripts/test.sh plain); with none, all four run, as .ci/run does, and
# then everything in build/ is built (the benchmarks too) and the package test installs the package.
# The package and clang_format tests run only outside the sanitizer suites: they build their own package or
# read the sources, so none of the instrumented code runs in them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

suites=("$@")
whole=0
if ((${#suites[@]} == 0)); then
  suites=(plain package address thread)
  whole=1
  export VELKOR_PACKAGE_INSTALL=1
fi
for suite in "${suites[@]}"; do
  case $suite in
    plain | package | address | thread) ;;
    *)
      echo "Unknown suite '$suite'; expected plain, package, address or thread" >&2
      exit 2
      ;;
  esac
done

# Everything the tests use, the package test's tools included, before the first suite builds.
./scripts/install-deps.sh test

export QT_QPA_PLATFORM=offscreen

# Prints how long the stage that began at $1 (a SECONDS value) took.
stage_done() {
  local took=$((SECONDS - $1))
  printf -- '-- %s: %s took %dm%02ds\n' "$2" "$3" $((took / 60)) $((took % 60))
}

# Configures $1 with VELKOR_SANITIZE=$2 and builds the targets that follow.
build_sanitized() {
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_SANITIZE="$sanitizer" -DVELKOR_WERROR=ON >/dev/null
  cmake --build "$dir" --target "$@"
}

# What the ctest tests start; the benchmarks and the screenshot program are built by the whole suite only.
test_targets=(core_tests cli_tests window_tests velkor velkor-join velkor_fault_injector)
jobs=$(nproc)

run_plain() {
  local start=$SECONDS
  ./scripts/install-deps.sh build
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR=ON >/dev/null
  if ((whole)); then cmake --build build; else cmake --build build --target "${test_targets[@]}"; fi
  stage_done "$start" plain build
  start=$SECONDS
  ctest --test-dir build --output-on-failure -j "$jobs" -LE package
  stage_done "$start" plain tests
}

run_package() {
  local start=$SECONDS
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_WERROR=ON >/dev/null
  ctest --test-dir build --output-on-failure -L package
  stage_done "$start" package "build and checks"
}

run_address() {
  local start=$SECONDS
  build_sanitized build-asan address core_tests cli_tests window_tests velkor-join
  stage_done "$start" address build
  start=$SECONDS
  # Any report fails the test that caused it. velkor-join started by cli_tests inherits these. cli_tests
  # preloads a fault-injection library into velkor-join ahead of the ASan runtime, which the link-order
  # check would refuse.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:verify_asan_link_order=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -L '^(core|cli|window)$'
  stage_done "$start" address tests
}

run_thread() {
  local start=$SECONDS
  build_sanitized build-tsan thread core_tests window_tests
  stage_done "$start" thread build
  start=$SECONDS
  # Qt is not instrumented and orders its threads with bare futexes, so the copies and frees it makes on each
  # side of its event queue look unordered. ignore_noninstrumented_modules skips the memory functions that Qt
  # itself calls; it missed one memmove of the posted-event list in one run of three, so intercept_intrin=0
  # also stops range checks of memcpy, memmove and memset (ours too: our own loads and stores stay checked).
  # QProcess starts its child in a way that ThreadSanitizer takes for a fork of this threaded process, after
  # which it would refuse new threads.
  TSAN_OPTIONS=suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:intercept_intrin=0:die_after_fork=0 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L '^(core|window)$'
  stage_done "$start" thread tests
}

# A failed suite does not keep the others from running. Each runs in a subshell outside any condition, so
# that set -e still stops it at its first failing step.
failed=()
for suite in "${suites[@]}"; do
  echo "== Test suite: $suite =="
  set +e
  (
    set -e
    "run_$suite"
  )
  status=$?
  set -e
  if ((status)); then
    failed+=("$suite")
    echo "== Test suite $suite FAILED =="
  fi
done

if ((${#failed[@]})); then
  echo "Failed suites: ${failed[*]}"
  exit 1
fi
echo "All suites passed: ${suites[*]}"
