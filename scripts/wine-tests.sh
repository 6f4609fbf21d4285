#!/usr/bin/env bash
# Runs the cross build's tests under Wine: wine-tests.sh <build folder> [ctest options...]. Makes the
# build's Wine prefixes first (a first start takes a while, and two at once would race for it) and
# keeps one Wine server up for all the test programs, each of which would otherwise start its own.
# The second prefix, wine-standin, is the one with the stand-in engine (scripts/wine-standin.sh).
set -euo pipefail
build="$(cd "$1" && pwd)"
shift
here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="$build/wine"
# A server still up from wineboot already serves the prefix: then this one has nothing to do.
wineserver --persistent=60 2>/dev/null || true
# Plain wineboot: the server's first program already runs the start-up one (`--init`), and a second
# one starts a second service manager, with which every window-using program then waits seconds for
# the RPC service.
"$here/wine-run.sh" "$build/wine-standin" wineboot >/dev/null 2>&1 &
"$here/wine-run.sh" "$WINEPREFIX" wineboot >/dev/null 2>&1
wait
trap 'for p in "$WINEPREFIX" "$build/wine-standin"; do WINEPREFIX="$p" wineserver --kill 2>/dev/null || true; done' EXIT
cd "$build"
ctest --output-on-failure "$@"
