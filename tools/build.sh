#!/usr/bin/env bash
# Configures and builds one preset (default: "default"): bash tools/build.sh [preset] [targets...]
# QM_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
preset=${1:-default}
shift || true
bash tools/setup.sh
# ccache keeps its cache in ~/.cache/ccache (its default), shared by every checkout.
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths below the checkout hash as relative paths, so worktrees of the same tree share hits.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
cmake --preset "$preset" >/dev/null
jobs=${QM_JOBS:-$(nproc)}
if [[ $# -gt 0 ]]; then
  cmake --build --preset "$preset" -j "$jobs" --target "$@"
else
  cmake --build --preset "$preset" -j "$jobs"
fi
