#!/bin/sh
# Runs a command against a throw-away GNOME Keyring. Meant to run under dbus-run-session, so
# the keyring's Secret Service sits on a private session bus that ends with the command.
set -u
scratch="$(mktemp -d)"
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!

DOREZ_TEST_SECRET_SERVICE=1 "$@"
status=$?

kill "$keyring_pid" 2>/dev/null
wait "$keyring_pid" 2>/dev/null
rm -rf "$scratch"
exit "$status"
