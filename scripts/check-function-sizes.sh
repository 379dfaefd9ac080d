#!/usr/bin/env bash
# Fails when a function in core/ or cli/ is longer than 60 lines (clang-tidy's count, blank lines and
# comments included); prints the five longest. Reads the compile commands of the build folder given
# (build/ by default), so it runs after a configure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
limit=60
mapfile -t sources < <(git ls-files -- 'core/*.cpp' 'cli/*.cpp' 2>/dev/null || find core cli -name '*.cpp')
report=$(mktemp)
trap 'rm -f "$report"' EXIT
# A threshold of one line makes clang-tidy report the length of every function. Its exit status says
# whether it warned, which here it always does; a missing build shows as no sizes read.
clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option -checks='-*,readability-function-size' \
  -config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 1}]}' "${sources[@]}" \
  >"$report" 2>/dev/null || true
sizes=$(awk '/warning: function .* exceeds/ { match($0, /function .* exceeds/); name = substr($0, RSTART + 9, RLENGTH - 17);
                                         split($1, at, ":"); place = at[1] ":" at[2] }
       /note: [0-9]+ lines including/ { match($0, /note: [0-9]+/); print substr($0, RSTART + 6, RLENGTH - 6), place, name }' "$report" |
  sed "s#$PWD/##" | sort -rn -k1,1 | uniq)
if [[ -z $sizes ]]; then
  echo "no function sizes read: is $build configured (compile_commands.json)?" >&2
  exit 1
fi
echo "Longest functions in core/ and cli/ (lines):"
sed -n 1,5p <<<"$sizes"
over=$(awk -v limit=$limit '$1 > limit' <<<"$sizes")
if [[ -n $over ]]; then
  echo "Longer than $limit lines:" >&2
  echo "$over" >&2
  exit 1
fi
