#!/usr/bin/env bash
# Times the program's main job as a user runs it: pkavra-run reads the example
# input workbook, runs 100 years and writes the output workbook. Runs it
# several times (one warm-up run first, not counted) and prints each run and
# the median of the wall-clock, user and system times in milliseconds.
#
#   scripts/time-job.sh [BUILD_DIR] [RUNS]      (defaults: build, 11)
#
# The build must exist (cmake --build BUILD_DIR --target pkavra-run pkavra_templates).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-11}"
bin="$build/bin"
program="$bin/pkavra-run"
input="$bin/Input Template.xlsx"
[[ -x "$program" ]] || { echo "time-job: no $program; build the program first" >&2; exit 1; }
[[ -f "$input" ]] || { echo "time-job: no \"$input\"; build the templates first" >&2; exit 1; }
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "time-job: RUNS must be a positive whole number" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

one_run() {
    # A new output file each time: the job as run the first time, from the template.
    rm -f "$work/results.xlsx"
    local TIMEFORMAT='%3R %3U %3S'
    { time "$program" --input "$input" --years 100 --output "$work/results.xlsx" >/dev/null; } 2>&1
}

one_run >/dev/null  # warm-up: caches, dynamic loader
walls=() users=() systems=()
for ((i = 1; i <= runs; ++i)); do
    read -r wall user sys < <(one_run)
    printf 'run %2d: wall %s s, user %s s, system %s s\n' "$i" "$wall" "$user" "$sys"
    walls+=("$wall") users+=("$user") systems+=("$sys")
done

median_ms() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m * 1000 }'
}
echo "median of $runs runs: wall $(median_ms "${walls[@]}") ms, user $(median_ms "${users[@]}") ms," \
     "system $(median_ms "${systems[@]}") ms, output $(stat -c %s "$work/results.xlsx") bytes"
