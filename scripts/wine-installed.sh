#!/usr/bin/env bash
# Prints what the installer left in a Wine prefix: the files of the program folder and the Start menu
# shortcut, the login entry and the uninstall entry. Usage: wine-installed.sh <prefix folder>
# (the installer's tests use <Windows build>/wine-installer).
set -euo pipefail
prefix="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
user="$(ls "$prefix/drive_c/users" | grep -vx Public | head -1)"
home="$prefix/drive_c/users/$user"
list() { [ -e "$1" ] && find "$1" -maxdepth 1 -type f -printf '  %p  %s bytes\n' | sort || echo "  $1: none"; }
echo "files:"
list "$home/AppData/Local/Programs/Quorvel"
list "$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel.lnk"
for key in 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' \
  'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.quorvel.desktop'; do
  "$here/wine-run.sh" "$prefix" reg query "$key" 2>/dev/null | tr -d '\r' | sed '/^$/d' || echo "$key: none"
done
