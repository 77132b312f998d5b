#!/bin/sh
# Whole-process figures of the built program: resident memory per loaded task above the empty
# program, CPU time and wake-ups over a minute of idling, and the start-up seen from outside (under
# Xvfb, with 100,000 tasks of which 98 % are history). Each figure is printed with its ratio to the
# limit. Usage: bench/whole_process.sh [build dir] [open tasks] [idle seconds] [start-up rounds]
# (0 rounds: no start-up figure). The databases come from the benchmarks' generator (bench_make_db).
set -eu
build=${1:-build}
open=${2:-10000}
idle=${3:-60}
rounds=${4:-5}
vrila="$build/vrila/vrila"
make_db="$build/bench/bench_make_db"
[ -x "$vrila" ] || { echo "no program at $vrila" >&2; exit 1; }
[ -x "$make_db" ] || { echo "no generator at $make_db" >&2; exit 1; }
work=$(mktemp -d)
pid_empty= pid_full= xvfb=
# Also when the script is cut short (its output closed, Ctrl+C): no program is left running.
cleanup() {
    # shellcheck disable=SC2086 # the unset ones vanish
    kill $pid_empty $pid_full $xvfb 2>/dev/null || true
    # The programs write their settings on the way out: their folders stay until they are gone.
    for pid in $pid_empty $pid_full; do
        while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

# A data folder $3 whose database holds $1 open tasks and $2 finished on earlier days.
make_folder() {
    mkdir -p "$work/$3/VRILA" "$work/$3/run"
    chmod 700 "$work/$3/run"
    "$make_db" "$work/$3/VRILA/tasks.db" "$1" "$2"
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

make_folder 0 0 empty
make_folder "$open" 0 full
pid_empty=$(start empty)
pid_full=$(start full)
sleep 5 # both windows are up and their lists loaded long before
rss_empty=$(rss_kb "$pid_empty")
rss_full=$(rss_kb "$pid_full")
# The tasks the program lists: the generator's few finished on its own day are not listed today.
listed=$(sqlite3 "$work/full/VRILA/tasks.db" \
    "select count(*) from tasks where finisheddt is null or date(finisheddt) = date('now', 'localtime')")
per_task=$(( (rss_full - rss_empty) * 1024 / listed ))
echo "memory: empty ${rss_empty} kB, ${listed} listed tasks ${rss_full} kB, ${per_task} bytes per task;" \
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
pid_empty= pid_full=

[ "$rounds" -gt 0 ] || exit 0
for tool in Xvfb xev stdbuf timeout sqlite3; do
    command -v "$tool" >/dev/null || { echo "start-up: no $tool, no figure"; exit 0; }
done
# Start-up from outside: from starting the program to its window on the screen (the X server's
# MapNotify, read from xev as it comes), and the CPU time its threads had used by then, which other
# work on the machine stretches far less. The list is loaded before the window is shown; its first
# paint follows in the same turn of the event loop. Empty and history in turn, medians of the rounds.
Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$work/display" 2>/dev/null &
xvfb=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
display=":$(cat "$work/display")"
make_folder 1800 98200 history
# The same file as a version before the list's index left it: the first start builds the index.
cp -r "$work/history" "$work/upgrade"
sqlite3 "$work/upgrade/VRILA/tasks.db" "DROP INDEX i_tasks_listed"

# Prints the milliseconds from start to the window of the program on the data folder $1, and the
# milliseconds of CPU its threads had used by then.
startup_ms() {
    rm -f "$work/events"
    mkfifo "$work/events"
    # A window that never comes ends the watcher after a minute, and with it the wait.
    timeout 60 stdbuf -oL xev -display "$display" -root -event substructure >"$work/events" 2>/dev/null &
    watcher=$!
    exec 3<"$work/events"
    sleep 0.5 # the watcher has selected the events
    t0=$(date +%s%N)
    t1=
    APPDATA="$work/$1" XDG_RUNTIME_DIR="$work/$1/run" DISPLAY="$display" "$vrila" >/dev/null 2>&1 &
    pid=$!
    while read -r line <&3; do
        case $line in MapNotify*) t1=$(date +%s%N); break ;; esac
    done
    cpu=$(cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {print int(s / 1e6)}')
    exec 3<&-
    kill "$pid" "$watcher" 2>/dev/null || true
    wait "$pid" || true
    wait "$watcher" 2>/dev/null || true
    [ -n "$t1" ] || { echo "no window from the program on $1" >&2; exit 1; }
    echo $(( (t1 - t0) / 1000000 )) "$cpu"
}
# The median of column $1 of the lines read.
median() { awk -v c="$1" '{print $c}' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

first=$(startup_ms upgrade)
again=$(startup_ms upgrade)
: >"$work/empty_ms"; : >"$work/history_ms"
i=0
while [ $i -lt "$rounds" ]; do
    startup_ms empty >>"$work/empty_ms"
    startup_ms history >>"$work/history_ms"
    i=$((i + 1))
done
for column in 1 2; do
    empty_ms=$(median $column <"$work/empty_ms")
    history_ms=$(median $column <"$work/history_ms")
    extra=$((history_ms - empty_ms))
    what=$([ $column = 1 ] && echo "start-up to the window" || echo "CPU time to the window")
    echo "$what, medians of $rounds rounds: empty ${empty_ms} ms ($(awk -v c=$column '{printf "%s ", $c}' "$work/empty_ms")), 100,000" \
         "tasks of which 98 % history ${history_ms} ms ($(awk -v c=$column '{printf "%s ", $c}' "$work/history_ms")), ${extra} ms more;" \
         "ratio to the 150 ms limit $(awk "BEGIN {printf \"%.2f\", $extra / 150}")"
done
echo "first start after the upgrade (builds the list's index): ${first% *} ms, CPU ${first#* } ms;" \
     "the start after it ${again% *} ms, CPU ${again#* } ms"
