#!/usr/bin/env bash
# Pictures of Pkavra's windows under a virtual X display:
#   tools/screenshots.sh DIR
# opens the example input workbook, runs it for 30 and 60 years and saves
# main-window.png, site-defaults.png, erosion-factor.png and results.png
# (the two runs overlaid) into DIR; and Plotpick's window with a chart
# digitised, its axis dialog and its curve extraction dialog as
# plotpick-window.png, plotpick-axes.png and plotpick-extract.png.
# Needs a build (scripts/test.sh).
#
#   tools/screenshots.sh --help-pictures PKAVRA_SCREENSHOT DIR
# is what the build runs for the help page: Pkavra's four pictures, made by
# the program given (build/bin/pkavra_screenshot), without building
# anything. It needs no display: Qt's offscreen platform draws the windows
# (Xvfb when that fails). Where neither works it says so and leaves DIR
# without pictures; the help page is then made without them. DIR holds
# either all four pictures or none.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [ "${1:-}" = "--help-pictures" ]; then
  program="${2:?usage: tools/screenshots.sh --help-pictures PKAVRA_SCREENSHOT DIR}"
  dir="${3:?usage: tools/screenshots.sh --help-pictures PKAVRA_SCREENSHOT DIR}"
  pictures=(main-window.png site-defaults.png erosion-factor.png results.png)
  mkdir -p "$dir"
  rm -f "${pictures[@]/#/$dir/}"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  complete() { for p in "${pictures[@]}"; do [ -s "$work/$p" ] || return 1; done; }
  QT_QPA_PLATFORM=offscreen "$program" "$work" >"$work/log" 2>&1 || true
  if ! complete && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$work" >>"$work/log" 2>&1 || true
  fi
  if complete; then
    for p in "${pictures[@]}"; do mv "$work/$p" "$dir/$p"; done
  else
    echo "screenshots.sh: no pictures of the windows for the help page: neither Qt's offscreen platform" \
         "nor Xvfb could show them (the page is made without them). What the screenshot program said:"
    sed 's/^/  /' "$work/log" | tail -n 20
  fi
  exit 0
fi

dir="${1:?usage: tools/screenshots.sh DIR}"
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
cmake --build "$root/build" --target pkavra_screenshot pkavra_templates plotpick_screenshot >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/pkavra_screenshot" "$dir"
xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/bin/plotpick_screenshot" \
  "$dir/plotpick-window.png" "$dir/plotpick-axes.png" "$dir/plotpick-extract.png"
ls "$dir"/*.png
