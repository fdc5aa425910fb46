#!/bin/sh
# Configures and builds everything (app, plug-in, tests) in Release with
# assertions on. Usage: scripts/build.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)

export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON
cmake --build "$build" --parallel "$jobs"
