#!/bin/sh
# Runs a command on a virtual X display of its own, for tests that move the pointer, hold its
# buttons or hand the focus to another program's window: on the display the other tests share,
# that would reach their windows too.
set -u
scratch="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
server_pid=$!
waited=0
while [ ! -s "$scratch/display" ] && [ "$waited" -lt 100 ]; do
    sleep 0.1
    waited=$((waited + 1))
done
if [ ! -s "$scratch/display" ]; then
    echo "The virtual display did not start." >&2
    kill "$server_pid" 2>/dev/null
    rm -rf "$scratch"
    exit 1
fi

DISPLAY=":$(cat "$scratch/display")" "$@"
status=$?

kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
rm -rf "$scratch"
exit "$status"
