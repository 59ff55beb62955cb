#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus.

    make_seeds.py BIN_DIR

BIN_DIR holds the built templates and pkavra-run (build/bin). The seeds are
the two templates, input workbooks with site defaults written by pkavra-run,
and small hand-written workbooks with the kinds of cells and names the
workbook layer reads (shared, inline and rich texts, Booleans, errors,
formulas, shared formulas, local and broken names). The corpus is committed;
run this again when the templates change.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"


def book_parts(sheets, names="", shared=()):
    """Parts of a small workbook: sheets is a list of (name, sheetData xml)."""
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>')
    rels = f'<Relationships xmlns="{PKG}">'
    listed = ""
    parts = []
    for i, (name, data) in enumerate(sheets, 1):
        types += (f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType='
                  '"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>')
        rels += f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="worksheets/sheet{i}.xml"/>'
        listed += f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>'
        parts.append((f"xl/worksheets/sheet{i}.xml",
                      f'{DECL}<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{data}</sheetData></worksheet>'))
    rels += f'<Relationship Id="rIdS" Type="{REL}/styles" Target="styles.xml"/>'
    types += ('<Override PartName="/xl/styles.xml" ContentType='
              '"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>')
    if shared:
        rels += f'<Relationship Id="rIdT" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        types += ('<Override PartName="/xl/sharedStrings.xml" ContentType='
                  '"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>')
        parts.append(("xl/sharedStrings.xml",
                      f'{DECL}<sst xmlns="{MAIN}">' + "".join(f"<si>{s}</si>" for s in shared) + "</sst>"))
    defined = f"<definedNames>{names}</definedNames>" if names else ""
    return [
        ("[Content_Types].xml", DECL + types + "</Types>"),
        ("_rels/.rels", f'{DECL}<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
                        'Target="xl/workbook.xml"/></Relationships>'),
        ("xl/workbook.xml", f'{DECL}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets>{listed}</sheets>{defined}'
                            '<calcPr calcId="191029"/></workbook>'),
        ("xl/_rels/workbook.xml.rels", DECL + rels + "</Relationships>"),
        ("xl/styles.xml", f'{DECL}<styleSheet xmlns="{MAIN}"><cellXfs count="2"><xf/><xf numFmtId="2"/></cellXfs></styleSheet>'),
    ] + parts


VALUES = book_parts(
    [("Values",
      '<row r="1"><c r="A1"><v>0.1</v></c><c r="B1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>inline</t></is></c>'
      '<c r="D1" t="b"><v>1</v></c><c r="E1" t="e"><v>#DIV/0!</v></c><c r="F1" s="1"><v>1E+20</v></c></row>'
      '<row r="2"><c r="A2"><f>A1*2</f><v>0.2</v></c><c r="B2" t="str"><f>"x"&amp;B1</f><v>xtext</v></c>'
      '<c r="C2" t="s"><v>1</v></c><c r="D2" t="s"><v>2</v></c></row>'
      '<row r="4"><c r="A4"><f t="shared" ref="A4:C4" si="0">A1+1</f><v>1.1</v></c>'
      '<c r="B4"><f t="shared" si="0"/><v>1</v></c><c r="C4"><f t="shared" si="0"/><v>1</v></c></row>'
      '<row r="30"><c r="Z30"><v>-0.5</v></c></row>'),
     ("Empty", "")],
    shared=("<t>text</t>", '<r><t xml:space="preserve">rich </t></r><r><rPr><b/></rPr><t>run</t></r>',
            "<t>_x0041__x000D_</t>"))

NAMES = book_parts(
    [("Soil", '<row r="26"><c r="C26"><v>0.85</v></c></row>'),
     ("My Sheet", '<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>'
                  '<row r="2"><c r="A2"><v>3</v></c><c r="B2"><v>4</v></c></row>')],
    names=('<definedName name="ErAdjust">Soil!$A$26:$C$26</definedName>'
           '<definedName name="Grid">\'My Sheet\'!$A$1:$B$2</definedName>'
           '<definedName name="Local" localSheetId="1">\'My Sheet\'!$B$2</definedName>'
           '<definedName name="Broken">#REF!</definedName>'
           '<definedName name="Areas">Soil!$A$1,Soil!$B$2</definedName>'
           '<definedName name="Cols">Soil!$A:$C</definedName>'))


def zip_bytes(parts):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, content in parts:
            z.writestr(name, content)
    return buffer.getvalue()


def parts_of(xlsx):
    with zipfile.ZipFile(io.BytesIO(xlsx)) as z:
        return [(i.filename, z.read(i.filename).decode("utf-8")) for i in z.infolist()]


def parts_text(parts):
    return "\x01".join(f"{name}\n{content}" for name, content in parts).encode("utf-8")


def plan(ops):
    """The write plan the write targets read first: (sheet, kind, row, column, rows, columns, payload)."""
    out = bytes([len(ops)])
    for sheet, kind, row, column, rows, columns, payload in ops:
        out += struct.pack("<BBHHBB", sheet, kind, row, column, rows, columns) + payload.ljust(8, b"\0")[:8]
    return out


PLANS = [
    plan([(0, 0, 0, 0, 0, 0, struct.pack("<d", 2.5))]),
    plan([(0, 1 | 5 << 3, 3, 2, 1, 1, b"a<&b>"), (1, 2, 9, 0, 0, 0, b"\1"), (0, 4, 0, 0, 2, 2, b"")]),
    plan([(0, 5 | 8 << 3, 24, 2, 2, 2, struct.pack("<d", 0.1)), (0, 3, 25, 2, 0, 0, b""),
          (0, 0, 1, 1, 0, 0, struct.pack("<d", float("nan")))]),
]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    bin_dir = sys.argv[1]
    books = {}
    for name in ("Input Template.xlsx", "Output Template.xlsx"):
        with open(os.path.join(bin_dir, name), "rb") as f:
            books[name.split()[0].lower() + "-template"] = f.read()
    inputs = {"input-template": books["input-template"]}
    with tempfile.TemporaryDirectory() as tmp:
        for site in ("1,1,0,0,0,1,0", "7,4,2,2,2,4,2"):
            out = os.path.join(tmp, "site.xlsx")
            subprocess.run([os.path.join(bin_dir, "pkavra-run"), "--site", site, "--write-defaults", out],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out, "rb") as f:
                inputs["site-" + site.replace(",", "")] = f.read()
    books.update(inputs)
    books["values"] = zip_bytes(VALUES)
    books["names"] = zip_bytes(NAMES)

    for name, xlsx in books.items():
        write("fuzz_workbook_read", name, xlsx)
        write("fuzz_workbook_parts_read", name, parts_text(parts_of(xlsx)))
    for name, xlsx in inputs.items():
        write("fuzz_input_run", name, xlsx)
    for i, (name, xlsx) in enumerate(books.items()):
        write("fuzz_workbook_write", name, PLANS[i % len(PLANS)] + xlsx)
        write("fuzz_workbook_parts_write", name, PLANS[i % len(PLANS)] + parts_text(parts_of(xlsx)))
    # Writes into the named ranges: (range, cell, kind, value bytes), taken from
    # the end by FuzzedDataProvider; a few short byte strings reach all kinds.
    for i, seed in enumerate([b"", b"\0" * 8, bytes(range(64)), b"\xff" * 32, bytes(range(255, 127, -1))]):
        write("fuzz_template_numbers", f"seed-{i}", seed)


if __name__ == "__main__":
    main()
