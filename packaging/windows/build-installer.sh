#!/usr/bin/env bash
# Builds the Windows installer from a cross build: build-installer.sh <Windows build folder>.
# Writes <build>/Quorvel_<version>_x64-setup.exe, and <build>/releases/<version>/ with the installer and
# release.json, a release the development service serves (--releases <build>/releases). With
# UPDATER_SECRET_KEY=<minisign secret key> it signs the installer too (<file>.minisig, beside it in
# both places), with the trusted comment the updater holds against the offer. The release's notes are
# packaging/release-notes.txt, as the Linux package's, or RELEASE_NOTES=<file>.
#
# The version is the build's, and the icon is made from the same logo, by the same script, as the
# Linux package's.
set -euo pipefail
build="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

version="$(sed -n 's/^QUORVEL_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "build-installer: no QUORVEL_VERSION in $build/CMakeCache.txt" >&2; exit 1; }
numeric="${version%%[-+]*}.0"
program="$build/quorvel.exe"
[ -f "$program" ] || { echo "build-installer: no $program; make windows first" >&2; exit 1; }
name="Quorvel_${version}_x64-setup.exe"
setup="$build/$name"

work="$build/installer"
rm -rf "$work"
mkdir -p "$work"
# The program's own icon, which the build made for its resources.
icon="$build/generated/quorvel.ico"
[ -f "$icon" ] || bash "$here/make-ico.sh" "$source_dir/ui/assets/Q_logo.png" "$icon"

# Written beside, then moved: a cut-short build leaves no installer that looks finished.
makensis -V2 -NOCD -DVERSION="$version" -DNUMERIC_VERSION="$numeric" -DPROGRAM="$program" \
  -DICON="$icon" -DOUTFILE="$work/$name" "$here/quorvel.nsi"
mv -f "$work/$name" "$setup"
rm -f "$setup.minisig"
if [ -n "${UPDATER_SECRET_KEY:-}" ]; then
  minisign -S -s "$UPDATER_SECRET_KEY" -m "$setup" -x "$setup.minisig" -t "file:$name version:$version"
fi

release="$build/releases/$version"
rm -rf "$release"
mkdir -p "$release"
cp "$setup" "$release/"
[ -f "$setup.minisig" ] && cp "$setup.minisig" "$release/"
notes="$(cat "${RELEASE_NOTES:-$source_dir/packaging/release-notes.txt}")"
pub_date="$(date -u ${SOURCE_DATE_EPOCH:+-d "@$SOURCE_DATE_EPOCH"} +%Y-%m-%dT%H:%M:%SZ)"
NOTES="$notes" PUB_DATE="$pub_date" NAME="$name" python3 - >"$release/release.json" <<'EOF'
import json, os
notes = os.environ["NOTES"]
print(json.dumps({"notes": notes or None, "pub_date": os.environ["PUB_DATE"],
                  "installers": {"windows-x86_64-nsis": os.environ["NAME"]}}, indent=2))
EOF
echo "$setup ($(stat -c %s "$setup") bytes)$([ -f "$setup.minisig" ] && echo ", signed")"
