#!/bin/sh
# Builds a fresh clone of the repository with ccache out of the way and prints
# what the build cost: wall time and the CPU time of every compiler and linker
# it ran, in core-minutes. The clone is removed afterwards.
#
#   scripts/measure-cold-build.sh [COMMIT] [CMake options]
#
# COMMIT defaults to HEAD. BUILD_JOBS sets the build's parallelism (default: the
# build tool's own); with NINJA_LOG=FILE the per-unit times (.ninja_log) are
# kept there. The configuration is scripts/build.sh's (Release, Ninja,
# everything built); the CPU time counts user + system time of all the build's
# descendants, so it does not depend on how many cores did the work.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
commit=HEAD
if [ "$#" -ge 1 ] && [ "${1#-}" = "$1" ]; then
    commit=$1
    shift
fi
rev=$(git -C "$root" rev-parse --verify "$commit^{commit}")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zelno_coldbuild_XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
git clone --quiet --no-checkout "$root" "$tmp/src"
git -C "$tmp/src" checkout --quiet --detach "$rev"

# No cache read or written: every unit is compiled (the tree's own launcher
# still runs ccache, which then only runs the compiler).
export CCACHE_DISABLE=1

jobs=""
[ -n "${BUILD_JOBS:-}" ] && jobs="--parallel $BUILD_JOBS"

stats="$tmp/time"
/usr/bin/time -f '%e %U %S' -o "$stats.configure" \
    cmake -S "$tmp/src" -B "$tmp/src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$tmp/configure.log" 2>&1 ||
    { cat "$tmp/configure.log" >&2; exit 1; }
load=$(cut -d' ' -f1-3 /proc/loadavg)
# shellcheck disable=SC2086 # an optional "--parallel N"
if ! /usr/bin/time -f '%e %U %S' -o "$stats.build" \
    cmake --build "$tmp/src/build" $jobs >"$tmp/build.log" 2>&1; then
    tail -n 40 "$tmp/build.log" >&2
    exit 1
fi
[ -n "${NINJA_LOG:-}" ] && cp "$tmp/src/build/.ninja_log" "$NINJA_LOG"
units=$(grep -c '^\[[0-9]*/[0-9]*\] Building' "$tmp/build.log" || true)
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v rev="$rev" -v units="$units" -v load="$load" -v load_end="$load_end" '
    FNR == 1 { wall[NR] = $1; cpu[NR] = $2 + $3; user[NR] = $2; sys[NR] = $3 }
    END {
        printf "commit %s, %d units compiled, no ccache\n", rev, units
        printf "load average at start %s, at end %s\n", load, load_end
        printf "configure: wall %.1f s, cpu %.2f core-min\n", wall[1], cpu[1] / 60
        printf "build:     wall %.1f min, user %.1f + sys %.1f = %.1f core-min\n",
            wall[2] / 60, user[2] / 60, sys[2] / 60, cpu[2] / 60
    }' "$stats.configure" "$stats.build"
