#!/bin/sh
# Builds the tests and the application with sanitizers, in a build folder of
# their own, and runs every test there; then the plug-ins' churn: instances of
# both plug-in binaries, built with the sanitizer, loaded into one process,
# created, fed and destroyed on a host thread while every core is busy
# (tests/plugin/churn.sh, 250 cycles). Not part of CI (too slow on 2 cores).
#
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/
#
# A second argument names another build folder. A test may run far longer
# than in a plain build (KELVANE_TEST_TIMEOUT). The plug-in's bundle check is
# left out: lv2info cannot load a sanitized library. Reports from outside the
# program's own code are suppressed one by one, each with its reason: a leak
# in libX11's locale cache at exit (scripts/sanitizers/lsan.supp), and two
# cases of undefined behaviour inside the framework on its own data
# (scripts/sanitizers/ubsan.supp), and one race inside the framework's own
# listener list (scripts/sanitizers/tsan.supp).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
kind="${1:-}"
jobs="${KELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

case "$kind" in
    address)
        # Recoverable, so that the suppressions apply; any other report still
        # stops the test (halt_on_error below).
        flags="-fsanitize=address,undefined -fno-omit-frame-pointer"
        build="${2:-$here/build-asan}"
        timeout=900
        ;;
    thread)
        # The compiler warns that the sanitizer does not follow a lone
        # memory fence (the doorbell's): a warning, not a stop.
        flags="-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan"
        build="${2:-$here/build-tsan}"
        timeout=1800
        ;;
    *)
        echo "usage: scripts/sanitize.sh address|thread [build folder]" >&2
        exit 2
        ;;
esac

export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON -DKELVANE_BUILD_BENCHMARKS=OFF \
    -DKELVANE_TEST_TIMEOUT="$timeout" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
# The build runs the framework's LV2 helper, which loads the plug-in, writes
# its description and exits without running a message loop: timers the
# editor set up then never fire and are reported as leaks. Not a run of the
# program, so leaks are not looked for while building.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" --parallel "$jobs"

supp="$here/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"

# The user-interface tests wait for the message loop with time limits made
# for a normal build; under the sanitizers they run one at a time.
status=0
ctest --test-dir "$build" --output-on-failure --label-exclude 'plugin|ui' --parallel "$jobs" || status=1
ctest --test-dir "$build" --output-on-failure --label-regex ui || status=1

# The churn loads the plug-ins into a host of its own, which never unloads
# them: what their framework keeps for the process until it ends is not a
# leak of an instance, so leaks are not looked for there.
KELVANE_CHURN_BUSY=1 KELVANE_CHURN_CYCLES=250 ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" \
    ctest --test-dir "$build" --output-on-failure -R '^plugin\.InstancesOfBothFormatsComeAndGoOnAHostThread$' || status=1
exit $status
