#!/bin/sh
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a given time,
# starting from the real files in tests/data and seeds the program's own
# writers make. The runs are not part of the tests or CI; CI builds the
# targets (--build-only).
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#   scripts/fuzz.sh --build-only
#
# --build-only configures and builds every target, unoptimized, and stops (CI
# runs it, so that a change clang rejects is found there). A folder built so
# is built again, optimized, before a run.
#
# Targets: td3_dump syx seq klvn tb03 midi_file note_import session_tree
# calibration midi_map xml settings presets mapping_setup state_blob
# (default: all). KELVANE_FUZZ_JOBS targets
# run at once (default 1). The corpus grows in build-fuzz/corpus/<target>;
# an input that breaks a target is kept in build-fuzz/findings/<target>/ and
# its log in build-fuzz/logs/<target>.log. Exits non-zero when any target
# found something.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${KELVANE_FUZZ_BUILD:-$here/build-fuzz}"
seconds="${1:-600}"
[ $# -gt 0 ] && shift
jobs="${KELVANE_FUZZ_JOBS:-1}"
all="td3_dump syx seq klvn tb03 midi_file note_import session_tree calibration midi_map xml settings presets mapping_setup state_blob"
targets="${*:-$all}"

export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# ccache caches sources built with a precompiled header only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# A build that is not run is compiled unoptimized: clang refuses or takes a
# change alike at any level, in half the time.
type=RelWithDebInfo
[ "$seconds" = "--build-only" ] && type=Debug
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=$type \
    -DKELVANE_FUZZ=ON -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target kelvane_fuzz --parallel "$(nproc 2>/dev/null || echo 2)"
[ "$seconds" = "--build-only" ] && exit 0

# Seeds: the real units' files, the files that once broke a reader (each must
# now pass), and what the program's own writers make.
seeds="$build/seeds"
rm -rf "$seeds"
"$build/fuzz/kelvane_fuzz_seeds" "$seeds"
data="$here/tests/data"
put() { target="$1"; shift; mkdir -p "$seeds/$target"; for f in "$@"; do [ -f "$f" ] && cp "$f" "$seeds/$target/"; done; return 0; }
put td3_dump "$data"/real/td3-dumps/*
put syx "$data"/real/td3-dumps/*
put seq "$data"/real/seq/*
put tb03 "$data"/real/tb03/BACKUP/*
put midi_file "$data"/hostile/*.mid
put calibration "$data"/hostile/*.klvncal "$data"/hostile/*.xml
put xml "$data"/hostile/*.klvncal "$data"/hostile/*.xml
put state_blob "$data"/hostile/*.bin
put settings "$data"/hostile/*.settings
put mapping_setup "$data"/hostile/mapping-*.xml
for t in $all; do mkdir -p "$seeds/$t" "$build/corpus/$t" "$build/findings/$t" "$build/logs"; done
# A finding of an earlier run was reported then; this run starts clean.
for t in $targets; do rm -f "$build/findings/$t"/*; done

# One target: stops at its time, or at the first input that breaks it.
export build seconds
printf '%s\n' $targets | xargs -P "$jobs" -I{} sh -c '
    "$build/fuzz/fuzz_{}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/findings/{}/" "$build/corpus/{}" "$build/seeds/{}" \
        > "$build/logs/{}.log" 2>&1 || true'

failed=0
for t in $targets; do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
    if ls "$build/findings/$t"/* >/dev/null 2>&1; then
        echo "$t: FOUND $(ls "$build/findings/$t" | head -n 3 | tr '\n' ' ')(see $build/logs/$t.log)"
        failed=1
    elif [ -z "$runs" ]; then
        echo "$t: did not finish (see $build/logs/$t.log)"
        failed=1
    else
        echo "$t: $runs runs in ${seconds} s, nothing found"
    fi
done
exit $failed
