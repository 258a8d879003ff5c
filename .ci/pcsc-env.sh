#!/usr/bin/env bash
# A PC/SC daemon of our own, isolated from the machine's, with the virtual
# card in its first reader. Test infrastructure.
#
#   source .ci/pcsc-env.sh; pcsc_env_start BUILD_DIR; ...; pcsc_env_stop
#   bash .ci/pcsc-env.sh BUILD_DIR COMMAND [ARGS...]   # runs one command in it
#
# What it does to the machine: nothing lasting, and nothing to what it did
# not start. pcscd and the virtual card run in namespaces of their own
# (unshare, so root is needed):
# - a network namespace with only its loopback: vpcd's listening ports
#   (DEVICENAME /dev/null:0xPORT, PORT picked free at run time) and the
#   card's link to them cannot be reached from the machine's network;
# - a mount namespace: a scratch directory is bound over pcscd's socket
#   directory /run/pcscd (over /run when that directory does not exist), so
#   the machine's own pcscd, if any, keeps its socket and pid file; an empty
#   directory is bound over the driver directory, so that this pcscd claims
#   none of the machine's USB readers; -c gives it a reader configuration of
#   its own. The mounts vanish with the namespace;
# - a PID namespace: when its first process ends, however it ends, the
#   kernel ends pcscd and the card with it.
# Clients reach this pcscd through PCSCLITE_CSOCK_NAME, exported here. The
# whole is started under timeout(1) and stopped by its own pid on every exit
# path; the scratch directory is removed.
#
# Set before pcsc_env_start: MIRVA_PCSC_EXTRA_CONF, a file of further
# reader.conf entries for this pcscd (the IFD handler's tests), and
# MIRVA_PCSC_DAEMON_PRELOAD, a library preloaded into pcscd alone (the
# sanitizer runtime of a handler built with it). pcscd inherits the rest of
# the environment (WINDIR, for the handler's configuration).
#
# After pcsc_env_start: PCSCLITE_CSOCK_NAME, MIRVA_PCSC_READER (the reader
# with the card), MIRVA_PCSC_EMPTY_READER (the reader without one) and
# MIRVA_PCSC_WORK (the scratch directory) are exported; pcsc_env_log prints
# the logs. It returns 2 when the environment cannot be had here (not root,
# no unshare or ip, no pcscd or vpcd), 1 when it failed to start.

pcsc_env_pids=()
pcsc_env_dir=""

pcsc_env_say() { printf 'pcsc-env: %s\n' "$*" >&2; }

