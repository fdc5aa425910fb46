#!/bin/sh
# Builds the tests and the application with sanitizers, in a build folder of
# their own, and runs every test there. Not part of CI (too slow on 2 cores).
#
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/sanitize.sh thread    ThreadSanitizer, in build-tsan/
#
# A second argument names another build folder. The plug-in's bundle check is
# left out: lv2info cannot load a sanitized library. The one known report
# outside the program, a leak in libX11's locale cache at exit, is suppressed
# (scripts/sanitizers/lsan.supp).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
kind="${1:-}"
jobs="${KELVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

case "$kind" in
    address)
        flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
        build="${2:-$here/build-asan}"
        ;;
    thread)
        flags="-fsanitize=thread -fno-omit-frame-pointer"
        build="${2:-$here/build-tsan}"
        ;;
    *)
        echo "usage: scripts/sanitize.sh address|thread [build folder]" >&2
        exit 2
        ;;
esac

export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_WERROR=ON -DKELVANE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
cmake --build "$build" --parallel "$jobs"

supp="$here/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

ctest --test-dir "$build" --output-on-failure --label-exclude plugin --parallel "$jobs"
