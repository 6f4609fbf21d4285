#!/usr/bin/env bash
# Runs one keyring test case inside a private D-Bus session: "keyring" with a real, unlocked
# gnome-keyring; "silent" with a Secret Service that can be started but never answers. What it
# starts ends with it. Exit code 77 (skipped) when the tools are missing.
set -euo pipefail
mode=$1 test=$2
case "$mode" in
  keyring) filter='Keyring.SessionWithKeyring*' ;;
  silent) filter='Keyring.SessionWithSilent*' ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac
for tool in dbus-run-session dbus-send; do command -v "$tool" >/dev/null || { echo "no $tool"; exit 77; }; done
[ "$mode" != keyring ] || command -v gnome-keyring-daemon >/dev/null || { echo "no gnome-keyring-daemon"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/services" && mkdir -m 700 "$tmp/run"
sed -e "s|@LISTEN@|unix:dir=$tmp/run|" -e "s|@SERVICES@|$tmp/services|" "$(dirname "$0")/private_bus.conf.in" >"$tmp/session.conf"
if [ "$mode" = silent ]; then
  printf '[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 2\n' >"$tmp/services/org.freedesktop.secrets.service"
fi

export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/.local/share XDG_RUNTIME_DIR=$tmp/run QUORVEL_TEST_SECRET_SERVICE=$mode
output=$(dbus-run-session --config-file="$tmp/session.conf" -- bash -c '
  set -e
  if [ "$QUORVEL_TEST_SECRET_SERVICE" = keyring ]; then
    # The password creates and unlocks the login keyring of this throw-away home.
    printf "test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null || true" EXIT
    for _ in $(seq 50); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
      sleep 0.1
    done
  fi
  "$0" --gtest_filter="$1" 2>&1
' "$test" "$filter" 2>&1) && status=0 || status=$?
echo "$output"
# A filter that matched nothing would pass silently; ask for the one case to have passed.
[ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test\.' <<<"$output"
