#!/usr/bin/env bash
# Starts the development service in the foreground (default https://127.0.0.1:8443); further
# arguments go to the service (--help lists them). Its first line on stdout is its origin, printed
# once it accepts connections. Needs the build's dev_service target and scripts/dev-ca.sh first.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build}"
exec node "$build/dev-service/src/main.js" --tls-dir "$build/dev-ca" "$@"
