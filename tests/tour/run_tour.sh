#!/usr/bin/env bash
# Runs the guided tour (on a virtual X display when xvfb-run is there) into a
# fresh folder and checks what it leaves: exit status 0, a summary naming all
# sixteen buttons, and an index.html whose every picture exists as a PNG.
#   run_tour.sh TOUR_EXECUTABLE OUTPUT_DIR
set -euo pipefail
tour=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
if command -v xvfb-run >/dev/null 2>&1; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$tour" "$out" | tee "$out/summary.txt"
else
  QT_QPA_PLATFORM=offscreen "$tour" "$out" | tee "$out/summary.txt"
fi
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || { echo "FAIL: the tour exited with status $status"; exit 1; }

failures=0
for caption in "Text Init" "Binary Init" "Text Enc" "Binary Enc" "Shutdown" "Encrypt Text File" \
               "Encrypt Binary File" "Decrypt Text File" "Decrypt Binary File" "Quit" \
               "Encrypt Text Expanded" "Decrypt Text Expanded" "Encrypt Binary File Expand" \
               "Decrypt Binary File Expand" "Scramble File" "XScramble"; do
  grep -qE "^ ?[0-9]+  $caption( |$)" "$out/summary.txt" || { echo "FAIL: no step \"$caption\""; failures=$((failures + 1)); }
done
grep -q 'window "Scrambled Results"' "$out/summary.txt" || { echo "FAIL: no results window"; failures=$((failures + 1)); }
[ "$(tail -n 1 "$out/summary.txt" | grep -c index.html)" -eq 1 ] || { echo "FAIL: summary has no index line"; failures=$((failures + 1)); }

images=$(grep -o 'src="[^"]*"' "$out/index.html" | sed 's/src="\(.*\)"/\1/')
[ -n "$images" ] || { echo "FAIL: index.html shows no picture"; exit 1; }
count=0
for image in $images; do
  count=$((count + 1))
  if ! file "$out/$image" | grep -q 'PNG image data'; then
    echo "FAIL: $image is not a PNG"; failures=$((failures + 1))
  fi
done
echo "index.html shows $count pictures"
[ "$failures" -eq 0 ] || exit 1
