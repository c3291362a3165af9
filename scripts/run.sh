#!/bin/sh
# Installs the dependencies, builds, and runs what the system can run today:
# the benchmark suite (the node and its window come later).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "$root/build/bench/zelno-bench" "$@"
