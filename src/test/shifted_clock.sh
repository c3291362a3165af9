#!/bin/sh
# Runs the tests of a GoogleTest binary ($2) matching a filter ($3) with the
# clock moved by an offset ($1, libfaketime's form: "+3650d"), so that a test
# that passes only before or after some day fails here rather than on a later
# date. Only the wall clock moves: the monotonic clock, which the tests' waits
# use, stays real. Exits 77 (skipped) without libfaketime.
set -u
offset=$1
bin=$2
filter=$3
lib=""
for candidate in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -e "$candidate" ] && lib=$candidate && break
done
[ -n "$lib" ] || { echo "libfaketime missing (Debian package faketime)"; exit 77; }

LD_PRELOAD=$lib FAKETIME=$offset FAKETIME_DONT_FAKE_MONOTONIC=1 "$bin" --gtest_filter="$filter" --gtest_brief=1
status=$?
[ "$status" -eq 0 ] || echo "failed with the clock moved by $offset: a test above depends on today's date"
exit "$status"
