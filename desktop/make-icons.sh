#!/usr/bin/env bash
# Renders the icon (vellumizer.svg) into the PNG sizes the hicolor theme
# wants, under icons/; the program embeds the 64-pixel one as its window
# icon. Run again after editing the SVG and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")"

# The renderer is only needed here.
if ! command -v rsvg-convert >/dev/null; then
  as_root=(); [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends librsvg2-bin
fi

for size in 16 22 24 32 48 64 128 256; do
  dir="icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert --width "$size" --height "$size" vellumizer.svg --output "$dir/vellumizer.png"
done
echo "make-icons: $(find icons -name '*.png' | wc -l) PNGs in $(pwd)/icons"
