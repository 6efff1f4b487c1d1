#!/usr/bin/env bash
# Real SVG drawings that nobody here drew, for the rasteriser's comparison with rsvg-convert:
# the npm packages @twemoji/svg and simple-icons (pinned) into .cache/test-data/npm-svg.
# Idempotent and quiet when everything is there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
npm_dir="$root/.cache/test-data/npm-svg"
packages=("@twemoji/svg@15.0.0" "simple-icons@16.38.0")
missing=()
for package in "${packages[@]}"; do
  name=${package%@*}
  version=${package##*@}
  grep -qs "\"version\": \"$version\"" "$npm_dir/node_modules/$name/package.json" || missing+=("$package")
done
if ((${#missing[@]})); then
  if command -v npm >/dev/null; then
    mkdir -p "$npm_dir"
    npm install --silent --no-audit --no-fund --ignore-scripts --prefix "$npm_dir" "${missing[@]}" >/dev/null ||
      echo "test-data/svg: could not fetch ${missing[*]}; the SVG comparison tests will be skipped" >&2
  else
    echo "test-data/svg: npm is missing; the SVG comparison tests will be skipped" >&2
  fi
fi
if ! command -v rsvg-convert >/dev/null; then
  echo "test-data/svg: rsvg-convert (librsvg2-bin) is missing (bash tools/setup.sh); the SVG comparison tests will be skipped" >&2
fi
