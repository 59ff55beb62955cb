#!/usr/bin/env python3
"""Makes a workbook with openpyxl for the workbook layer's interoperability tests.

Usage: make_fixture.py OUTPUT.xlsx

The workbook resembles the program's input and output workbooks: several
sheets, names scoped to the workbook and to a sheet, texts, numbers, Booleans,
error values, formulas, styles, column widths, a merged area, a comment and a
chart. This openpyxl writes every text as an inline string and writes no
cached formula results, no shared formulas and no calculation chain; the
shared strings (also one in rich text), those results, a shared formula and a
chain are added afterwards by editing the package, as Excel writes them.
"""
import re
import sys
import zipfile

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName


def build(path):
    wb = openpyxl.Workbook()
    info = wb.active
    info.title = "Info"
    soil = wb.create_sheet("Soil")
    cycles = wb.create_sheet("Cycles")
    quoted = wb.create_sheet("It's data")
    growth = wb.create_sheet("Growth")

    bold = Font(bold=True)
    yellow = PatternFill("solid", fgColor="FFFF00")

    info["A1"] = "Site information"
    info["A1"].font = bold
    info["A2"] = "  leading and trailing  "
    for i in range(13):
        info.cell(row=5 + i, column=4, value=f"Gral {i + 1}")
    for i in range(7):
        info.cell(row=5 + i, column=6, value=f"Env {i + 1}")
    info.merge_cells("A20:C20")
    info["A20"] = "merged"
    info["B1"].comment = Comment("a note", "tester")

    soil["A1"] = "Soil"
    soil["C3"] = 1.5
    soil["C3"].number_format = "0.000"
    soil["C3"].fill = yellow
    for r, value in enumerate([0.1, 1e-300, -2.5, 123456789.12345679, 2.0 ** 60, 5e-324, 0.30000000000000004]):
        soil.cell(row=5 + r, column=2, value=value)
    soil["C26"] = 0.85
    soil["C26"].font = bold
    soil["D26"] = True
    soil["E26"] = False
    soil["F26"] = "#DIV/0!"
    soil["G26"] = "#N/A"
    soil.column_dimensions["B"].width = 21.5
    soil["H1"] = "sheet-scoped range"

    cycles["A1"] = "Oxid"
    cycles["B2"] = 0.5
    cycles["B3"] = 0.25
    cycles["B4"] = 0.125
    cycles["B5"] = "=SUM(B2:B4)"
    cycles["C2"] = "text in a numeric range"
    for r in range(2, 5):
        cycles.cell(row=r, column=4).number_format = "0.00"
    cycles["E2"] = "inline placeholder"
    cycles["E3"] = "rich placeholder"
    cycles["F2"] = '=IF(B2>0,"positive","not")'

    quoted["A1"] = "quote in the sheet name"
    quoted["B2"] = 42

    growth["A1"] = "Growth"
    growth["A2"] = "input file"
    for r in range(5, 11):
        growth.cell(row=r, column=1, value=r - 4)
        for c in range(2, 6):
            cell = growth.cell(row=r, column=c, value=(r - 4) * 10 + c)
            cell.number_format = "0.0"
    chart = BarChart()
    chart.add_data(Reference(growth, min_col=2, min_row=5, max_col=3, max_row=10))
    growth.add_chart(chart, "H2")

    wb.defined_names.append(DefinedName("Oxid", attr_text="Cycles!$B$2:$B$4"))
    wb.defined_names.append(DefinedName("SoilDepth", attr_text="Soil!$C$3"))
    wb.defined_names.append(DefinedName("Mixed", attr_text="Cycles!$B$2:$C$3"))
    wb.defined_names.append(DefinedName("Quoted", attr_text="'It''s data'!$B$2"))
    wb.defined_names.append(DefinedName("Broken", attr_text="#REF!"))
    wb.defined_names.append(DefinedName("Areas", attr_text="Cycles!$B$2,Cycles!$B$4"))
    wb.defined_names.append(DefinedName("Constant", attr_text="0.5"))
    wb.defined_names.append(DefinedName("Values", attr_text="Soil!$B$5:$B$11"))
    # Sheet-scoped: "Local" exists on Soil (index 1) and on Cycles (index 2),
    # and "Oxid" on Soil shadows the workbook's "Oxid" there.
    wb.defined_names.append(DefinedName("Local", localSheetId=1, attr_text="Soil!$H$1"))
    wb.defined_names.append(DefinedName("Local", localSheetId=2, attr_text="Cycles!$A$1"))
    wb.defined_names.append(DefinedName("Oxid", localSheetId=1, attr_text="Soil!$C$26:$G$26"))
    wb.defined_names.append(DefinedName("GrowthTable", attr_text="Growth!$A$5:$E$10"))
    wb.defined_names.append(DefinedName("InfoEnv", attr_text="Info!$F$5:$F$11"))
    wb.save(path)


