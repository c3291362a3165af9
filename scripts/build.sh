#!/bin/sh
# Configures and builds into build/ with the flags CI uses (optimised, no debug
# information), through ccache with its cache outside the clone.
#
#   scripts/build.sh [--target NAME]... [CMake options]
#
# Without --target everything is built (programs, unit tests, fuzz binary,
# benchmarks); with it only the named targets and what they need. The other
# arguments go to the CMake configure step.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

targets=""
while [ "$#" -ge 2 ] && [ "$1" = "--target" ]; do
    targets="$targets --target $2"
    shift 2
done

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelno-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_NOHASHDIR=1
# Precompiled headers and the units that use them are cached too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
# shellcheck disable=SC2086 # a list of "--target NAME" pairs
cmake --build "$root/build" $targets
