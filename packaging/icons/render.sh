#!/usr/bin/env bash
# Renders the icon's picture sizes from tolvane.svg (run after changing it; the PNGs are
# kept in the tree so that the build needs no SVG renderer). Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tolvane.svg -o "tolvane-$size.png"
done
