#!/usr/bin/env bash
# The multi-thread stress test: natively under ThreadSanitizer (any report
# fails the run), then the Windows build under Wine (no TSan there). Each
# run is bounded by the test itself (rounds and a time limit) and by timeout.
set -uo pipefail
cd "$(dirname "$0")/.."
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
filter='StressTest.*'
status=0

tsan=build/stress-tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRVA_SANITIZE=thread \
  -DMIRVA_WERROR=ON >/dev/null || exit 1
cmake --build "$tsan" -j "$(nproc)" --target mirva testproto mirva_reliability_blackbox || exit 1
echo "=== stress under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66" timeout 300 \
  "$tsan/tests/reliability/mirva_reliability_blackbox" --gtest_filter="$filter" || status=1

windows=build/stress-windows
if command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null; then
  cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release -DMIRVA_WERROR=ON >/dev/null || exit 1
  cmake --build "$windows" -j "$(nproc)" --target mirva testproto mirva_reliability_blackbox || exit 1
  wineserver -p >/dev/null 2>&1 || true
  wine cmd /c exit >/dev/null 2>&1 || true
  echo "=== stress under Wine"
  timeout 300 wine "$windows/tests/reliability/mirva_reliability_blackbox.exe" \
    --gtest_filter="$filter" || status=1
else
  echo "no Wine or mingw-w64: the Windows stress run is skipped"
fi
exit "$status"
