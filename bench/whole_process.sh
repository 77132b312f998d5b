#!/bin/sh
# Whole-process figures of the built program: resident memory per loaded task above the empty
# program, and CPU time and wake-ups over a minute of idling. Each figure is printed with its
# ratio to the limit.  Usage: bench/whole_process.sh [build dir] [open tasks] [idle seconds]
set -eu
build=${1:-build}
open=${2:-10000}
idle=${3:-60}
vrila="$build/vrila/vrila"
[ -x "$vrila" ] || { echo "no program at $vrila" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(dirname "$0")

# A data folder whose database holds $1 open tasks with 0 to 3 tags each.
make_folder() {
    mkdir -p "$work/$2/VRILA" "$work/$2/run"
    chmod 700 "$work/$2/run"
    sqlite3 "$work/$2/VRILA/tasks.db" <<SQL
CREATE TABLE IF NOT EXISTS tasks( taskid VARCHAR(16), summary VARCHAR(1024) DEFAULT NULL, note TEXT DEFAULT NULL, createddt DATETIME DEFAULT NULL, duedt DATETIME DEFAULT NULL, finisheddt DATETIME DEFAULT NULL, PRIMARY KEY(taskid ASC));
CREATE TABLE IF NOT EXISTS tags( tagid VARCHAR(16), title VARCHAR(1024) DEFAULT NULL, color INT(11) DEFAULT NULL, image INT(2) DEFAULT NULL, createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid ASC));
CREATE TABLE IF NOT EXISTS tags_tasks( tagid VARCHAR(16) DEFAULT NULL, taskid VARCHAR(16) DEFAULT NULL, createddt DATETIME DEFAULT NULL, PRIMARY KEY(tagid, taskid ASC));
BEGIN;
INSERT INTO tags VALUES ('TagAaaaaaaaaaaaa','Work',255,0,'2020-01-01 00:00:00'), ('TagBbbbbbbbbbbbb','Home',65280,0,'2020-01-01 00:00:00'), ('TagCcccccccccccc','Errands',16711680,0,'2020-01-01 00:00:00');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1 < $1)
INSERT INTO tasks SELECT printf('TO%014d', i), 'Task number ' || i || ' of the list', CASE WHEN i%5=0 THEN 'a note of some length' END,
  datetime('2020-01-01', '+' || (i/10) || ' minutes'), CASE WHEN i%4 THEN datetime('now', '+' || (i%2000) || ' hours') END, NULL FROM n WHERE $1 > 0;
INSERT INTO tags_tasks (tagid, taskid) SELECT tg.tagid, ts.taskid FROM tasks ts, tags tg WHERE abs(random()) % 2 = 0;
COMMIT;
SQL
}

# Starts the program on a data folder; prints its pid.
start() {
    APPDATA="$work/$1" XDG_RUNTIME_DIR="$work/$1/run" QT_QPA_PLATFORM=offscreen "$vrila" >/dev/null 2>&1 &
    echo $!
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# One line per thread: its id, its name and its context switches so far.
switches() {
    for status in /proc/"$1"/task/*/status; do
        awk '/^Name:/ {name = $2} /^Pid:/ {tid = $2} /ctxt_switches/ {s += $2} END {print tid, name, s}' "$status" 2>/dev/null
    done
}

make_folder 0 empty
make_folder "$open" full
pid_empty=$(start empty)
pid_full=$(start full)
sleep 5 # both windows are up and their lists loaded long before
rss_empty=$(rss_kb "$pid_empty")
rss_full=$(rss_kb "$pid_full")
per_task=$(( (rss_full - rss_empty) * 1024 / open ))
echo "memory: empty ${rss_empty} kB, ${open} open tasks ${rss_full} kB, ${per_task} bytes per task;" \
     "ratio to the 250-byte limit $(awk "BEGIN {printf \"%.2f\", $per_task / 250}")"

# Idle: only the two one-minute timers may wake the program.
ticks0=$(cpu_ticks "$pid_full"); switches "$pid_full" >"$work/switches0"
sleep "$idle"
ticks1=$(cpu_ticks "$pid_full"); switches "$pid_full" >"$work/switches1"
hz=$(getconf CLK_TCK)
cpu_ms=$(( (ticks1 - ticks0) * 1000 / hz ))
echo "idle ${idle} s with ${open} tasks: CPU ${cpu_ms} ms;" \
     "ratio of CPU to 1 % of the idle time $(awk "BEGIN {printf \"%.3f\", $cpu_ms / ($idle * 10)}")"
# Wake-ups per thread, matched by thread id: a thread that started while idle counts all of its
# switches; one that ended is named, its last switches are not known.
awk 'NR == FNR {before[$1] = $3; name[$1] = $2; next}
     {woke = $3 - ($1 in before ? before[$1] : 0); total += woke
      printf "  thread %s (%s): %d context switches%s\n", $1, $2, woke, ($1 in before ? "" : ", started while idle")
      delete before[$1]}
     END {for (tid in before) {printf "  thread %s (%s): ended while idle\n", tid, name[tid]; ended++}
          printf "wake-ups while idle: %d context switches, %d thread(s) ended\n", total, ended}' \
    "$work/switches0" "$work/switches1"
kill "$pid_empty" "$pid_full"
# Started from a subshell, so not our children to wait for: poll until both have written and gone.
while kill -0 "$pid_empty" 2>/dev/null || kill -0 "$pid_full" 2>/dev/null; do sleep 0.2; done
