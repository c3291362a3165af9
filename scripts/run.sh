#!/bin/sh
# Installs the dependencies, builds the program it starts (and only what that
# needs) and starts it: the GUI program zelno-qt when an X server answers at
# DISPLAY, otherwise the headless zelnod (saying why).
#
# It starts a regtest node bound to 127.0.0.1 with RPC on, its data directory in
# the project's git-ignored "run-data" folder. Arguments come after these
# defaults, so they add options or override one (-datadir=<dir>, -rpcport=<n>);
# with ZELNO_RUN_DEFAULTS=0 the program gets exactly the arguments given and
# nothing else. It runs in the foreground until it is closed, stopped over RPC,
# or Ctrl-C (or SIGTERM).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

# The functional tests of this script run it in a tree that CTest is testing:
# with ZELNO_RUN_SKIP_SETUP set it starts what is built, so no build runs
# beside the tests (a relink would pull binaries from under them).
if [ -z "${ZELNO_RUN_SKIP_SETUP:-}" ]; then
    "$root/scripts/install-deps.sh"
fi

# Whether the X server DISPLAY names answers: the window cannot open without one
# (Qt would abort). Without xdpyinfo a local display's socket stands in.
x_server_answers() {
    if command -v xdpyinfo >/dev/null 2>&1; then
        xdpyinfo >/dev/null 2>&1
        return
    fi
    case "$DISPLAY" in
    :*) number=${DISPLAY#:}; number=${number%%.*}; [ -S "/tmp/.X11-unix/X$number" ] ;;
    *) return 0 ;;
    esac
}

if [ -n "${DISPLAY:-}" ] && ! x_server_answers; then
    echo "No X server answers at DISPLAY=$DISPLAY (is it running, and may this user use it?): starting zelnod, the node without its window."
    target=zelnod
    program="$root/build/src/zelnod"
elif [ -n "${DISPLAY:-}" ]; then
    target=zelno-qt
    program="$root/build/src/qt/zelno-qt"
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # The installed Qt has no Wayland platform: the window would abort.
    echo "WAYLAND_DISPLAY is set but DISPLAY is not, and the window needs an X server (under Wayland, Xwayland sets DISPLAY): starting zelnod, the node without its window."
    target=zelnod
    program="$root/build/src/zelnod"
else
    echo "No display available (neither DISPLAY nor WAYLAND_DISPLAY is set): starting zelnod."
    target=zelnod
    program="$root/build/src/zelnod"
fi

if [ -z "${ZELNO_RUN_SKIP_SETUP:-}" ]; then
    "$root/scripts/build.sh" --target "$target"
fi
if [ "${ZELNO_RUN_DEFAULTS:-1}" = 0 ]; then
    exec "$program" "$@"
fi

