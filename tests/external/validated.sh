#!/usr/bin/env bash
# Runs a command with the core validation layer in LAYER_DIR (its manifest; the current layer
# knows the EGL binding, Debian's 1.0.20 does not) on every OpenXR instance it or its children
# create; fails when the command fails or the layer says anything beyond its own start and end.
# Usage: validated.sh LAYER_DIR COMMAND [ARGS...]. Exits 77 (skipped) when LAYER_DIR has no layer.
set -uo pipefail
layers=$1
shift
if [[ -z "$layers" ]] || ! compgen -G "$layers/*.json" >/dev/null; then
  echo "SKIPPED: no OpenXR core validation layer manifest in '${layers}' (set QM_OPENXR_VALIDATION_LAYERS)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
export XR_API_LAYER_PATH=$layers
export XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation
export XR_CORE_VALIDATION_EXPORT_TYPE=text
# The layer appends, so every instance of every process lands in the one file.
export XR_CORE_VALIDATION_FILE_NAME=$out/validation.txt
"$@"
rc=$?
if [[ $rc -ne 0 ]]; then
  echo "FAILED: $* (exit status $rc)"
  exit 1
fi
if ! grep -q "Core Validation Layer is initialized" "$out/validation.txt" 2>/dev/null; then
  echo "FAILED: the validation layer never ran"
  exit 1
fi
messages=$(grep -v -e "VUID-CoreValidation-Initialize" -e "VUID-CoreValidation-Destroy" "$out/validation.txt")
if [[ -n "$messages" ]]; then
  echo "FAILED: the validation layer said:"
  echo "$messages" | head -n 100
  exit 1
fi
echo "ok: $(grep -c "Core Validation Layer is initialized" "$out/validation.txt") validated OpenXR instances, no message"
