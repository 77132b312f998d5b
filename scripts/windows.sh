#!/usr/bin/env bash
# Vrila for Windows, cross-built on Debian with MinGW-w64 and tested under wine.
#
#   scripts/windows.sh [--background] toolchain   the Windows libraries (Qt, SQLite, libsodium, libical,
#                                                 QtKeychain, GoogleTest), built once into a cache
#   scripts/windows.sh build                      vrila.exe and updater.exe with their tests
#   scripts/windows.sh test                       the test suites under wine
#   scripts/windows.sh package                    the NSIS installer
#   scripts/windows.sh status                     how far the toolchain is
#
# Several subcommands may follow each other: scripts/windows.sh toolchain build test package.
# The toolchain lives in ${XDG_CACHE_HOME:-$HOME/.cache}/vrila-windows/<key>, the key made of the
# versions it is built from; a later call reuses it while they match and resumes a build that was
# stopped where it stopped (the build trees are kept beside the prefix).
# Exit status: 0 done, 1 a step failed, 2 wrong usage.
set -euo pipefail

root="${VRILA_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
triplet=x86_64-w64-mingw32
cache_base="${XDG_CACHE_HOME:-$HOME/.cache}/vrila-windows"
build="${VRILA_WINDOWS_BUILD_DIR:-$root/build-windows}"
wine_loader=/usr/lib/wine/wine64
jobs="${VRILA_WINDOWS_JOBS:-$(nproc)}"

usage() {
  sed -n '2,15p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
}

die() { echo "windows.sh: $*" >&2; exit 1; }
say() { echo "[$(date -u +%H:%M:%S)] $*"; }

# Debian packages the cross build needs on this machine: the compilers, wine to run what is
# built, NSIS for the installer, and the Linux Qt whose tools (moc, rcc, uic) build the Windows Qt.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
          wine64 nsis tcl ninja-build dpkg-dev cmake make perl pkg-config xz-utils autoconf automake libtool
          qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgtest-dev
          libsqlite3-dev libsodium-dev libical-dev qtkeychain-qt6-dev)

# The key: the Debian source versions the Windows libraries are built from (the same as the Linux
# build's), and the compiler's.
versions() {
  local p
  for p in qt6-base-dev qt6-svg-dev libsqlite3-dev libsodium-dev libical-dev qtkeychain-qt6-dev libgtest-dev; do
    dpkg-query -W -f='${source:Package} ${source:Version}\n' "$p"
  done
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix
}

toolchain_dir() {
  local v qt
  v="$(versions)"
  qt="$(awk '$1 == "qt6-base" { sub(/[+~-].*/, "", $2); print $2 }' <<<"$v")"
  echo "$cache_base/qt$qt-$(sha256sum <<<"$v" | cut -c1-12)"
}

# The order the components are built in: the small libraries first. A component that fails
# stops only those that need it.
components=(sqlite libsodium libical gtest qtbase qtsvg qtkeychain)
declare -A requires=([qtbase]=sqlite [qtsvg]=qtbase [qtkeychain]=qtbase)

toolchain_complete() {
  local dir="$1" c
  for c in "${components[@]}"; do [ -f "$dir/stamps/$c.done" ] || return 1; done
}

# The prefix of a complete toolchain, or nothing; installs nothing, so .ci/run may ask.
complete_prefix() {
  local dir
  dir="$(toolchain_dir 2>/dev/null)" || return 0
  toolchain_complete "$dir" && echo "$dir/prefix"
  return 0
}

enable_deb_src() {
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package:' && return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  say "adding a deb-src entry for Debian's sources"
  "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/vrila-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  "${sudo_cmd[@]}" apt-get update -q
}

