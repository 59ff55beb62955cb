#!/usr/bin/env bash
# Fuzzes one target of tests/fuzz for a while:
#   scripts/fuzz.sh TARGET MINUTES      e.g. scripts/fuzz.sh fuzz_input_run 30
#   scripts/fuzz.sh TARGET 0.5          fractions of a minute work too
#   scripts/fuzz.sh --list              the targets
# It builds the target in build-asan (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer; PKAVRA_FUZZ_BUILD names another folder), starts
# from the committed seeds and regression cases, and keeps the inputs it finds
# in BUILD/fuzz/TARGET/corpus. An input that makes the target fail is saved in
# BUILD/fuzz/TARGET/ and the script fails; once the fault is fixed, commit that
# input to tests/fuzz/regressions/TARGET/, where ctest replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PKAVRA_FUZZ_BUILD:-build-asan}
targets=(fuzz_workbook_read fuzz_workbook_parts_read fuzz_input_run
         fuzz_workbook_write fuzz_workbook_parts_write fuzz_template_numbers fuzz_batch_plan)

if [ "${1:-}" = "--list" ]; then printf '%s\n' "${targets[@]}"; exit 0; fi
if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET MINUTES   (scripts/fuzz.sh --list names the targets)" >&2
  exit 2
fi
target=$1
seconds=$(awk -v m="$2" 'BEGIN { s = int(m * 60); if (s < 1) exit 1; print s }') ||
  { echo "fuzz.sh: MINUTES must be a positive number, not \"$2\"" >&2; exit 2; }
printf '%s\n' "${targets[@]}" | grep -qx -- "$target" ||
  { echo "fuzz.sh: no target \"$target\" (scripts/fuzz.sh --list)" >&2; exit 2; }

# PKAVRA_FUZZ_BUILT=1: the caller has built the targets (several fuzz.sh
# running side by side must not run the build tool in one folder at once).
if [ "${PKAVRA_FUZZ_BUILT:-0}" != 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DPKAVRA_FUZZ=ON -DPKAVRA_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" --target "$target" >/dev/null
fi

work=$build/fuzz/$target
mkdir -p "$work/corpus"
seeds=tests/fuzz/corpus/$target
regressions=tests/fuzz/regressions/$target
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# The XML tokens help the targets that read workbooks, TOML's the one that
# reads plans; the one whose input is a list of numbers takes none.
dict=(-dict=tests/fuzz/xml.dict)
[ "$target" != fuzz_template_numbers ] || dict=()
[ "$target" != fuzz_batch_plan ] || dict=(-dict=tests/fuzz/toml.dict)
echo "fuzzing $target for $seconds s (log: $work/log)"
status=0
"$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
  "${dict[@]}" -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$seeds" "$regressions" >"$work/log" 2>&1 || status=$?
grep -aE '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' "$work/log" | sed "s/^/$target: /" || true
if [ "$status" -ne 0 ]; then
  echo "$target FAILED (exit $status); the input and the report:" >&2
  ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null >&2 || true
  grep -aE 'ERROR|SUMMARY|fuzz check failed|runtime error' "$work/log" | head -20 >&2 || true
  exit "$status"
fi
