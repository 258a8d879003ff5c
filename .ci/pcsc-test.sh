#!/usr/bin/env bash
# PC/SC integration test: the manager and its PC/SC bridge against a real
# pcscd with the vpcd driver and our virtual card, natively and (when the
# Windows build is there) the Windows DLLs under Wine.
#
# The pcscd is our own, isolated from the machine's (.ci/pcsc-env.sh says
# how): the machine's PC/SC service, if any, is never stopped, killed or
# reconfigured, and nothing is left behind. Needs root (for the namespaces)
# and the packages of scripts/setup.sh; reports "skipped" and exits 0 when
# they are not there. Every step is bounded in time.
#
#   MIRVA_PCSC_BUILD          native build to use (default build/pcsc-it, built here)
#   MIRVA_PCSC_WINDOWS_BUILD  Windows build for the Wine run (default build/windows)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${MIRVA_PCSC_BUILD:-build/pcsc-it}
windows_build=${MIRVA_PCSC_WINDOWS_BUILD:-build/windows}
# shellcheck source=.ci/pcsc-env.sh
source .ci/pcsc-env.sh
logs=$(mktemp -d)
relay_pid=""

say() { printf 'pcsc-test: %s\n' "$*"; }

cleanup() {
  [ -n "$relay_pid" ] && pcsc_env_stop_pid "$relay_pid"
  pcsc_env_stop
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! pkg-config --exists libpcsclite || ! command -v pcscd >/dev/null || ! pcsc_env_driver >/dev/null; then
  say "skipped: pcscd, vsmartcard-vpcd or libpcsclite-dev missing (scripts/setup.sh installs them)"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  say "skipped: needs root for its own pcscd in private namespaces"
  exit 0
fi

say "building in $build"
targets=(mirva mirvapcsc mirva_vcard mirva_pcsc_peer mirva_pcsc_exit mirva_pcsc_integration mirvactl
  mirva_scard_relay)
if ! timeout 600 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$logs/cmake.log" 2>&1 ||
  ! timeout 900 cmake --build "$build" --target "${targets[@]}" >"$logs/build.log" 2>&1; then
  say "FAILED: build"
  tail -30 "$logs/cmake.log" "$logs/build.log" 2>/dev/null
  exit 1
fi

pcsc_env_start "$build" 280
case $? in
  0) ;;
  2) say "skipped: no isolated pcscd here"; exit 0 ;;
  *) say "FAILED: the isolated pcscd did not start"; exit 1 ;;
esac
say "pcscd on $PCSCLITE_CSOCK_NAME, virtual card in \"$MIRVA_PCSC_READER\""

status=0
step() {  # name seconds command...: runs one bounded step, prints its log on failure
  local name=$1 seconds=$2
  shift 2
  if declare -F "$1" >/dev/null; then  # a function of this script: run it in a bounded shell
    set -- bash -c "$(declare -f "$1"); build='$build' logs='$logs' $*"
  fi
  if timeout -k 5 "$seconds" "$@" >"$logs/step.log" 2>&1; then
    say "$name: passed"
    grep -E '^\[( +OK|  PASSED) ' "$logs/step.log"
  else
    say "FAILED: $name"
    cat "$logs/step.log"
    status=1
  fi
}

# (a) A mirvactl script through the bridge.
mirvactl_script() {
  local dir=$logs/mirvactl
  mkdir -p "$dir"
  cp tests/pcsc/scripts/virtual_reader.ini "$dir/mirva.ini"
  cp "$build/protocols/pcsc/mirvapcsc.so" "$dir/"
  "$build/tools/mirvactl/mirvactl" run --dir "$dir" --lib "$build/src/libmirva.so" \
    tests/pcsc/scripts/select_virtual_card.txt >"$dir/run.log" 2>&1
  local code=$?
  cat "$dir/run.log"
  [ "$code" = 0 ] && grep -q 'reply 2 bytes: 90 00' "$dir/run.log" &&
    grep -q 'reply 2 bytes: 6A 82' "$dir/run.log"
}
step "mirvactl script" 60 mirvactl_script

# (b) The C API: exchanges, card removal, exclusivity seen by another PC/SC
# client, a program exiting with sessions open.
step "C API test" 180 "$build/tests/pcsc/mirva_pcsc_integration"

# (c) The Windows DLLs under Wine, through the forwarding winscard.dll (test
# infrastructure, tests/pcsc/winscard) and the native relay to the same pcscd.
windows_tests() {
  local exe=$windows_build/tests/pcsc/winscard/mirva_pcsc_integration.exe
  timeout -k 5 200 "$build/tests/pcsc/mirva_scard_relay" --lifetime 190 >"$logs/relay.log" 2>&1 &
  relay_pid=$!
  if ! pcsc_env_wait 50 grep -q 'listening on' "$logs/relay.log"; then
    say "FAILED: the relay did not start"
    status=1
    return
  fi
  local port
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$logs/relay.log")
  export MIRVA_SCARD_RELAY=127.0.0.1:$port WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winscard=n"
  step "Windows DLLs under Wine" 180 wine "$exe"
  # mirvactl.exe pcsc, with the forwarding DLL beside it.
  local dir=$logs/wine-mirvactl
  mkdir -p "$dir"
  cp "$windows_build/tools/mirvactl/mirvactl.exe" "$windows_build/tests/pcsc/winscard/winscard.dll" "$dir/"
  cp tests/pcsc/scripts/virtual_reader.ini "$dir/mirva.ini"
  step "mirvactl.exe pcsc under Wine" 60 bash -c 'wine "$1/mirvactl.exe" pcsc --dir "Z:$1" | tee /dev/stderr |
    grep -q "^  $2 *card  ATR 3B 80 80 01 01"' pcsc-test "$dir" "$MIRVA_PCSC_READER"
  unset MIRVA_SCARD_RELAY WINEDLLOVERRIDES
  pcsc_env_stop_pid "$relay_pid"
  relay_pid=""
}
windows_targets=(mirva mirvapcsc mirva_winscard_forward mirva_pcsc_integration mirvactl)
if ! command -v wine >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  say "Windows DLLs under Wine: skipped (no wine or mingw-w64)"
elif { [ -f "$windows_build/CMakeCache.txt" ] ||
  timeout 600 cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DCMAKE_BUILD_TYPE=Release >"$logs/cmake-windows.log" 2>&1; } &&
  timeout 900 cmake --build "$windows_build" --target "${windows_targets[@]}" >"$logs/build-windows.log" 2>&1; then
  windows_tests
else
  say "FAILED: Windows build"
  tail -30 "$logs/cmake-windows.log" "$logs/build-windows.log" 2>/dev/null
  status=1
fi

if [ "$status" != 0 ]; then
  say "logs of the isolated pcscd and card (tail):"
  pcsc_env_log 30
fi
exit "$status"
