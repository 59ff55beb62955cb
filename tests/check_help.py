#!/usr/bin/env python3
"""Checks that the user documentation covers every name of the built templates.

    check_help.py INPUT_TEMPLATE.xlsx OUTPUT_TEMPLATE.xlsx \\
                  INPUT_GUIDE.md OUTPUT_GUIDE.md HELP_PAGE.htm

The names come from the templates that the build wrote, not from a list kept
here: the workbook-level defined names of the input template and the sheet
names of both templates (xl/workbook.xml inside the .xlsx container).

- Every named range of the input template is described, as `Name`, in the
  input workbook guide, and as <code>Name</code> in the help page.
- Every sheet of the input template is named, in double quotes, in the input
  workbook guide and the help page.
- Every sheet of the output template is named, in double quotes, in the input
  workbook guide, in the output workbook guide and in the help page.

Then it makes sure that the check itself works: for every name and every
document that must hold it, a copy of the document without that name must be
reported for that name and document.

Prints each name missing from a document and exits 1 when there is one.
"""
import sys
import xml.etree.ElementTree as ET
import zipfile
from pathlib import Path

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def workbook_xml(xlsx):
    with zipfile.ZipFile(xlsx) as z:
        return ET.fromstring(z.read("xl/workbook.xml"))


def defined_names(xlsx):
    """Workbook-level names, without the spreadsheet's own (_xlnm.Print_Area, ...)."""
    names = []
    for d in workbook_xml(xlsx).iter(MAIN + "definedName"):
        name = d.get("name")
        if d.get("localSheetId") is None and not name.startswith("_xlnm."):
            names.append(name)
    return names


def sheet_names(xlsx):
    return [s.get("name") for s in workbook_xml(xlsx).iter(MAIN + "sheet")]


def mentions(kind, name, text, is_html):
    if kind == "range":
        return (f"<code>{name}</code>" if is_html else f"`{name}`") in text
    return f'"{name}"' in text or (is_html and f"&quot;{name}&quot;" in text)


def missing(requirements, texts):
    """(kind, name, document) for each requirement that its document lacks."""
    return [(kind, name, doc) for kind, name, doc in requirements
            if not mentions(kind, name, texts[doc], doc.endswith((".htm", ".html")))]


def main(argv):
    if len(argv) != 6:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    input_template, output_template, input_guide, output_guide, page = map(Path, argv[1:])
    for f in (input_template, output_template, page):
        if not f.exists():
            print(f"{f} does not exist: build the targets pkavra_templates and pkavra_help first",
                  file=sys.stderr)
            return 1

    texts = {str(f): f.read_text(encoding="utf-8") for f in (input_guide, output_guide, page)}
    ranges = defined_names(input_template)
    input_sheets = sheet_names(input_template)
    output_sheets = sheet_names(output_template)
    if len(ranges) < 30 or len(input_sheets) != 6 or len(output_sheets) != 13:
        print(f"unexpected templates: {len(ranges)} named ranges, {len(input_sheets)} input sheets, "
              f"{len(output_sheets)} output sheets", file=sys.stderr)
        return 1

    requirements = []
    for name in ranges:
        requirements += [("range", name, str(input_guide)), ("range", name, str(page))]
    for name in input_sheets:
        requirements += [("sheet", name, str(input_guide)), ("sheet", name, str(page))]
    for name in output_sheets:
        requirements += [("sheet", name, str(d)) for d in (input_guide, output_guide, page)]

    found = missing(requirements, texts)
    for kind, name, doc in found:
        what = "named range" if kind == "range" else "sheet"
        print(f"{doc}: the {what} {name} is not described", file=sys.stderr)
    if found:
        return 1

    # The check must notice a name that a document lacks.
    for kind, name, doc in requirements:
        needle = f"`{name}`" if kind == "range" and not doc.endswith(".htm") else name
        stripped = dict(texts)
        stripped[doc] = stripped[doc].replace(needle, "")
        if (kind, name, doc) not in missing(requirements, stripped):
            print(f"the check misses the {kind} {name} removed from {doc}", file=sys.stderr)
            return 1

    print(f"{len(ranges)} named ranges, {len(input_sheets)} input sheets and "
          f"{len(output_sheets)} output sheets are described in {input_guide.name}, "
          f"{output_guide.name} and {page.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
