#!/usr/bin/env python3
"""Makes the picture of the calibration guide's worked example
(docs/calibration.md): soil carbon of a farm over 30 years, as a published
figure would show it, and the points a user reads off it with Plotpick.

The "measurements" are made by the model itself: the example farm with two
decomposition rates set to known values (Decomp[1,2] = 0.06 and
Decomp[2,2] = 0.003, where the example has 0.04 and 0.002), run 30 years
through `pkavra-run batch` (a scenarios plan with --full), its total soil
organic carbon every third year with 2 % normal noise (seed 2024). The
points file carries them as a careful digitisation reads them (a small
seeded error of its own), in Plotpick's CSV export format: name,x,y.

    python3 docs/examples/make_soil_carbon_chart.py --pkavra-run build/bin/pkavra-run

writes soil-carbon.png and soil-carbon-plotpick.csv beside this script
(or into --out). Needs openpyxl and matplotlib (Debian python3-openpyxl,
python3-matplotlib).
"""
import argparse
import pathlib
import random
import subprocess
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import openpyxl  # noqa: E402

TRUTH = {"Decomp[1,2]": 0.06, "Decomp[2,2]": 0.003}
YEARS = 30
EVERY = 3
NOISE = 0.02
SEED = 2024
SET_NAME = "Fig. 2, total soil organic C"


def soil_carbon(pkavra_run, folder):
    """Total organic C (kg C/ha) of years 0..YEARS of the farm with the true values."""
    plan = folder / "truth.toml"
    cells = ", ".join(f'"{k}" = {v}' for k, v in TRUTH.items())
    plan.write_text(
        f"[base]\nyears = {YEARS}\n[design]\ntype = \"scenarios\"\n"
        f"[[scenario]]\nname = \"truth\"\nset = {{ {cells} }}\n"
        "[[output]]\ncolumn = \"SoilC.Total\"\n"
    )
    subprocess.run([pkavra_run, "batch", str(plan), "--full", "--quiet", "--out", str(folder / "out")],
                   check=True, stdout=subprocess.DEVNULL)
    sheet = openpyxl.load_workbook(folder / "out" / "truth.xlsx", data_only=True)["SoilC"]
    rows = list(sheet.iter_rows(values_only=True))
    heading = next(i for i, r in enumerate(rows) if r[0] == "Year")
    column = rows[heading].index("Total organic C")
    first = heading + 2  # below the units: year 0
    return [rows[first + year][column] for year in range(YEARS + 1)]


def main():
    here = pathlib.Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pkavra-run", default="pkavra-run")
    parser.add_argument("--out", type=pathlib.Path, default=here)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        total = soil_carbon(args.pkavra_run, pathlib.Path(tmp))
    noise = random.Random(SEED)
    years = list(range(EVERY, YEARS + 1, EVERY))
    measured = [total[y] * (1 + NOISE * noise.gauss(0, 1)) for y in years]

    fig, ax = plt.subplots(figsize=(6, 4), dpi=100)
    ax.plot(years, measured, "o", color="black", markersize=6)
    ax.set_xlim(0, YEARS + 2)
    ax.set_ylim(40000, 60000)
    ax.set_xlabel("Year")
    ax.set_ylabel("Total soil organic C (kg C/ha)")
    ax.set_title("Fig. 2. Soil carbon under hedgerow intercropping")
    ax.grid(True, color="0.85")
    fig.tight_layout()
    fig.savefig(args.out / "soil-carbon.png")

    # What a careful digitisation reads: within a few hundredths of a year
    # and a few tens of kg of the points drawn.
    reading = random.Random(SEED + 1)
    lines = ["name,x,y"]
    for year, value in zip(years, measured):
        x = year + reading.uniform(-0.03, 0.03)
        y = value + reading.uniform(-40, 40)
        lines.append(f'"{SET_NAME}",{x:.4f},{y:.1f}')
    (args.out / "soil-carbon-plotpick.csv").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
