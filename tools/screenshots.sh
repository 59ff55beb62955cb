#!/usr/bin/env bash
# Pictures of Pkavra's windows under a virtual X display:
#   tools/screenshots.sh DIR
# opens the example input workbook, runs it for 30 and 60 years and saves
# main-window.png, site-defaults.png, erosion-factor.png and results.png
# (the two runs overlaid) into DIR; and Plotpick's window with a chart
# digitised, its axis dialog and its curve extraction dialog as
# plotpick-window.png, plotpick-axes.png and plotpick-extract.png.
# Needs a build (scripts/test.sh).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:?usage: tools/screenshots.sh DIR}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
cmake --build "$root/build" --target pkavra_screenshot pkavra_templates plotpick_screenshot >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/pkavra_screenshot" "$dir"
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/plotpick_screenshot" \
  "$dir/plotpick-window.png" "$dir/plotpick-axes.png" "$dir/plotpick-extract.png"
ls "$dir"/*.png
