"""The Python module against pkavra-run: the same tables, files and messages."""
import copy
import csv
import filecmp
import math
import os
import pathlib
import subprocess
import threading

import numpy as np
import pytest

import pkavra

PKAVRA_RUN = os.environ["PKAVRA_RUN"]
EXAMPLE = pkavra.example_workbook()
SITE = (7, 4, 2, 2, 2, 4, 2)
# Values that drive the example past what floats hold (the model stops the run).
RUNAWAY = {"Transfers[1]": 0.15, "Transfers[2]": 0.9, "InitBiomass[1,4]": 4200000, "ErosionFact[3]": 80,
           "ErAdjust[3]": 40, "Humus[1]": 0.65, "Decomp[2,1]": 0.8}


def cli(*args, check=True):
    done = subprocess.run([PKAVRA_RUN, *map(str, args)], capture_output=True, text=True)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def cli_error(*args):
    """pkavra-run's message for a job it refuses, without its prefix."""
    done = cli(*args, check=False)
    assert done.returncode == 1
    line = done.stderr.strip().splitlines()[-1]
    assert line.startswith("pkavra-run: ")
    return line[len("pkavra-run: "):]


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


CASES = [
    ("example", lambda: pkavra.Farm.from_workbook(EXAMPLE), ["--input", EXAMPLE], 30),
    ("defaults", lambda: pkavra.Farm.defaults(site=SITE), ["--defaults", "--site", ",".join(map(str, SITE))], 50),
]


@pytest.mark.parametrize("name,make,args,years", CASES, ids=[c[0] for c in CASES])
def test_every_table_equals_the_cli_csv_to_the_last_digit(tmp_path, name, make, args, years):
    cli(*args, "--years", years, "--csv", tmp_path / "cli")
    run = make().run(years=years)
    assert run.years == years
    files = sorted(p for p in (tmp_path / "cli").glob("*.csv") if p.name != "Manifest.csv")
    assert len(files) == 13
    assert (tmp_path / "cli" / "Manifest.csv").exists()  # the set's list of files, written last
    for path in files:
        rows = read_csv(path)
        table = run.table(path.stem)
        if path.stem == "Info":
            assert [r[1] for r in rows[1:]] == list(table["Text"]), path.name
            assert [r[0] for r in rows[1:]] == list(table.index), path.name
            continue
        assert len(rows) - 1 == len(table), path.name
        for row, (year, values) in zip(rows[1:], table.iterrows()):
            assert row[0] == str(year), path.name
            ours = ["" if math.isnan(v) else "%.9g" % v for v in values]
            assert row[1:] == ours, f"{path.name}, year {year}"
        # One quantity alone is the table's column.
        column = table.columns[-1]
        np.testing.assert_array_equal(run[column], table[column].to_numpy())


def test_files_are_the_cli_files(tmp_path):
    cli("--input", EXAMPLE, "--years", 20, "--csv", tmp_path / "cli", "--output", tmp_path / "cli.xlsx")
    run = pkavra.Farm.from_workbook(EXAMPLE).run(years=20)
    written = run.to_csv(tmp_path / "py")
    assert sorted(p.name for p in written) == sorted(p.name for p in (tmp_path / "cli").iterdir())
    for path in written:
        assert filecmp.cmp(path, tmp_path / "cli" / path.name, shallow=False), path.name
    assert run.to_workbook(tmp_path / "py.xlsx") == tmp_path / "py.xlsx"
    # The workbooks hold the same cells (their zip containers carry times).
    openpyxl = pytest.importorskip("openpyxl")
    ours = openpyxl.load_workbook(tmp_path / "py.xlsx")
    theirs = openpyxl.load_workbook(tmp_path / "cli.xlsx")
    assert ours.sheetnames == theirs.sheetnames
    for sheet in theirs.sheetnames:
        assert [[c.value for c in r] for r in ours[sheet].iter_rows()] == \
               [[c.value for c in r] for r in theirs[sheet].iter_rows()], sheet


def test_a_cell_reads_back_in_workbook_units():
    farm = pkavra.Farm.defaults()
    farm["BaseNPP[1,2]"] = 9000
    assert farm["BaseNPP[1,2]"] == 9000
    params = pkavra.parameters()
    assert "BaseNPP[1,2]" in params.index
    entry = params.loc["BaseNPP[1,2]"]
    assert entry["range"] == "BaseNPP" and (entry["row"], entry["col"]) == (1, 2)
    assert entry["min"] <= 9000 <= entry["max"]


def test_refused_values_raise_value_error_naming_the_cell():
    farm = pkavra.Farm.defaults()
    before = farm["BaseNPP[1,2]"]
    with pytest.raises(ValueError) as e:
        farm["BaseNPP[1,2]"] = -5
    assert str(e.value).startswith("BaseNPP[1,2]: -5 is outside 0 to ")
    assert farm["BaseNPP[1,2]"] == before  # nothing changed
    with pytest.raises(ValueError, match=r"^The number of years must lie between 1 and 100\.$"):
        farm.run(years=101)
    with pytest.raises(ValueError) as e:
        pkavra.Farm.defaults(site=(8, 1, 1, 1, 1, 1, 1))
    assert cli("--defaults", "--site", "8,1,1,1,1,1,1", check=False).stderr.splitlines()[0] == \
        "pkavra-run: --site: " + str(e.value)


