#!/usr/bin/env bash
# Installs what is needed, builds the programs and runs the model's main job
# in the current folder (results.xlsx lands here). Extra arguments go to
# pkavra-run, so relative paths are taken from the current folder too.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target pkavra-run pkavra_templates >/dev/null
exec "$root/build/bin/pkavra-run" "$@"
