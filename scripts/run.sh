#!/usr/bin/env bash
# Starts Quorvel: on a desktop in the foreground, or without a display as the scripted demo under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Quorvel runs; select text anywhere and press Ctrl+1. Stop it with Ctrl+C."
  exec build/quorvel
fi
exec python3 scripts/demo.py build/screenshots
