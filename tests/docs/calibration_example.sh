#!/bin/sh
# The worked example of docs/calibration.md, as a user types it: a copy of
# the example farm, the points read off the figure with Plotpick put on its
# sheet Observed, the fit; then the same fit from Plotpick's file directly.
# Usage: calibration_example.sh PKAVRA_RUN INPUT_TEMPLATE EXAMPLES_FOLDER WORK_FOLDER
set -eu
run=$1 template=$2 examples=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$template" farm.xlsx
cp "$examples/soil-carbon-plotpick.csv" "$examples/soil-carbon.toml" "$examples/soil-carbon-csv.toml" .
"$run" observe soil-carbon-plotpick.csv --quantity SoilC.Total --into farm.xlsx
"$run" calibrate soil-carbon.toml --quiet > report.txt
cat report.txt
# Both rates fitted, the fit better than the base's, the files in place.
grep -q '^"Decomp\[1,2\]",0.04,0\.0[0-9]*,.*,fitted$' soil-carbon-results/calibration.csv
grep -q '^"Decomp\[2,2\]",0.002,0\.00[0-9]*,.*,fitted$' soil-carbon-results/calibration.csv
for f in calibration.csv fit.csv summary.xlsx fitted.xlsx Manifest.csv; do
  test -s "soil-carbon-results/$f"
done
grep -q 'criterion 0.0265829 with the base.s values, 0.00462652 fitted' report.txt
# The plan that reads Plotpick's file itself fits the same.
"$run" calibrate soil-carbon-csv.toml --quiet > report-csv.txt
cmp soil-carbon-results/calibration.csv soil-carbon-csv-results/calibration.csv
cmp soil-carbon-results/fit.csv soil-carbon-csv-results/fit.csv
