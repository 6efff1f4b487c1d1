#!/usr/bin/env bash
# Real STL and OBJ files that nobody here wrote, for the mesh reader tests: the npm package
# stl-models (pinned) into .cache/test-data/npm, and the Debian package assimp-testmodels
# (listed in tools/packages.txt). Idempotent and quiet when everything is there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
npm_dir="$root/.cache/test-data/npm"
version=0.12.0
if ! grep -qs "\"version\": \"$version\"" "$npm_dir/node_modules/stl-models/package.json"; then
  if command -v npm >/dev/null; then
    mkdir -p "$npm_dir"
    npm install --silent --no-audit --no-fund --prefix "$npm_dir" "stl-models@$version" >/dev/null ||
      echo "test-data/models: could not fetch stl-models@$version; its tests will be skipped" >&2
  else
    echo "test-data/models: npm is missing; the stl-models tests will be skipped" >&2
  fi
fi
if [[ ! -d /usr/share/assimp/models ]]; then
  echo "test-data/models: assimp-testmodels is not installed (bash tools/setup.sh); its tests will be skipped" >&2
fi
