#!/bin/sh
# Runs a command in a network namespace of its own that has only a loopback, so that the fixed ports it listens on
# (the development build's 8443, the Windows build's 8453) and the abstract sockets of its X server and D-Bus are
# its own: two runs of the suite side by side, or the demo on this machine, never meet. The X servers' socket folder
# /tmp/.X11-unix is its own too: an Xvfb that picks its display with -displayfd finds the number free in a fresh
# network and would replace another namespace's socket file of that number. A namespace takes root; without it the
# command runs as it is, and the tests that need a fixed port tell ctest they were skipped when it is taken.
# ALEMBRA_OWN_NETWORK tells what was done (own or shared), so that a command inside runs nested ones as they are.
# usage: own-network.sh PROGRAM [ARGS...]
set -eu
if [ -z "${ALEMBRA_OWN_NETWORK:-}" ] && [ "$(id -u)" = 0 ] && unshare --net --mount true 2>/dev/null; then
    export ALEMBRA_OWN_NETWORK=own
    exec unshare --net --mount sh -c '
        ip link set lo up &&
        mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 x11-sockets /tmp/.X11-unix &&
        exec "$@"' sh "$@"
fi
export ALEMBRA_OWN_NETWORK="${ALEMBRA_OWN_NETWORK:-shared}"
exec "$@"
