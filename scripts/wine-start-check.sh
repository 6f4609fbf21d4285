#!/usr/bin/env bash
# Starts the cross-built quorvel.exe once under Wine and checks its start-up records:
# wine-start-check.sh <build folder>. Run it under a display (scripts/with-display.sh). The program
# must get as far as registering Ctrl+1; where no WebView2 runtime is installed (plain Wine) it then
# ends with the web view's error, which is printed and accepted.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="$build/wine"
# Makes the prefix when missing; see wine-tests.sh for why not `wineboot --init`.
"$here/wine-run.sh" "$WINEPREFIX" wineboot >/dev/null 2>&1
# A fresh log: the records of this start only.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/com.quorvel.desktop/logs
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
status=0
# The program stays resident when it gets its web view: it is then ended after the wait.
timeout 60 "$here/wine-run.sh" "$WINEPREFIX" "$build/quorvel.exe" >"$out" 2>&1 || status=$?
cat "$out"
expected=("[INFO] [app] App startup | mode=production" "[INFO] [app] Log directory: "
  "[INFO] [app] Global shortcut registered: Ctrl+1")
for line in "${expected[@]}"; do
  if ! grep -qF -- "$line" "$out"; then
    echo "wine-start-check: no record \"$line\" (exit status $status)" >&2
    exit 1
  fi
done
if grep -qF "Failed to setup app: " "$out"; then
  echo "wine-start-check: started up to the shortcut; the web view could not be created (above)"
else
  echo "wine-start-check: started and stayed up (exit status $status)"
fi