# Unpacks the original tarball of a Debian source package (the version the Linux build uses) into
# $dir/src/<component>, downloading it first when needed.
unpack_source() {
  local comp="$1" pkg="$2" binpkg="$3" ver
  local dest="$dir/src/$comp"
  [ -f "$dest/.unpacked" ] && return 0
  ver="$(dpkg-query -W -f='${source:Version}' "$binpkg")"
  mkdir -p "$dir/downloads"
  local upstream="${ver%-*}"
  upstream="${upstream#*:}"
  if ! ls "$dir/downloads/${pkg}_${upstream}.orig.tar."* >/dev/null 2>&1; then
    enable_deb_src
    say "downloading the $pkg $ver source"
    # Only the original tarball is used: a missing Debian part (seen with libical3) does no harm.
    (cd "$dir/downloads" && apt-get source --download-only -q "$pkg=$ver") >"$dir/downloads/$pkg.log" 2>&1 || true
    ls "$dir/downloads/${pkg}_${upstream}.orig.tar."* >/dev/null 2>&1 ||
      die "could not download the $pkg $ver source (a copy of ${pkg}_${upstream}.orig.tar.* put into $dir/downloads is used instead): $(grep '^E:' "$dir/downloads/$pkg.log" | head -2)"
  fi
  rm -rf "$dest"
  mkdir -p "$dest"
  tar -xf "$(ls "$dir/downloads/${pkg}_${upstream}.orig.tar."* | head -1)" -C "$dest" --strip-components=1
  touch "$dest/.unpacked"
}

# Runs one component's build unless it is installed already; logs the time it took.
step() {
  local comp="$1"
  if [ -f "$dir/stamps/$comp.done" ]; then
    say "$comp: installed"
    return 0
  fi
  local needed
  for needed in ${requires[$comp]:-}; do
    if [ ! -f "$dir/stamps/$needed.done" ]; then
      say "$comp: not built, $needed is missing"
      return 1
    fi
  done
  say "$comp: building"
  local start=$SECONDS
  # In a subshell, so a failing command ends this component only; its log says why. (Not in an
  # if: bash ignores set -e in a tested command.)
  local rc
  set +e
  (set -e; "build_$comp")
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    say "$comp: FAILED after $((SECONDS - start)) s; see the logs in $dir/build"
    return 1
  fi
  local took=$((SECONDS - start))
  mkdir -p "$dir/stamps"
  touch "$dir/stamps/$comp.done"
  echo "$(date -u +%FT%TZ) $comp $took s (${jobs} jobs, load $(cut -d' ' -f1-3 /proc/loadavg))" >>"$dir/times.log"
  say "$comp: installed in $((took / 60)) min $((took % 60)) s"
}

cmake_windows() {
  # The toolchain file as it was when the toolchain was started, so later edits to the project's
  # copy do not make the half-built Qt configure again.
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$dir/mingw-w64-x86_64.cmake" -DVRILA_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

build_sqlite() {
  unpack_source sqlite sqlite3 libsqlite3-dev
  local b="$dir/build/sqlite"
  mkdir -p "$b" "$prefix/include" "$prefix/lib" "$prefix/bin" "$prefix/lib/pkgconfig"
  # The amalgamation is generated by the host's tools (tclsh), then compiled for Windows.
  [ -f "$b/sqlite3.c" ] || (cd "$b" && "$dir/src/sqlite/configure" >configure.log && make sqlite3.c >make.log)
  # The options Debian builds its SQLite with, so both programs see the same SQL.
  local defs=(-DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS
              -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_UNLOCK_NOTIFY
              -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_MATH_FUNCTIONS
              -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_THREADSAFE=1)
  "$triplet-gcc-posix" -O2 -shared "${defs[@]}" -o "$b/sqlite3.dll" "$b/sqlite3.c" \
    -Wl,--out-implib,"$b/libsqlite3.dll.a"
  cp "$b/sqlite3.h" "$b/sqlite3ext.h" "$prefix/include/"
  cp "$b/sqlite3.dll" "$prefix/bin/"
  cp "$b/libsqlite3.dll.a" "$prefix/lib/"
  local v
  v="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$b/sqlite3.h")"
  cat >"$prefix/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLite
Description: SQL database engine
Version: $v
Libs: -L\${libdir} -lsqlite3
Cflags: -I\${includedir}
EOF
}

build_libsodium() {
  unpack_source libsodium libsodium libsodium-dev
  local b="$dir/build/libsodium"
  mkdir -p "$b"
  # The release tarball Debian starts from carries no configure script.
  if [ ! -f "$dir/src/libsodium/.autoreconf.done" ]; then
    (cd "$dir/src/libsodium" && autoreconf -fi) >"$dir/build/libsodium.autoreconf.log" 2>&1
    touch "$dir/src/libsodium/.autoreconf.done"
  fi
  cd "$b"
  [ -f Makefile ] || "$dir/src/libsodium/configure" --host="$triplet" --prefix="$prefix" \
    CC="$triplet-gcc-posix" --disable-static --enable-shared >configure.log
  make -j"$jobs" >make.log
  make install >install.log
  cd "$root"
}

