#!/usr/bin/env bash
# Makes the screenshots in docs/ from the real program under Xvfb, with a few seeded tasks and
# tags: the default theme on a light desktop (docs/screenshot.png, the README's), the default
# theme on a dark desktop (the desktop's palette as KDE's settings give it) and the darkest
# theme, each at scale 1 and at scale 2 (QT_SCALE_FACTOR, *-2x.png). Re-run after changing what
# the window shows.
#
#   scripts/screenshot.sh [OUTPUT_FOLDER]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRILA_BUILD_DIR:-$root/build}"
out="${1:-$root/docs}"

need=()
for p in xvfb xauth imagemagick sqlite3 xdotool; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${need[@]}"
fi
[ -x "$build/vrila/vrila" ] || { cmake -S "$root" -B "$build" >/dev/null; cmake --build "$build" --parallel "$(nproc)"; }

data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/VRILA"
sqlite3 "$data/VRILA/tasks.db" <<'SQL'
CREATE TABLE tasks( taskid VARCHAR(16), summary VARCHAR(1024) DEFAULT NULL, note TEXT DEFAULT NULL, createddt DATETIME DEFAULT NULL, duedt DATETIME DEFAULT NULL, finisheddt DATETIME DEFAULT NULL, PRIMARY KEY(taskid ASC));
CREATE TABLE tags( tagid VARCHAR(16), title VARCHAR(1024) DEFAULT NULL, color INT(11) DEFAULT NULL, image INT(2) DEFAULT NULL, createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid ASC));
CREATE TABLE tags_tasks( tagid VARCHAR(16) DEFAULT NULL, taskid VARCHAR(16) DEFAULT NULL, createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid, taskid ASC));
INSERT INTO tags VALUES ('WORKxxxxxxxxxxxx','Work',16711680,0,datetime('now')),
                        ('HOMExxxxxxxxxxxx','Home',32768,0,datetime('now')),
                        ('ERRAxxxxxxxxxxxx','Errands',255,0,datetime('now')),
                        ('GARDxxxxxxxxxxxx','Garden',65535,0,datetime('now'));
INSERT INTO tasks VALUES
 ('TaskAxxxxxxxxxxx','Send the quarterly report','Figures from finance',datetime('now'),strftime('%Y-%m-%d %H:%M:00','now','localtime','-50 minutes'),NULL),
 ('TaskBxxxxxxxxxxx','Call the plumber about the boiler','',datetime('now'),strftime('%Y-%m-%d %H:%M:00','now','localtime','+2 hours'),NULL),
 ('TaskCxxxxxxxxxxx','Pick up the dry cleaning','',datetime('now'),strftime('%Y-%m-%d 10:00:00','now','localtime','+1 day'),NULL),
 ('TaskDxxxxxxxxxxx','Plan the team offsite','',datetime('now'),strftime('%Y-%m-%d 00:00:00','now','localtime','+3 days'),NULL),
 ('TaskExxxxxxxxxxx','Buy a birthday present for Ana','',datetime('now'),NULL,NULL),
 ('TaskFxxxxxxxxxxx','Renew the passport','',datetime('now'),NULL,strftime('%Y-%m-%d %H:%M:%S','now','localtime'));
INSERT INTO tags_tasks (tagid, taskid) VALUES ('WORKxxxxxxxxxxxx','TaskAxxxxxxxxxxx'),('HOMExxxxxxxxxxxx','TaskBxxxxxxxxxxx'),
 ('ERRAxxxxxxxxxxxx','TaskCxxxxxxxxxxx'),('HOMExxxxxxxxxxxx','TaskCxxxxxxxxxxx'),('WORKxxxxxxxxxxxx','TaskDxxxxxxxxxxx'),
 ('ERRAxxxxxxxxxxxx','TaskExxxxxxxxxxx'),('GARDxxxxxxxxxxxx','TaskExxxxxxxxxxx');
SQL
# A dark desktop as KDE's settings describe it; Qt's KDE platform theme reads them.
mkdir -p "$data/dark"
cat > "$data/dark/kdeglobals" <<'INI'
[Colors:Window]
BackgroundNormal=35,38,41
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=27,30,32
BackgroundAlternate=35,38,41
ForegroundNormal=239,240,241
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
INI

mkdir -p "$out"
# shot FILE THEME SCALE [dark]
shot() {
  local file="$1" theme="$2" scale="$3" desktop=()
  [ "${4:-}" = dark ] && desktop=(XDG_CONFIG_HOME="$data/dark" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 QT_QPA_PLATFORMTHEME=kde)
  # No [appearance] theme_chosen: the default theme as a new user has it, in the desktop's colours.
  printf '[main]\nwindow_left=0\nwindow_top=0\ntheme=%s\n' "$theme" > "$data/VRILA/config.ini"
  env APPDATA="$data" LANG=en_US.UTF-8 XDG_RUNTIME_DIR="$data" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "${desktop[@]}" \
    xvfb-run -a -s "-screen 0 1600x1200x24" bash -c "
      '$build/vrila/vrila' & pid=\$!
      sleep 4
      window=\$(xdotool search --onlyvisible --pid \$pid | tail -n 1)
      import -window \"\$window\" '$out/$file'
      kill \$pid" 2>/dev/null
  echo "wrote $out/$file"
}
darkest="Cyan Night"
shot screenshot.png "Turquoise Gray" 1
shot screenshot-2x.png "Turquoise Gray" 2
shot screenshot-dark-desktop.png "Turquoise Gray" 1 dark
shot screenshot-dark-desktop-2x.png "Turquoise Gray" 2 dark
shot screenshot-darkest.png "$darkest" 1
shot screenshot-darkest-2x.png "$darkest" 2
