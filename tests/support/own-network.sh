#!/bin/sh
# Runs a command in a network namespace of its own that has only a loopback, so that the fixed ports it listens on
# (the development build's 8443, the Windows build's 8453) and the abstract sockets of its X server and D-Bus are
# its own: two runs of the suite side by side, or the demo on this machine, never meet. A namespace takes root;
# without it the command runs as it is, and the tests that need a fixed port tell ctest they were skipped when it
# is taken.
# ALEMBRA_OWN_NETWORK tells what was done (own or shared), so that a command inside runs nested ones as they are.
# usage: own-network.sh PROGRAM [ARGS...]
set -eu
if [ -z "${ALEMBRA_OWN_NETWORK:-}" ] && [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
    export ALEMBRA_OWN_NETWORK=own
    exec unshare --net sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
export ALEMBRA_OWN_NETWORK="${ALEMBRA_OWN_NETWORK:-shared}"
exec "$@"
