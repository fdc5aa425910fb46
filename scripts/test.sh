#!/bin/sh
# Installs what is missing, builds everything and runs every test.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$build"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)"
