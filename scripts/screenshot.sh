#!/usr/bin/env bash
# Makes docs/screenshot.png from the real program under Xvfb, with a few seeded tasks and tags.
# Re-run after changing what the window shows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRILA_BUILD_DIR:-$root/build}"
out="${1:-$root/docs/screenshot.png}"

need=()
for p in xvfb xauth imagemagick sqlite3; do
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
                        ('ERRAxxxxxxxxxxxx','Errands',255,0,datetime('now'));
INSERT INTO tasks VALUES
 ('TaskAxxxxxxxxxxx','Send the quarterly report','Figures from finance',datetime('now'),strftime('%Y-%m-%d %H:%M:00','now','localtime','-50 minutes'),NULL),
 ('TaskBxxxxxxxxxxx','Call the plumber about the boiler','',datetime('now'),strftime('%Y-%m-%d %H:%M:00','now','localtime','+2 hours'),NULL),
 ('TaskCxxxxxxxxxxx','Pick up the dry cleaning','',datetime('now'),strftime('%Y-%m-%d 10:00:00','now','localtime','+1 day'),NULL),
 ('TaskDxxxxxxxxxxx','Plan the team offsite','',datetime('now'),strftime('%Y-%m-%d 00:00:00','now','localtime','+3 days'),NULL),
 ('TaskExxxxxxxxxxx','Buy a birthday present for Ana','',datetime('now'),NULL,NULL),
 ('TaskFxxxxxxxxxxx','Renew the passport','',datetime('now'),NULL,strftime('%Y-%m-%d %H:%M:%S','now','localtime'));
INSERT INTO tags_tasks (tagid, taskid) VALUES ('WORKxxxxxxxxxxxx','TaskAxxxxxxxxxxx'),('HOMExxxxxxxxxxxx','TaskBxxxxxxxxxxx'),
 ('ERRAxxxxxxxxxxxx','TaskCxxxxxxxxxxx'),('HOMExxxxxxxxxxxx','TaskCxxxxxxxxxxx'),('WORKxxxxxxxxxxxx','TaskDxxxxxxxxxxx'),
 ('ERRAxxxxxxxxxxxx','TaskExxxxxxxxxxx');
SQL
printf '[main]\nwindow_left=0\nwindow_top=0\n' > "$data/VRILA/config.ini"

mkdir -p "$(dirname "$out")"
APPDATA="$data" LANG=en_US.UTF-8 XDG_RUNTIME_DIR="$data" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 800x600x24" bash -c "
    '$build/vrila/vrila' & pid=\$!
    sleep 3
    import -window root -crop 525x551+0+0 +repage '$out'
    kill \$pid" 2>/dev/null
echo "wrote $out"
