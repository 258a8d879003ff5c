#!/usr/bin/env bash
# IFD handler integration test: pcscd loads libifdmirva.so, which offers the
# LADs of the simulator's example configuration as PC/SC readers, and PC/SC
# clients from Debian (opensc-tool, pyscard, scriptor) use them. Runs twice:
# with the handler of the native build, and with the ASan+UBSan build's
# handler (the sanitizer runtime preloaded into pcscd alone).
#
# The pcscd is our own, in private namespaces (.ci/pcsc-env.sh): its
# reader.conf is written for the run, in a scratch directory; nothing of the
# machine's pcscd or /etc/reader.conf.d is read or touched. Needs root and
# the packages of scripts/setup.sh; reports "skipped" and exits 0 without
# them. Every step is bounded in time.
#
#   MIRVA_IFD_BUILD       native build to use (default build/native)
#   MIRVA_IFD_ASAN_BUILD  sanitizer build (default build/asan; "" skips that run)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${MIRVA_IFD_BUILD:-build/native}
asan_build=${MIRVA_IFD_ASAN_BUILD-build/asan}
# shellcheck source=.ci/pcsc-env.sh
source .ci/pcsc-env.sh
logs=$(mktemp -d)
python=/usr/bin/python3  # Debian's, with python3-pyscard

say() { printf 'ifd-test: %s\n' "$*"; }