# Where the node will be and how it takes RPC credentials, for the line printed
# below. The last -datadir, -rpcport, -rpcuser, -rpcpassword and -rpccookiefile
# of the arguments win (as in the node); else the configuration file's, then the
# files it includes (includeconf=, relative to the data directory; the regtest
# section's first, then the top section's), where the first value wins and a
# regtest section's value comes before a top section's (rpcport is the
# network's own: a top-section rpcport is the main network's); else the
# defaults.
datadir="$root/run-data"
conf=""
rpcport=""
rpcport_given=""
rpcuser=""
rpcpassword_given=""
cookiefile=""
includes=1
dotted=""
for arg in "$@"; do
    case "$arg" in
    -datadir=* | --datadir=*) datadir=${arg#*=} ;;
    -conf=* | --conf=*) conf=${arg#*=} ;;
    -rpcport=* | --rpcport=*) rpcport=${arg#*=}; rpcport_given=1 ;;
    -rpcuser=* | --rpcuser=*) rpcuser=${arg#*=} ;;
    -rpcpassword=* | --rpcpassword=*) rpcpassword_given=${arg#*=} ;;
    -rpccookiefile=* | --rpccookiefile=*) cookiefile=${arg#*=} ;;
    -noincludeconf | --noincludeconf | -noincludeconf=* | --noincludeconf=*) includes=0 ;;
    esac
    # Sections are for configuration files: the node refuses a dotted option.
    case "$arg" in
    -*.*=* | -*.*) name=${arg%%=*}; case "$name" in *.*) dotted="${dotted:-$arg}" ;; esac ;;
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
# The options the node takes only from a network's own section (or the command
# line) off the main network.
network_only="addnode bind connect port rpcbind rpcport wallet"
# The regtest entries of a configuration file, one a line: "P <rpcport>",
# "U <rpcuser>", "W <1 when rpcpassword is set, else 0>", "K <rpccookiefile>"
# of the regtest section, "u", "w", "k" of the top section, and "C <file>" /
# "D <file>" for the includeconf values of the regtest and top sections that the
# node reads: a noincludeconf drops its section's earlier ones (a double
# negative, noincludeconf=0, includes "1", as in the node).
# Top-section rpcport lines are the main network's; "regtest.rpcport" is not.
# Only a regular file is read (a directory would end the script, a FIFO block
# it), and through standard input: awk takes an operand shaped name=value for an
# assignment.
conf_entries() {
    [ -f "$1" ] && [ -r "$1" ] || return 0
    awk -v only="$network_only" '
        { sub(/#.*/, ""); gsub(/^[ \t]+|[ \t\r]+$/, "") }
        /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
        {
            key = $0; sub(/[ \t]*=.*/, "", key)
            value = $0; sub(/^[^=]*=[ \t]*/, "", value)
            name = section == "" ? key : section "." key
            negation = value == "" || value ~ /^[+-]?0*[1-9]/
        }
        # The network-only options (the node refuses them off the main network
        # when only the top section sets them, and takes a negation there): "T"
        # for the top section, "N" for the regtest section, negated or not.
        {
            option = key; sub(/^no/, "", option)
            if (option != key && index(" " only " ", " " option " ") == 0) option = key
            if (index(" " only " ", " " option " ")) {
                if (section == "" && option == key) print "T " option
                else if (section == "regtest") print "N " option
            }
            if (section == "" && key ~ /^regtest\./) {
                option = substr(key, 9); sub(/^no/, "", option)
                if (index(" " only " ", " " option " ") == 0) option = substr(key, 9)
                if (index(" " only " ", " " option " ")) print "N " option
            }
        }
        name == "regtest.rpcport" { print "P " value }
        name == "regtest.rpcuser" { print "U " value }
        name == "regtest.rpcpassword" { print "W " (value != "") }
        name == "regtest.rpccookiefile" { print "K " value }
        name == "rpcuser" { top_user[top_users++] = value }
        name == "rpcpassword" { top_password[top_passwords++] = (value != "") }
        name == "rpccookiefile" { top_cookie[top_cookies++] = value }
        name == "regtest.includeconf" { net[nets++] = value }
        name == "regtest.noincludeconf" { if (negation) nets = 0; else net[nets++] = "1" }
        name == "includeconf" { top[tops++] = value }
        name == "noincludeconf" { if (negation) tops = 0; else top[tops++] = "1" }
        END {
            for (i = 0; i < top_users; i++) print "u " top_user[i]
            for (i = 0; i < top_passwords; i++) print "w " top_password[i]
            for (i = 0; i < top_cookies; i++) print "k " top_cookie[i]
            for (i = 0; i < nets; i++) print "C " net[i]
            for (i = 0; i < tops; i++) print "D " top[i]
        }
    ' <"$1"
}
# The first value of kind $1 ("P", "U", "W" or "K") in the entries on standard
# input: a regtest section's, else a top section's.
first_entry() {
    all=$(cat)
    for kind in "$1" "$(printf '%s' "$1" | tr '[:upper:]' '[:lower:]')"; do
        if printf '%s\n' "$all" | grep -q "^$kind "; then
            printf '%s\n' "$all" | sed -n "s/^$kind //p" | head -n 1
            return
        fi
    done
}
conf=$(in_datadir "${conf:-zelno.conf}")
entries=$(conf_entries "$conf")
if [ "$includes" = 1 ]; then
    included=$(printf '%s\n' "$entries" | sed -n 's/^C //p'; printf '%s\n' "$entries" | sed -n 's/^D //p')
    set -f
    old_ifs=$IFS
    IFS='
'
    for file in $included; do
        entries=$(printf '%s\n' "$entries"; conf_entries "$(in_datadir "$file")")
    done
    IFS=$old_ifs
    set +f
fi
if [ -z "$rpcport_given" ]; then
    rpcport=$(printf '%s\n' "$entries" | first_entry P)
    # An empty rpcport= line sets the option too: the node refuses it.
    if printf '%s\n' "$entries" | grep -q '^P '; then rpcport_given=1; fi
fi
[ -n "$rpcuser" ] || rpcuser=$(printf '%s\n' "$entries" | first_entry U)
if [ -z "$rpcpassword_given" ]; then
    rpcpassword_given=$(printf '%s\n' "$entries" | first_entry W)
    [ "$rpcpassword_given" = 1 ] || rpcpassword_given=""
fi
[ -n "$cookiefile" ] || cookiefile=$(printf '%s\n' "$entries" | first_entry K)
# A single-quoted shell word for $1, each quote in it written '\''.
quoted() {
    printf "'%s'\n" "$(printf '%s\n' "$1" | sed "s/'/'\\\\''/g")"
}

# The node's rule for every port option: decimal digits only, leading zeros
# allowed, a value from 1 to 65535. Prints the port without its leading zeros.
port_of() {
    case "$1" in
    '' | *[!0-9]*) return 1 ;;
    esac
    digits=$(printf '%s\n' "$1" | sed 's/^0*//')
    [ -n "$digits" ] && [ "${#digits}" -le 5 ] && [ "$digits" -le 65535 ] || return 1
    printf '%s\n' "$digits"
}
if [ -z "$rpcport" ] && [ -z "$rpcport_given" ]; then
    rpcport=18443
fi
# A network-only option set in the top section alone (not in the regtest
# section nor on the command line, where this script gives -bind and -rpcbind).
top_only=""
for option in $(printf '%s\n' "$entries" | sed -n 's/^T //p' | sort -u); do
    printf '%s\n' "$entries" | grep -qx "N $option" && continue
    case "$option" in bind | rpcbind) continue ;; esac
    for arg in "$@"; do
        case "$arg" in
        -"$option" | -"$option"=* | --"$option" | --"$option"=* | -no"$option" | -no"$option"=* | --no"$option" | --no"$option"=*) continue 2 ;;
        esac
    done
    top_only="$top_only $option"
