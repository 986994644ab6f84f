#!/bin/sh
# Run under xvfb-run in a folder of the test's choice: starts the program,
# waits for a window of the given name and reports the visible windows;
# closes the windows of that name the way a window manager does until no
# more come and reports how many there were and what stays visible; then
# closes the main window and reports the program's exit code.
#
#   sh start_script_session.sh PROGRAM CLOSER TITLE
set -u
program=$1
closer=$2
title=$3

visible_names() {
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
        xdotool getwindowname "$id"
    done | sort | tr '\n' '|'
}

"$program" &
pid=$!
window=$(timeout 120 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
if [ -z "$window" ]; then
    echo "no window named $title"
    echo "visible: $(visible_names)"
    kill "$pid"
    wait "$pid"
    exit 3
fi
echo "found $title"
echo "visible: $(visible_names)"
# A box opened over another blocks it, so the topmost goes first; each
# round leaves time for a further box to come.
seen=""
rounds=0
while [ $rounds -lt 20 ]; do
    sleep 1
    ids=$(xdotool search --onlyvisible --name "^$title\$")
    [ -z "$ids" ] && break
    for id in $ids; do
        case " $seen " in *" $id "*) ;; *) seen="$seen $id" ;; esac
        "$closer" "$id" >/dev/null 2>&1
    done
    rounds=$((rounds + 1))
done
echo "closed $(echo $seen | wc -w) $title"
echo "after: $(visible_names)"
# Qt may give more than one window the main window's name: try each.
main=
for id in $(xdotool search --onlyvisible --name '^Tessel2Vantorix$' 2>/dev/null); do
    if "$closer" "$id" 2>/dev/null; then
        main=$id
        break
    fi
done
if [ -z "$main" ]; then
    echo "could not close the main window"
    kill "$pid"
    wait "$pid"
    exit 4
fi
# A hang ends in a kill (exit code 137), not in a test that never ends.
(
    sleep 120 &
    sleeper=$!
    trap 'kill "$sleeper"; exit 0' TERM
    wait "$sleeper"
    kill -9 "$pid" 2>/dev/null
) >/dev/null 2>&1 &
watchdog=$!
wait "$pid"
code=$?
kill "$watchdog" 2>/dev/null
wait "$watchdog"
echo "exit code $code"
