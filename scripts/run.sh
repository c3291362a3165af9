#!/bin/sh
# Installs the dependencies, builds the program it starts (and only what that
# needs) and starts it: the GUI program zelno-qt when a display is available
# (DISPLAY or WAYLAND_DISPLAY set), otherwise the headless zelnod (saying so).
#
# It starts a regtest node bound to 127.0.0.1 with RPC on, its data directory in
# the project's git-ignored "run-data" folder. Arguments come after these
# defaults, so they add options or override one (-datadir=<dir>, -rpcport=<n>);
# with ZELNO_RUN_DEFAULTS=0 the program gets exactly the arguments given and
# nothing else. It runs in the foreground until it is closed, stopped over RPC,
# or Ctrl-C (or SIGTERM).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    target=zelno-qt
    program="$root/build/src/qt/zelno-qt"
else
    echo "No display available (neither DISPLAY nor WAYLAND_DISPLAY is set): starting zelnod."
    target=zelnod
    program="$root/build/src/zelnod"
fi

# The functional tests of this script run it in a tree that CTest is testing:
# with ZELNO_RUN_SKIP_SETUP set it starts what is built, so no build runs
# beside the tests (a relink would pull binaries from under them).
if [ -z "${ZELNO_RUN_SKIP_SETUP:-}" ]; then
    "$root/scripts/install-deps.sh"
    "$root/scripts/build.sh" --target "$target"
fi
if [ "${ZELNO_RUN_DEFAULTS:-1}" = 0 ]; then
    exec "$program" "$@"
fi

# Where the node will be, for the line printed below: the last -datadir and
# -rpcport of the arguments win (as in the node); else the regtest rpcport of the
# configuration file, then of the files it includes (includeconf=, relative to the
# data directory; the regtest section's first, then the top section's), where the
# first value wins; else the regtest default.
datadir="$root/run-data"
conf=""
rpcport=""
includes=1
for arg in "$@"; do
    case "$arg" in
    -datadir=* | --datadir=*) datadir=${arg#*=} ;;
    -conf=* | --conf=*) conf=${arg#*=} ;;
    -rpcport=* | --rpcport=* | -regtest.rpcport=* | --regtest.rpcport=*) rpcport=${arg#*=} ;;
    -noincludeconf | --noincludeconf | -noincludeconf=* | --noincludeconf=*) includes=0 ;;
    esac
done
if [ "$datadir" = "$root/run-data" ]; then
    mkdir -p "$datadir"
fi
in_datadir() {
    case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$datadir/$1" ;;
    esac
}
# The regtest entries of a configuration file, one a line: "P <rpcport>", and
# "C <file>" / "D <file>" for the includeconf values of the regtest and top
# sections that the node reads: a noincludeconf drops its section's earlier ones
# (a double negative, noincludeconf=0, includes "1", as in the node).
# Top-section rpcport lines are the main network's; "regtest.rpcport" is not.
# Only a regular file is read (a directory would end the script, a FIFO block
# it), and through standard input: awk takes an operand shaped name=value for an
# assignment.
conf_entries() {
    [ -f "$1" ] && [ -r "$1" ] || return 0
    awk '
        { sub(/#.*/, ""); gsub(/^[ \t]+|[ \t\r]+$/, "") }
        /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
        {
            key = $0; sub(/[ \t]*=.*/, "", key)
            value = $0; sub(/^[^=]*=[ \t]*/, "", value)
            name = section == "" ? key : section "." key
            negation = value == "" || value ~ /^[+-]?0*[1-9]/
        }
        name == "regtest.rpcport" { print "P " value }
        name == "regtest.includeconf" { net[nets++] = value }
        name == "regtest.noincludeconf" { if (negation) nets = 0; else net[nets++] = "1" }
        name == "includeconf" { top[tops++] = value }
        name == "noincludeconf" { if (negation) tops = 0; else top[tops++] = "1" }
        END {
            for (i = 0; i < nets; i++) print "C " net[i]
            for (i = 0; i < tops; i++) print "D " top[i]
        }
    ' <"$1"
}
conf=$(in_datadir "${conf:-zelno.conf}")
if [ -z "$rpcport" ]; then
    entries=$(conf_entries "$conf")
    rpcport=$(printf '%s\n' "$entries" | sed -n 's/^P //p' | head -n 1)
    if [ -z "$rpcport" ] && [ "$includes" = 1 ]; then
        included=$(printf '%s\n' "$entries" | sed -n 's/^C //p'; printf '%s\n' "$entries" | sed -n 's/^D //p')
        set -f
        old_ifs=$IFS
        IFS='
'
        for file in $included; do
            rpcport=$(conf_entries "$(in_datadir "$file")" | sed -n 's/^P //p' | head -n 1)
            if [ -n "$rpcport" ]; then break; fi
        done
        IFS=$old_ifs
        set +f
    fi
fi
# A port that is not all digits the node refuses; nothing else goes into the line.
case "$rpcport" in
'' | *[!0-9]*) rpcport=18443 ;;
esac
# The cookie path in single quotes, each quote in it written '\''.
cookie=$(printf '%s\n' "$datadir/regtest/.cookie" | sed "s/'/'\\\\''/g")

echo "Ask the node with (once it logs \"Done loading\"):"
printf '%s\n' "  curl --user \"\$(cat '$cookie')\" --data-binary '{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"getblockcount\",\"params\":[]}' -H 'content-type: text/plain;' http://127.0.0.1:$rpcport/"
# No onion service: a local Tor daemon would publish one beyond this machine.
exec "$program" -regtest -datadir="$root/run-data" -server -rpcbind=127.0.0.1 -rpcallowip=127.0.0.1 \
    -bind=127.0.0.1 -dnsseed=0 -listenonion=0 -printtoconsole "$@"
