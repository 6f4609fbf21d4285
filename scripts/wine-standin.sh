#!/usr/bin/env bash
# Installs the stand-in engine (tests/windows/standin) into <build>/wine-standin, the Wine prefix of
# the tests that need a WebView2 runtime, as the runtime installs itself for one user: a version folder
# holding EBWebView\x64\EmbeddedBrowserWebView.dll, registered with the system's updater under the
# runtime's product id. Both registrations are written: ClientState's EBWebView (the version folder,
# which the public loader reads) and Clients' pv and location (the version and the folder it lies in).
# Usage: wine-standin.sh <build folder>
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$build/wine-standin"
version=120.0.2210.91
library="$build/standin/EmbeddedBrowserWebView.dll"
[ -f "$library" ] || { echo "wine-standin: no $library; build first" >&2; exit 1; }

# Makes the prefix when missing; see wine-tests.sh for why not `wineboot --init`.
"$here/wine-run.sh" "$prefix" wineboot >/dev/null 2>&1
folder='C:\Program Files (x86)\Microsoft\EdgeWebView\Application'
target="$prefix/drive_c/Program Files (x86)/Microsoft/EdgeWebView/Application/$version/EBWebView/x64"
mkdir -p "$target"
cp -f "$library" "$target/"

key='Software\Microsoft\EdgeUpdate'
id='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
registry="$build/standin/runtime.reg"
# REGEDIT4 doubles every backslash inside a value.
{
  printf 'REGEDIT4\n\n'
  printf '[HKEY_CURRENT_USER\\%s\\ClientState\\%s]\n"EBWebView"="%s"\n\n' "$key" "$id" "${folder//\\/\\\\}\\\\$version"
  printf '[HKEY_CURRENT_USER\\%s\\Clients\\%s]\n"pv"="%s"\n"location"="%s"\n' "$key" "$id" "$version" "${folder//\\/\\\\}"
} >"$registry"
"$here/wine-run.sh" "$prefix" regedit /S "Z:${registry//\//\\}" >/dev/null 2>&1
echo "wine-standin: the stand-in $version is installed in $prefix"
