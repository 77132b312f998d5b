#!/usr/bin/env bash
# Renders a sample checklist so a person can look at it: the PDF's pages as PNG (pdftoppm) and,
# when Chromium is installed, a headless screenshot of the HTML export.
# Usage: scripts/report_preview.sh [output folder]   (default: <build>/report-preview)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRILA_BUILD_DIR:-$root/build}"
out="${1:-$build/report-preview}"
mkdir -p "$out"

command -v pdftoppm >/dev/null || { echo "pdftoppm missing: apt-get install poppler-utils" >&2; exit 1; }
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target report_sample --parallel 2 >/dev/null

QT_QPA_PLATFORM=offscreen "$build/tests/report_sample" "$out"
pdftoppm -png -r 80 "$out/checklist.pdf" "$out/checklist-pdf"
echo "PDF pages: $(ls "$out"/checklist-pdf*.png | tr '\n' ' ')"

chrome=""
for c in chromium chromium-browser; do command -v "$c" >/dev/null && { chrome="$c"; break; }; done
if [ -n "$chrome" ]; then
  "$chrome" --headless --disable-gpu --no-sandbox --hide-scrollbars --window-size=900,1200 \
    --screenshot="$out/checklist-html.png" "file://$out/checklist.html" 2>/dev/null
  echo "HTML screenshot: $out/checklist-html.png"
else
  echo "Chromium is not installed: no HTML screenshot (apt-get install chromium). The HTML is $out/checklist.html"
fi
