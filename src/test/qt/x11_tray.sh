#!/bin/sh
# Runs the tray tests of the GUI test binary ($1) on a private X server (no TCP
# listener) with an XEmbed tray host. Exits 77 (skipped) when the tools are
# missing or no tray appears; everything started here is stopped on exit.
set -u
bin=$1
command -v Xvfb >/dev/null 2>&1 && command -v trayer >/dev/null 2>&1 || { echo "Xvfb or trayer missing"; exit 77; }

dir=$(mktemp -d)
xpid=""
tpid=""
cleanup() {
    [ -n "$tpid" ] && kill "$tpid" 2>/dev/null && wait "$tpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xpid=$!
i=0
while [ ! -s "$dir/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$dir/display" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 77; }
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 >"$dir/trayer.log" 2>&1 &
tpid=$!

QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='ZelnoGUITray.*' >"$dir/out" 2>&1
rc=$?
cat "$dir/out"
if [ $rc -eq 0 ] && grep -q '^\[  SKIPPED \]' "$dir/out"; then exit 77; fi
exit $rc
