#!/bin/sh
# Runs tests of the GUI test binary ($1) matching the filter ($4) on a private X
# server (no TCP listener) with a screen of the given size ($2, e.g. 1920x1080)
# at the given scale ($3, QT_SCALE_FACTOR), without a window manager, or with
# openbox framing the windows when $5 is "wm". Exits 77 (skipped) when Xvfb (or
# openbox) is missing; everything started here is stopped on exit.
set -u
bin=$1
size=$2
scale=$3
filter=$4
wm=${5:-}
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb missing"; exit 77; }
if [ "$wm" = wm ]; then
    command -v openbox >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1 || { echo "openbox or xprop missing"; exit 77; }
fi

dir=$(mktemp -d)
xpid=""
wpid=""
cleanup() {
    [ -n "$wpid" ] && kill "$wpid" 2>/dev/null && wait "$wpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$dir/display" 2>"$dir/xvfb.log" &
xpid=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 77; }
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY

if [ "$wm" = wm ]; then
    # Its configuration and caches in the run's directory, not $HOME.
    HOME=$dir XDG_CONFIG_HOME=$dir XDG_CACHE_HOME=$dir openbox >"$dir/openbox.log" 2>&1 &
    wpid=$!
    i=0
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
        [ $i -lt 100 ] || { echo "openbox did not start"; cat "$dir/openbox.log"; exit 77; }
        sleep 0.1
        i=$((i + 1))
    done
fi

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$bin" --gtest_filter="$filter"
