#!/usr/bin/env bash
# Makes the Windows icon from the logo, by the same outlines as the Linux package's icons:
# usage make-ico.sh LOGO.png OUTPUT.ico. The sizes Windows shows: lists and menus (16 to 48), large
# icons (64), tiles and the jumbo view (256, kept as PNG inside the icon).
set -euo pipefail
logo=$1 out=$2
here="$(cd "$(dirname "$0")" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 256)
bash "$here/../make-icons.sh" "$logo" "$work/icons" quorvel "${sizes[@]}"
pngs=()
for size in "${sizes[@]:0:${#sizes[@]}-1}"; do pngs+=("$work/icons/${size}x${size}/apps/quorvel.png"); done
# Written beside, then moved: a cut-short run leaves no icon that looks finished.
icotool -c -o "$work/quorvel.ico" "${pngs[@]}" --raw="$work/icons/256x256/apps/quorvel.png"
mv -f "$work/quorvel.ico" "$out"
