#!/usr/bin/env bash
# Khronos' sample program hello_xr (Debian package libopenxr-utils) on the simulated headset:
# each variant runs for SECONDS (default 20) at once, with desktop GL; each must reach FOCUSED,
# keep running until it is stopped and log no error.
# Usage: hello-xr.sh RUNTIME_MANIFEST [SECONDS]. Exits 77 (skipped) without hello_xr or Xorg.
set -uo pipefail
manifest=$1
seconds=${2:-20}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! command -v hello_xr >/dev/null; then
  echo "SKIPPED: hello_xr is not installed (Debian package libopenxr-utils)"
  exit 77
fi
source "$here/x-server.sh"
if ! qm_start_x; then
  echo "SKIPPED: hello_xr needs an X server with VidMode: Xorg and its dummy driver (xserver-xorg-video-dummy)"
  exit 77
fi
export XR_RUNTIME_JSON=$(realpath "$manifest")
unset XR_API_LAYER_PATH QM_SIM_SCRIPT QM_SIM_SCREENSHOT
logs=$(mktemp -d)
variants=("-bm AlphaBlend" "-bm Opaque" "-s Stage" "-s Local" "-s View")
pids=()
for i in "${!variants[@]}"; do
  # hello_xr quits on a key (any byte on stdin), so its stdin stays open and silent.
  ( timeout -s INT "$seconds" stdbuf -oL -eL hello_xr -g OpenGL ${variants[$i]} \
      < <(sleep $((seconds + 30)) 2>/dev/null) >"$logs/$i.log" 2>&1; echo $? >"$logs/$i.rc" ) &
  pids+=($!)
done
wait "${pids[@]}"
failed=0
for i in "${!variants[@]}"; do
  v="hello_xr -g OpenGL ${variants[$i]}"
  rc=$(cat "$logs/$i.rc")
  problem=""
  # 124: still running when timeout stopped it, as it should be.
  [[ "$rc" == 124 ]] || problem="ended by itself after less than ${seconds} s (exit status $rc)"
  grep -q -- "->XR_SESSION_STATE_FOCUSED" "$logs/$i.log" || problem="${problem:+$problem; }never reached FOCUSED"
  if grep -q "\[Error" "$logs/$i.log"; then problem="${problem:+$problem; }logged errors"; fi
  if [[ -n "$problem" ]]; then
    echo "FAILED: $v: $problem"
    grep -v "Verbose" "$logs/$i.log" | tail -n 20
    failed=1
  else
    echo "ok: $v reached FOCUSED and ran ${seconds} s without an error"
  fi
done
rm -rf "$logs"
exit $failed
