#!/usr/bin/env python3
"""Prints what a workbook holds, one tab-separated record a line, for tests.

    SHEET  <name>
    NAME   <name>  <sheet index of a sheet-scoped name, or ->  <reference>
    CELL   <sheet>  <row>  <column>  <n|s>  <value>      (rows, columns from 1)
    CHART  <sheet>  <index>  <first column>  <first row>  <last column>  <title>
    SERIES <sheet>  <chart index>  <categories>  <values>  <name>

Tabs, newlines and backslashes inside texts are escaped as \\t, \\n and \\\\.
"""
import sys

import openpyxl


def esc(value):
    text = "" if value is None else str(value)
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def emit(*fields):
    print("\t".join(esc(f) for f in fields))


def chart_title(chart):
    try:
        return "".join(run.t for p in chart.title.tx.rich.p for run in (p.r or []))
    except AttributeError:
        return ""


def series_ref(data):
    if data is None:
        return ""
    for ref in (getattr(data, "numRef", None), getattr(data, "strRef", None)):
        if ref is not None:
            return ref.f
    return ""


def series_name(series):
    tx = series.tx
    if tx is None:
        return ""
    if tx.strRef is not None:
        return tx.strRef.f
    return tx.v or ""


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        emit("SHEET", sheet.title)
    for name in book.defined_names.definedName:
        scope = "-" if name.localSheetId is None else name.localSheetId
        emit("NAME", name.name, scope, name.attr_text)
    for sheet in book.worksheets:
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                kind = "s" if isinstance(cell.value, str) else "n"
                emit("CELL", sheet.title, cell.row, cell.column, kind, cell.value)
        for index, chart in enumerate(sheet._charts):
            anchor = chart.anchor
            emit("CHART", sheet.title, index, anchor._from.col + 1, anchor._from.row + 1,
                 anchor.to.col + 1, chart_title(chart))
            for series in chart.series:
                emit("SERIES", sheet.title, index, series_ref(series.cat),
                     series_ref(series.val), series_name(series))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: inspect_workbook.py <file.xlsx>")
    main(sys.argv[1])
