#!/usr/bin/env bash
# Renders the program's SVG icon as PNG at the sizes desktops and Qt use
# without an SVG plugin. Run after changing the SVG; the PNGs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
svg=app/data/zeq-event-log-viewer.svg
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" "$svg" -o "app/data/icons/zeq-event-log-viewer-$size.png"
done
