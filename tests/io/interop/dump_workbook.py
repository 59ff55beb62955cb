#!/usr/bin/env python3
"""Prints what openpyxl reads from a workbook, one fact per line, for the tests.

Usage: dump_workbook.py WORKBOOK.xlsx

Lines are tab-separated; the first field says what the line is about:
  sheets   names of all sheets, joined by "|"
  cell     sheet, cell, type, value   type n (number, shortest repr), s (text),
                                      b (Boolean), e (error), f (formula text)
  cached   sheet, cell, type, value   the stored result of a formula cell
  style    sheet, cell, bold, number format, fill colour
  width    sheet, column, width
  merged   sheet, areas
  comment  sheet, cell, text
  chart    sheet, number of charts
  series   sheet, chart.series (indices from 0), categories, values
                                      (the references as the chart holds them)
  name     scope ("workbook" or the sheet), name, reference
Texts are written as they are, except that a backslash, a tab, a line feed
and a carriage return are written as \\, \t, \n and \r, so that each fact
stays on its line. Numbers are written as Python's repr of the float.
"""
import sys

import openpyxl


def esc(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
            .replace("\r", "\\r"))


def value_fields(cell):
    value = cell.value
    if cell.data_type == "f":
        return "f", esc(str(value))
    if isinstance(value, bool):
        return "b", str(value)
    if isinstance(value, (int, float)):
        return "n", repr(float(value))
    if cell.data_type == "e":
        return "e", str(value)
    return "s", esc(str(value))


def reference(data):
    for ref in (getattr(data, "numRef", None), getattr(data, "strRef", None)):
        if ref is not None:
            return ref.f
    return ""


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: dump_workbook.py WORKBOOK.xlsx")
    path = sys.argv[1]
    wb = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    out = ["sheets\t" + "|".join(wb.sheetnames)]
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    kind, text = value_fields(cell)
                    out.append(f"cell\t{ws.title}\t{cell.coordinate}\t{kind}\t{text}")
                    if kind == "f":
                        stored = cached[ws.title][cell.coordinate]
                        if stored.value is not None:
                            ckind, ctext = value_fields(stored)
                            out.append(f"cached\t{ws.title}\t{cell.coordinate}\t{ckind}\t{ctext}")
                if cell.has_style and cell.style_id != 0:
                    fill = cell.fill.fgColor.rgb if cell.fill and cell.fill.fill_type else ""
                    out.append(f"style\t{ws.title}\t{cell.coordinate}\t{bool(cell.font.b)}\t"
                               f"{cell.number_format}\t{fill}")
                if cell.comment is not None:
                    out.append(f"comment\t{ws.title}\t{cell.coordinate}\t{esc(cell.comment.text)}")
        for key, dim in sorted(ws.column_dimensions.items()):
            if dim.customWidth:
                out.append(f"width\t{ws.title}\t{key}\t{dim.width!r}")
        if ws.merged_cells.ranges:
            out.append(f"merged\t{ws.title}\t" + " ".join(sorted(str(r) for r in ws.merged_cells.ranges)))
        out.append(f"chart\t{ws.title}\t{len(ws._charts)}")
        for c, chart in enumerate(ws._charts):
            for n, series in enumerate(chart.series):
                out.append(f"series\t{ws.title}\t{c}.{n}\t{reference(series.cat)}\t"
                           f"{reference(series.val)}")
    for dn in wb.defined_names.definedName:
        scope = "workbook" if dn.localSheetId is None else wb.sheetnames[int(dn.localSheetId)]
        out.append(f"name\t{scope}\t{dn.name}\t{dn.attr_text}")
    sys.stdout.reconfigure(encoding="utf-8")
    print("\n".join(out))


if __name__ == "__main__":
    main()
