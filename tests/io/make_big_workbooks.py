#!/usr/bin/env python3
"""Makes large input workbooks for measuring what reading a workbook costs.

    make_big_workbooks.py hostile OUT.xlsx --template T.xlsx --mib 250 [--sheets 5]
    make_big_workbooks.py honest  OUT.xlsx --template T.xlsx --mib 210

Both keep every cell of the input template, so the program reads them as it
reads the template, and add rows below the template's rows of the first
--sheets sheets until each sheet's XML holds about --mib MiB:

  hostile  rows of the same small cells, with a few varying digits, so that
           the XML compresses about 180:1 (under the 200:1 at which a part
           counts as a zip bomb): a file of about 1.4 MB per 250 MiB sheet;
  honest   rows of varying numbers, as a large table of results is, which
           compress about 5:1.

The ratio reached is printed for each sheet.
"""
import argparse
import random
import re
import sys
import zipfile

SHEET_ORDER = ["Info", "LandUse", "Plants", "Soil", "Cycles"]


def sheet_parts(template):
    """The zip entry of each sheet, in workbook order."""
    wb = template.read("xl/workbook.xml").decode()
    rels = template.read("xl/_rels/workbook.xml.rels").decode()
    targets = dict(re.findall(r'<Relationship Id="([^"]+)"[^>]*Target="([^"]+)"', rels))
    targets.update({k: v for v, k in re.findall(r'<Relationship [^>]*Target="([^"]+)"[^>]*Id="([^"]+)"', rels)})
    parts = []
    for name, rid in re.findall(r'<sheet name="([^"]+)"[^>]*r:id="([^"]+)"', wb):
        target = targets[rid]
        parts.append((name, target.lstrip("/") if target.startswith("/") else "xl/" + target))
    return parts


def hostile_rows(first_row, size):
    """Rows of 120 cells each; every 40th row varies a little more."""
    rng = random.Random(1)
    cells = "<c><v>1</v></c>" * 120
    out, total, row = [], 0, first_row
    while total < size and row <= 1048576:
        varied = "<c><v>%d</v></c>" % rng.randrange(10**6) if row % 3 == 0 else ""
        text = '<row r="%d">%s%s</row>' % (row, cells, varied)
        out.append(text)
        total += len(text)
        row += 1
    return "".join(out)


def honest_rows(first_row, size):
    """Rows of a year, 30 varying results and a text, as a long run's table."""
    rng = random.Random(2)
    out, total, row = [], 0, first_row
    while total < size and row <= 1048576:
        cells = ['<c r="A%d"><v>%d</v></c>' % (row, row - first_row + 1)]
        for col in range(2, 32):
            letter = chr(ord("A") + col - 1) if col <= 26 else "A" + chr(ord("A") + col - 27)
            cells.append('<c r="%s%d" s="1"><v>%.10g</v></c>' % (letter, row, rng.uniform(0, 5000)))
        text = '<row r="%d">%s</row>' % (row, "".join(cells))
        out.append(text)
        total += len(text)
        row += 1
    return "".join(out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=["hostile", "honest"])
    p.add_argument("out")
    p.add_argument("--template", required=True)
    p.add_argument("--mib", type=float, default=250)
    p.add_argument("--sheets", type=int, default=1)
    a = p.parse_args()

    template = zipfile.ZipFile(a.template)
    padded = dict(sheet_parts(template)[: a.sheets])
    padded_parts = {part: name for name, part in padded.items()}
    size = int(a.mib * 1024 * 1024)
    with zipfile.ZipFile(a.out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as out:
        for info in template.infolist():
            data = template.read(info.filename)
            if info.filename in padded_parts:
                xml = data.decode()
                last = max(int(r) for r in re.findall(r'<row r="(\d+)"', xml))
                make = hostile_rows if a.kind == "hostile" else honest_rows
                rows = make(last + 1, size - len(xml))
                xml = xml.replace("</sheetData>", rows + "</sheetData>", 1)
                # The dimension would be wrong; applications do not rely on it.
                data = xml.encode()
            out.writestr(info.filename, data)
    with zipfile.ZipFile(a.out) as check:
        for info in check.infolist():
            if info.filename in padded_parts:
                print("%s (%s): %.1f MiB of XML, packed %.2f MB, %.0f:1"
                      % (padded_parts[info.filename], info.filename, info.file_size / 2**20,
                         info.compress_size / 1e6, info.file_size / info.compress_size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
