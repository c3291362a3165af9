#!/bin/sh
# Builds the tree with clang under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and under ThreadSanitizer (build-tsan/), and runs the CTest suite
# in each. Fails when a test fails or any sanitizer report was written, also by a
# child process (zelnod under a functional test) whose exit status no test reads.
#
#   scripts/sanitize.sh [REGEX]     REGEX: a ctest -R filter, e.g. '^(rpc|interfaces)\.'
#
# Environment: SANITIZERS (default "asan tsan": which configurations to run),
# SANITIZE_TARGETS (build only these targets, e.g. "test_rpc test_interfaces";
# default everything), JOBS (build and test parallelism; default nproc).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
filter="${1:-}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelno-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_NOHASHDIR=1

status=0

# run_config <name> <-fsanitize list>
run_config() {
    name=$1
    dir="$root/build-$name"
    reports="$dir/sanitizer-reports"
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELNO_SANITIZE="$2" -DZELNO_BUILD_BENCH=OFF >/dev/null
    if [ -n "${SANITIZE_TARGETS:-}" ]; then
        # shellcheck disable=SC2086 # a list of target names
        cmake --build "$dir" --parallel "$jobs" --target $SANITIZE_TARGETS
    else
        cmake --build "$dir" --parallel "$jobs"
    fi
    rm -rf "$reports"
    mkdir -p "$reports"

    # Reports go to files (one per process) as well as failing the process:
    # strict_init_order flags a read of another file's global during static
    # initialisation whatever the link order; leaks fail too.
    common="halt_on_error=1:log_path=$reports/report:log_exe_name=1"
    export ASAN_OPTIONS="$common:check_initialization_order=1:strict_init_order=1:detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=0"
    export UBSAN_OPTIONS="$common:print_stacktrace=1:report_error_type=1"
    export TSAN_OPTIONS="$common:second_deadlock_stack=1"
    export LSAN_OPTIONS="$common:print_suppressions=0:suppressions=$root/test/sanitizer_suppressions/lsan"

    echo "== $name: ctest ${filter:+-R $filter}"
    if ! (cd "$dir" && ctest --output-on-failure --timeout 1800 -j "$jobs" ${filter:+-R "$filter"}); then
        status=1
    fi
    unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS LSAN_OPTIONS
    for f in "$reports"/*; do
        [ -e "$f" ] || continue
        echo "== $name: sanitizer report $f"
        cat "$f"
        status=1
    done
}

for config in ${SANITIZERS:-asan tsan}; do
    case "$config" in
    asan) run_config asan address,undefined ;;
    tsan) run_config tsan thread ;;
    *) echo "unknown configuration: $config (asan or tsan)" >&2; exit 2 ;;
    esac
done
exit "$status"
