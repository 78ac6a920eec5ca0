#!/bin/sh
# Runs a program on an Xvfb display of its own, ended with it. No D-Bus session is reachable through it: a session
# bus address that leads nowhere keeps libdbus from starting one through X11.
# usage: with-xvfb.sh PROGRAM [ARGS...]
set -eu
fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 </dev/null &
xvfb=$!
read -r number <"$fifo_dir/display"
export DISPLAY=":$number" DBUS_SESSION_BUS_ADDRESS="unix:path=$fifo_dir/no-bus"
unset WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit $status
