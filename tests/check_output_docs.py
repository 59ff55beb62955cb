#!/usr/bin/env python3
"""Checks that the output guide's column tables are the program's.

    check_output_docs.py OUTPUT_COLUMNS_DOC GUIDE.md [--update]

OUTPUT_COLUMNS_DOC prints one table per data sheet of the output workbook,
made from the output column table (io/OutputColumns.cpp), each between the
markers <!-- output-columns:SHEET:begin --> and <!-- output-columns:SHEET:end -->.
GUIDE.md must hold every one of them, exactly, between the same markers. With
--update the guide's tables are rewritten with the program's. Exits 1 on a
difference.
"""
import re
import subprocess
import sys
from pathlib import Path

BLOCK = re.compile(r"<!-- output-columns:(\w+):begin -->\n(.*?)<!-- output-columns:\1:end -->", re.S)


def main() -> int:
    program, guide = sys.argv[1], Path(sys.argv[2])
    printed = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    tables = {m.group(1): m.group(2) for m in BLOCK.finditer(printed)}
    if len(tables) != 12:
        print(f"{program} printed {len(tables)} tables, not 12")
        return 1
    text = guide.read_text(encoding="utf-8")
    shown = {m.group(1): m.group(2) for m in BLOCK.finditer(text)}
    missing = sorted(set(tables) - set(shown))
    differ = sorted(s for s in tables if s in shown and shown[s] != tables[s])
    unknown = sorted(set(shown) - set(tables))
    if not (missing or differ or unknown):
        return 0
    if "--update" in sys.argv[3:] and not missing:
        text = BLOCK.sub(lambda m: m.group(0) if m.group(1) not in tables else
                         f"<!-- output-columns:{m.group(1)}:begin -->\n{tables[m.group(1)]}"
                         f"<!-- output-columns:{m.group(1)}:end -->", text)
        guide.write_text(text, encoding="utf-8")
        print(f"{guide}: column tables updated: {', '.join(differ) or 'none'}")
        return 0
    for s in missing:
        print(f"{guide}: no column table of the sheet {s} (markers <!-- output-columns:{s}:begin/end -->)")
    for s in differ:
        print(f"{guide}: the column table of the sheet {s} differs from the program's")
    for s in unknown:
        print(f"{guide}: a column table of the sheet {s}, which the program does not know")
    print(f"run: python3 {sys.argv[0]} {program} {guide} --update")
    return 1


if __name__ == "__main__":
    sys.exit(main())
