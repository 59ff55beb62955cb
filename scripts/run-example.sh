#!/usr/bin/env bash
# Installs what is needed, builds the programs and runs the model's main job.
# Extra arguments go to pkavra-run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target pkavra-run >/dev/null
./build/bin/pkavra-run "$@"
