#!/bin/sh
# Configures and builds everything (app, plug-in, tests) in Release with
# assertions on. Usage: scripts/build.sh [build folder]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"
jobs=$(nproc 2>/dev/null || echo 2)

export CCACHE_BASEDIR="$here"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# ccache caches sources built with a precompiled header only with these.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVANE_WERROR=ON
cmake --build "$build" --parallel "$jobs"
