#!/usr/bin/env bash
# Builds Quillmaren and runs it on the simulator. Extra arguments go to quillmaren-sim.
# Without a display it plays a short headless demo script and says where its files went.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
# The launcher, the simulated headset and what the application shows (the sample pictures and
# the branding mark are made with the launcher).
bash tools/build.sh default quillmaren-sim quillmaren_simulator sample_pictures branding_mark
if [[ $# -gt 0 ]]; then
  exec "$root/build/bin/quillmaren-sim" "$@"
fi
# With a display: the simulator's window (F1 shows the controls), until it is closed.
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" && -z "${QM_DEMO_DIR:-}" ]]; then
  exec "$root/build/bin/quillmaren-sim"
fi
out=${QM_DEMO_DIR:-$root/build/demo}
mkdir -p "$out"
# The demo script chooses a picture, lays it on the paper from the resting right controller,
# locks it, fades it, peeks under it and undoes the fade (docs/scripts/demo.txt; the frame count
# is also in tests/editorscenarios/HeadlessDemoTest.cpp).
"$root/build/bin/quillmaren-sim" --headless --frames 870 --data "$out/data" --cache "$out/cache" \
  --shared "$out/shared" --script "$root/docs/scripts/demo.txt" --screenshot "$out/screenshot.png"
echo "Headless demo finished."
echo "  event log:  $(ls -1 "$out"/data/logs/*.jsonl | tail -n 1)"
echo "  screenshot: $out/screenshot.png"
