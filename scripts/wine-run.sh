#!/usr/bin/env bash
# The cross build's emulator: runs a Windows program under Wine in a prefix of its own, so tests never
# touch the user's ~/.wine. Usage: wine-run.sh <prefix folder> <program.exe> [arguments...]
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEARCH=win64
# Quiet, and no Mono, Gecko or desktop menu entries: none of them is needed, and each would be fetched
# or installed on the first start.
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
exec wine "$@"
