#!/bin/sh
# Builds the tree with clang under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/) and under ThreadSanitizer (build-tsan/), and runs the CTest suite
# in each. Fails when a test fails or any sanitizer report was written, also by a
# child process whose exit status no test reads. A node that aborts (a failed
# lock assertion) writes no report: its functional test fails instead, as the
# framework fails a test whose node ends otherwise than by its clean stop.
# The asan tree is also the libFuzzer tree (-DZELNO_FUZZ=ON): its fuzz binary
# runs each target's corpus once under CTest, and with FUZZ_SECONDS fuzzes them.
#
#   scripts/sanitize.sh [REGEX]     REGEX: a ctest -R filter, e.g. '^(rpc|interfaces)\.'
#
# Environment:
#   SANITIZERS        which configurations to run (default "asan tsan")
#   SANITIZE_TARGETS  build only these targets, e.g. "test_rpc test_interfaces"
#                     (default everything), and run only the tests of the programs
#                     that builds (scripts/built_tests.py)
#   SANITIZE_FLAGS    optimisation and debug flags (default "-O1 -gline-tables-only":
#                     the same checks as -O2 -g, built in less time and space)
#   SANITIZE_TEST_FLAGS  flags added to the test programs' own units (default -O0;
#                     the libraries under test keep SANITIZE_FLAGS)
#   SANITIZE_UNITY_BATCH  test units compiled as one (default 8, 1 for none; see
#                     cmake/ZelnoSanitizerTests.cmake)
#   SANITIZE_GUI      1 runs the GUI tests (CTest label "gui"), 0 leaves them out
#                     (default 1 under asan, 0 under tsan: Debian's Qt is not built
#                     with ThreadSanitizer, which then cannot see its threads'
#                     synchronisation and reports races inside Qt)
#   SANITIZE_TIMEOUT_FACTOR  multiplies the functional tests' time limits
#                     (default 3 under asan, 6 under tsan)
#   BUILD_JOBS, TEST_JOBS    build and test parallelism (default nproc each)
#   FUZZ_SECONDS      after the asan tests, fuzz every target whose fuzz.<name>
#                     REGEX matches for this long, TEST_JOBS at once, from its
#                     corpus (scripts/fuzz_campaign.py: crashes and timeouts fail
#                     the run, targets whose coverage stopped early are listed)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
filter="${1:-}"
if [ -n "${JOBS:-}" ]; then
    # It set both at once; a run on a shared machine should not guess which was meant.
    echo "JOBS is no longer read: set BUILD_JOBS and TEST_JOBS" >&2
    exit 2
fi
ncpu=$(nproc 2>/dev/null || echo 2)
build_jobs="${BUILD_JOBS:-$ncpu}"
test_jobs="${TEST_JOBS:-$ncpu}"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/zelno-ccache}"
export CCACHE_BASEDIR="$root"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
export CCACHE_NOHASHDIR=1
# Precompiled headers and the units that use them are cached too.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

status=0

# run_config <name> <-fsanitize list> <ZELNO_FUZZ> <GUI tests by default: 1 or 0>
run_config() {
    name=$1
    gui="${SANITIZE_GUI:-$4}"
    case "$gui" in
    1) no_gui="" ;;
    0) no_gui="^gui$" ;;
    *) echo "SANITIZE_GUI must be 0 or 1, not '$gui'" >&2; exit 2 ;;
    esac
    dir="$root/build-$name"
    reports="$dir/sanitizer-reports"
    # Empty values leave the choice to CMake (see ZELNO_SANITIZE_FLAGS and
    # ZELNO_TEST_TIMEOUT_FACTOR in CMakeLists.txt), so a value given once does
    # not stick in the tree's cache.
    CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZELNO_SANITIZE="$2" -DZELNO_SANITIZE_FLAGS="${SANITIZE_FLAGS:-}" \
        -DZELNO_SANITIZE_TEST_FLAGS="${SANITIZE_TEST_FLAGS:-}" -DZELNO_SANITIZE_UNITY_BATCH="${SANITIZE_UNITY_BATCH:-}" \
        -DZELNO_TEST_TIMEOUT_FACTOR="${SANITIZE_TIMEOUT_FACTOR:-}" -DZELNO_BUILD_BENCH=OFF -DZELNO_FUZZ="$3" >/dev/null
    if [ -n "${SANITIZE_TARGETS:-}" ]; then
        # shellcheck disable=SC2086 # a list of target names
        cmake --build "$dir" --parallel "$build_jobs" --target $SANITIZE_TARGETS
    else
        cmake --build "$dir" --parallel "$build_jobs"
    fi
    rm -rf "$reports"
    mkdir -p "$reports"

    # Reports go to files (one per process) as well as failing the process:
    # strict_init_order flags a read of another file's global during static
    # initialisation whatever the link order; leaks fail too.
    common="halt_on_error=1:log_path=$reports/report:log_exe_name=1"
    export ASAN_OPTIONS="$common:check_initialization_order=1:strict_init_order=1:detect_leaks=1:detect_stack_use_after_return=1:abort_on_error=0"
    export UBSAN_OPTIONS="$common:print_stacktrace=1:report_error_type=1"
    export TSAN_OPTIONS="$common:second_deadlock_stack=1:suppressions=$root/test/sanitizer_suppressions/tsan"
    export LSAN_OPTIONS="$common:print_suppressions=0:suppressions=$root/test/sanitizer_suppressions/lsan"

    selection="$dir/sanitizer-tests"
    # shellcheck disable=SC2086 # a list of target names
    "$root/scripts/built_tests.py" ${no_gui:+--exclude-label "$no_gui"} "$dir" "$filter" ${SANITIZE_TARGETS:-} >"$selection"
    if [ ! -s "$selection" ]; then
        echo "== $name: no test of what is built${filter:+ matches $filter}"
        status=1
    else
        echo "== $name: ctest ${filter:+-R $filter} ${no_gui:+-LE $no_gui} (the tests of what is built)"
        if ! (cd "$dir" && ctest --output-on-failure --timeout 1800 -j "$test_jobs" ${filter:+-R "$filter"} \
            ${no_gui:+-LE "$no_gui"} -I "$selection"); then
            status=1
        fi
    fi
    if [ "$3" = ON ] && [ "${FUZZ_SECONDS:-0}" -gt 0 ]; then
        if [ -x "$dir/src/test/fuzz/fuzz" ]; then
            if ! FUZZ_JOBS="$test_jobs" "$root/scripts/fuzz_campaign.py" "$dir" "$FUZZ_SECONDS" "$filter"; then
                status=1
            fi
        else
            echo "== $name: FUZZ_SECONDS given, but the fuzz binary was not built"
            status=1
        fi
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
    asan) run_config asan address,undefined ON 1 ;;
    tsan) run_config tsan thread OFF 0 ;;
    *) echo "unknown configuration: $config (asan or tsan)" >&2; exit 2 ;;
    esac
done
exit "$status"
