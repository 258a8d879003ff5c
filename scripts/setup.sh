#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine
# (run as root, or with sudo). Safe to run again: it skips what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3 git
  python3-pytest python3-setuptools python3-pip python3-venv python3-wheel
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev clang-format valgrind
  g++-mingw-w64-i686-posix wine wine32
  pcscd vsmartcard-vpcd libpcsclite-dev iproute2
  opensc python3-pyscard pcsc-tools
  graphviz groff-base
  lintian llvm unzip file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The first Wine start creates its prefix; do it once, before tests run in
# parallel and race for it.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "${WINEPREFIX:-$HOME/.wine}/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
