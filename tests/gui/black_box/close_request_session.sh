#!/bin/sh
# Run under xvfb-run in the demo folder: starts the program, finds its main
# window by name, sends it a window manager's close request and reports the
# program's exit code.
#
#   sh close_request_session.sh PROGRAM CLOSER
set -u
program=$1
closer=$2

"$program" &
pid=$!
# The name can show up before the window takes close requests, and Qt may
# give more than one window that name: try each until one takes it.
closed=
for attempt in $(seq 1 120); do
    kill -0 "$pid" 2>/dev/null || break
    for window in $(xdotool search --name '^Tessel2Vantorix$' 2>/dev/null); do
        if "$closer" "$window" 2>/dev/null; then
            closed=$window
            break 2
        fi
    done
    sleep 1
done
if [ -z "$closed" ]; then
    echo "no window named Tessel2Vantorix took a close request"
    kill "$pid"
    wait "$pid"
    exit 4
fi
echo "window $closed"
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
