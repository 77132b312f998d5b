#!/usr/bin/env bash
# cmake --install from a read-only build tree into two prefixes: each install holds every file,
# its desktop entry and polkit action name its own programs, and the second install leaves the
# first untouched. The tree is made read-only by a bind
# mount in a mount namespace of the test's own (unshare), so no other test sees it.
#
#   tests/install_prefixes.sh BUILD_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
if [ "${INSIDE_READ_ONLY_TREE:-}" != 1 ]; then
  unshare -rm true 2>/dev/null || { echo "SKIP: no mount namespace here"; exit 77; }
  exec unshare -rm env INSIDE_READ_ONLY_TREE=1 bash -c \
    'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && exec bash "$0" "$1"' "$0" "$build"
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

touch "$build/.probe" 2>/dev/null && fail "the build tree is still writable"

for p in one two; do
  cmake --install "$build" --prefix "$work/$p" >"$work/$p.log" 2>&1 || { cat "$work/$p.log"; fail "install into $p"; }
  if [ "$p" = one ]; then
    (cd "$work/one" && find . -type f -exec sha256sum {} + | sort) >"$work/one.sums"
  fi
done
(cd "$work/one" && find . -type f -exec sha256sum {} + | sort) | cmp -s - "$work/one.sums" ||
  fail "the install into two changed a file of one"

for p in one two; do
  root="$work/$p"
  for f in share/applications/org.vrila.Vrila.desktop share/icons/hicolor/scalable/apps/vrila.svg \
           share/metainfo/org.vrila.Vrila.metainfo.xml; do
    [ -f "$root/$f" ] || fail "$p lacks $f"
  done
  exec_path="$(sed -n 's/^Exec=//p' "$root/share/applications/org.vrila.Vrila.desktop")"
  case "$exec_path" in "$root"/*) ;; *) fail "$p's desktop entry starts $exec_path" ;; esac
  [ -x "$exec_path" ] || fail "$p's desktop entry names a missing program $exec_path"
  HOME="$work/home" XDG_RUNTIME_DIR="$work" "$exec_path" --version >/dev/null || fail "$p's program does not start"
  policy="$root/share/polkit-1/actions/org.vrila.updater.policy"
  if [ -f "$policy" ]; then
    updater="$(sed -n 's:.*exec.path">\(.*\)</annotate>.*:\1:p' "$policy")"
    [ "$updater" = "$(dirname "$exec_path")/updater" ] || fail "$p's polkit action names $updater"
    [ -x "$updater" ] || fail "$p lacks the updater its polkit action names"
  fi
done
echo "OK: two prefixes from a read-only build tree"
