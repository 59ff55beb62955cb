#!/usr/bin/env python3
"""Speed of the Python module against the C++ app layer, on one core.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py [--runs 10000]

1. A Python loop of runs, each with a changed parameter (30 and 100 years).
2. A 100-year run of the example with every output table, from Python,
   against the same runs made by the app layer's batch engine in C++
   (pkavra.batch of a grid plan whose outputs read all twelve data tables,
   one thread): the C++ time of a run with its tables.
"""
import argparse
import pathlib
import tempfile
import time

import pkavra

SHEETS = ["Growth", "Resid", "Harvest", "StBiom", "SoilC", "OrgN", "OrgP", "MinN", "MinP", "NutBal", "Erosion",
          "SoilProp"]
CELL = "BaseNPP[1,2]"


def best_of(repeats, fn):
    """The fastest of a few timings: the least disturbed by other work on the machine."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def loop(farm, runs, years):
    def work():
        for i in range(runs):
            farm[CELL] = 8000 + i * 0.1
            farm.run(years=years)
    return best_of(3, work)


def python_runs_with_tables(farm, values, as_frames):
    def work():
        for v in values:
            farm[CELL] = v
            run = farm.run(years=100)
            for sheet in SHEETS:
                if as_frames:
                    run.table(sheet)
                else:
                    run[sheet + ".Year"]  # builds the sheet's table
    return best_of(3, work)


def cpp_runs_with_tables(values, folder):
    plan = pathlib.Path(folder) / "plan.toml"
    outputs = "".join(f'[[output]]\ncolumn = "{pkavra_last_column(s)}"\n' for s in SHEETS)
    plan.write_text(f'[base]\ninput = "{pkavra.example_workbook()}"\nyears = 100\n'
                    f'[design]\ntype = "grid"\n[[parameter]]\nname = "{CELL}"\n'
                    f'values = [{", ".join(map(str, values))}]\n{outputs}')
    return best_of(3, lambda: pkavra.batch(plan, threads=1))


def pkavra_last_column(sheet, columns={}):
    if not columns:
        run = pkavra.Farm.defaults().run(years=1)
        columns.update({s: run.table(s).columns[-1] for s in SHEETS})
    return columns[sheet]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10000)
    args = parser.parse_args()
    farm = pkavra.Farm.from_workbook(pkavra.example_workbook())

    for years in (30, 100):
        seconds = loop(farm, args.runs, years)
        print(f"Python loop, {args.runs} runs of {years} years, a changed cell each: "
              f"{args.runs / seconds:8.0f} runs/s ({seconds / args.runs * 1e6:6.1f} us a run)")

    values = [8000 + i for i in range(max(args.runs // 20, 50))]
    with tempfile.TemporaryDirectory() as folder:
        cpp = cpp_runs_with_tables(values, folder) / len(values)
    arrays = python_runs_with_tables(farm, values, as_frames=False) / len(values)
    frames = python_runs_with_tables(farm, values, as_frames=True) / len(values)
    print(f"100 years with the 12 output tables, C++ app layer (batch engine): {cpp * 1e6:7.1f} us a run")
    print(f"  from Python, tables as numpy arrays:                       {arrays * 1e6:7.1f} us a run "
          f"({arrays / cpp:.2f}x)")
    print(f"  from Python, tables as pandas DataFrames:                  {frames * 1e6:7.1f} us a run "
          f"({frames / cpp:.2f}x)")


if __name__ == "__main__":
    main()
