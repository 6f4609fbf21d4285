#!/usr/bin/env bash
# Starts the development service and Quorvel: on a desktop in the foreground, or without a display as
# the scripted demo under Xvfb. The service stops with it; the arguments go to the service.
set -euo pipefail
cd "$(dirname "$0")/.."

coproc SERVICE { exec bash scripts/dev-service.sh --quiet "$@"; }
service_pid=$SERVICE_PID
trap 'kill "$service_pid" 2>/dev/null || true' EXIT
if ! read -r -t 10 origin <&"${SERVICE[0]}"; then
  echo "The development service did not start (is port 8443 taken?)" >&2
  exit 1
fi
echo "Development service on $origin"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Quorvel runs. On its first start it shows a sign-in code: press \"Open Login Page\" (or open"
  echo "$origin/device) and enter the code there. Then select text anywhere and press Ctrl+1."
  echo "Stop it with Ctrl+C."
  build/quorvel
else
  python3 scripts/demo.py build/screenshots "$origin"
fi