# TERM, then KILL after 5 s; only ever a pid this file started.
pcsc_env_stop_pid() {
  local pid=$1
  kill -0 "$pid" 2>/dev/null || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

pcsc_env_stop() {
  local i
  for ((i = ${#pcsc_env_pids[@]} - 1; i >= 0; i--)); do
    pcsc_env_stop_pid "${pcsc_env_pids[$i]}"
  done
  pcsc_env_pids=()
  [ -n "$pcsc_env_dir" ] && rm -rf "$pcsc_env_dir"
  pcsc_env_dir=""
}

pcsc_env_log() {
  [ -n "$pcsc_env_dir" ] || return 0
  tail -n "${1:-30}" "$pcsc_env_dir/pcscd.log" "$pcsc_env_dir/card.log" 2>/dev/null
}

# Waits up to tenths/10 s for a command to succeed.
pcsc_env_wait() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

pcsc_env_driver() {
  local dir
  dir=$(pkg-config --variable=usbdropdir libpcsclite 2>/dev/null)
  for candidate in "$dir/serial/libifdvpcd.so" /usr/lib/pcsc/drivers/serial/libifdvpcd.so; do
    [ -f "$candidate" ] && { printf '%s\n' "$candidate"; return 0; }
  done
  return 1
}

# Runs inside the namespaces: the mounts, the loopback, a free port pair,
# the card, then pcscd in the foreground until told to stop.
pcsc_env_namespace_script() {
  cat <<'SCRIPT'
set -u
work=$1 drivers=$2 driver=$3 card=$4 lifetime=$5
if [ -d /run/pcscd ]; then
  mount --bind "$work/run/pcscd" /run/pcscd || exit 1
else
  mount --bind "$work/run" /run || exit 1
fi
if [ -d "$drivers" ]; then mount --bind "$work/nodrivers" "$drivers" || exit 1; fi
ip link set lo up || exit 1
port=$("$card" --free-port 127.0.0.1) || exit 1
printf 'FRIENDLYNAME "Virtual PCD"\nDEVICENAME /dev/null:0x%04X\nLIBPATH %s\n' \
  "$port" "$driver" >"$work/reader.conf"
if [ -n "${MIRVA_PCSC_EXTRA_CONF:-}" ]; then cat "$MIRVA_PCSC_EXTRA_CONF" >>"$work/reader.conf" || exit 1; fi
env ${MIRVA_PCSC_DAEMON_PRELOAD:+LD_PRELOAD=$MIRVA_PCSC_DAEMON_PRELOAD} pcscd --foreground -c "$work/reader.conf" &
"$card" --host 127.0.0.1 --port "$port" --lifetime "$lifetime" >"$work/card.log" 2>&1 &
trap 'exit 0' TERM INT
wait
SCRIPT
}

pcsc_env_start() {
  local build=$1 lifetime=${2:-280}
  if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    pcsc_env_say "needs root, unshare and ip (for namespaces of its own)"
    return 2
  fi
  local driver
  if ! command -v pcscd >/dev/null || ! driver=$(pcsc_env_driver); then
    pcsc_env_say "needs pcscd and vpcd (packages pcscd, vsmartcard-vpcd)"
    return 2
  fi
  local tool
  for tool in mirva_vcard mirva_pcsc_peer; do
    if [ ! -x "$build/tests/pcsc/$tool" ]; then
      pcsc_env_say "no $build/tests/pcsc/$tool (build it first)"
      return 1
    fi
  done
  pcsc_env_dir=$(mktemp -d /tmp/mirva-pcsc.XXXXXX)
  local work=$pcsc_env_dir drivers card
  mkdir -p "$work/run/pcscd" "$work/nodrivers" "$work/driver"
  cp "$driver" "$work/driver/libifdvpcd.so"
  drivers=$(dirname "$(dirname "$driver")")
  card=$(realpath "$build/tests/pcsc/mirva_vcard")
  timeout -k 5 "$lifetime" unshare --mount --net --pid --fork --kill-child \
    --propagation private bash -c "$(pcsc_env_namespace_script)" pcsc-env "$work" "$drivers" \
    "$work/driver/libifdvpcd.so" "$card" "$lifetime" >"$work/pcscd.log" 2>&1 &
  pcsc_env_pids+=($!)
  export PCSCLITE_CSOCK_NAME=$work/run/pcscd/pcscd.comm
  export MIRVA_PCSC_READER="Virtual PCD 00 00" MIRVA_PCSC_EMPTY_READER="Virtual PCD 00 01"
  export MIRVA_PCSC_WORK=$work
  if ! pcsc_env_wait 100 test -S "$PCSCLITE_CSOCK_NAME" ||
    ! pcsc_env_wait 100 grep -q 'connected to' "$work/card.log" ||
    ! timeout 15 "$build/tests/pcsc/mirva_pcsc_peer" --wait-card "$MIRVA_PCSC_READER"; then
    pcsc_env_say "pcscd did not start or does not see the virtual card"
    pcsc_env_log 20 >&2
    return 1
  fi
  return 0
}

# Run as a command: BUILD_DIR COMMAND [ARGS...]
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR COMMAND [ARGS...]" >&2
    exit 2
  fi
  trap pcsc_env_stop EXIT
  trap 'exit 130' INT TERM
  build=$1
  shift
  pcsc_env_start "$build" || exit $?
  "$@"
fi
