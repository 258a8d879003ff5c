#!/usr/bin/env bash
# Sets up, builds the native library and tools, and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${MIRVA_SKIP_SETUP:-0}" = 1 ] || bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build build/native
exec build/native/tools/mirvactl/mirvactl demo
