#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test.
#
#   bash scripts/test.sh          the Release build in build/ and every test
#                                 (a few minutes on two cores)
#   bash scripts/test.sh --full   what CI runs: the above, then
#      - build/*.deb, the Debian package, unpacked and run (packaging/check-deb.sh);
#      - build-asan/, clang with AddressSanitizer and UndefinedBehaviorSanitizer:
#        every test again (the windows offscreen), and every fuzz target on its
#        seeds and regression cases;
#      - each fuzz target for PKAVRA_FUZZ_SECONDS (60) seconds, two at a time.
# Each step prints its time; the first failure stops the script.
set -euo pipefail
cd "$(dirname "$0")/.."

full=0
case "${1:-}" in
  --full) full=1 ;;
  "") ;;
  *) echo "usage: bash scripts/test.sh [--full]" >&2; exit 2 ;;
esac

jobs=$(nproc)
fuzz_seconds=${PKAVRA_FUZZ_SECONDS:-60}
step_start=$SECONDS
step() { echo "== $* (after $((SECONDS - step_start)) s)"; }

bash scripts/install-deps.sh

step "release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
step "release tests"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j"$jobs"

if [ "$full" -eq 0 ]; then
  step "done (bash scripts/test.sh --full adds the package, the sanitizer build and fuzzing)"
  exit 0
fi

step "package"
deb=$(bash scripts/make-deb.sh build)
bash packaging/check-deb.sh "$deb"

step "sanitizer build"
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPKAVRA_FUZZ=ON -DPKAVRA_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
step "sanitizer tests"
export UBSAN_OPTIONS=print_stacktrace=1
QT_QPA_PLATFORM=offscreen ctest --test-dir build-asan --output-on-failure -j"$jobs"

step "fuzzing each target for $fuzz_seconds s"
bash scripts/fuzz.sh --list |
  PKAVRA_FUZZ_BUILT=1 xargs -P "$jobs" -I{} bash scripts/fuzz.sh {} "$(awk -v s="$fuzz_seconds" 'BEGIN { print s / 60 }')"
step "done"
