#!/usr/bin/env python3
"""Checks that the user guide's table of parameter limits is the program's.

    check_param_docs.py PKAVRA_RUN GUIDE.md [--update]

The table between the markers <!-- parameter-table:begin --> and
<!-- parameter-table:end --> of GUIDE.md must equal what
`pkavra-run --parameter-table` prints. With --update the guide is rewritten
with the program's table. Exits 1 on a difference.
"""
import subprocess
import sys
from pathlib import Path

BEGIN = "<!-- parameter-table:begin -->\n"
END = "<!-- parameter-table:end -->"


def main() -> int:
    program, guide = sys.argv[1], Path(sys.argv[2])
    table = subprocess.run([program, "--parameter-table"], check=True, capture_output=True, text=True).stdout
    text = guide.read_text(encoding="utf-8")
    start, end = text.find(BEGIN), text.find(END)
    if start < 0 or end < start:
        print(f"{guide}: the markers of the parameter table are missing")
        return 1
    current = text[start + len(BEGIN):end]
    if current == table:
        return 0
    if "--update" in sys.argv[3:]:
        guide.write_text(text[:start + len(BEGIN)] + table + text[end:], encoding="utf-8")
        print(f"{guide}: parameter table updated")
        return 0
    print(f"{guide}: the parameter table differs from `pkavra-run --parameter-table`;")
    print(f"run: python3 {sys.argv[0]} {program} {guide} --update")
    return 1


if __name__ == "__main__":
    sys.exit(main())
