#!/bin/sh
# Installs what is missing, builds and starts the application; under a virtual
# display (xvfb-run) when there is no DISPLAY.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$here/build}"

"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" "$build"

app="$build/KelvaneApp_artefacts/Release/Standalone/Kelvane"
if [ -n "${DISPLAY:-}" ]; then
    exec "$app"
else
    exec xvfb-run -a "$app"
fi
