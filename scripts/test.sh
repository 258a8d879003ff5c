#!/usr/bin/env bash
# Sets up, builds both targets and runs every test: native, native under
# ASan+UBSan, native under TSan (stress), the Windows build under Wine, and
# the integration and smoke runs that have their own scripts.
set -uo pipefail
cd "$(dirname "$0")/.."
[ "${MIRVA_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh || exit 1
jobs=$(nproc)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

status=0
passed=0
failed=0
note() { printf '\n=== %s\n' "$*"; }

build() {  # preset
  note "build $1"
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

run_ctest() {  # preset [ctest arguments]
  note "tests $*"
  local log
  log=$(mktemp)
  ctest --preset "$@" -j "$jobs" 2>&1 | tee "$log" | grep -vE '^ +Start|Test +#[0-9]+: .* Passed' || true
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    status=1
  else
    local total bad
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$bad" = 0 ] || status=1
  fi
  rm -f "$log"
}

note "format"
if git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi

note "layers"
if python3 scripts/check_layers.py; then
  passed=$((passed + 1))
else
  failed=$((failed + 1)); status=1
fi

for preset in native asan tsan windows; do
  build "$preset" || { status=1; failed=$((failed + 1)); }
done
# The benchmarks are run by hand; CI only keeps them building.
note "build benchmarks"
{ cmake --preset release >/dev/null &&
  cmake --build --preset release -j "$jobs" --target mirva_bench mirva_timing; } ||
  { status=1; failed=$((failed + 1)); }

# One persistent Wine server for all Windows tests.
wineserver -p >/dev/null 2>&1 || true
wine cmd /c exit >/dev/null 2>&1 || true

run_ctest native
run_ctest asan
# Under TSan only the tests where several threads meet the library: the
# gate, the stress runs, exit with calls in flight, fork, the trace timer,
# the exclusivity roll-back window, the IFD handler called from many threads.
run_ctest tsan -R 'Concurrency|Stress|Exit|Fork|Trace|RollbackWindow|GateTest|IfdHandler.ReadersAreServed'
run_ctest windows

# The integration scripts reuse the native build.
export MIRVA_PCSC_BUILD=build/native MIRVA_IFD_BUILD=build/native MIRVA_IFD_ASAN_BUILD=build/asan
for extra in .ci/pcsc-test.sh .ci/ifd-test.sh .ci/fuzz-smoke.sh .ci/stress.sh .ci/valgrind.sh .ci/packages-test.sh; do
  if [ -x "$extra" ] || [ -f "$extra" ]; then
    note "$extra"
    if bash "$extra"; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi
  fi
done

wineserver -k >/dev/null 2>&1 || true
echo
echo "${passed} passed, ${failed} failed"
exit "$status"
