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
window=$(timeout 120 xdotool search --sync --name '^Tessel2Vantorix$' | head -n 1)
if [ -z "$window" ]; then
    echo "no window named Tessel2Vantorix"
    kill "$pid"
    wait "$pid"
    exit 3
fi
echo "window $window"
if ! "$closer" "$window"; then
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
