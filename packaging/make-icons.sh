#!/usr/bin/env bash
# Makes the desktop icon from the logo: usage make-icons.sh LOGO.png OUTPUT_DIR NAME SIZE...
# Writes OUTPUT_DIR/scalable/apps/NAME.svg and OUTPUT_DIR/SIZExSIZE/apps/NAME.png for each size (the
# layout of the hicolor theme).
#
# The logo is a white letter on a rounded square with a vertical gradient, whose corners are stored
# opaque black rather than transparent. potrace traces two outlines from it: the rounded square (every
# pixel that is not the black corner) and the letter (the light pixels). The square is filled with the
# gradient between the logo's own top and bottom colours, and the letter with white. The PNG sizes
# are rendered from that SVG, so every size is drawn sharp from the same outlines.
set -euo pipefail

logo=$1 out=$2 name=$3
shift 3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pngtopnm "$logo" > "$tmp/logo.ppm"
read -r width height < <(pamfile -size "$tmp/logo.ppm")
ppmtopgm "$tmp/logo.ppm" | pnminvert > "$tmp/dark.pgm"

# The colour of one pixel as #rrggbb.
colour() {
  pnmcut "$1" "$2" 1 1 "$tmp/logo.ppm" | pnmtoplainpnm | tail -n 1 | awk '{ printf "#%02x%02x%02x", $1, $2, $3 }'
}
top=$(colour $((width / 2)) 0)
bottom=$(colour $((width / 2)) $((height - 1)))

# potrace traces what is darker than the cutoff. In the inverted grey, the corners are white, the
# square's darkest (its top, about 139 of 255) and the letter black: 0.9 keeps the square whole with the
# letter, 0.33 the letter alone, both cut about midway across their edges.
trace() {
  potrace --svg --flat -k "$1" -o "$tmp/trace.svg" "$tmp/dark.pgm"
  tr '\n' ' ' < "$tmp/trace.svg" | sed -e 's/.*<path d="\([^"]*\)".*/\1/'
}
square=$(trace 0.9)
letter=$(trace 0.33)
# potrace draws in tenths of a pixel with the y axis upwards; its own output says so in one transform.
transform=$(tr '\n' ' ' < "$tmp/trace.svg" | sed -e 's/.*<g transform="\([^"]*\)".*/\1/')

mkdir -p "$out/scalable/apps"
svg="$out/scalable/apps/$name.svg"
cat > "$svg.tmp" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="$width" height="$height" viewBox="0 0 $width $height">
  <g transform="$transform">
    <linearGradient id="fill" gradientUnits="userSpaceOnUse" x1="0" y1="$((height * 10))" x2="0" y2="0">
      <stop offset="0" stop-color="$top"/>
      <stop offset="1" stop-color="$bottom"/>
    </linearGradient>
    <path fill="url(#fill)" d="$square"/>
    <path fill="#ffffff" d="$letter"/>
  </g>
</svg>
EOF
mv "$svg.tmp" "$svg"

for size in "$@"; do
  mkdir -p "$out/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" -o "$out/${size}x${size}/apps/$name.png" "$svg"
done