build_libical() {
  unpack_source libical libical3 libical-dev
  local b="$dir/build/libical"
  # Windows has no zoneinfo folder: libical carries its own time zone data.
  [ -f "$b/build.ninja" ] || cmake_windows -S "$dir/src/libical" -B "$b" \
    -DUSE_BUILTIN_TZDATA=ON -DICAL_GLIB=OFF -DICAL_BUILD_DOCS=OFF -DGOBJECT_INTROSPECTION=OFF \
    -DICAL_GLIB_VAPI=OFF -DLIBICAL_BUILD_TESTING=OFF -DWITH_CXX_BINDINGS=OFF -DSTATIC_ONLY=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON -DCMAKE_DISABLE_FIND_PACKAGE_BDB=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_Doxygen=ON >"$dir/build/libical.configure.log"
  ninja -C "$b" -j"$jobs" install >"$dir/build/libical.build.log"
}

build_gtest() {
  [ -d /usr/src/googletest ] || die "GoogleTest's sources are missing (libgtest-dev)"
  local b="$dir/build/gtest"
  [ -f "$b/build.ninja" ] || cmake_windows -S /usr/src/googletest -B "$b" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON >"$dir/build/gtest.configure.log"
  ninja -C "$b" -j"$jobs" install >"$dir/build/gtest.build.log"
}

build_qtbase() {
  unpack_source qtbase qt6-base qt6-base-dev
  local b="$dir/build/qtbase"
  # Host tools come from the installed Linux Qt (same version). Debian's source carries no SQLite
  # of its own, so Qt's driver links the one built above. Only the modules Vrila uses.
  [ -f "$b/build.ninja" ] || cmake_windows -S "$dir/src/qtbase" -B "$b" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
    -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_sql_psql=OFF \
    -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF \
    -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
    -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.dll.a" \
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF \
    >"$dir/build/qtbase.configure.log" 2>&1
  ninja -C "$b" -j"$jobs" >"$dir/build/qtbase.build.log"
  ninja -C "$b" install >"$dir/build/qtbase.install.log"
}

qt_cmake_windows() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
}

build_qtsvg() {
  unpack_source qtsvg qt6-svg qt6-svg-dev
  local b="$dir/build/qtsvg"
  [ -f "$b/build.ninja" ] || qt_cmake_windows -S "$dir/src/qtsvg" -B "$b" -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF >"$dir/build/qtsvg.configure.log" 2>&1
  ninja -C "$b" -j"$jobs" >"$dir/build/qtsvg.build.log"
  ninja -C "$b" install >"$dir/build/qtsvg.install.log"
}

build_qtkeychain() {
  unpack_source qtkeychain qtkeychain qtkeychain-qt6-dev
  local b="$dir/build/qtkeychain"
  # On Windows it keeps secrets in the Credential Manager (its default there).
  [ -f "$b/build.ninja" ] || qt_cmake_windows -S "$dir/src/qtkeychain" -B "$b" -DBUILD_WITH_QT6=ON \
    -DBUILD_TRANSLATIONS=OFF -DBUILD_TEST_APPLICATION=OFF -DUSE_CREDENTIAL_STORE=ON \
    >"$dir/build/qtkeychain.configure.log" 2>&1
  ninja -C "$b" -j"$jobs" install >"$dir/build/qtkeychain.build.log"
}

cmd_toolchain() {
  bash "$root/scripts/install_missing.sh" "${packages[@]}"
  dir="$(toolchain_dir)"
  prefix="$dir/prefix"
  if toolchain_complete "$dir"; then
    say "toolchain ready: $prefix"
    return 0
  fi
  mkdir -p "$dir"
  if [ "$background" = 1 ]; then
    # Detached and at the lowest priority, so it only takes what the machine leaves; the log says how
    # far. It runs a copy of this script: bash reads a script as it goes, and this one may be edited.
    cp "${BASH_SOURCE[0]}" "$dir/windows.sh"
    VRILA_ROOT="$root" setsid nohup nice -n 19 bash "$dir/windows.sh" toolchain >>"$dir/toolchain.log" 2>&1 </dev/null &
    say "toolchain building in the background; log: $dir/toolchain.log"
    return 0
  fi
  exec 9>"$dir/lock"
  if ! flock -n 9; then
    say "another toolchain build is running in $dir; waiting for it"
    flock 9
  fi
  versions >"$dir/versions.txt"
  [ -f "$dir/mingw-w64-x86_64.cmake" ] || cp "$root/cmake/mingw-w64-x86_64.cmake" "$dir/"
  say "toolchain: $dir (${jobs} jobs)"
  local c failed=()
  for c in "${components[@]}"; do step "$c" || failed+=("$c"); done
  if [ "${#failed[@]}" -gt 0 ]; then
    say "toolchain incomplete, not built: ${failed[*]}"
    return 1
  fi
  say "toolchain ready: $prefix"
}

