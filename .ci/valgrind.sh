#!/usr/bin/env bash
# valgrind memcheck over the native black-box suites (every test in a
# process of its own, as ctest runs them) and the demo: any memory error or
# leak (definite, indirect or possible) fails the run.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/valgrind
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMIRVA_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1
logs="$build/valgrind-logs"
rm -rf "$logs"
mkdir -p "$logs"

memcheck="valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
--errors-for-leak-kinds=definite,indirect,possible --show-leak-kinds=definite,indirect,possible \
--track-origins=yes --quiet --suppressions=packaging/valgrind/mirva.supp"
export memcheck logs

# one_test binary test-name: one test under memcheck, its log kept on failure.
one_test() {
  local log="$logs/$(basename "$1")-${2//[^A-Za-z0-9_.]/_}.log"
  if timeout 600 $memcheck "$1" --gtest_filter="$2" >"$log" 2>&1; then
    rm -f "$log"
  else
    echo "FAILED under valgrind: $2 ($log)"
    return 1
  fi
}
export -f one_test

status=0
for suite in tests/mirva_blackbox_tests tests/reliability/mirva_reliability_blackbox; do
  binary="$build/$suite"
  [ -x "$binary" ] || continue
  names=$("$binary" --gtest_list_tests | awk '/^[^ ]/{suite=$1} /^  /{print suite $1}')
  count=$(wc -l <<<"$names")
  echo "=== valgrind: $(basename "$binary"), $count tests"
  xargs -P "$(nproc)" -I{} bash -c 'one_test "$0" "{}"' "$binary" <<<"$names" || status=1
done
if [ -x "$build/tools/mirvactl/mirvactl" ]; then
  echo "=== valgrind: mirvactl demo"
  if ! timeout 600 $memcheck "$build/tools/mirvactl/mirvactl" demo >"$logs/demo.log" 2>&1; then
    echo "FAILED under valgrind: mirvactl demo"; tail -40 "$logs/demo.log"; status=1
  fi
fi
[ "$status" = 0 ] && echo "valgrind: no error, no leak"
exit "$status"