done
if [ -n "$dotted" ]; then
    echo "The node will refuse the argument $(quoted "$dotted") (\"Invalid parameter\"): sections such as regtest. are for configuration files; give it as -${dotted#*.} instead."
elif [ -n "$top_only" ]; then
    for option in $top_only; do
        echo "The node will refuse to start: \"Config setting for -$option only applied on regtest network when in [regtest] section.\" Move $option= under [regtest] in $(quoted "$conf") (or its includes)."
    done
elif ! port=$(port_of "$rpcport"); then
    echo "The RPC port $(quoted "$rpcport") is not a port (a number from 1 to 65535, digits only): the node will refuse it."
elif [ -n "$rpcpassword_given" ]; then
    # With a password set the node writes no cookie; the password is not shown.
    echo "The node takes the rpcuser and rpcpassword of its options, and writes no cookie."
    echo "Once it has finished loading, ask it with (PASSWORD standing for that password):"
    printf '%s\n' "  curl --user $(quoted "$rpcuser:PASSWORD") --data-binary '{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"getblockcount\",\"params\":[]}' -H 'content-type: text/plain;' http://127.0.0.1:$port/"
else
    case "${cookiefile:=.cookie}" in
    /*) cookie=$cookiefile ;;
    *) cookie="$datadir/regtest/$cookiefile" ;;
    esac
    # Without the cookie (the node not yet up) curl gets ":" and answers at once
    # instead of asking for a password.
    echo "Once the node has finished loading, ask it with:"
    printf '%s\n' "  curl --user \"\$(cat $(quoted "$cookie") || echo :)\" --data-binary '{\"jsonrpc\":\"1.0\",\"id\":1,\"method\":\"getblockcount\",\"params\":[]}' -H 'content-type: text/plain;' http://127.0.0.1:$port/"
fi
# A node of this data directory still shutting down (after "stop") holds its
# lock until its process ends: wait for it rather than fail on the lock.
pidfile="$datadir/regtest/zelnod.pid"
if [ -f "$pidfile" ] && pid=$(cat "$pidfile" 2>/dev/null) && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    echo "A node of $(quoted "$datadir") (process $pid) is still running or shutting down: waiting for it to end."
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 600 ]; do
        sleep 0.1
        i=$((i + 1))
    done
fi
# No onion service: a local Tor daemon would publish one beyond this machine.
exec "$program" -regtest -datadir="$root/run-data" -server -rpcbind=127.0.0.1 -rpcallowip=127.0.0.1 \
    -bind=127.0.0.1 -dnsseed=0 -listenonion=0 -printtoconsole "$@"
