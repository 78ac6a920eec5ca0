#!/bin/sh
# Runs a test program (or the demo's agent, for scripts/run and scripts/screenshot) under a throw-away HOME, either
# with its own D-Bus session and an unlocked gnome-keyring (a real Secret Service), or with no D-Bus session at all.
# The throw-away HOME is made in TMPDIR; whoever ends this by a signal removes that folder.
# usage: with-credential-store.sh keyring|none PROGRAM [ARGS...]
set -eu
mode=$1
shift
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
       XDG_CACHE_HOME="$home/cache"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# No display either: with one, libdbus could autolaunch a session bus through X11.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
status=0
case "$mode" in
keyring)
    dbus-run-session -- sh -c '
        printf "%s" alembra-test-keyring | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null
        exec "$@"' sh "$@" || status=$?
    ;;
none)
    "$@" || status=$?
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
exit $status