cleanup() {
  pcsc_env_stop
  rm -rf "$logs"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

missing=()
for tool in pcscd opensc-tool scriptor; do command -v "$tool" >/dev/null || missing+=("$tool"); done
"$python" -c 'import smartcard' 2>/dev/null || missing+=(python3-pyscard)
pkg-config --exists libpcsclite || missing+=(libpcsclite-dev)
pcsc_env_driver >/dev/null || missing+=(vsmartcard-vpcd)
if ((${#missing[@]})); then
  say "skipped: missing ${missing[*]} (scripts/setup.sh installs them)"
  exit 0
fi
if [ "$(id -u)" != 0 ]; then
  say "skipped: needs root for its own pcscd in private namespaces"
  exit 0
fi

status=0
step() {  # name seconds command...: one bounded step, its log on failure
  local name=$1 seconds=$2
  shift 2
  if timeout -k 5 "$seconds" "$@" >"$logs/step.log" 2>&1; then
    say "$name: passed"
  else
    say "FAILED: $name"
    cat "$logs/step.log"
    status=1
  fi
}

build_targets() {  # build_dir [cmake options...]
  local dir=$1
  shift
  local targets=(mirva mirvasim ifdmirva mirvactl mirva_vcard mirva_pcsc_peer)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    timeout 600 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" \
      >"$logs/cmake.log" 2>&1 || { tail -30 "$logs/cmake.log"; return 1; }
  fi
  timeout 900 cmake --build "$dir" -j6 --target "${targets[@]}" >"$logs/build.log" 2>&1 ||
    { tail -30 "$logs/build.log"; return 1; }
}

# The example configuration and a channel whose protocol library is missing
# (out of service: its reader shows no card), in a directory only root can
# change, as the handler asks.
make_configuration() {  # build_dir config_dir [extra [CONFIG] line]
  local dir=$2 extra=${3:-}
  mkdir -p "$dir" && chmod 755 "$dir"
  cp "$1/examples/mirvasim.so" "$dir/"
  sed "s/^NbCanaux=2\$/NbCanaux=3${extra:+\\n$extra}/" "$1/examples/mirva.ini" >"$dir/mirva.ini"
  cat >>"$dir/mirva.ini" <<'INI'

[Canal3]
Tcanal=3
Index=1
Protocole=2
NbPAD=1

[Canal3.PAD1]
PAD=0
NbLAD=1

[Canal3.PAD1.LAD1]
LAD=1
NomLAD=HORS

[Protocole2]
NomLib=absent.so
INI
  chmod 644 "$dir/mirva.ini" "$dir/mirvasim.so"
}

# The PC/SC name of the reader of a LAD, and its number for opensc-tool.
reader_name() { grep -o "mirva $1 [0-9][0-9] [0-9][0-9]" "$logs/readers.txt" | head -1; }
reader_number() { awk -v lad="mirva $1" 'index($0, lad " ") { print $1; exit }' "$logs/readers.txt"; }

clients() {  # label
  local label=$1
  step "$label: opensc-tool -l lists every LAD" 30 bash -c '
    opensc-tool -l | tee "$1"
    for lad in LECT1 LECT2 LECT3 PINPAD; do
      grep -Eq "^[0-9]+ +Yes +mirva $lad [0-9]{2} [0-9]{2}$" "$1" || { echo "no $lad with a card"; exit 1; }
    done
    grep -Eq "^[0-9]+ +No +mirva HORS [0-9]{2} [0-9]{2}$" "$1" || { echo "HORS shows a card"; exit 1; }' \
    ifd-test "$logs/readers.txt"
  local lect1 lect2 lect3 hors
  lect1=$(reader_name LECT1) lect2=$(reader_name LECT2) lect3=$(reader_name LECT3)
  hors=$(reader_name HORS)
  step "$label: opensc-tool -r N -s SELECT gets 90 00" 30 bash -c '
    opensc-tool -r "$1" -s 00:A4:04:00:09:F0:4D:49:52:56:41:53:49:4D | tee /dev/stderr |
      grep -q "SW1=0x90, SW2=0x00"' ifd-test "$(reader_number LECT1)"
  step "$label: pyscard lists, connects, SELECTs, GETs a challenge" 30 \
    "$python" tests/ifd/clients/pyscard_client.py session "$lect3" "$hors"
  step "$label: scriptor runs a script" 30 bash -c '
    scriptor -r "$1" tests/ifd/clients/select_challenge.scriptor | tee /dev/stderr >"$2"
    [ "$(grep -c "^< .*: Normal processing" "$2")" = 2 ]' ifd-test "$lect1" "$logs/scriptor.txt"
  step "$label: two PC/SC clients contend for one LAD" 40 \
    "$python" tests/ifd/clients/pyscard_client.py contend "$lect2"
  # The handler's log lines: the out-of-service channel, once; no other failure.
  step "$label: pcscd's log holds only the expected handler line" 10 bash -c '
    grep "ifdmirva:" "$1" | tee /dev/stderr >"$2"
    [ "$(wc -l <"$2")" = 1 ] && grep -q "HORS: its channel is out of service" "$2"' \
    ifd-test "$MIRVA_PCSC_WORK/pcscd.log" "$logs/handler.log"
}

cross_process_clients() {  # label build_dir config_dir
  local label=$1 mirvactl=$2/tools/mirvactl/mirvactl config=$3
  # The names without connecting (opensc-tool -l would power every card up).
  "$python" -c 'from smartcard.System import readers; [print(r) for r in readers()]' >"$logs/readers.txt"
  local lect1 lect2
  lect1=$(reader_name LECT1) lect2=$(reader_name LECT2)
  step "$label: a PC/SC client's LAD is refused to a direct program" 40 bash -c '
    marker=$1/held.marker
    rm -f "$marker"
    "$2" tests/ifd/clients/pyscard_client.py hold "$3" 4 "$marker" &
    holder=$!
    for _ in $(seq 100); do [ -f "$marker" ] && break; sleep 0.1; done
    "$4" tree --dir "$5" | grep "pcscd:LECT1"
    "$4" run --dir "$5" tests/ifd/clients/direct_asks.txt | tee "$1/asks.log"
    asked=${PIPESTATUS[0]}
    wait "$holder" && [ "$asked" = 0 ] && grep -q "pcscd:LECT1" "$1/asks.log"' \
    ifd-test "$logs" "$python" "$lect1" "$mirvactl" "$config"
  step "$label: a direct program's LAD refuses a PC/SC client until it is freed" 40 bash -c '
    "$3" run --dir "$4" tests/ifd/clients/direct_holds.txt >"$1/holds.log" 2>&1 &
    direct=$!
    for _ in $(seq 100); do "$3" tree --dir "$4" | grep -q "client DIRECT (LAD LECT2)" && break; sleep 0.1; done
    "$2" tests/ifd/clients/pyscard_client.py refused "$5" || exit 1
    wait "$direct" || { cat "$1/holds.log"; exit 1; }
    # pcscd polls the reader, sees the refused card gone and back, then
    # powers it up at the next connect.
    for _ in $(seq 20); do
      "$2" tests/ifd/clients/pyscard_client.py select "$5" && exit 0
      sleep 0.5
    done
    exit 1' \
    ifd-test "$logs" "$python" "$mirvactl" "$config" "$lect2"
  step "$label: pcscd logged the refused power up" 10 bash -c '
    grep "ifdmirva:" "$1" | tee /dev/stderr | grep -q "LECT2: power up refused: exclusivity 0x0004 (MIRVA_E_CONFLICT), held by DIRECT on LECT2"' \
    ifd-test "$MIRVA_PCSC_WORK/pcscd.log"
}

run() {  # label build_dir clients_function [preload] [extra [CONFIG] line]
  local label=$1 dir=$2 clients_function=$3 preload=${4:-} extra=${5:-}
  local config=$logs/$label-config
  make_configuration "$dir" "$config" "$extra"
  # reader-conf from the build tree: LIBPATH is this build's handler.
  if ! "$dir/tools/mirvactl/mirvactl" reader-conf --dir "$config" >"$logs/reader.conf" 2>"$logs/reader-conf.err"; then
    say "FAILED: $label: mirvactl reader-conf"
    cat "$logs/reader-conf.err"
    status=1
    return
  fi
  grep -q "^LIBPATH $(realpath "$dir")/ifd/libifdmirva.so$" "$logs/reader.conf" ||
    { say "FAILED: $label: reader-conf names another handler"; cat "$logs/reader.conf"; status=1; return; }
  export MIRVA_PCSC_EXTRA_CONF=$logs/reader.conf WINDIR=$config MIRVA_PCSC_DAEMON_PRELOAD=$preload
  pcsc_env_start "$dir" 200
  case $? in
    0) ;;
    2) say "skipped: no isolated pcscd here"; return ;;
    *) say "FAILED: $label: the isolated pcscd did not start"; status=1; pcsc_env_stop; return ;;
  esac
  "$clients_function" "$label" "$dir" "$config"
  if [ "$status" != 0 ]; then
    say "$label: pcscd log (tail):"
    pcsc_env_log 40
  fi
  pcsc_env_stop
  unset MIRVA_PCSC_EXTRA_CONF WINDIR MIRVA_PCSC_DAEMON_PRELOAD
}

say "building in $build"
if ! build_targets "$build"; then
  say "FAILED: build"
  exit 1
fi
run native "$build" clients
# Exclusivities that hold across processes: a program using the library
# directly and the PC/SC clients through pcscd exclude each other.
run cross-process "$build" cross_process_clients "" ExclusiviteSysteme=1

if [ -n "$asan_build" ]; then
  say "building in $asan_build (ASan+UBSan)"
  if ! build_targets "$asan_build" -DMIRVA_SANITIZE=address,undefined; then
    say "FAILED: ASan build"
    exit 1
  fi
  if ! nm -D "$asan_build/ifd/libifdmirva.so" | grep ' U __asan_init' >/dev/null; then
    say "FAILED: the handler of $asan_build is not built with ASan"
    exit 1
  fi
  # pcscd is not built with the sanitizers: their runtime comes first.
  runtime=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)
  mkdir -p "$logs/asan"
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:log_path=$logs/asan/report"
  export UBSAN_OPTIONS="print_stacktrace=1:log_path=$logs/asan/report"
  run asan "$asan_build" clients "$runtime"
  run asan-cross-process "$asan_build" cross_process_clients "$runtime" ExclusiviteSysteme=1
  unset ASAN_OPTIONS UBSAN_OPTIONS
  if compgen -G "$logs/asan/report*" >/dev/null; then
    say "FAILED: sanitizer reports"
    cat "$logs"/asan/report*
    status=1
  else
    say "asan: no sanitizer report"
  fi
fi
exit "$status"
