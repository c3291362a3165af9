#!/bin/sh
# Installs the dependencies, builds, and starts the node: the GUI program zelno-qt
# when a display is available (DISPLAY or WAYLAND_DISPLAY set), otherwise the
# headless zelnod (saying so). With arguments, with exactly those; with none, as a
# regtest node bound to 127.0.0.1 with RPC on, its data directory in the
# project's git-ignored "run-data" folder. It runs in the foreground until it is
# closed, stopped over RPC, or Ctrl-C (or SIGTERM).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# The functional test of this script runs it in a tree that CTest is testing:
# with ZELNO_RUN_SKIP_SETUP set it starts what is built, so no build runs
# beside the tests (a relink would pull binaries from under them).
if [ -z "${ZELNO_RUN_SKIP_SETUP:-}" ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh"
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    program="$root/build/src/qt/zelno-qt"
else
    echo "No display available (neither DISPLAY nor WAYLAND_DISPLAY is set): starting zelnod."
    program="$root/build/src/zelnod"
fi
if [ "$#" -gt 0 ]; then
    exec "$program" "$@"
fi

datadir="$root/run-data"
mkdir -p "$datadir"
echo "Ask the node with (once it logs \"Done loading\"):"
echo "  curl --user \"\$(cat '$datadir/regtest/.cookie')\" --data-binary '{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"getblockcount\",\"params\":[]}' -H 'content-type: text/plain;' http://127.0.0.1:18443/"
# No onion service: a local Tor daemon would publish one beyond this machine.
exec "$program" -regtest -datadir="$datadir" -server -rpcbind=127.0.0.1 -rpcallowip=127.0.0.1 \
    -bind=127.0.0.1 -dnsseed=0 -listenonion=0 -printtoconsole
