#!/usr/bin/env bash
# The packages as users get them. Builds the Debian packages (native
# release, prefix /usr) and the Windows zip; installs the packages and, from
# installed files only, runs mirvactl demo, builds and runs the README's C
# sample (pkg-config and find_package), a protocol library made with the
# installed mirva_protocol_library(), the installed spy and the installed
# Python package; removes the packages and checks that nothing is left
# behind. Then the zip: unpacked, every binary 32-bit and importing only
# system DLLs or its own, the C sample built with mingw against each import
# library and run under Wine with the zip's DLLs, and the zip's wheel.
#
# The packages go into a private root, never into this machine's: after the
# build, the script goes on in mount and process namespaces of its own,
# where /usr, /etc, /var and /opt are overlays whose changes live in memory,
# as do /tmp and the scratch directory. What this machine has installed
# stays as it is (a mirva package installed here is replaced inside only),
# and when the run ends, or is interrupted at any step, the kernel drops the
# namespaces with every file and process in them: nothing is left to clean
# up. It needs root for the namespaces; without root it says so and skips.
set -uo pipefail
script=$(realpath "$0")
cd "$(dirname "$script")/.."
root=$PWD
jobs=${MIRVA_JOBS:-$(nproc)}
failures=${MIRVA_PACKAGES_FAILURES:-0}
export DEBIAN_FRONTEND=noninteractive WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

step() { printf '\n--- %s\n' "$*"; }
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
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

