#!/usr/bin/env bash
# Bounded libFuzzer run of every fuzz target (clang, ASan+UBSan): each one
# starts from its committed seeds and runs FUZZ_SECONDS (default 60).
# Findings land in build/fuzz-smoke/artifacts; any finding fails the script.
# Longer by hand: FUZZ_SECONDS=3600 bash .ci/fuzz-smoke.sh
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
build=build/fuzz-smoke
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIRVA_FUZZ=ON -DMIRVA_TESTS=OFF -DMIRVA_WERROR=ON >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1

artifacts="$build/artifacts"
mkdir -p "$artifacts"
status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  target="$build/fuzz/${name}_fuzz"
  [ -x "$target" ] || { echo "no fuzz target for corpus $name"; status=1; continue; }
  work=$(mktemp -d)
  echo "=== ${name}_fuzz for ${seconds}s"
  # A new corpus in a scratch directory: the committed seeds stay as they are.
  if timeout $((seconds + 60)) "$target" -max_total_time="$seconds" -max_len=4096 \
      -artifact_prefix="$artifacts/${name}-" -print_final_stats=1 "$work" "$corpus" \
      >"$artifacts/${name}.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$artifacts/${name}.log" | tail -2
  else
    echo "${name}_fuzz found a problem:"; tail -30 "$artifacts/${name}.log"; status=1
  fi
  rm -rf "$work"
done
exit "$status"
