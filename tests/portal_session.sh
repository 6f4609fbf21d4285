#!/usr/bin/env bash
# Runs a test executable inside a private D-Bus session that holds the portal stand-in
# (portal_standin.py) and, for cases whose name holds "Keyring", a real unlocked gnome-keyring as the
# Secret Service. What it starts ends with it. Listing the cases needs no session. Exit code 77
# (skipped) when the tools are missing.
set -euo pipefail
exe=$1
shift
for arg in "$@"; do
  case "$arg" in --gtest_list_tests) exec "$exe" "$@" ;; esac
done
for tool in dbus-run-session dbus-send; do command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }; done
# The stand-in needs GLib's introspection bindings, which Debian's own Python has.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" -c 'import gi' 2>/dev/null || { echo "no python3-gi"; exit 77; }
keyring=no
case "$*" in *Keyring*) keyring=yes ;; esac
[ "$keyring" = no ] || command -v gnome-keyring-daemon >/dev/null || { echo "no gnome-keyring-daemon"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/services" && mkdir -m 700 "$tmp/run"
sed -e "s|@LISTEN@|unix:dir=$tmp/run|" -e "s|@SERVICES@|$tmp/services|" "$(dirname "$0")/private_bus.conf.in" >"$tmp/session.conf"

export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/run
export QUORVEL_TEST_PORTAL=1 QUORVEL_TEST_KEYRING=$keyring STANDIN="$python $(dirname "$0")/portal_standin.py"
status=0
dbus-run-session --config-file="$tmp/session.conf" -- bash -c '
  set -e
  pids=()
  trap "kill \${pids[*]} 2>/dev/null; wait 2>/dev/null || true" EXIT
  if [ "$QUORVEL_TEST_KEYRING" = yes ]; then
    # The password creates and unlocks the login keyring of this throw-away home.
    printf "test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    pids+=($!)
  fi
  $STANDIN &
  pids+=($!)
  names="org.freedesktop.portal.Desktop"
  [ "$QUORVEL_TEST_KEYRING" = yes ] && names="$names org.freedesktop.secrets"
  for name in $names; do
    for _ in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:$name 2>/dev/null | grep -q "boolean true" && break
      sleep 0.05
    done
  done
  "$@"
' portal-session "$exe" "$@" || status=$?
exit $status