cmd_status() {
  local dir c
  dir="$(toolchain_dir)"
  echo "toolchain: $dir"
  for c in "${components[@]}"; do
    if [ -f "$dir/stamps/$c.done" ]; then echo "  $c: installed"
    elif [ -f "$dir/build/$c.build.log" ]; then
      echo "  $c: building, $(grep -o '^\[[0-9]*/[0-9]*\]' "$dir/build/$c.build.log" | tail -1)"
    else echo "  $c: not built"; fi
  done
  [ -f "$dir/times.log" ] && cat "$dir/times.log"
  return 0
}

need_toolchain() {
  prefix="$(complete_prefix)"
  [ -n "$prefix" ] || die "the toolchain is not built yet: run scripts/windows.sh toolchain"
  dir="$(dirname "$prefix")"
}

# wine finds the DLLs on WINEPATH (Windows paths: / is drive Z:).
windows_path() { local p="$1"; echo "Z:${p//\//\\}"; }

wine_env() {
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local gcc_dll
  gcc_dll="$(dirname "$("$triplet-g++-posix" -print-libgcc-file-name)")"
  export WINEPATH="$(windows_path "$prefix/bin");$(windows_path "$gcc_dll");$(windows_path "/usr/$triplet/lib")"
  export QT_PLUGIN_PATH="$(windows_path "$prefix/plugins")"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    say "preparing the wine prefix $WINEPREFIX"
    "$wine_loader" wineboot --init >/dev/null 2>&1 || true
  fi
}

cmd_build() {
  need_toolchain
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  wine_env
  # Qt's toolchain file (host tools) over the project's own, not the copy the toolchain was built with.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DVRILA_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVRILA_BUILD_BENCH=OFF \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_loader" "${launcher[@]}" "${cmake_args[@]}" >/dev/null
  nice cmake --build "$build" --parallel "$jobs"
  say "built: $build/vrila/vrila.exe $build/updater/updater.exe"
}

cmd_test() {
  need_toolchain
  [ -f "$build/CTestTestfile.cmake" ] || die "nothing built yet: run scripts/windows.sh build"
  wine_env
  export QT_QPA_PLATFORM=offscreen
  # The suites that cannot run here are not built for Windows; tests/CMakeLists.txt lists them
  # with their reasons.
  sed -n '/^set(VRILA_NOT_ON_WINDOWS/,/^)/{s/^  "\(.*\)"$/left out: \1/p}' "$root/tests/CMakeLists.txt"
  cd "$build"
  ctest --output-on-failure --timeout 300
}

cmd_package() {
  need_toolchain
  [ -f "$build/CPackConfig.cmake" ] || die "nothing built yet: run scripts/windows.sh build"
  command -v makensis >/dev/null || die "makensis is missing (package nsis)"
  cd "$build"
  cpack -G NSIS
  say "installer: $(ls -t "$build"/Vrila-*.exe | head -1)"
  cd "$root"
}

cmake_args=()
background=0
if [ "$#" -eq 0 ]; then usage >&2; exit 2; fi
for a in "$@"; do
  case "$a" in
    -h|--help) usage; exit 0 ;;
    --background) background=1 ;;
    -D*) cmake_args+=("$a") ;;
    toolchain|build|test|package|status|prefix) ;;
    *) echo "windows.sh: unknown subcommand: $a" >&2; usage >&2; exit 2 ;;
  esac
done
for a in "$@"; do
  case "$a" in
    --background|-D*) ;;
    toolchain) cmd_toolchain ;;
    status) cmd_status ;;
    prefix) complete_prefix ;;
    *) "cmd_$a" ;;
  esac
done
