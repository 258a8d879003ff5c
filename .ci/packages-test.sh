#!/usr/bin/env bash
# The packages as users get them. Builds the Debian packages (native
# release, prefix /usr) and the Windows zip; installs the packages on this
# machine and, from installed files only, runs mirvactl demo, builds and runs
# the README's C sample (pkg-config and find_package), a protocol library
# made with the installed mirva_protocol_library(), and the installed spy;
# removes the packages and checks that nothing is left behind. Then the zip:
# unpacked into a scratch directory, every binary 32-bit and importing only
# system DLLs or its own, the C sample built with mingw against each import
# library and run under Wine with the zip's DLLs.
#
# It installs packages: run it as root, where no mirva package is installed
# yet. Every way out removes what it installed and the scratch directory.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
packages=(libmirva1 libmirva-dev mirva-tools mirva-ifd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirva-packages.XXXXXX")
installed=0
wine_started=0
failures=0
export DEBIAN_FRONTEND=noninteractive WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

step() { printf '\n--- %s\n' "$*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

remove_packages() {
  # The packages, and whatever apt installed for them.
  local extra=()
  [ -s "$scratch/new-packages" ] && mapfile -t extra <"$scratch/new-packages"
  dpkg --purge "${packages[@]}" "${extra[@]}" >/dev/null 2>&1
}

cleanup() {
  if [ "$installed" = 1 ]; then remove_packages || true; fi
  if [ "$wine_started" = 1 ]; then WINEPREFIX="$scratch/wine" wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# What packages may leave on the system; dpkg's and apt's own books aside.
snapshot() {
  find /usr /etc /opt -xdev -name __pycache__ -prune -o -print 2>/dev/null | sort
  ls /var/lib/dpkg/info | sort
}

# run_expect name pattern command...: the command must succeed and print
# a line matching pattern.
run_expect() {
  local name=$1 pattern=$2
  shift 2
  local out
  if ! out=$("$@" 2>&1); then
    fail "$name exited with $?:"$'\n'"$out"
  elif ! grep -qE "$pattern" <<<"$out"; then
    fail "$name printed no line matching '$pattern':"$'\n'"$out"
  else
    echo "ok: $name"
  fi
}

# One run at a time on a machine: the packages are installed system-wide.
exec 9>/var/lock/mirva-packages-test.lock
if ! flock -w 600 9; then
  echo "another packages test holds /var/lock/mirva-packages-test.lock"
  exit 1
fi

for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "$p is installed on this machine; remove it first (this script would remove it)"
    exit 1
  fi
done

step "build the Debian packages and the Windows zip"
# quietly log command...: the output is shown only when the command fails.
quietly() {
  local log=$1
  shift
  "$@" >"$scratch/$log" 2>&1 || { cat "$scratch/$log"; return 1; }
}
{ quietly configure.log cmake --preset package && quietly build.log cmake --build --preset package -j "$jobs" &&
  rm -rf build/package/packages && quietly cpack.log cpack --config build/package/CPackConfig.cmake -G DEB; } ||
  { echo "package build failed"; exit 1; }
if [ ! -f build/windows/CMakeCache.txt ]; then quietly configure.log cmake --preset windows || exit 1; fi
{ quietly build.log cmake --build --preset windows -j "$jobs" && rm -rf build/windows/packages &&
  quietly cpack.log cpack --config build/windows/CPackConfig.cmake -G ZIP; } || { echo "zip build failed"; exit 1; }
debs=("$root"/build/package/packages/*.deb)
zip=$(ls "$root"/build/windows/packages/mirva-*-win32.zip)
ls -l "${debs[@]}" "$zip"

# The C sample of the README: its first C block.
awk '/^```c$/ { inside = 1; next } /^```/ && inside { exit } inside' README.md >"$scratch/sample.c"
[ -s "$scratch/sample.c" ] || { echo "no C block in README.md"; exit 1; }

if command -v lintian >/dev/null; then
  step "lintian"
  lintian --fail-on error "${debs[@]}" 2>&1 | grep -v '^running with root' || true
  lintian --fail-on error "${debs[@]}" >/dev/null 2>&1 || fail "lintian reports errors"
fi

step "install the Debian packages"
dpkg-query -W -f='${Package}\n' | sort >"$scratch/packages-before"
snapshot >"$scratch/files-before"
if grep -q mirva "$scratch/files-before"; then
  echo "files of mirva are already in /usr or /etc (an install outside the packages?):"
  grep mirva "$scratch/files-before" | head -20
  exit 1
fi
installed=1
apt-get install -y -q --no-install-recommends "${debs[@]}" >"$scratch/apt.log" 2>&1 ||
  { cat "$scratch/apt.log"; echo "apt-get install failed"; exit 1; }
dpkg-query -W -f='${Package}\n' | sort | comm -13 "$scratch/packages-before" - |
  grep -vxF -e libmirva1 -e libmirva-dev -e mirva-tools -e mirva-ifd >"$scratch/new-packages" || true

step "from the installed files"
triplet=$(gcc -print-multiarch)
libdir=/usr/lib/$triplet
(
  cd "$scratch" || exit 1
  unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH WINDIR
  run_expect "mirvactl demo" "example configuration from /usr/bin/../share/doc/mirva-tools/examples" \
    mirvactl demo
  for page in man1/mirvactl.1 man5/mirva.ini.5 man3/mirva.3; do
    [ -f "/usr/share/man/$page.gz" ] || fail "no manual page /usr/share/man/$page.gz"
  done
  mkdir conf echo
  cp /usr/share/doc/mirva-tools/examples/mirva.ini conf/
  # shellcheck disable=SC2046
  cc sample.c $(pkg-config --cflags --libs mirva) -o sample_pkgconfig || fail "pkg-config build"
  cmake -S "$root/tests/tools/install_app" -B app_build -G Ninja -DSAMPLE_SOURCE="$scratch/sample.c" \
    >/dev/null && cmake --build app_build >/dev/null || fail "find_package build"
  for app in ./sample_pkgconfig ./app_build/sample; do
    run_expect "$app on the example configuration" '^SW 9000$' env WINDIR="$scratch/conf" "$app"
  done
  cp app_build/echoproto.so echo/
  printf '%s\n' '[CONFIG]' 'NbCanaux=1' '[Canal1]' 'Tcanal=2' 'Index=1' 'Protocole=1' 'NbPAD=1' \
    '[Canal1.PAD1]' 'PAD=0' 'NbLAD=1' '[Canal1.PAD1.LAD1]' 'LAD=1' 'NomLAD=ECHO1' \
    '[Protocole1]' 'NomLib=echoproto.so' >echo/mirva.ini
  run_expect "a protocol library from mirva_protocol_library()" "protocol 1 reports ECHO" \
    env WINDIR="$scratch/echo" ./app_build/app ECHO
  # The IFD handler where pcscd looks for it, and named so by reader-conf.
  run_expect "mirvactl reader-conf" '^LIBPATH /usr/lib/pcsc/drivers/serial/libifdmirva.so$' \
    mirvactl reader-conf --dir "$scratch/conf"
  env MIRVA_SPY_LIBRARY="$libdir/libmirva.so.1" MIRVA_SPY_LOG="$scratch/spy.log" \
    LD_PRELOAD="$libdir/mirva/spy/libmirvaspy.so" WINDIR="$scratch/conf" ./sample_pkgconfig >/dev/null
  grep -q ' Echange(.*-> 0x0000 MIRVA_OK' spy.log 2>/dev/null && echo "ok: the installed spy" ||
    fail "the installed spy logged no exchange: $(cat spy.log 2>/dev/null)"
  exit "$failures"
) || failures=$((failures + $?))

step "remove the Debian packages"
remove_packages || fail "dpkg --purge failed"
installed=0
snapshot | diff "$scratch/files-before" - >"$scratch/left" && echo "ok: nothing left behind" ||
  fail "the packages left or removed files:"$'\n'"$(cat "$scratch/left")"
if ldconfig -p | grep -q libmirva; then fail "the loader cache still knows libmirva"; fi

step "the Windows zip"
mkdir "$scratch/zip"
unzip -q "$zip" -d "$scratch/zip" || { echo "unzip failed"; exit 1; }
top=$(ls -d "$scratch"/zip/mirva-*-win32)
for file in bin/mirva.dll bin/mirvactl.exe bin/mirvaspy.dll bin/mirva/mirvasim.dll \
  bin/mirva/mirvapcsc.dll lib/libmirva.dll.a lib/mirva.def lib/mirva.lib include/mirva.h \
  include/mirva_protocol.h doc/README.md doc/examples/mirva.ini; do
  [ -f "$top/$file" ] || fail "the zip has no $file"
done
system_dlls="kernel32.dll user32.dll msvcrt.dll winscard.dll advapi32.dll ws2_32.dll"
shipped=$(find "$top" -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')
while IFS= read -r binary; do
  name=${binary#"$top"/}
  i686-w64-mingw32-objdump -f "$binary" | grep -q 'file format pei-i386' || fail "$name is not 32-bit"
  for dll in $(i686-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print tolower($3) }'); do
    grep -qwF "$dll" <<<"$system_dlls $shipped" || fail "$name imports $dll, which is neither a system DLL nor in the zip"
  done
done < <(find "$top" -iname '*.dll' -o -iname '*.exe')
echo "imports checked"

# Under Wine the Windows directory is C:\windows, which holds no mirva.ini, so
# the per-user directory (C:\users\<user>\windows) is used; the simulator
# comes from bin\mirva beside mirva.dll.
export WINEPREFIX="$scratch/wine"
wine_started=1
wineboot -i >/dev/null 2>&1
wineserver -w
user_windows="$WINEPREFIX/drive_c/users/$(id -un)/windows"
mkdir -p "$user_windows"
cp "$top/doc/examples/mirva.ini" "$user_windows/"
for lib in libmirva.dll.a mirva.lib; do
  exe="$top/bin/sample-${lib%%.*}.exe"
  if i686-w64-mingw32-gcc -O2 -I"$top/include" "$scratch/sample.c" "$top/lib/$lib" -o "$exe"; then
    run_expect "the sample linked with $lib, under Wine" '^SW 9000' wine "$exe"
  else
    fail "the sample does not link with $lib"
  fi
done
run_expect "mirvactl.exe demo under Wine" "example configuration from" wine "$top/bin/mirvactl.exe" demo

echo
if [ "$failures" = 0 ]; then echo "packages: all checks passed"; else echo "packages: $failures failed"; fi
[ "$failures" = 0 ]
