#!/bin/sh
# Runs a test program (or the demo's agent, for scripts/run and scripts/screenshot) under a throw-away HOME, either
# with its own D-Bus session and an unlocked gnome-keyring (a real Secret Service), or with no D-Bus session at all:
# then the session bus's address names a socket where nothing listens, so that neither the desktop's bus nor one
# that libdbus would launch by itself on an X display (dbus-x11's autolaunch, also for a child given a DISPLAY later)
# is ever reached.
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
    DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-session-bus" "$@" || status=$?
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
exit $status