# The private root lives in a tmpfs mounted over /tmp, or over /mnt when the
# sources are under /tmp (which that tmpfs would hide).
memory_base() {
  case "$root/" in
    /tmp/*) echo /mnt ;;
    *) echo /tmp ;;
  esac
}

# --- inside the namespaces ----------------------------------------------

# A tmpfs, overlays over the system folders with their changes in it, and
# the scratch directory and HOME in it too.
enter_private_root() {
  local base private dir
  base=$(memory_base)
  mount -t tmpfs -o mode=1777 mirva-packages "$base" || { echo "cannot mount a tmpfs on $base"; exit 1; }
  private=$base/mirva-packages
  for dir in usr etc var opt; do
    [ -d "/$dir" ] || continue
    mkdir -p "$private/$dir.upper" "$private/$dir.work"
    mount -t overlay "mirva-$dir" \
      -o "lowerdir=/$dir,upperdir=$private/$dir.upper,workdir=$private/$dir.work" "/$dir" ||
      { echo "cannot put an overlay over /$dir (does this kernel allow overlayfs here?)"; exit 1; }
  done
  scratch=$private/scratch
  mkdir -p "$scratch/home" "$scratch/tmp"
  export HOME=$scratch/home TMPDIR=$scratch/tmp
}

# What packages may leave on the system; dpkg's and apt's own books aside.
snapshot() {
  find /usr /etc /opt -xdev -name __pycache__ -prune -o -print 2>/dev/null | sort
  ls /var/lib/dpkg/info | sort
}

purge() {
  [ "$#" -eq 0 ] || dpkg --purge "$@" >/dev/null 2>&1
}

# Whatever of ours this machine has installed goes, inside only, so that the
# packages under test are the ones installed.
replace_installed() {
  local present
  mapfile -t present < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
    awk '$NF == "installed" { print $1 }')
  if [ "${#present[@]}" -eq 0 ]; then
    echo "none of ${packages[*]} is installed here"
    return
  fi
  echo "installed here: ${present[*]}; purged in the private root"
  purge "${present[@]}" || { echo "cannot purge ${present[*]} in the private root"; exit 1; }
}

install_packages() {
  dpkg-query -W -f='${Package}\n' | sort >"$scratch/packages-before"
  snapshot >"$scratch/files-before"
  apt-get install -y -q --no-install-recommends "${debs[@]}" >"$scratch/apt.log" 2>&1 ||
    { cat "$scratch/apt.log"; echo "apt-get install failed"; exit 1; }
  # What apt installed for them goes with them, so that the comparison after
  # the removal sees only what the packages themselves leave.
  dpkg-query -W -f='${Package}\n' | sort | comm -13 "$scratch/packages-before" - |
    grep -vxF -f <(printf '%s\n' "${packages[@]}") >"$scratch/new-packages" || true
}

# Each part of the packages from the installed files alone; prints the
# number of failures as its exit status.
try_installed_files() {
  local triplet libdir page app
  triplet=$(gcc -print-multiarch)
  libdir=/usr/lib/$triplet
  cd "$scratch" || exit 1
  unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH WINDIR PYTHONPATH MIRVA_LIBRARY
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
  if command -v valgrind >/dev/null; then
    run_expect "the sample under valgrind with the installed suppressions" '^SW 9000$' \
      env WINDIR="$scratch/conf" valgrind --quiet --error-exitcode=99 \
      --suppressions=/usr/lib/valgrind/mirva.supp ./sample_pkgconfig
  fi
  # python3-mirva: the system's Python finds the package and, through it, the
  # installed library and simulator.
  run_expect "the installed Python package" \
    "^/usr/lib/python3/dist-packages/mirva/__init__.py LECT1,LECT2,LECT3,PINPAD 9000$" \
    env WINDIR="$scratch/conf" /usr/bin/python3 -c '
import mirva
with mirva.Library() as lib, lib.open_session("APP", "LECT1") as session, session.exclusive():
    reply = session.exchange("00A4040009F04D4952564153494D")
    print(mirva.__file__, ",".join(r.name for r in lib.readers()), f"{reply.sw:04X}")'
  ls /usr/lib/python3/dist-packages/mirva/__pycache__/*.pyc >/dev/null 2>&1 ||
    fail "python3-mirva was not byte-compiled when it was installed"
  return "$failures"
}

remove_packages() {
  local extra
  mapfile -t extra <"$scratch/new-packages"
  purge "${packages[@]}" "${extra[@]}" || fail "dpkg --purge failed"
  snapshot | diff "$scratch/files-before" - >"$scratch/left" && echo "ok: nothing left behind" ||
    fail "the packages left or removed files:"$'\n'"$(cat "$scratch/left")"
  if ldconfig -p | grep -q libmirva; then fail "the loader cache still knows libmirva"; fi
}

check_zip() {
  local top file system_dlls shipped binary name dll lib exe user_windows
  mkdir "$scratch/zip"
  unzip -q "$zip" -d "$scratch/zip" || { echo "unzip failed"; exit 1; }
  top=$(ls -d "$scratch"/zip/mirva-*-win32)
  for file in bin/mirva.dll bin/mirvactl.exe bin/mirvaspy.dll bin/mirva/mirvasim.dll \
    bin/mirva/mirvapcsc.dll lib/libmirva.dll.a lib/mirva.def lib/mirva.lib include/mirva.h \
    include/mirva_protocol.h doc/README.md doc/examples/mirva.ini python/"$(basename "$wheel")"; do
    [ -f "$top/$file" ] || fail "the zip has no $file"
  done
  cmp -s "$top/python/$(basename "$wheel")" "$wheel" || fail "the zip's wheel is not the build's"
  system_dlls="kernel32.dll user32.dll msvcrt.dll winscard.dll advapi32.dll ws2_32.dll version.dll"
  shipped=$(find "$top" -iname '*.dll' -printf '%f\n' | tr 'A-Z' 'a-z')
  while IFS= read -r binary; do
    name=${binary#"$top"/}
    i686-w64-mingw32-objdump -f "$binary" | grep -q 'file format pei-i386' || fail "$name is not 32-bit"
    for dll in $(i686-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print tolower($3) }'); do
      grep -qwF "$dll" <<<"$system_dlls $shipped" ||
        fail "$name imports $dll, which is neither a system DLL nor in the zip"
    done
  done < <(find "$top" -iname '*.dll' -o -iname '*.exe')
  echo "imports checked"

  # Under Wine the Windows directory is C:\windows, which holds no mirva.ini,
  # so the per-user directory (C:\users\<user>\windows) is used; the
  # simulator comes from bin\mirva beside mirva.dll. The prefix, and the
  # wineserver, live and die with the namespaces.
  export WINEPREFIX="$scratch/wine"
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
}

inside() {
  trap 'exit 130' INT TERM HUP
  enter_private_root
  debs=("$root"/build/package/packages/*.deb)
  zip=$(ls "$root"/build/windows/packages/mirva-*-win32.zip)
  wheel=$(ls "$root"/build/windows/python/mirva-*-py3-none-any.whl)
  mapfile -t packages < <(for deb in "${debs[@]}"; do dpkg-deb -f "$deb" Package; done)
  # The C sample of the README: its first C block.
  awk '/^```c$/ { inside = 1; next } /^```/ && inside { exit } inside' README.md >"$scratch/sample.c"
  [ -s "$scratch/sample.c" ] || { echo "no C block in README.md"; exit 1; }

  step "the private root"
  echo "/usr, /etc, /var and /opt are overlays over this machine's; $(memory_base) is in memory"
  replace_installed
  step "install the Debian packages (${packages[*]})"
  install_packages
  step "from the installed files"
  (failures=0 && try_installed_files) || failures=$((failures + $?))
  step "remove the Debian packages"
  remove_packages
  step "the Windows zip"
  check_zip

  echo
  if [ "$failures" = 0 ]; then echo "packages: all checks passed"; else echo "packages: $failures failed"; fi
  [ "$failures" = 0 ]
}

if [ "${1:-}" = --inside ]; then
  inside
  exit
fi

# --- outside: the checks and the build, then into the namespaces ---------

if [ "$(id -u)" != 0 ]; then
  echo "packages test skipped: it needs root, for the private mount and process namespaces" \
    "the packages are installed in"
  exit 0
fi
for tool in unshare mount flock dpkg-deb apt-get cpack; do
  command -v "$tool" >/dev/null || { echo "packages test: $tool is missing"; exit 1; }
done
# One run at a time per source tree: the runs share its build trees.
exec 9<"$script"
if ! flock -w 600 9; then
  echo "another packages test of this source tree is running"
  exit 1
fi

step "build the Debian packages and the Windows zip"
# The build writes nothing outside its build trees, its logs included.
logs=$root/build/packages-test-logs
rm -rf "$logs" && mkdir -p "$logs" || exit 1
# quietly log command...: the output is shown only when the command fails.
quietly() {
  local log=$1
  shift
  "$@" >"$logs/$log" 2>&1 || { cat "$logs/$log"; return 1; }
}
{ quietly configure.log cmake --preset package && quietly build.log cmake --build --preset package -j "$jobs" &&
  rm -rf build/package/packages && quietly cpack.log cpack --config build/package/CPackConfig.cmake -G DEB; } ||
  { echo "package build failed"; exit 1; }
if [ ! -f build/windows/CMakeCache.txt ]; then quietly configure.log cmake --preset windows || exit 1; fi
{ quietly build.log cmake --build --preset windows -j "$jobs" && rm -rf build/windows/packages &&
  quietly cpack.log cpack --config build/windows/CPackConfig.cmake -G ZIP; } || { echo "zip build failed"; exit 1; }
ls -l build/package/packages/*.deb build/windows/packages/mirva-*-win32.zip

if command -v lintian >/dev/null; then
  step "lintian"
  lintian --fail-on error build/package/packages/*.deb 2>&1 | grep -v '^running with root' || true
  lintian --fail-on error build/package/packages/*.deb >/dev/null 2>&1 || fail "lintian reports errors"
fi

step "into a private root"
[ "$failures" = 0 ] || echo "carrying $failures failure(s) into the private root"
# unshare kills its child, the first process of the new process namespace,
# when it ends for any reason, and the kernel then ends every process in
# there and drops the mounts. unshare itself ignores SIGINT and SIGTERM, so
# an interrupt of this script ends it with SIGKILL.
child=
trap '[ -z "$child" ] || kill -KILL "$child" 2>/dev/null; wait; echo "packages test interrupted"; exit 130' \
  INT TERM HUP
MIRVA_PACKAGES_FAILURES=$failures unshare --mount --pid --fork --kill-child \
  --propagation private --mount-proc bash "$script" --inside &
child=$!
wait "$child"