@pytest.mark.parametrize("name", ["Nope", "BaseNPP[9,9]", "BaseNPP[1"])
def test_unknown_names_raise_key_error(name):
    farm = pkavra.Farm.defaults()
    with pytest.raises(KeyError) as e:
        farm[name] = 1
    with pytest.raises(KeyError):
        farm[name]
    assert name.split("[")[0] in e.value.args[0]
    with pytest.raises(KeyError, match="Nope"):
        pkavra.Farm.defaults().run(years=1)["Nope.Total"]
    with pytest.raises(KeyError, match="Nope"):
        pkavra.Farm.defaults().run(years=1).table("Nope")


@pytest.mark.parametrize("content", [b"", b"not a workbook at all", None], ids=["empty", "text", "missing"])
def test_a_workbook_that_cannot_be_read_raises_workbook_error(tmp_path, content):
    path = tmp_path / "farm.xlsx"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(pkavra.WorkbookError) as e:
        pkavra.Farm.from_workbook(path)
    assert isinstance(e.value, OSError)
    assert str(e.value) == cli_error("--input", path, "--csv", tmp_path / "out")


def test_a_stopped_run_raises_run_stopped_with_the_program_message(tmp_path):
    farm = pkavra.Farm.from_workbook(EXAMPLE)
    for name, value in RUNAWAY.items():
        farm[name] = value
    with pytest.raises(pkavra.RunStopped) as e, pytest.warns(UserWarning, match="outside the usual"):
        farm.run(years=100)
    assert e.value.year > 0 and e.value.place == "tree area" and e.value.quantity
    assert f"in year {e.value.year}: the {e.value.place}'s {e.value.quantity} is not a finite" in str(e.value)
    # A batch's runs file gives the reason in the program's words.
    plan = tmp_path / "plan.toml"
    changes = "\n".join(f'"{n}" = {v}' for n, v in RUNAWAY.items())
    plan.write_text(f'[base]\ninput = "{EXAMPLE}"\nyears = 100\n[design]\ntype = "scenarios"\n'
                    f'[[scenario]]\nname = "runaway"\n[scenario.set]\n{changes}\n'
                    f'[[output]]\ncolumn = "SoilC.Total"\n')
    runs = pkavra.batch(plan)
    assert list(runs["status"]) == ["stopped"]
    assert runs["reason"].iloc[0] == str(e.value)


def test_values_outside_the_usual_range_are_warned_of():
    usual_max = pkavra.parameters().loc["BaseNPP[1,2]", "usual_max"]
    farm = pkavra.Farm.defaults()
    with pytest.warns(UserWarning) as when_set:
        farm["BaseNPP[1,2]"] = usual_max * 1.5
    assert [str(w.message) for w in when_set] == [f"BaseNPP[1,2]: {usual_max * 1.5:g} is outside the usual 0 to "
                                                  f"{usual_max:g} (base yearly growth)"]
    # The first run checks every cell: the same words.
    with pytest.warns(UserWarning) as when_run:
        farm.run(years=2)
    assert str(when_set[0].message) in [str(w.message) for w in when_run]


def test_a_farm_is_a_value():
    farm = pkavra.Farm.from_workbook(EXAMPLE)
    base = farm.run(years=20)["SoilC.Total"]
    for clone in (farm.copy(), copy.copy(farm), copy.deepcopy(farm)):
        clone["BaseNPP[1,2]"] = 4000
        assert farm["BaseNPP[1,2]"] == 9000
        assert not np.array_equal(clone.run(years=20)["SoilC.Total"], base)
    np.testing.assert_array_equal(farm.run(years=20)["SoilC.Total"], base)
    assert farm.source == pathlib.Path(EXAMPLE).resolve() or farm.source == pathlib.Path(EXAMPLE).absolute()


def test_two_threads_give_what_one_after_the_other_gives():
    farms = [pkavra.Farm.from_workbook(EXAMPLE), pkavra.Farm.defaults(site=SITE)]
    farms[0]["BaseNPP[1,2]"] = 7000
    sheets = ["Growth", "SoilC", "MinN", "Erosion"]

    def tables(farm):
        run = farm.run(years=100)
        return [run.table(s) for s in sheets]

    alone = [tables(f) for f in farms]
    together = [[None] * 20 for _ in farms]

    def work(i):
        for k in range(20):
            together[i][k] = tables(farms[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(farms))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, runs in enumerate(together):
        for got in runs:
            for a, b in zip(alone[i], got):
                assert a.equals(b)


def test_batch_gives_the_cli_runs(tmp_path):
    plan = pathlib.Path(os.environ["PKAVRA_SOURCE_DIR"]) / "docs" / "examples" / "grid.toml"
    cli("batch", plan, "--quiet", "--threads", 2, "--out", tmp_path)
    rows = read_csv(tmp_path / "runs.csv")
    runs = pkavra.batch(plan, threads=2)
    assert len(runs) == len(rows) - 1
    header = rows[0]
    for row, (number, ours) in zip(rows[1:], runs.iterrows()):
        assert row[0] == str(number)
        for heading, text in zip(header[1:], row[1:]):
            value = ours[heading]
            if isinstance(value, str):
                assert value == text, heading
            else:
                assert float(text) == pytest.approx(value, rel=1e-8, abs=0) if text else math.isnan(value), heading


def test_a_rule_between_cells_is_checked_by_every_run_after_a_change():
    farm = pkavra.Farm.from_workbook(EXAMPLE)
    farm.run(years=5)  # the whole check passed once
    farm["LandUse[1,2]"] = 0.5  # within its limits, but the areas no longer make up the farm
    for _ in range(2):
        with pytest.raises(ValueError) as e:
            farm.run(years=5)
        assert str(e.value).startswith("The parameters cannot be run:\n  LandUse[1,2], LandUse[1,3]: ")
        assert "must add up to 1" in str(e.value)
    farm["LandUse[1,3]"] = 0.5
    assert farm.run(years=5).years == 5
