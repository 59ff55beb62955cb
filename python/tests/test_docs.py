"""The worked example of docs/python.md runs as it is written, headless."""
import os
import pathlib
import re

import matplotlib
import pytest

SOURCE = pathlib.Path(os.environ["PKAVRA_SOURCE_DIR"])


def test_the_guide_code_runs(tmp_path, monkeypatch):
    matplotlib.use("Agg")
    text = (SOURCE / "docs" / "python.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(blocks) >= 4
    monkeypatch.chdir(tmp_path)
    (tmp_path / "docs").symlink_to(SOURCE / "docs")  # the guide's paths are from the source folder
    names = {"__name__": "__guide__"}
    for i, block in enumerate(blocks):
        exec(compile(block, f"docs/python.md, block {i + 1}", "exec"), names)
    for picture in ("soil-carbon.png", "tree-share.png"):
        assert (tmp_path / picture).stat().st_size > 10000, picture
    assert names["fit"].x == pytest.approx(names["true_rate"], abs=5e-4)
    assert len(names["runs"]) == 12
    assert sorted(f.name for f in names["files"] if f.name != "Manifest.csv") == sorted(
        [sheet + ".csv" for sheet in ("Info", "Growth", "Resid", "Harvest", "StBiom", "SoilC", "OrgN", "OrgP",
                                      "MinN", "MinP", "NutBal", "Erosion", "SoilProp")])
    # Trees put more carbon into the soil and leave less land for grain.
    assert names["soil_c"] == sorted(names["soil_c"])
    assert names["grain"] == sorted(names["grain"], reverse=True)
