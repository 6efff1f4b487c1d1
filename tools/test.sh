#!/usr/bin/env bash
# Builds and runs every test: bash tools/test.sh [--sanitize]
# --sanitize uses the AddressSanitizer and UndefinedBehaviorSanitizer build instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
preset=default
[[ "${1:-}" == "--sanitize" ]] && preset=sanitize
bash tools/build.sh "$preset"
# Test inputs that come from package registries (never committed): each script is idempotent.
for fetch in tools/test-data/*.sh; do
  [[ -e "$fetch" ]] && bash "$fetch"
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# A failed test runs once more before the run fails: the sanitizer runtime's stop-the-world
# tracer can itself crash at a process's exit ("LeakSanitizer has encountered a fatal error"),
# and a few scenarios time a software-rendered headset on a loaded machine. A real fault fails
# both runs; CTest prints each attempt.
ctest --preset "$preset" -j "${QM_JOBS:-$(nproc)}" --repeat until-pass:2
