#!/usr/bin/env bash
# The Debian package of a built tree: cpack makes it (dependencies from the binaries), dpkg -x
# unpacks it into a throwaway root, and the program its desktop entry names starts there and
# ends cleanly on the system's request, with a home of its own and nothing but system Qt.
#
#   tests/package_install.sh BUILD_DIR
set -euo pipefail
build="$1"
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work="$(mktemp -d)"
pid=
cleanup() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb="$(find "$work/out" -maxdepth 1 -name 'vrila_*.deb' | head -n 1)"
[ -n "$deb" ] || fail "no vrila_*.deb in $(ls "$work/out")"
depends="$(dpkg-deb -f "$deb" Depends)"
for need in libqt6widgets6 libqt6sql6-sqlite libqt6svg6 libc6; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

dpkg -x "$deb" "$work/root"
desktop="$(find "$work/root" -path '*/share/applications/org.vrila.Vrila.desktop')"
[ -n "$desktop" ] || fail "no desktop entry in the package"
find "$work/root" -path '*/share/icons/hicolor/*/apps/vrila.svg' | grep -q . || fail "no icon"
metainfo="$(find "$work/root" -path '*/share/metainfo/org.vrila.Vrila.metainfo.xml')"
[ -n "$metainfo" ] || fail "no metainfo"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "desktop entry"; fi
if command -v appstreamcli >/dev/null; then appstreamcli validate --no-net "$metainfo" >/dev/null || fail "metainfo"; fi

# The desktop entry's program, as the menu starts it.
exec_path="$(sed -n 's/^Exec=//p' "$desktop")"
program="$work/root$exec_path"
[ -x "$program" ] || fail "the desktop entry names $exec_path, which the package lacks"
! readelf -d "$program" | grep -q -e RPATH -e RUNPATH || fail "the installed program keeps a library path"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen
unset LD_LIBRARY_PATH APPDATA
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
version="$("$program" --version)" || fail "--version ended with $?"
[ "$version" = "vrila ${2:-}" ] || [ -z "${2:-}" ] || fail "--version said '$version'"

"$program" >"$work/run.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -f "$XDG_CONFIG_HOME/VRILA/tasks.db" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
[ -f "$XDG_CONFIG_HOME/VRILA/tasks.db" ] || { cat "$work/run.log"; fail "the program made no task file"; }
sleep 1
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || { cat "$work/run.log"; fail "the program ended with $status"; }
echo "OK: $(basename "$deb") installs and runs"
