#!/usr/bin/env bash
# Turns an installed tree of Vrila into a signed, self-extracting update package, the file the
# update service hands out:
#
#   scripts/make_update_package.sh <program folder> <version> <secret key file> <package.run>
#
# <program folder> is the folder that holds vrila and updater after an install, e.g. the
# opt/vrila of `DESTDIR=stage cmake --install build`. The package is a shell stub, a tar.gz of
# that folder and our signature block (vrila-sign, found as $VRILA_SIGN, on the PATH or in
# build/tools). Started with no argument it installs into the folder it lies in, which is where
# the updater puts it; a folder given as its first argument is used instead. The installation's
# own update.ini (update host, publisher key) is never part of a package.
#
# The Windows form takes the installer that `scripts/windows.sh package` made instead of a folder:
#
#   scripts/make_update_package.sh <Vrila-...-win64.exe> <version> <secret key file> <package.exe>
#
# and appends the same signature block to a copy of it; the updater starts it elevated.
set -euo pipefail

if [ "$#" -ne 4 ]; then
  echo "usage: $0 <program folder> <version> <secret key file> <package.run>" >&2
  exit 2
fi
tree="$1" version="$2" secret="$3" out="$4"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sign="${VRILA_SIGN:-}"
if [ -z "$sign" ]; then
  sign="$(command -v vrila-sign || true)"
  [ -n "$sign" ] || sign="$root/build/tools/vrila-sign"
fi
[ -x "$sign" ] || { echo "$0: vrila-sign not found (set VRILA_SIGN)" >&2; exit 1; }
[ -d "$tree" ] || [[ -f "$tree" && "$tree" == *.exe ]] || { echo "$0: $tree is no folder (nor a Windows installer)" >&2; exit 1; }
[ -f "$secret" ] || { echo "$0: no secret key file $secret" >&2; exit 1; }
[[ "$version" =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || { echo "$0: version must be numbers joined by '.'" >&2; exit 1; }

if [ -f "$tree" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf -- "$work"' EXIT
  cp -- "$tree" "$work/package.exe"
  "$sign" sign "$secret" "$version" "$work/package.exe"
  mv -f -- "$work/package.exe" "$out"
  echo "$out: version $version, $(stat -c %s "$out") bytes, signed"
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
tar -czf "$work/payload.tar.gz" -C "$tree" --owner=0 --group=0 --numeric-owner \
    --exclude=./update.ini --exclude='./*.run' --exclude='./*.secret' .
size="$(stat -c %s "$work/payload.tar.gz")"

# The offsets are written with a fixed width, so filling them in does not move the payload.
stub() {
  cat <<STUB
#!/bin/sh
# Vrila $version update package: installs into the folder given, or the one it lies in.
set -eu
# Read from an open handle: the updater may delete this file while we unpack.
exec 3<"\$0"
dest="\${1:-\$(dirname -- "\$0")}"
dest="\$(cd -- "\$dest" && pwd -P)"
work="\$(mktemp -d "\$dest/.vrila-update.XXXXXX")"
trap 'rm -rf -- "\$work"' EXIT
tail -c +$1 <&3 | head -c $2 | tar -xzf - -C "\$work" --no-same-owner
cd "\$work"
find . -mindepth 1 -type d | while IFS= read -r d; do mkdir -p -- "\$dest/\$d"; done
# Renamed into place: a running program keeps its old file until it ends.
find . ! -type d | while IFS= read -r f; do mv -f -- "\$f" "\$dest/\$f"; done
exit 0
STUB
}
stub 000000000000 "$(printf %012d "$size")" > "$work/stub"
skip="$(( $(stat -c %s "$work/stub") + 1 ))"
stub "$(printf %012d "$skip")" "$(printf %012d "$size")" > "$work/stub"
[ "$(( $(stat -c %s "$work/stub") + 1 ))" -eq "$skip" ] || { echo "$0: stub size moved" >&2; exit 1; }

cat "$work/stub" "$work/payload.tar.gz" > "$work/package.run"
"$sign" sign "$secret" "$version" "$work/package.run"
chmod 0755 "$work/package.run"
mv -f -- "$work/package.run" "$out"
echo "$out: version $version, $(stat -c %s "$out") bytes, signed"
