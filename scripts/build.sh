#!/bin/sh
# Configures and builds into build/ with the flags CI uses (optimised, no debug
# information), through ccache with its cache outside the clone. Extra arguments
# go to the CMake configure step.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelno-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_NOHASHDIR=1

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$root/build"
