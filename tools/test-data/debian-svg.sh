#!/usr/bin/env bash
# Real SVG drawings from Debian packages, for the rasteriser's comparison with rsvg-convert:
# icon themes, flags, desktop artwork and card decks, unpacked (not installed) into
# .cache/test-data/debian-svg/<package>. Idempotent and quiet when everything is there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dir="$root/.cache/test-data/debian-svg"
packages=(adwaita-icon-theme tango-icon-theme iso-flags-svg desktop-base gnome-cards-data)
missing=()
for package in "${packages[@]}"; do
  [[ -f "$dir/$package/.done" ]] || missing+=("$package")
done
((${#missing[@]})) || exit 0
if ! command -v apt-get >/dev/null || ! command -v dpkg-deb >/dev/null; then
  echo "test-data/debian-svg: apt-get or dpkg-deb is missing; the Debian SVG comparison will be skipped" >&2
  exit 0
fi
mkdir -p "$dir/debs"
cd "$dir/debs"
if ! apt-get download "${missing[@]}" >/dev/null 2>&1; then
  # The package lists may be missing or stale on a fresh machine.
  apt-get update >/dev/null 2>&1 || true
  apt-get download "${missing[@]}" >/dev/null 2>&1 ||
    { echo "test-data/debian-svg: could not fetch ${missing[*]}; the comparison will be skipped" >&2; exit 0; }
fi
for package in "${missing[@]}"; do
  deb=$(ls -t "$package"_*.deb | head -n1)
  rm -rf "${dir:?}/$package"
  mkdir -p "$dir/$package"
  dpkg-deb -x "$deb" "$dir/$package"
  touch "$dir/$package/.done"
done
