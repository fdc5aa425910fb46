#!/bin/sh
# Installs what is missing, builds everything (the fuzz targets with clang
# too, in <build folder>-fuzz) and runs every test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$build"
# The fuzz targets, built as scripts/fuzz.sh builds them (clang, libFuzzer,
# sanitizers) but not run: clang refuses some code g++ takes.
KELVANE_FUZZ_BUILD="${build}-fuzz" "$here/scripts/fuzz.sh" --build-only
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)"
