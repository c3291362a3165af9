#!/bin/sh
# Installs the dependencies, builds, and runs every test through CTest.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
./src/test/print_cpu_paths
jobs=$(nproc 2>/dev/null || echo 2)
ctest --output-on-failure --timeout 900 -j "$jobs"
