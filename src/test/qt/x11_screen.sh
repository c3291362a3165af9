#!/bin/sh
# Runs tests of the GUI test binary ($1) matching the filter ($4) on a private X
# server (no TCP listener, no window manager) with a screen of the given size
# ($2, e.g. 1920x1080) at the given scale ($3, QT_SCALE_FACTOR). Exits 77
# (skipped) when Xvfb is missing; the server is stopped on exit.
set -u
bin=$1
size=$2
scale=$3
filter=$4
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb missing"; exit 77; }

dir=$(mktemp -d)
xpid=""
cleanup() {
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

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale "$bin" --gtest_filter="$filter"
