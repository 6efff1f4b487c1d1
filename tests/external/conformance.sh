#!/usr/bin/env bash
# Khronos' OpenXR conformance suite (its automated tests) on the simulated headset, with desktop
# GL, on an X server of its own. Usage: conformance.sh RUNTIME_MANIFEST CONFORMANCE_CLI [ARGS...]
# (ARGS replace the default "-B AlphaBlend --apiVersion 1.0"). CONFORMANCE_CLI empty: taken
# from $QM_OPENXR_CTS. Exits 77 (skipped) when the suite is not built or no X server starts.
set -uo pipefail
manifest=$1
cli=${2:-${QM_OPENXR_CTS:-}}
shift 2 || shift $#
args=("$@")
[[ ${#args[@]} -gt 0 ]] || args=(-B AlphaBlend --apiVersion 1.0)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [[ -z "$cli" || ! -x "$cli" ]]; then
  echo "SKIPPED: the OpenXR conformance suite is not built here: build conformance_cli from" \
       "KhronosGroup/OpenXR-CTS and configure with -DQM_OPENXR_CTS=<path to conformance_cli>" \
       "(or set QM_OPENXR_CTS)"
  exit 77
fi
cli=$(realpath "$cli")
manifest=$(realpath "$manifest")
source "$here/x-server.sh"
if ! qm_start_x; then
  echo "SKIPPED: the conformance suite needs an X server: Xorg and its dummy driver (xserver-xorg-video-dummy)"
  exit 77
fi
export XR_RUNTIME_JSON=$manifest
unset XR_API_LAYER_PATH QM_SIM_SCRIPT QM_SIM_SCREENSHOT
out=$(mktemp -d)
start=$(date +%s)
# The suite finds its pictures and fonts beside itself.
(cd "$(dirname "$cli")" && "$cli" "exclude:[interactive]" "exclude:[composition]" -G OpenGL "${args[@]}" \
  -r console -r "junit::out=$out/results.xml" >"$out/console.log" 2>&1)
rc=$?
seconds=$(( $(date +%s) - start ))
summary=$(grep -E "^test cases:" "$out/console.log" | tail -n 1)
if [[ $rc -ne 0 ]]; then
  echo "FAILED: conformance_cli ${args[*]} (exit status $rc) after $seconds s: $summary"
  grep -q "FAILED:" "$out/console.log" && grep -B2 -A12 "FAILED:" "$out/console.log" | head -n 200 ||
    tail -n 20 "$out/console.log"
  rm -rf "$out"
  exit 1
fi
echo "ok: conformance_cli ${args[*]} in $seconds s: $summary"
/usr/bin/python3 - "$out/results.xml" <<'PY'
import sys, xml.etree.ElementTree as ET
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    skipped = case.find("skipped")
    if skipped is not None:
        reason = [l.strip() for l in (skipped.text or "").splitlines() if l.strip() and l.strip() != "SKIPPED"]
        print("  skipped:", case.get("name"), "-", reason[0] if reason else "")
PY
rm -rf "$out"