def sheet_part(names, title):
    return f"xl/worksheets/sheet{names.index(title) + 1}.xml"


def replace_cell(xml, ref, new_cell):
    pattern = re.compile(r'<c r="%s"[^>]*?(/>|>.*?</c>)' % ref)
    assert pattern.search(xml), ref
    return pattern.sub(lambda m: new_cell, xml, count=1)


def cell_style(xml, ref):
    m = re.search(r'<c r="%s"[^>]*?s="(\d+)"' % ref, xml)
    return f' s="{m.group(1)}"' if m else ""


def add_part(parts, rel_type, target, content):
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    rels = rels.replace("</Relationships>",
                        f'<Relationship Id="rIdX{rel_type}" Target="{target}" Type="http://schemas.openxmlformats.org/'
                        f'officeDocument/2006/relationships/{rel_type}"/></Relationships>')
    parts["xl/_rels/workbook.xml.rels"] = rels.encode()
    types = parts["[Content_Types].xml"].decode()
    types = types.replace("</Types>",
                          f'<Override PartName="/xl/{target}" ContentType="application/vnd.openxmlformats-'
                          f'officedocument.spreadsheetml.{content}+xml"/></Types>')
    parts["[Content_Types].xml"] = types.encode()


def edit_package(path):
    names = ["Info", "Soil", "Cycles", "It's data", "Growth"]
    with zipfile.ZipFile(path) as z:
        parts = {i.filename: z.read(i.filename) for i in z.infolist()}
        order = [i.filename for i in z.infolist()]

    # The texts of "Info" and "Cycles" become shared strings.
    strings = []

    def share(m):
        ref, style, text = m.groups()
        strings.append(text)
        return f'<c r="{ref}"{style} t="s"><v>{len(strings) - 1}</v></c>'

    inline = re.compile(r'<c r="([A-Z]+[0-9]+)"((?: s="\d+")?) t="inlineStr"><is><t>([^<]*)</t></is></c>')
    for title in ("Info", "Cycles"):
        part = sheet_part(names, title)
        parts[part] = inline.sub(share, parts[part].decode()).encode()
    rich = ('<si><r><rPr><b/></rPr><t xml:space="preserve">Rich </t></r><r><t>text</t></r>'
            '<rPh sb="0" eb="1"><t>phonetic</t></rPh></si>')
    sst = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           f'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="{len(strings) + 1}" '
           f'uniqueCount="{len(strings) + 1}">' + "".join(f"<si><t>{t}</t></si>" for t in strings) + rich + "</sst>")
    parts["xl/sharedStrings.xml"] = sst.encode()
    order.append("xl/sharedStrings.xml")
    add_part(parts, "sharedStrings", "sharedStrings.xml", "sharedStrings")

    cycles = sheet_part(names, "Cycles")
    xml = parts[cycles].decode()
    xml = replace_cell(xml, "E2", '<c r="E2" t="inlineStr"><is><t xml:space="preserve"> inline text</t></is></c>')
    xml = replace_cell(xml, "E3", f'<c r="E3" t="s"><v>{len(strings)}</v></c>')
    # Cached results, as a spreadsheet application stores them.
    xml = replace_cell(xml, "B5", '<c r="B5"><f>SUM(B2:B4)</f><v>0.875</v></c>')
    xml = replace_cell(xml, "F2", '<c r="F2" t="str"><f>IF(B2&gt;0,"positive","not")</f><v>positive</v></c>')
    # A shared formula group D2:D4 (= B2*2, B3*2, B4*2) whose master is D2.
    for r, cached in ((2, 1.0), (3, 0.5), (4, 0.25)):
        formula = '<f t="shared" ref="D2:D4" si="0">B2*2</f>' if r == 2 else '<f t="shared" si="0"/>'
        style = cell_style(xml, f"D{r}")
        xml = replace_cell(xml, f"D{r}", f'<c r="D{r}"{style}>{formula}<v>{cached}</v></c>')
    parts[cycles] = xml.encode()

    # A calculation chain, which must go once cells change.
    parts["xl/calcChain.xml"] = (
        '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
        '<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
        '<c r="B5" i="3"/><c r="D2" i="3"/></calcChain>').encode()
    order.append("xl/calcChain.xml")
    add_part(parts, "calcChain", "calcChain.xml", "calcChain")

    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in order:
            z.writestr(name, parts[name])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fixture.py OUTPUT.xlsx")
    build(sys.argv[1])
    edit_package(sys.argv[1])


if __name__ == "__main__":
    main()
