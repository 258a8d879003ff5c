#!/usr/bin/env bash
# PC/SC integration test (native only): the manager and its PC/SC bridge
# against a real pcscd with the vpcd driver and our virtual card.
#
# Installs pcscd, vsmartcard-vpcd and libpcsclite-dev when they are missing
# and it can; exits 0 with "skipped" only when they cannot be had. Stops any
# other pcscd first (its socket path is fixed), starts one in the foreground,
# plugs the virtual card into "Virtual PCD 00 00" (127.0.0.1:35963), runs a
# mirvactl script and the C API test program, and stops everything on exit.
# Every step is bounded in time.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${MIRVA_PCSC_BUILD:-build/pcsc-it}
vpcd_driver=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
pcscd_socket=/run/pcscd/pcscd.comm
work=$(mktemp -d)
pcscd_pid=""
card_pid=""

say() { printf 'pcsc-test: %s\n' "$*"; }

stop_pid() {  # pid: TERM, then KILL after 5 s
  local pid=$1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
}

cleanup() {
  stop_pid "$card_pid"
  stop_pid "$pcscd_pid"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

have_packages() {
  command -v pcscd >/dev/null && [ -f "$vpcd_driver" ] && pkg-config --exists libpcsclite
}

install_packages() {
  local apt=(apt-get)
  if [ "$(id -u)" != 0 ]; then
    sudo -n true 2>/dev/null || return 1
    apt=(sudo -n apt-get)
  fi
  export DEBIAN_FRONTEND=noninteractive
  timeout 300 "${apt[@]}" install -y -q --no-install-recommends \
    pcscd vsmartcard-vpcd libpcsclite-dev >"$work/apt.log" 2>&1 && return 0
  timeout 300 "${apt[@]}" update -q >>"$work/apt.log" 2>&1 &&
    timeout 300 "${apt[@]}" install -y -q --no-install-recommends \
      pcscd vsmartcard-vpcd libpcsclite-dev >>"$work/apt.log" 2>&1
}

if ! have_packages; then
  say "installing pcscd, vsmartcard-vpcd, libpcsclite-dev"
  if ! install_packages || ! have_packages; then
    say "skipped: pcscd/vpcd cannot be installed here"
    [ -f "$work/apt.log" ] && tail -5 "$work/apt.log"
    exit 0
  fi
fi

say "building in $build"
if ! timeout 600 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug >"$work/cmake.log" 2>&1 ||
  ! timeout 900 cmake --build "$build" --target mirva mirvapcsc mirva_vcard mirva_pcsc_integration \
    >"$work/build.log" 2>&1; then
  say "FAILED: build"
  tail -30 "$work/cmake.log" "$work/build.log" 2>/dev/null
  exit 1
fi
mirvactl="$build/tools/mirvactl/mirvactl"
timeout 600 cmake --build "$build" --target mirvactl >>"$work/build.log" 2>&1 || mirvactl=""

# One pcscd at a time: the service's own, or one left by an earlier run.
if pgrep -x pcscd >/dev/null; then
  say "stopping the running pcscd"
  if command -v systemctl >/dev/null; then
    timeout 15 systemctl stop pcscd.socket pcscd.service >/dev/null 2>&1 || true
  fi
  for pid in $(pgrep -x pcscd); do stop_pid "$pid"; done
fi
if pgrep -x pcscd >/dev/null; then
  say "FAILED: another pcscd keeps running"
  exit 1
fi

pcscd_args=(-f)
if pcscd --help 2>&1 | grep -q -- --disable-polkit; then pcscd_args+=(--disable-polkit); fi
timeout 300 pcscd "${pcscd_args[@]}" >"$work/pcscd.log" 2>&1 &
pcscd_pid=$!
for _ in $(seq 100); do
  [ -S "$pcscd_socket" ] && break
  kill -0 "$pcscd_pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -S "$pcscd_socket" ]; then
  say "FAILED: pcscd did not start"
  tail -20 "$work/pcscd.log"
  exit 1
fi

"$build/tests/pcsc/mirva_vcard" --host 127.0.0.1 --port 35963 --lifetime 240 >"$work/card.log" 2>&1 &
card_pid=$!
for _ in $(seq 100); do
  grep -q connected "$work/card.log" && break
  sleep 0.1
done
if ! grep -q connected "$work/card.log"; then
  say "FAILED: the virtual card could not reach vpcd on 127.0.0.1:35963"
  tail -20 "$work/pcscd.log" "$work/card.log"
  exit 1
fi

status=0

# (a) A mirvactl script through the bridge.
cp tests/pcsc/scripts/virtual_reader.ini "$work/mirva.ini"
cp "$build/protocols/pcsc/mirvapcsc.so" "$work/"
if [ -z "$mirvactl" ]; then
  say "FAILED: mirvactl does not build"
  status=1
elif timeout 60 "$mirvactl" run --dir "$work" --lib "$build/src/libmirva.so" \
  tests/pcsc/scripts/select_virtual_card.txt >"$work/run.log" 2>&1 &&
  grep -q 'reply 2 bytes: 90 00' "$work/run.log" && grep -q 'reply 2 bytes: 6A 82' "$work/run.log"; then
  say "mirvactl script: passed"
else
  say "FAILED: mirvactl script"
  status=1
fi
[ -f "$work/run.log" ] && cat "$work/run.log"

# (b) The same, and card removal, through the C API.
if timeout 120 "$build/tests/pcsc/mirva_pcsc_integration" >"$work/capi.log" 2>&1; then
  say "C API test: passed"
  grep -E '^\[( +OK|  PASSED) ' "$work/capi.log"
else
  say "FAILED: C API test"
  cat "$work/capi.log"
  status=1
fi

if [ "$status" != 0 ]; then
  say "pcscd log (tail):"
  tail -30 "$work/pcscd.log"
fi
exit "$status"
