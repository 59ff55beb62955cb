#!/usr/bin/env python3
"""Checks the input template's data-validation rules against the parameter table.

    check_validation.py "Input Template.xlsx" PKAVRA_RUN

For every block of the table (`pkavra-run --parameter-table-csv`), the block's
cells in the template must carry one rule that stops a value outside its hard
limits and shows an input message. Prints each mismatch; exits 1 on any.
"""
import csv
import io
import subprocess
import sys

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.utils.cell import range_boundaries


def number(text):
    return float(text.lstrip("="))


def main() -> int:
    template, program = sys.argv[1], sys.argv[2]
    table = subprocess.run([program, "--parameter-table-csv"], check=True, capture_output=True, text=True).stdout
    book = openpyxl.load_workbook(template)
    problems = []
    rules = {}  # (sheet, sqref) -> rule
    for ws in book.worksheets:
        for dv in ws.data_validations.dataValidation:
            for rng in str(dv.sqref).split():
                rules[(ws.title, rng)] = dv
    for row in csv.DictReader(io.StringIO(table)):
        dest = list(book.defined_names[row["range"]].destinations)[0]
        min_col, min_row, _, _ = range_boundaries(dest[1].replace("$", ""))
        r0, c0 = min_row + int(row["row"]) - 1, min_col + int(row["col"]) - 1
        r1, c1 = r0 + int(row["rows"]) - 1, c0 + int(row["cols"]) - 1
        first, last = f"{get_column_letter(c0)}{r0}", f"{get_column_letter(c1)}{r1}"
        sqref = first if first == last else f"{first}:{last}"
        where = f"{row['range']} {sqref}"
        dv = rules.get((row["sheet"], sqref))
        if dv is None:
            problems.append(f"{where}: no data-validation rule")
            continue
        if dv.errorStyle not in (None, "stop") or not dv.showErrorMessage or not dv.showInputMessage or not dv.prompt:
            problems.append(f"{where}: the rule must stop bad values and show an input message")
        lo, hi = float(row["lo"]), float(row["hi"])
        if row["lo_open"] == "1" or row["hi_open"] == "1":
            formula = dv.formula1 or ""
            op_lo = ">" if row["lo_open"] == "1" else ">="
            op_hi = "<" if row["hi_open"] == "1" else "<="
            if dv.type != "custom" or f"{first}{op_lo}" not in formula or f"{first}{op_hi}" not in formula:
                problems.append(f"{where}: expected a formula with {op_lo}{lo} and {op_hi}{hi}, found {dv.type} {formula}")
            continue
        whole = row["kind"] in ("integer", "flag")
        if dv.type != ("whole" if whole else "decimal") or dv.operator not in (None, "between"):
            problems.append(f"{where}: expected a {'whole' if whole else 'decimal'} 'between' rule, found {dv.type} {dv.operator}")
        elif (number(dv.formula1), number(dv.formula2)) != (lo, hi):
            problems.append(f"{where}: limits {dv.formula1}..{dv.formula2}, expected {lo}..{hi}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
