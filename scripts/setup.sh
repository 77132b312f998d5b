#!/usr/bin/env bash
# One command for a fresh Debian machine: installs what is missing, builds, then either starts
# Vrila ("run", the default) or runs the whole test suite ("test").
set -euo pipefail

mode="${1:-run}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRILA_BUILD_DIR:-$root/build}"

packages=(cmake make g++ pkg-config qt6-base-dev libqt6sql6-sqlite qt6-svg-dev qt6-translations-l10n
          libgtest-dev libbenchmark-dev fonts-dejavu-core libcanberra-dev libsodium-dev fonts-liberation2
          poppler-utils sqlite3 libsqlite3-dev libical-dev python3-dateutil qtkeychain-qt6-dev)
# The desktop tests run the program under Xvfb with a real window manager and taskbar, and a
# private session bus for the notification test; the sync tests start a CalDAV server of their
# own and read its files with python's icalendar; the sync account's tests keep the password in a
# gnome-keyring of their own on a private bus (dbus-send sees when it is up).
if [ "$mode" = test ]; then
  packages+=(xvfb xauth x11-utils openbox xdotool wmctrl trayer dbus-daemon dbus-bin radicale python3-icalendar
             gnome-keyring)
  # The package test: cpack's dependency list, and the checks of what the package holds.
  packages+=(dpkg-dev desktop-file-utils appstream lintian)
fi
bash "$root/scripts/install_missing.sh" "${packages[@]}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"

case "$mode" in
  run)
    exec "$build/vrila/vrila"
    ;;
  test)
    cd "$build"
    export QT_QPA_PLATFORM=offscreen
    exec ctest --output-on-failure --timeout 300
    ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac
