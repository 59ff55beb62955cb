// The workbook layer on small workbooks written by hand: reading, names,
// writing, saving, and the errors of bad files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra {
namespace {

using test::Message;
using test::BookLayout;
using test::FindPart;
using test::ReadBytes;
using test::ReadZip;
using test::SheetLayout;
using test::TempDir;
using test::WriteBook;

// An empty part is found in every text, so an expected message left empty would make the check
// pass without testing anything.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A workbook with every kind of cell value, as applications write them.
BookLayout ValuesBook() {
    // Sheet names, row numbers and texts here are matched one by one by the tests that open this
    // book, so a changed cell needs its expectation changed too.
    BookLayout layout;
    // Cells with t="s" pick these entries by position from 0: C1 takes 0, D1 takes 1, A3 takes 2
    // and B3 takes 3. The phonetic run of the second entry must not show up in the cell's text. In
    // the third, _x0009_ stands for a tab, while _x005F_ is an escaped underscore, so
    // _x005F_x0041_ has to read as the literal text _x0041_ and not as the letter A.
    layout.shared = {"<t>plain</t>",
                   "<r><rPr><b/></rPr><t xml:space=\"preserve\">rich </t></r><r><t>text</t></r>"
                   "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh>",
                   "<t>tab_x0009_here _x005F_x0041_ literal</t>", "<t xml:space=\"preserve\"> </t>"};
    // The three strings are the sheet's name, its rows and the markup that stands beside the rows.
    // The row without a number comes after row 3 and so is row 4; its first two cells are A4 and
    // B4, E4 gives its own address, and the cell after it becomes F4. Rows 5 and 6 have no element
    // at all.
    layout.sheets.push_back(
        {"Values",
         "<row r=\"1\"><c r=\"A1\"><v>0.10000000000000001</v></c><c r=\"B1\" t=\"n\"><v>-2.5E-3</v></c>"
         "<c r=\"C1\" t=\"s\"><v>0</v></c><c r=\"D1\" t=\"s\"><v>1</v></c><c r=\"E1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
         "<c r=\"F1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>rich</t></r></is></c></row>"
         "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c><c r=\"C2\" t=\"e\"><v>#DIV/0!</v></c>"
         "<c r=\"D2\"><f>A1*2</f><v>0.2</v></c><c r=\"E2\" t=\"str\"><f>C1&amp;\"!\"</f><v>plain!</v></c>"
         "<c r=\"F2\" s=\"1\"/></row>"
         "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" t=\"s\"><v>3</v></c><c r=\"C3\"><f>NOW()</f></c>"
         "<c r=\"D3\" s=\"2\"><v></v></c></row>"
         // Rows and cells without r follow the previous ones.
         "<row><c><v>41</v></c><c><v>42</v></c><c r=\"E4\"><v>45</v></c><c><v>46</v></c></row>"
         "<row r=\"7\"><c r=\"B7\"><v>72</v></c></row>",
         "<dimension ref=\"A1:F7\"/>"});
    return layout;
}

// The whole block A1:F7 is read in one call and then checked cell by cell, so a wrong position
// shows up as readily as a wrong value.
TEST(WorkbookRead, ReadsEveryKindOfValue) {
    TempDir dir;
    Workbook book(WriteBook(dir / "v.xlsx", ValuesBook()));
    CellArray v = book.sheet("Values").range("A1:F7").value();
    ASSERT_EQ(v.rows(), 7);
    ASSERT_EQ(v.columns(), 6);
    // The file holds 0.10000000000000001, which parses to the same double as the literal 0.1, so
    // an exact comparison is right here.
    EXPECT_EQ(v(1, 1), CellValue(0.1));
    EXPECT_EQ(v(1, 2), CellValue(-0.0025));
    EXPECT_EQ(v(1, 3), CellValue("plain"));
    // The two runs are joined as they stand; the space comes from the end of the first run, which
    // xml:space="preserve" protects.
    EXPECT_EQ(v(1, 4), CellValue("rich text"));
    EXPECT_EQ(v(1, 5), CellValue("inline"));
    // Nothing is put between runs: "in" and "rich" give "inrich".
    EXPECT_EQ(v(1, 6), CellValue("inrich"));
    EXPECT_EQ(v(2, 1), CellValue::fromBoolean(true));
    EXPECT_EQ(v(2, 2), CellValue::fromBoolean(false));
    EXPECT_EQ(v(2, 3), CellValue::fromError("#DIV/0!"));
    EXPECT_EQ(v(2, 4), CellValue(0.2));  // cached result of the formula
    EXPECT_EQ(v(2, 5), CellValue("plain!"));
    EXPECT_TRUE(v(2, 6).isEmpty());  // styled, no value
    // In the expected literal \t is the tab and "here" follows it; the escaped underscore leaves
    // _x0041_ as plain text.
    EXPECT_EQ(v(3, 1), CellValue("tab\there _x0041_ literal"));
    EXPECT_EQ(v(3, 2), CellValue(" "));
    EXPECT_TRUE(v(3, 3).isEmpty());  // formula without a cached result
    // D3 has a style and a value element with nothing in it, which counts as empty and not as a
    // damaged number.
    EXPECT_TRUE(v(3, 4).isEmpty());
    EXPECT_EQ(v(4, 1), CellValue(41.0));
    EXPECT_EQ(v(4, 2), CellValue(42.0));
    // C4 lies in the gap between the unaddressed B4 and the addressed E4, so skipping ahead must
    // not shift the cells in between.
    EXPECT_TRUE(v(4, 3).isEmpty());
    EXPECT_EQ(v(4, 5), CellValue(45.0));
    EXPECT_EQ(v(4, 6), CellValue(46.0));
    // Row 5 has no element in the file; rows missing inside the range come back as empty cells
    // rather than shortening the array.
    EXPECT_TRUE(v(5, 1).isEmpty());
    EXPECT_EQ(v(7, 2), CellValue(72.0));
}

TEST(WorkbookRead, ReadsPartsOfASheetAndSingleCells) {
    TempDir dir;
    Workbook book(WriteBook(dir / "v.xlsx", ValuesBook()));
    // The sheet is held by reference, so the workbook has to outlive it.
    Worksheet& sheet = book.sheet("values");  // names ignore case
    // The two-corner form gives the same kind of range as "E4:F4"; the array starts again at (1,
    // 1) whatever the range's place on the sheet.
    CellArray part = sheet.range("E4", "F4").value();
    EXPECT_EQ(part(1, 1), CellValue(45.0));
    EXPECT_EQ(part(1, 2), CellValue(46.0));
    EXPECT_EQ(sheet.cell(7, 2).number(), 72.0);
    EXPECT_EQ(sheet.cell(1, 3).text(), "plain");
    // A1 holds 0.1, so a number with a fraction is converted to an integer without an error.
    EXPECT_EQ(sheet.cell(1, 1).integer(), 0);
    EXPECT_EQ(sheet.cell(100, 100).number(), 0.0);  // empty
    // The dollar signs of an absolute address make no difference to which cell is meant.
    EXPECT_EQ(sheet.range("$B$7").cellValue(), CellValue(72.0));
    // Asking for one number needs a range of one cell; with four cells the call is refused rather
    // than answered from the first.
    EXPECT_THROW(sheet.range("A1:B2").number(), RangeError);
    // Resizing keeps the top left corner: A1:F7 becomes A1:B1, whose second cell is B1 with
    // -0.0025.
    EXPECT_EQ(sheet.range("A1:F7").resized(1, 2).value()(1, 2), CellValue(-0.0025));
    // A range has at least one row and one column.
    EXPECT_THROW(sheet.range("A1").resized(0, 1), RangeError);
    // Rows and columns count from 1, so 0 is already outside the sheet.
    EXPECT_THROW(sheet.cell(0, 1), RangeError);
    // The last column itself is valid; the first one past it is refused.
    EXPECT_THROW(sheet.cell(1, kMaxSheetColumns + 1), RangeError);
    // "Oxid" is no cell address, and this book defines no names, so the second corner cannot be
    // found.
    EXPECT_THROW(sheet.range("A1", "Oxid"), RangeError);
}

TEST(WorkbookRead, ReadsPrefixedParts) {
    // Some producers write the main namespace with a prefix.
    TempDir dir;
    // The parts are built first and changed before zipping, which allows markup that a layout of
    // plain rows does not give.
    auto parts = test::BuildParts(ValuesBook());
    // The binding is by reference; a copy would leave the part in the list unchanged.
    for (auto& [name, content] : parts) {
        if (name != "xl/worksheets/sheet1.xml") continue;
        content = "<x:worksheet xmlns:x=\"" + std::string(test::kMainNs) +
                  "\"><x:sheetData><x:row r=\"2\"><x:c r=\"B2\" t=\"inlineStr\"><x:is><x:t>pre</x:t></x:is></x:c>"
                  "<x:c r=\"C2\"><x:v>3</x:v></x:c></x:row></x:sheetData></x:worksheet>";
    }
    test::WriteZip(dir / "p.xlsx", parts);
    Workbook book(dir / "p.xlsx");
    Range r = book.sheet("Values").range("B2:D2");
    EXPECT_EQ(r.value()(1, 1), CellValue("pre"));
    // A new array holds empty cells, so this clears B2 and C2 and writes nothing into D2, which
    // has no element yet.
    r.setValue(CellArray(1, 3));
    book.sheet("Values").cell(2, 4).setValue(4);
    // Row 1 does not exist in the part and has to be made in front of row 2.
    book.sheet("Values").cell(1, 1).setValue("new");
    book.saveAs(dir / "out.xlsx");
    const std::string xml = *FindPart(ReadZip(dir / "out.xlsx"), "xl/worksheets/sheet1.xml");
    // New rows, cells and text elements must carry the x prefix of the part. Without it they would
    // lie outside the main namespace, since the part declares no default one.
    EXPECT_TRUE(Contains(xml, "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>new</x:t>")) << xml;
    EXPECT_TRUE(Contains(xml, "<x:c r=\"D2\"><x:v>4</x:v></x:c>")) << xml;
    // Reading the saved file again shows that the prefixed elements written are understood as well
    // as the ones that came with the part.
    Workbook again(dir / "out.xlsx");
    CellArray v = again.sheet("Values").range("A1:D2").value();
    EXPECT_EQ(v(1, 1), CellValue("new"));
    EXPECT_TRUE(v(2, 2).isEmpty());
    EXPECT_EQ(v(2, 4), CellValue(4.0));
}

// --- defined names -------------------------------------------------------------

BookLayout NamesBook() {
    BookLayout layout;
    // The order matters: localSheetId in the names below counts these sheets from 0, so Info is 0,
    // Soil 1, Cycles 2 and My Sheet 3. Inserting a sheet in front would hand the scoped names to
    // other sheets.
    layout.sheets = {{"Info", "<row r=\"5\"><c r=\"D5\"><v>1</v></c></row>"},
                   {"Soil", "<row r=\"26\"><c r=\"C26\"><v>0.85</v></c></row>"},
                   {"Cycles", "<row r=\"28\"><c r=\"P28\"><v>0.5</v></c><c r=\"Q28\"><v>9</v></c></row>"},
                   {"My Sheet", "<row r=\"1\"><c r=\"A1\"><v>11</v></c></row>"}};
    // Oxid exists for the workbook and again for Soil, and Local exists once each for Soil and
    // Cycles, so a lookup must weigh scope as well as name. Wrong belongs to Cycles but points at
    // Soil. Gone, List, Const and Formula point at something other than one plain block of cells.
    layout.definedNames =
        "<definedName name=\"_xlnm.Print_Area\" localSheetId=\"1\" hidden=\"1\">Soil!$A$1:$F$40</definedName>"
        "<definedName name=\"Oxid\">'Cycles'!$P$28:$P$30</definedName>"
        "<definedName name=\"ErAdjust\">Soil!$C$24:$C$26</definedName>"
        "<definedName name=\"Local\" localSheetId=\"1\">Soil!$C$26</definedName>"
        "<definedName name=\"Local\" localSheetId=\"2\">Cycles!$Q$28</definedName>"
        "<definedName name=\"Oxid\" localSheetId=\"1\">Soil!C26</definedName>"
        "<definedName name=\"OnlyCycles\" localSheetId=\"2\">Cycles!$P$28</definedName>"
        "<definedName name=\"Spaced\">'My Sheet'!$A$1</definedName>"
        "<definedName name=\"Gone\">#REF!</definedName>"
        "<definedName name=\"List\">Cycles!$P$28,Cycles!$Q$28</definedName>"
        "<definedName name=\"Const\">0.5</definedName>"
        "<definedName name=\"Formula\">OFFSET(Cycles!$P$28,0,0,3,1)</definedName>"
        "<definedName name=\"Wrong\" localSheetId=\"2\">Soil!$C$26</definedName>"
        "<definedName name=\"Whole\">Cycles!$P:$P</definedName>"
        "<definedName name=\"Everything\">Cycles!$A:$XFD</definedName>";
    return layout;
}

TEST(WorkbookNames, FindsNamesOfBothScopes) {
    TempDir dir;
    Workbook book(WriteBook(dir / "n.xlsx", NamesBook()));
    Worksheet& cycles = book.sheet("Cycles");
    Worksheet& soil = book.sheet("Soil");

    Range oxid = cycles.range("Oxid");
    // The address is given without the sheet and without dollar signs, although the definition
    // reads 'Cycles'!$P$28:$P$30.
    EXPECT_EQ(oxid.address(), "P28:P30");
    // The range remembers the name it was asked for, which the error messages use in place of the
    // address.
    EXPECT_EQ(oxid.label(), "Oxid");
    CellArray v = oxid.value();
    EXPECT_EQ(v.rows(), 3);
    EXPECT_EQ(v.number(1, 1), 0.5);
    // P30 has no element in the sheet, and an empty cell reads as 0 when a number is asked for.
    EXPECT_EQ(v.number(3, 1), 0.0);
    EXPECT_EQ(cycles.range("oxid").address(), "P28:P30");  // names ignore case
    EXPECT_EQ(soil.range("Oxid").address(), "C26");         // the sheet's own name shadows the workbook's
    // ErAdjust is C24:C26, so row 3 of the array is C26 with 0.85; rows 24 and 25 are absent from
    // the sheet.
    EXPECT_EQ(soil.range("ErAdjust").value().number(3, 1), 0.85);
    EXPECT_EQ(soil.range("Local").number(), 0.85);
    // The same name gives 0.85 on Soil and 9 on Cycles, because each sheet has a definition of its
    // own.
    EXPECT_EQ(cycles.range("Local").number(), 9.0);
    EXPECT_EQ(book.sheet("my sheet").range("Spaced").number(), 11.0);
    // A reference to whole columns has no row numbers and is taken to run over the full height of
    // a sheet.
    EXPECT_EQ(cycles.range("Whole").rows(), kMaxSheetRows);
    // The column is cut to 30 rows before it is read, so the array holds 30 cells and not the full
    // height. Row 28 of it is P28.
    EXPECT_EQ(cycles.range("Whole").resized(30, 1).value().number(28, 1), 0.5);
    EXPECT_TRUE(cycles.hasName("OnlyCycles"));
    // The name exists in the workbook but is scoped to another sheet, so from here it does not
    // count.
    EXPECT_FALSE(soil.hasName("OnlyCycles"));
    // A name whose target is gone counts as absent, since hasName answers whether a range can be
    // had from it.
    EXPECT_FALSE(cycles.hasName("Gone"));
}

TEST(WorkbookNames, RefusesEveryOtherNameNamingIt) {
    TempDir dir;
    Workbook book(WriteBook(dir / "n.xlsx", NamesBook()));
    // Each entry is asked for on the sheet given and must fail with its own reason, so that
    // someone with a broken template learns whether the name is missing, scoped elsewhere,
    // pointing elsewhere or no range at all.
    const struct {
        const char* sheet;
        const char* name;
        const char* problem;
    } cases[] = {
        {"Cycles", "NoSuch", "there is no range of that name on this sheet"},
        {"Soil", "OnlyCycles", "the name belongs to sheet \"Cycles\""},
        {"Soil", "Spaced", "the name refers to sheet \"My Sheet\", not to this sheet"},
        {"Info", "Oxid", "the name refers to sheet \"Cycles\", not to this sheet"},
        {"Cycles", "Wrong", "the name refers to sheet \"Soil\""},
        {"Cycles", "Gone", "does not refer to a plain range of cells (it refers to #REF!)"},
        {"Cycles", "List", "does not refer to a plain range of cells"},
        {"Cycles", "Const", "does not refer to a plain range of cells (it refers to 0.5)"},
        {"Cycles", "Formula", "does not refer to a plain range of cells"},
    };
    // Each name is tried in its own try block, so one unexpected result does not keep the
    // remaining names from being checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)book.sheet(c.sheet).range(c.name);
            // ADD_FAILURE records the failure and goes on; FAIL would leave the test at the first
            // name that is wrongly accepted.
            ADD_FAILURE() << "no error";
        } catch (const RangeError& e) {
            // Sheet, range and file are also available as separate values, so callers do not have
            // to pick them out of the message.
            EXPECT_EQ(e.range(), c.name);
            EXPECT_EQ(e.sheet(), c.sheet);
            EXPECT_EQ(e.file(), dir / "n.xlsx");
            const std::string what = e.what();
            EXPECT_TRUE(Contains(what, c.problem)) << what;
            // The sheet and range stand in the message in this order, with the sheet spelled as
            // the workbook spells it.
            EXPECT_TRUE(Contains(what, "sheet \"" + std::string(c.sheet) + "\", range \"" + c.name + "\"")) << what;
            // Messages stay on one line, so they can go into a log or a dialog as they are.
            EXPECT_FALSE(Contains(what, "\n"));
        }
    }
    // A name covering a whole sheet is refused before anything is allocated.
    const std::string what = Message([&] { (void)book.sheet("Cycles").range("Everything").value(); });
    // The count is 1048576 rows times 16384 columns, or 17179869184. That does not fit into 32
    // bits, so the product has to be formed in a wider type for this message and for the limit to
    // hold.
    EXPECT_TRUE(Contains(what, "range \"Everything\": covers 17179869184 cells")) << what;
}

TEST(WorkbookNames, TextWhereANumberIsExpectedNamesTheCell) {
    TempDir dir;
    BookLayout layout = NamesBook();
    // Index 2 is the Cycles sheet. The row is appended behind row 28, which keeps the rows in
    // ascending order, and it puts a text into the middle cell of Oxid (P28:P30).
    layout.sheets[2].sheetData += "<row r=\"29\"><c r=\"P29\" t=\"inlineStr\"><is><t>n/a</t></is></c></row>";
    WriteBook(dir / "n.xlsx", layout);
    const std::string original = ReadBytes(dir / "n.xlsx");
    Workbook book(dir / "n.xlsx");
    // Reading the range succeeds despite the text; the complaint comes when that one cell is asked
    // for as a number.
    CellArray oxid = book.sheet("Cycles").range("Oxid").value();
    EXPECT_EQ(oxid.number(1, 1), 0.5);
    // The array knows where it was read from: its row 2 in a range starting at P28 is cell P29.
    // The whole message is compared so that its wording and order stay fixed.
    EXPECT_EQ(Message([&] { (void)oxid.number(2, 1); }),
              "Workbook \"" + (dir / "n.xlsx").string() +
                  "\", sheet \"Cycles\", range \"Oxid\", cell P29: expected a number, found the text \"n/a\"");
    // The same cell is fine when it is asked for as text.
    EXPECT_EQ(oxid.text(2, 1), "n/a");
    EXPECT_EQ(ReadBytes(dir / "n.xlsx"), original);
}

TEST(WorkbookSheets, ListsAndRefusesSheets) {
    TempDir dir;
    Workbook book(WriteBook(dir / "n.xlsx", NamesBook()));
    // The names come back in workbook order and in their original spelling.
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Info", "Soil", "Cycles", "My Sheet"}));
    EXPECT_TRUE(book.hasSheet("SOIL"));
    EXPECT_FALSE(book.hasSheet("Plants"));
    // The result is not used; the lookup itself must throw. A gtest failure is no exception, so
    // FAIL is not swallowed by the handler below.
    try {
        book.sheet("Plants");
        FAIL() << "no error";
    } catch (const SheetError& e) {
        // No sheet was found, so the error carries the name as it was asked for.
        EXPECT_EQ(e.sheet(), "Plants");
        EXPECT_EQ(std::string(e.what()),
                  "Workbook \"" + (dir / "n.xlsx").string() + "\", sheet \"Plants\": there is no worksheet of that name");
    }
}

TEST(WorkbookSheets, ChartSheetsCountForSheetScopedNames) {
    // localSheetId counts every sheet in workbook order, chart sheets too.
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"Soil", "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"}};
    // With the chart sheet put in front below, position 0 is Chart1 and position 1 is Soil. A
    // count of worksheets alone would find no sheet at position 1, and Depth would be lost.
    layout.definedNames = "<definedName name=\"Depth\" localSheetId=\"1\">Soil!$A$1</definedName>";
    auto parts = test::BuildParts(layout);
    for (auto& [name, content] : parts) {
        // The tag is 8 characters long and is put back together with the new entry, which makes
        // the chart sheet the first in the workbook.
        if (name == "xl/workbook.xml")
            content.replace(content.find("<sheets>"), 8, "<sheets><sheet name=\"Chart1\" sheetId=\"9\" r:id=\"rIdCh\"/>");
        // The closing tag of 16 characters is replaced by the new relationship plus the closing
        // tag. Its Id must match the r:id of the sheet entry, and its type is what marks the
        // target as a chart sheet.
        if (name == "xl/_rels/workbook.xml.rels")
            content.replace(content.find("</Relationships>"), 16,
                            "<Relationship Id=\"rIdCh\" Type=\"" + std::string(test::kRelNs) +
                                "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>");
    }
    // The part is added after the loop, because growing the vector while the loop holds references
    // into it would invalidate them.
    parts.emplace_back("xl/chartsheets/sheet1.xml", "<chartsheet xmlns=\"" + std::string(test::kMainNs) + "\"/>");
    test::WriteZip(dir / "c.xlsx", parts);
    Workbook book(dir / "c.xlsx");
    EXPECT_EQ(book.sheetNames(), std::vector<std::string>{"Soil"});
    // A chart sheet has no cells to read, so it is neither listed nor reported as present.
    EXPECT_FALSE(book.hasSheet("Chart1"));
    EXPECT_EQ(book.sheet("Soil").range("Depth").number(), 5.0);
    // The lookup finds the chart sheet in spite of the different case, and the message then uses
    // the workbook's spelling. This gives a better reason than saying that there is no such sheet.
    const std::string what = Message([&] { book.sheet("chart1"); });
    EXPECT_TRUE(Contains(what, "sheet \"Chart1\": is a chart sheet, not a worksheet")) << what;
}

TEST(WorkbookSheets, TwoSheetsOnOnePartAreRefused) {
    // Each sheet keeps its own copy of its XML: two sheets on one part would
    // let a write into one silently change the other.
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"Soil", "<row r=\"1\"><c r=\"A1\"><v>5</v></c></row>"}, {"Cycles", ""}};
    auto parts = test::BuildParts(layout);
    for (auto& [name, content] : parts)
        if (name == "xl/_rels/workbook.xml.rels") {
            // The second sheet's relationship is turned to the first sheet's part. Both targets
            // are 21 characters long, so just the digit changes.
            const std::size_t at = content.find("worksheets/sheet2.xml");
            // The test stops here if the helper names its parts otherwise, since replacing at npos
            // would throw and hide the cause.
            ASSERT_NE(at, std::string::npos);
            content.replace(at, 21, "worksheets/sheet1.xml");
        }
    test::WriteZip(dir / "s.xlsx", parts);
    // Opening must fail by itself, before a sheet is selected, so that two sheets with separate
    // copies of one part cannot come into being.
    const std::string what = Message([&] { Workbook book(dir / "s.xlsx"); });
    EXPECT_TRUE(Contains(what, "s.xlsx")) << what;
    EXPECT_TRUE(Contains(what, "sheets \"Soil\" and \"Cycles\" share the part \"xl/worksheets/sheet1.xml\"")) << what;
}

// --- writing -------------------------------------------------------------------

std::string SheetXml(const test::fs::path& file, int n = 1) {
    // Sheet parts are numbered from 1 in the order of the layout, so in the names book Soil is
    // sheet2.xml. The part must exist, as the result is dereferenced at once.
    return *FindPart(ReadZip(file), "xl/worksheets/sheet" + std::to_string(n) + ".xml");
}

TEST(WorkbookWrite, KeepsRowsAndCellsInOrderAndStyles) {
    TempDir dir;
    BookLayout layout;
    // Row 2 leaves gaps before and between its cells, and row 5 has a style for its new cells.
    // Columns 6 and 7 have style 2. Together they cover the places from which a new cell can take
    // its style.
    layout.sheets = {{"S",
                    "<row r=\"2\" spans=\"2:4\"><c r=\"B2\" s=\"1\"><v>1</v></c><c r=\"D2\" s=\"2\"><v>3</v></c></row>"
                    "<row r=\"5\" s=\"3\" customFormat=\"1\"><c r=\"C5\"><v>5</v></c></row>",
                    "<dimension ref=\"B2:D5\"/><cols><col min=\"6\" max=\"7\" width=\"12\" style=\"2\" customWidth=\"1\"/></cols>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    Worksheet& s = book.sheet("S");
    s.cell(2, 3).setValue(2);       // between two cells
    s.cell(2, 1).setValue("first");  // before them
    s.cell(2, 4).setValue(30.5);    // over a styled cell
    s.cell(1, 2).setValue(0.1);     // a new first row
    s.cell(3, 6).setValue(7);       // a new row between, in a styled column
    s.cell(5, 5).setValue(8);       // a row with a style for new cells
    s.cell(9, 1).setValue(CellValue::fromBoolean(true));  // a new last row
    // Saving without a path goes back to the file the workbook was opened from.
    book.save();

    const std::string xml = SheetXml(dir / "in.xlsx");
    // D2 keeps its own style 2 under the new value. F3 takes style 2 from its column, E5 takes
    // style 3 from its row, and B1, which has neither, gets none. The spans attribute of row 2 is
    // dropped: it said 2:4, and A2 now lies outside it.
    const std::string expected =
        "<sheetData><row r=\"1\"><c r=\"B1\"><v>0.1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>first</t></is></c><c r=\"B2\" s=\"1\"><v>1</v></c>"
        "<c r=\"C2\"><v>2</v></c><c r=\"D2\" s=\"2\"><v>30.5</v></c></row>"
        "<row r=\"3\"><c r=\"F3\" s=\"2\"><v>7</v></c></row>"
        "<row r=\"5\" s=\"3\" customFormat=\"1\"><c r=\"C5\"><v>5</v></c><c r=\"E5\" s=\"3\"><v>8</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"b\"><v>1</v></c></row></sheetData>";
    EXPECT_TRUE(Contains(xml, expected)) << xml;
    // The used area grows to take in all written cells: up to row 1, left to A, right to F3 and
    // down to row 9.
    EXPECT_TRUE(Contains(xml, "<dimension ref=\"A1:F9\"/>")) << xml;
}

TEST(WorkbookWrite, WritesArraysClipsThemAndClearsEmptyElements) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"Growth",
                    "<row r=\"5\"><c r=\"A5\" s=\"1\"><v>1</v></c><c r=\"B5\" s=\"2\"><v>2</v></c><c r=\"C5\"><v>3</v></c></row>"
                    "<row r=\"6\"><c r=\"A6\" s=\"1\"><v>4</v></c><c r=\"B6\"><v>5</v></c><c r=\"C6\"><v>6</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    Worksheet& g = book.sheet("Growth");

    // The array is 3 by 2 and the range A5:C6 is 2 by 3, so only the 2 by 2 overlap A5:B6 is
    // written.
    CellArray table(3, 2);  // one row more than the range
    table(1, 1) = 10.0;
    table(1, 2) = CellValue();  // clears B5, keeping its style
    table(2, 1) = CellValue();  // clears A6, keeping its style
    table(2, 2) = "five";
    table(3, 1) = 99.0;  // beyond the range: ignored
    g.range("A5", "C6").setValue(table);  // column C lies beyond the array: left alone
    // One row more than the range is read back, to see that the surplus third row of the array did
    // not spill into A7.
    CellArray v = g.range("A5:C7").value();
    EXPECT_EQ(v(1, 1), CellValue(10.0));
    EXPECT_TRUE(v(1, 2).isEmpty());
    // An empty cell in the array clears its target, but a cell beyond the array's edge is left as
    // it was. Column C therefore still holds 3.
    EXPECT_EQ(v(1, 3), CellValue(3.0));
    EXPECT_TRUE(v(2, 1).isEmpty());
    EXPECT_EQ(v(2, 2), CellValue("five"));
    EXPECT_EQ(v(2, 3), CellValue(6.0));
    EXPECT_TRUE(v(3, 1).isEmpty());

    g.cell(6, 3).setValue("");  // an empty text clears, as typed into a spreadsheet
    EXPECT_TRUE(g.cell(6, 3).cellValue().isEmpty());
    g.cell(20, 1).setValue("");  // and makes no cell where there was none
    g.range("B7:C8").setValue(CellValue(0.5));  // a value fills every cell
    EXPECT_EQ(g.range("B7:C8").value()(2, 2), CellValue(0.5));
    book.save();
    const std::string xml = SheetXml(dir / "in.xlsx");
    // The value element goes, but the cell stays because its style would be lost with it.
    EXPECT_TRUE(Contains(xml, "<c r=\"B5\" s=\"2\"/>")) << xml;
    // The row ends after B6: C6 was emptied and had no style, so its element is removed
    // altogether. A6 keeps an empty element for style 1.
    EXPECT_TRUE(Contains(xml, "<c r=\"A6\" s=\"1\"/><c r=\"B6\" t=\"inlineStr\"><is><t>five</t></is></c></row>")) << xml;
    // Clearing a cell that does not exist must not make a row 20 either, as this would enlarge the
    // sheet for nothing.
    EXPECT_FALSE(Contains(xml, "A20")) << xml;
}

TEST(WorkbookWrite, ClearContentsKeepsFormats) {
    TempDir dir;
    BookLayout layout;
    // The cells cover a shared text, a formula, a Boolean, a number and an error, some styled and
    // some not, because the type attribute and the formula have to go along with the value.
    layout.sheets = {{"S",
                    "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>A1</f><v>0</v></c>"
                    "<c r=\"C1\" t=\"b\"><v>1</v></c><c r=\"D1\"><v>4</v></c></row>"
                    "<row r=\"2\" ht=\"30\" customHeight=\"1\"><c r=\"A2\" s=\"2\" t=\"e\"><v>#N/A</v></c></row>"}};
    layout.shared = {"<t>x</t>"};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    // The range reaches down to row 5 though the sheet ends at row 2; rows that do not exist are
    // skipped.
    book.sheet("S").range("A1:C5").clearContents();
    CellArray v = book.sheet("S").range("A1:D2").value();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) EXPECT_TRUE(v(r, c).isEmpty()) << r << "," << c;
    EXPECT_EQ(v(1, 4), CellValue(4.0));
    book.save();
    const std::string xml = SheetXml(dir / "in.xlsx");
    // A1 and A2 keep just their style, without a type left over. B1 and C1 have no style and
    // vanish, formula included. D1 lies outside the range, row 2 keeps its height, and no rows 3
    // to 5 appear.
    EXPECT_TRUE(Contains(xml, "<row r=\"1\"><c r=\"A1\" s=\"1\"/><c r=\"D1\"><v>4</v></c></row>"
                              "<row r=\"2\" ht=\"30\" customHeight=\"1\"><c r=\"A2\" s=\"2\"/></row>"))
        << xml;
}

TEST(WorkbookWrite, TextsAndNumbersRoundTrip) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", ""}};
    WriteBook(dir / "in.xlsx", layout);
    // These values are easily lost on the way: the smallest subnormal, the sign of zero, the
    // largest double, and an integer above 2^53. Among the texts are edge spaces, markup
    // characters, control characters that XML 1.0 does not allow, a carriage return that XML
    // parsers turn into a line feed, something that looks like an escape, and a character beyond
    // 16 bits.
    const std::vector<CellValue> values = {
        CellValue(0.1),
        CellValue(static_cast<double>(0.1f)),
        CellValue(1.0 / 3.0),
        CellValue(5e-324),
        CellValue(-0.0),
        CellValue(std::numeric_limits<double>::max()),
        CellValue(123456789012345678.0),
        CellValue("  spaces at both ends  "),
        CellValue("<tag> & \"quotes\" 'apostrophes'"),
        CellValue("line one\nline two\ttabbed"),
        CellValue(std::string("control \x01\x1f and \r return")),
        CellValue("a literal _x0041_ stays"),
        CellValue("Ünïcödé ✓ 𝄞"),
        CellValue::fromBoolean(false),
        CellValue::fromError("#N/A"),
        CellValue("C:\\Data\\InputTemp.xlsx"),
    };
    {
        // The block ends the first workbook before the file is opened again, so the values below
        // can come from the saved file alone.
        Workbook book(dir / "in.xlsx");
        CellArray column(static_cast<int>(values.size()), 1);
        // The vector counts from 0 and the array from 1.
        for (std::size_t i = 0; i < values.size(); ++i) column(static_cast<int>(i) + 1, 1) = values[i];
        // B2 is stretched down to one row per value, here B2:B17 for 16 values.
        book.sheet("S").range("B2").resized(column.rows(), 1).setValue(column);
        book.saveAs(dir / "out.xlsx");
    }
    Workbook book(dir / "out.xlsx");
    CellArray back = book.sheet("S").range("B2").resized(static_cast<int>(values.size()), 1).value();
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const CellValue& got = back(static_cast<int>(i) + 1, 1);
        if (values[i].kind() == CellKind::Number) {
            // ASSERT is used because number() on a cell of another kind would throw and end the
            // loop with a less clear message.
            ASSERT_EQ(got.kind(), CellKind::Number);
            const double a = got.number(), b = values[i].number();
            // The bytes are compared because == holds for 0.0 and -0.0 alike and would miss a lost
            // sign.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        } else {
            EXPECT_EQ(got, values[i]);
        }
    }
}

// The model keeps floats: each is written as the shortest decimal that reads
// back as the same float (1.7, not 1.7000000476837158), also as a percentage
// (100 times a fraction), and reads back bit for bit.
TEST(WorkbookWrite, FloatsAreWrittenAsTyped) {
    // min() is the smallest normal float, and denorm_min() the smallest one above zero; between
    // them lie the subnormals, which have fewer significant digits.
    constexpr float kMin = std::numeric_limits<float>::min();
    constexpr float kTrueMin = std::numeric_limits<float>::denorm_min();
    // Each entry gives the float, the factor it is shown with and the exact text expected in the
    // cell. With the factor 100, 0.01f has to give "1" although the plain product is
    // 0.999999977648258: the factor applies to the short decimal, not to the float's binary value.
    const struct {
        float value;
        double scale;
        const char* text;  // in the cell
    } cases[] = {
        {0.1f, 1, "0.1"},
        {1.7f, 1, "1.7"},
        {1e-7f, 1, "1e-07"},
        {3.4e38f, 1, "3.4e+38"},
        {std::numeric_limits<float>::max(), 1, "3.4028235e+38"},
        {-2.5f, 1, "-2.5"},
        {1.0f / 3.0f, 1, "0.33333334"},
        {kTrueMin, 1, "1e-45"},             // the smallest subnormal
        {3 * kTrueMin, 1, "4e-45"},
        {kMin - kTrueMin, 1, "1.1754942e-38"},  // the largest subnormal
        {kMin, 1, "1.1754944e-38"},
        {16777216.0f, 1, "16777216"},
        {123456789.0f, 1, "123456792"},     // the float, as short as any decimal that reads back as it
        {1e10f, 1, "1e+10"},
        {100.0f, 1, "100"},
        {0.0f, 1, "0"},
        {-0.0f, 1, "-0"},
        {0.01f, 100, "1"},  // a percentage, not 0.999999977648258
        {0.0022f, 100, "0.22"},
        {0.025f, 100, "2.5"},
        {0.6f, 100, "60"},
        {1e-7f, 100, "1e-05"},
    };
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", ""}};
    WriteBook(dir / "in.xlsx", layout);
    {
        Workbook book(dir / "in.xlsx");
        int row = 0;
        // The row is raised before it is used, so the first case goes into A1 and the check below
        // can count the same way.
        for (const auto& c : cases) book.sheet("S").cell(++row, 1).setValue(TypedNumber(c.value, c.scale));
        book.save();
    }
    const std::string xml = SheetXml(dir / "in.xlsx");
    Workbook book(dir / "in.xlsx");
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ++row;
        // The closing quote after the row number keeps A1 from matching A10 and later rows.
        const std::string cell = "<c r=\"A" + std::to_string(row) + "\"><v>" + c.text + "</v></c>";
        EXPECT_TRUE(Contains(xml, cell)) << xml.substr(xml.find("<c r=\"A" + std::to_string(row) + "\""), 60);
        // The division is done in double and rounded to float once at the end. For 0.0022f the
        // cell holds 0.22, and 0.22 / 100 lands close enough to 0.0022 to round to the same float.
        const float back = static_cast<float>(book.sheet("S").cell(row, 1).number() / c.scale);
        // A comparison of the bits also tells -0 from 0.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << back;
    }
    const float inf = std::numeric_limits<float>::infinity();
    // Values without a decimal form pass through unchanged. Turning them into an error value is
    // left to the writing of the cell, as the next test shows.
    EXPECT_EQ(TypedNumber(inf), std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(TypedNumber(std::nanf(""))));
}

TEST(WorkbookWrite, RepairsBadTextAndRefusesNonNumbers) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    Worksheet& s = book.sheet("S");
    // The byte 0xFF cannot occur in UTF-8, and a part containing it would not be readable XML.
    s.cell(2, 1).setValue(std::string("bad \xff byte"));
    // The bad byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD. This is visible at once,
    // before saving, so memory and file agree.
    EXPECT_EQ(s.cell(2, 1).text(), "bad \xEF\xBF\xBD byte");
    // A number cell has no form for NaN or infinity; both become the error value #NUM!.
    s.cell(3, 1).setValue(std::nan(""));
    s.cell(3, 2).setValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(s.cell(3, 1).cellValue(), CellValue::fromError("#NUM!"));
    EXPECT_EQ(s.cell(3, 2).cellValue(), CellValue::fromError("#NUM!"));

    // The first value is fine and the second is one character over the limit of 32767, so a write
    // that checked as it went would already have changed A1.
    CellArray tooLong(2, 1);
    tooLong(1, 1) = 5.0;
    tooLong(2, 1) = std::string(32768, 'x');
    try {
        s.range("A1:A2").setValue(tooLong);
        FAIL() << "no error";
    } catch (const CellError& e) {
        // The error names the cell on the sheet: row 2 of the array, written to A1:A2, is A2.
        EXPECT_EQ(e.cell(), "A2");
        EXPECT_TRUE(Contains(e.what(), "32768 characters")) << e.what();
    }
    // A1 still holds the 1 from the file, so the array is checked as a whole before the first cell
    // is changed.
    EXPECT_EQ(s.cell(1, 1).number(), 1.0);  // nothing of the refused array was written
    // Exactly 32767 characters are accepted, which pins the limit from the other side.
    s.cell(1, 1).setValue(std::string(32767, 'x'));
    EXPECT_EQ(s.cell(1, 1).text().size(), 32767u);
}

TEST(WorkbookWrite, OverwritingASharedFormulaMasterKeepsTheGroup) {
    TempDir dir;
    BookLayout layout;
    // In a shared formula the first cell, the master, holds the text and the area, while the
    // others hold nothing but the group's number. Group 0 is D2:D4 with its master in D2; group 1
    // is E4:E5 with its master in E4.
    layout.sheets = {{"S",
                    "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"D2\" s=\"1\"><f t=\"shared\" ref=\"D2:D4\" si=\"0\">B2*2+$A$1</f><v>2</v></c></row>"
                    "<row r=\"3\"><c r=\"B3\"><v>2</v></c><c r=\"D3\" s=\"1\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
                    "<row r=\"4\"><c r=\"B4\"><v>3</v></c><c r=\"D4\" s=\"1\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
                    "<c r=\"E4\"><f t=\"shared\" ref=\"E4:E5\" si=\"1\">D4</f><v>6</v></c></row>"
                    "<row r=\"5\"><c r=\"E5\"><f t=\"shared\" si=\"1\"/><v>0</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    // This removes the master of group 0. D3 and D4 would be left pointing to a formula that no
    // longer exists, so the text has to be handed to them first.
    book.sheet("S").cell(2, 4).setValue(100);
    book.sheet("S").cell(5, 5).clearContents();  // a member only: the group's master stays
    book.save();
    const std::string xml = SheetXml(dir / "in.xlsx");
    EXPECT_TRUE(Contains(xml, "<c r=\"D2\" s=\"1\"><v>100</v></c>")) << xml;
    // The member gets the formula as seen from its own place: B2 moves down one row to B3, while
    // $A$1 is absolute and stays. The cached result 4 is kept.
    EXPECT_TRUE(Contains(xml, "<c r=\"D3\" s=\"1\"><f>B3*2+$A$1</f><v>4</v></c>")) << xml;
    // D4 is two rows below the master, so B2 becomes B4.
    EXPECT_TRUE(Contains(xml, "<c r=\"D4\" s=\"1\"><f>B4*2+$A$1</f><v>6</v></c>")) << xml;
    // The master may still name E4:E5 as its area after E5 is cleared; the area is not cut down.
    EXPECT_TRUE(Contains(xml, "<c r=\"E4\"><f t=\"shared\" ref=\"E4:E5\" si=\"1\">D4</f><v>6</v></c>")) << xml;
    // E5 had no style, so its element goes with its formula.
    EXPECT_FALSE(Contains(xml, "<c r=\"E5\"")) << xml;
}

// A block written over a sheet that has rows before, inside and after it:
// new rows are made in place, existing rows keep what the block does not
// cover, and nothing else of the workbook changes.
TEST(WorkbookWrite, ABlockKeepsEverythingItDoesNotWrite) {
    TempDir dir;
    BookLayout layout;
    layout.shared = {"<t>Year</t>", "<t>kept</t>"};
    // Rows 1 and 30 lie outside the block to be written, rows 6, 8 and 9 exist inside it, and rows
    // 5 and 7 have to be made. Column B gives style 3 to new cells. H6 and the formulas in F stand
    // to the right of the block in rows it touches.
    layout.sheets = {
        {"S",
         "<row r=\"1\" ht=\"21\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
         "<row r=\"6\" spans=\"1:9\"><c r=\"A6\" s=\"2\"/><c r=\"C6\" t=\"s\"><v>1</v></c>"
         "<c r=\"H6\"><f>SUM(B5:B8)</f><v>0</v></c></row>"
         "<row r=\"8\"><c r=\"F8\"><f t=\"shared\" ref=\"F8:F9\" si=\"0\">A8*2</f><v>0</v></c></row>"
         "<row r=\"9\"><c r=\"F9\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
         "<row r=\"30\"><c r=\"B30\"><v>99</v></c></row>",
         "<dimension ref=\"A1:H30\"/><cols><col min=\"2\" max=\"2\" width=\"9\" style=\"3\" customWidth=\"1\"/></cols>"},
        {"Other", "<row r=\"5\"><c r=\"A5\"><v>1</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);

    // Row r of the array is row r + 4 of the sheet, so the year 2001 goes to A5 and 2005 to A9.
    CellArray table(5, 3);  // A5:C9
    for (int r = 1; r <= 5; ++r) table(r, 1) = 2000.0 + r;
    table(1, 2) = static_cast<double>(0.1f);
    table(1, 3) = " a & <b> \"c\" ";
    table(2, 2) = CellValue::fromBoolean(true);  // row 6: C6 (a shared text) is cleared, A6 keeps its style
    // B7 will hold #NUM!, since a cell cannot store NaN.
    table(3, 2) = std::numeric_limits<double>::quiet_NaN();
    table(3, 3) = CellValue::fromError("#N/A");
    table(4, 3) = std::string("tab\there\x01");
    // row 9 holds the year only; row 8's formula in F lies beside the block
    {
        Workbook book(dir / "in.xlsx");
        // Array cells that were not set are empty and clear their targets, as in C6, whereas cells
        // beside A5:C9 are not touched.
        book.sheet("S").range("A5:C9").setValue(table);
        CellArray v = book.sheet("S").range("A5:C9").value();  // read back before saving
        EXPECT_EQ(v(1, 3), CellValue(" a & <b> \"c\" "));
        EXPECT_TRUE(v(2, 3).isEmpty());
        book.saveAs(dir / "out.xlsx");
    }
    // The input was saved under another name, so both files are there to be compared part by part.
    const auto before = ReadZip(dir / "in.xlsx");
    const auto after = ReadZip(dir / "out.xlsx");
    // The shared strings stay byte for byte the same although texts were written and one use was
    // cleared, because new texts go inline into the cell. The second sheet has a cell A5 as well,
    // which the write must not reach.
    for (const char* part : {"xl/sharedStrings.xml", "xl/styles.xml", "xl/worksheets/sheet2.xml"})
        EXPECT_EQ(FindPart(after, part), FindPart(before, part)) << part;
    const std::string xml = *FindPart(after, "xl/worksheets/sheet1.xml");
    // B5 is written as 0.10000000149011612 because it was given as a plain double and not through
    // TypedNumber. New cells in column B take style 3, A6 keeps its own style 2, and the unstyled
    // C6 is gone. Only the text with spaces at its ends gets xml:space. Row 9 gains A9 in front of
    // the shared formula member F9.
    const std::string expected =
        "<sheetData><row r=\"1\" ht=\"21\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
        "<row r=\"5\"><c r=\"A5\"><v>2001</v></c><c r=\"B5\" s=\"3\"><v>0.10000000149011612</v></c>"
        "<c r=\"C5\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> a &amp; &lt;b&gt; \"c\" </t></is></c></row>"
        "<row r=\"6\"><c r=\"A6\" s=\"2\"><v>2002</v></c><c r=\"B6\" s=\"3\" t=\"b\"><v>1</v></c>"
        "<c r=\"H6\"><f>SUM(B5:B8)</f><v>0</v></c></row>"
        "<row r=\"7\"><c r=\"A7\"><v>2003</v></c><c r=\"B7\" s=\"3\" t=\"e\"><v>#NUM!</v></c>"
        "<c r=\"C7\" t=\"e\"><v>#N/A</v></c></row>"
        "<row r=\"8\"><c r=\"A8\"><v>2004</v></c><c r=\"C8\" t=\"inlineStr\"><is><t>tab\there_x0001_</t></is></c>"
        "<c r=\"F8\"><f t=\"shared\" ref=\"F8:F9\" si=\"0\">A8*2</f><v>0</v></c></row>"
        "<row r=\"9\"><c r=\"A9\"><v>2005</v></c><c r=\"F9\"><f t=\"shared\" si=\"0\"/><v>0</v></c></row>"
        "<row r=\"30\"><c r=\"B30\"><v>99</v></c></row></sheetData>";
    EXPECT_TRUE(Contains(xml, expected)) << xml;

    Workbook again(dir / "out.xlsx");
    CellArray v = again.sheet("S").range("A1:H30").value();
    EXPECT_EQ(v(1, 1), CellValue("Year"));
    EXPECT_EQ(v(5, 2), CellValue(static_cast<double>(0.1f)));
    EXPECT_EQ(v(5, 3), CellValue(" a & <b> \"c\" "));
    EXPECT_EQ(v(6, 2), CellValue::fromBoolean(true));
    EXPECT_EQ(v(7, 2), CellValue::fromError("#NUM!"));
    // The control character went out as _x0001_ and comes back as the character itself.
    EXPECT_EQ(v(8, 3), CellValue(std::string("tab\there\x01")));
    EXPECT_EQ(v(30, 2), CellValue(99.0));
}

// The same values written as one block, or cell by cell in a scattered
// order (so that most cells land in rows made by earlier writes), give the
// same sheet: new rows and new cells in existing rows are made alike.
TEST(WorkbookWrite, BlocksAndSingleCellsGiveTheSameSheet) {
    TempDir dir;
    BookLayout layout;
    // The sheet has a styled cell, a row with a style and a column with a style, so both ways of
    // writing must settle on the same style for each new cell.
    layout.sheets = {{"S",
                    "<row r=\"3\"><c r=\"B3\" s=\"1\"><v>1</v></c><c r=\"E3\"><v>5</v></c></row>"
                    "<row r=\"7\" s=\"2\" customFormat=\"1\"><c r=\"D7\"><v>7</v></c></row>",
                    "<cols><col min=\"3\" max=\"3\" width=\"9\" style=\"3\" customWidth=\"1\"/></cols>"}};
    WriteBook(dir / "in.xlsx", layout);
    CellArray table(8, 5);  // A2:E9
    // The condition leaves one cell of each row empty, for example A2, where 7 + 3 = 10 is
    // divisible by 5. Sheet rows 4 and 7 get texts and the others numbers. The added 0.25 is exact
    // in binary, so the numbers have a short decimal form.
    for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 5; ++c)
            if ((r * 7 + c * 3) % 5 != 0) table(r, c) = r % 3 == 0 ? CellValue("t" + std::to_string(r * 10 + c))
                                                                    : CellValue(r * 10 + c + 0.25);
    {
        Workbook book(dir / "in.xlsx");
        // Row r of the array goes to row r + 1 of the sheet.
        book.sheet("S").range("A2:E9").setValue(table);
        book.saveAs(dir / "block.xlsx");
    }
    {
        Workbook book(dir / "in.xlsx");
        for (int step = 0; step < 40; ++step) {
            // 17 and 40 have no common factor, so the products modulo 40 run through 0 to 39
            // without a repeat.
            const int k = (step * 17) % 40;  // every cell once, scattered
            // The index is split into row and column of the 8 by 5 array: k = 17 gives row 4 and
            // column 3, which is cell C5.
            const int r = k / 5 + 1, c = k % 5 + 1;
            // The empty values are written too, since in the block they clear cells as well.
            book.sheet("S").cell(r + 1, c).setValue(table(r, c));
        }
        book.saveAs(dir / "cells.xlsx");
    }
    const std::string block = SheetXml(dir / "block.xlsx");
    // The whole part is compared, so the order of rows, the styles and the dimension have to
    // agree, and not just the values.
    EXPECT_EQ(SheetXml(dir / "cells.xlsx"), block);
    // Row 7 starts with B7 because the array is empty at A7 (42 + 3 = 45), and the new cell takes
    // the row's style 2.
    EXPECT_TRUE(Contains(block, "<row r=\"7\" s=\"2\" customFormat=\"1\"><c r=\"B7\" s=\"2\" t=\"inlineStr\">"
                                "<is><t>t62</t></is></c>"))
        << block;
    // C2 lies in a row made by the write, and its style comes from column 3.
    EXPECT_TRUE(Contains(block, "<c r=\"C2\" s=\"3\"><v>13.25</v></c>")) << block;
}

// A new cell placed before a cell that the same write empties: the emptied
// cell goes, the new one stays where it belongs.
TEST(WorkbookWrite, NewCellsBeforeCellsTheWriteEmpties) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", "<row r=\"5\"><c r=\"C5\"><v>3</v></c><c r=\"E5\" s=\"1\"><v>5</v></c><c r=\"G5\"><v>7</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    // Three cells of the row are set: A5, B5 and D5. The unset ones clear C5 and E5. D5 must go
    // between the two cells that the same write empties.
    CellArray row(1, 6);  // A5:F5
    row(1, 1) = 1.0;
    row(1, 2) = 2.0;
    row(1, 4) = 4.0;
    book.sheet("S").range("A5:F5").setValue(row);
    CellArray v = book.sheet("S").range("A5:G5").value();
    EXPECT_EQ(v(1, 1), CellValue(1.0));
    EXPECT_TRUE(v(1, 3).isEmpty());
    EXPECT_EQ(v(1, 4), CellValue(4.0));
    // G5 lies beyond the six columns written and keeps its value.
    EXPECT_EQ(v(1, 7), CellValue(7.0));
    book.save();
    // C5 had no style and disappears, while E5 stays as an empty styled cell. A new cell that took
    // its place from the removed C5 would end up in the wrong position.
    EXPECT_TRUE(Contains(SheetXml(dir / "in.xlsx"),
                         "<row r=\"5\"><c r=\"A5\"><v>1</v></c><c r=\"B5\"><v>2</v></c><c r=\"D5\"><v>4</v></c>"
                         "<c r=\"E5\" s=\"1\"/><c r=\"G5\"><v>7</v></c></row>"))
        << SheetXml(dir / "in.xlsx");
}

// --- saving --------------------------------------------------------------------

TEST(WorkbookSave, MarksRecalculationAndDropsTheCalculationChain) {
    TempDir dir;
    BookLayout layout = NamesBook();
    layout.calcChain = true;
    // The book already has a calcPr element with an attribute of its own, so the mark has to be
    // added to it rather than as a second element.
    layout.workbookExtra = "<calcPr calcId=\"191029\"/><extLst><ext uri=\"x\"/></extLst>";
    WriteBook(dir / "in.xlsx", layout);
    const auto before = ReadZip(dir / "in.xlsx");
    {
        Workbook book(dir / "in.xlsx");
        // Opening a book does not count as a change.
        EXPECT_FALSE(book.isModified());
        // C26 on Soil is changed, which makes sheet2.xml the one sheet part that may differ
        // afterwards.
        book.sheet("Soil").cell(26, 3).setValue(0.9);
        EXPECT_TRUE(book.isModified());
        book.saveAs(dir / "out.xlsx");
        // After saving under a new name the book counts as unmodified and belongs to the new file,
        // to which a later save() would write.
        EXPECT_FALSE(book.isModified());
        EXPECT_EQ(book.path(), dir / "out.xlsx");
    }
    EXPECT_EQ(ReadZip(dir / "in.xlsx"), before);  // the template is never changed

    const auto after = ReadZip(dir / "out.xlsx");
    // The calculation chain lists the cells with formulas and may no longer fit the changed sheet;
    // applications build it anew when it is absent.
    EXPECT_FALSE(FindPart(after, "xl/calcChain.xml"));
    // The relationship and the content type must go together with the part, or the package would
    // refer to something it does not hold.
    EXPECT_FALSE(Contains(*FindPart(after, "xl/_rels/workbook.xml.rels"), "calcChain"));
    EXPECT_FALSE(Contains(*FindPart(after, "[Content_Types].xml"), "calcChain"));
    const std::string workbook = *FindPart(after, "xl/workbook.xml");
    // The cached results of formulas may be out of date after the write. fullCalcOnLoad asks the
    // application to work them out when it opens the file.
    EXPECT_TRUE(Contains(workbook, "<calcPr calcId=\"191029\" fullCalcOnLoad=\"1\"/><extLst>")) << workbook;
    EXPECT_TRUE(Contains(workbook, "<definedName name=\"Oxid\">'Cycles'!$P$28:$P$30</definedName>")) << workbook;

    // Every other part is there, in the same order, with the same content;
    // [Content_Types].xml stays first.
    ASSERT_EQ(after.front().first, "[Content_Types].xml");
    // The names are compared as lists and not as sets, so that the order in the archive is checked
    // too.
    std::vector<std::string> namesBefore, namesAfter;
    for (const auto& p : before)
        if (p.first != "xl/calcChain.xml") namesBefore.push_back(p.first);
    for (const auto& p : after) namesAfter.push_back(p.first);
    EXPECT_EQ(namesAfter, namesBefore);
    // Soil is sheet2.xml. The other three parts change for the recalculation mark and for the
    // dropped chain.
    const std::set<std::string> changed = {"[Content_Types].xml", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                                           "xl/worksheets/sheet2.xml"};
    for (const auto& [name, content] : after)
        if (!changed.count(name)) {
            EXPECT_EQ(content, *FindPart(before, name)) << name;
        }
}

TEST(WorkbookSave, AddsCalcPrWhereTheSchemaWantsIt) {
    TempDir dir;
    BookLayout layout = NamesBook();
    // This book has no calcPr, and oleSize is an element that must come after it in workbook.xml.
    layout.workbookExtra = "<oleSize ref=\"A1:B2\"/>";
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    book.sheet("Info").cell(1, 1).setValue(1);
    book.save();
    const std::string workbook = *FindPart(ReadZip(dir / "in.xlsx"), "xl/workbook.xml");
    // The new element stands between the names and oleSize. The schema fixes the order of these
    // elements, so adding it at the end would give an invalid part.
    EXPECT_TRUE(Contains(workbook, "</definedNames><calcPr fullCalcOnLoad=\"1\"/><oleSize")) << workbook;
}

TEST(WorkbookSave, UnchangedWorkbookKeepsItsParts) {
    TempDir dir;
    BookLayout layout = NamesBook();
    // The calculation chain is there to show that dropping it depends on a change and does not
    // come with each save.
    layout.calcChain = true;
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    (void)book.sheet("Cycles").range("Oxid").value();
    // Reading a range is no change, so the parts go out as they came in, without the recalculation
    // mark.
    book.saveAs(dir / "copy.xlsx");
    // The unpacked parts are compared, not the bytes of the archives, which may differ in their
    // packing.
    EXPECT_EQ(ReadZip(dir / "copy.xlsx"), ReadZip(dir / "in.xlsx"));
}

TEST(WorkbookSave, SavesAgainAfterMoreChanges) {
    TempDir dir;
    WriteBook(dir / "in.xlsx", NamesBook());
    Workbook book(dir / "in.xlsx");
    book.sheet("Soil").cell(1, 1).setValue(1);
    book.save();
    book.sheet("Soil").cell(2, 1).setValue(2);
    // The second change is saved under another name, so in.xlsx keeps the state of the first save.
    book.saveAs(dir / "second.xlsx");
    book.sheet("Cycles").cell(1, 1).setValue(3);
    book.save();  // to second.xlsx
    Workbook first(dir / "in.xlsx");
    // A2 was written after in.xlsx had been saved and must not be found there.
    EXPECT_EQ(first.sheet("Soil").range("A1:A2").value()(2, 1), CellValue());
    Workbook second(dir / "second.xlsx");
    // The last file holds the changes made before and after the switch of names, since the book
    // goes on from its state in memory.
    EXPECT_EQ(second.sheet("Soil").range("A1:A2").value().number(2, 1), 2.0);
    EXPECT_EQ(second.sheet("Cycles").cell(1, 1).number(), 3.0);
}

TEST(WorkbookSave, FailureLeavesTheOldFileAndIsReported) {
    TempDir dir;
    WriteBook(dir / "in.xlsx", NamesBook());
    const std::string original = ReadBytes(dir / "in.xlsx");
    // A folder stands where the file should go, so the write has to fail even for a user with full
    // rights.
    test::fs::create_directory(dir / "folder.xlsx");
    Workbook book(dir / "in.xlsx");
    book.sheet("Soil").cell(1, 1).setValue(1);

    // The message names the file that could not be written, not the one the book was read from.
    const std::string intoFolder = Message([&] { book.saveAs(dir / "folder.xlsx"); });
    EXPECT_EQ(intoFolder, "Workbook \"" + (dir / "folder.xlsx").string() +
                              "\": cannot be saved: cannot be written: it is a folder, not a file");
    // A missing parent folder is not created but reported.
    const std::string noFolder = Message([&] { book.saveAs(dir / "missing" / "out.xlsx"); });
    EXPECT_TRUE(Contains(noFolder, "cannot be saved: cannot be written: the folder")) << noFolder;
    EXPECT_TRUE(Contains(noFolder, "does not exist")) << noFolder;
    EXPECT_THROW(book.saveAs(dir / "folder.xlsx"), WorkbookError);
    // After a failed save the book still belongs to its old file and still counts as modified, so
    // the caller can save it elsewhere without losing the change.
    EXPECT_EQ(book.path(), dir / "in.xlsx");
    EXPECT_TRUE(book.isModified());
    EXPECT_EQ(ReadBytes(dir / "in.xlsx"), original);
    // Counting the entries shows whether a failed attempt has left something behind in the folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : test::fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 2u);  // in.xlsx and the folder: no temporary file left behind
}

TEST(WorkbookRead, ReadingNeverChangesTheFile) {
    TempDir dir;
    WriteBook(dir / "in.xlsx", ValuesBook());
    const std::string original = ReadBytes(dir / "in.xlsx");
    // The word struct is needed here, because the function stat hides the type of the same name.
    struct stat before {};
    ::stat((dir / "in.xlsx").c_str(), &before);
    {
        Workbook book(dir / "in.xlsx");
        (void)book.sheet("Values").range("A1:F7").value();
        // The book is destroyed at the end of the block with this change unsaved, so the
        // destructor must not write it.
        book.sheet("Values").range("A1:F7").clearContents();  // in memory only until saved
    }
    struct stat after {};
    ::stat((dir / "in.xlsx").c_str(), &after);
    EXPECT_EQ(ReadBytes(dir / "in.xlsx"), original);
    // The modification time would reveal a file rewritten with the same bytes, which the
    // comparison above cannot see. Seconds and nanoseconds are compared apart.
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// --- rows found in long sheets, and markup as XML means it -------------------------

// Row r holds r * 10 + c in columns 1 and 2. Rows 1..199 are there, one in
// seven (2, 9, 16, ..., 65, ...) without its number (it follows the one
// before), then rows far apart up to the last row of a sheet.
std::vector<int> LongSheetRows() {
    std::vector<int> rows;
    for (int r = 1; r < 200; ++r) rows.push_back(r);
    for (int r : {250, 251, 4000, 65536, kMaxSheetRows}) rows.push_back(r);
    return rows;
}

std::string LongSheetXml() {
    std::string xml;
    for (int r : LongSheetRows()) {
        // Rows above 199 must be numbered whatever their remainder: 65536 leaves 2 when divided by
        // 7, and without its number it would be read as row 4001, the one after 4000.
        const bool numbered = r % 7 != 2 || r > 199;
        xml += numbered ? "<row r=\"" + std::to_string(r) + "\">" : std::string("<row>");
        // The cells have no addresses and so fall into columns A and B in turn. Row 65, for
        // example, holds 651 and 652.
        for (int c = 1; c <= 2; ++c) xml += "<c><v>" + std::to_string(r * 10 + c) + "</v></c>";
        xml += "</row>";
    }
    return xml;
}

TEST(WorkbookLongSheets, FindsEveryRowAndKeepsItsPlaceWhenRowsAreWritten) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", LongSheetXml()}};
    WriteBook(dir / "in.xlsx", layout);
    std::map<int, double> expected;  // column 1 of each row
    // The map describes the sheet as it should be at the moment and is updated below along with
    // each write.
    for (int r : LongSheetRows()) expected[r] = r * 10.0 + 1;

    // The lambda holds the map by reference, so each later call checks against the updated values.
    auto check = [&](Workbook& book, const char* when) {
        SCOPED_TRACE(when);
        Worksheet& s = book.sheet("S");
        for (const auto& [r, value] : expected) EXPECT_EQ(s.cell(r, 1).number(), value) << "row " << r;
        // Each block has ten rows. The one from 60 runs over 64 and the one from 127 over 128, the
        // one from 190 ends with the dense rows, and the one from 249 starts on a missing row and
        // runs on past 251.
        for (int first : {1, 60, 63, 64, 65, 127, 128, 190, 249}) {  // blocks across the rows the layer marks
            CellArray block = s.range("A" + std::to_string(first), "B" + std::to_string(first + 9)).value();
            for (int i = 1; i <= 10; ++i) {
                const auto it = expected.find(first + i - 1);
                // A row that is not in the map is not on the sheet either, and its cells read as
                // 0.
                EXPECT_EQ(block.number(i, 1), it == expected.end() ? 0.0 : it->second) << "row " << first + i - 1;
            }
        }
        // The last row of the sheet exists but the one before it does not, so a search must not
        // settle on the nearest row.
        EXPECT_TRUE(s.cell(kMaxSheetRows - 1, 1).cellValue().isEmpty());
    };
    {
        Workbook book(dir / "in.xlsx");
        check(book, "as read");
        Worksheet& s = book.sheet("S");
        // Rows are addressed out of order, and row 1 comes last, after others have been inserted.
        // A stored position of a row must therefore still be right once the rows around it have
        // changed.
        for (int r : {64, 65, 140, 300, 4001, 1}) {  // existing rows (one without a number), new rows between
            s.cell(r, 1).setValue(-r);
            expected[r] = -r;
        }
        CellArray block(3, 1);  // rows 250 and 251 exist, 252 is new
        for (int i = 1; i <= 3; ++i) block(i, 1) = 0.5 + i;
        s.range("A250:A252").setValue(block);
        // The map gets 1.5, 2.5 and 3.5 for the rows 250 to 252.
        for (int i = 1; i <= 3; ++i) expected[249 + i] = 0.5 + i;
        s.range("A100:B105").clearContents();
        // Cleared cells read as 0, so the rows stay in the map with that value.
        for (int r = 100; r <= 105; ++r) expected[r] = 0.0;
        check(book, "written, before saving");
        book.saveAs(dir / "out.xlsx");
    }
    Workbook again(dir / "out.xlsx");
    check(again, "saved");
    // Only column A of row 65 was written, so B65 still has 65 * 10 + 2.
    EXPECT_EQ(again.sheet("S").cell(65, 2).number(), 652.0);  // the rest of a written row stays
    // The rows are in order in the file, and the row without a number that
    // was written got one.
    const std::string xml = SheetXml(dir / "out.xlsx");
    std::vector<int> numbers;
    // The search text is 8 characters long, and stoi reads the digits after it up to the quote.
    // Rows without a number are not found by it and stay out of the list.
    for (std::size_t at = xml.find("<row r=\""); at != std::string::npos; at = xml.find("<row r=\"", at + 1))
        numbers.push_back(std::stoi(xml.substr(at + 8)));
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    // Row 65 had neither a number nor addressed cells in the source. Once written, the row and
    // both its cells carry their addresses.
    EXPECT_TRUE(Contains(xml, "<row r=\"65\"><c r=\"A65\"><v>-65</v></c><c r=\"B65\"><v>652</v></c></row>")) << xml;
}

TEST(WorkbookMarkup, ReadsTextAndAttributesAsXmlMeansThem) {
    TempDir dir;
    BookLayout layout;
    // The first entry puts a CDATA section, where < and & stand for themselves, in front of normal
    // text. The second spells B as &#x42; and C as &#67;, with a comment between its runs, and
    // must read as "ABC".
    layout.shared = {"<t><![CDATA[<kept> & ]]>as is</t>", "<r><t>A&#x42;</t></r><!-- note --><r><t>&#67;</t></r>"};
    // The markup is valid but unusual: single quotes, spaces around the equals sign, comments and
    // a processing instruction inside cells, and line ends of two kinds. A reader that looks for
    // fixed patterns would miss these cells.
    layout.sheets = {{"S",
                      "<!-- rows follow --><row r='1' spans = \"1:4\" >"
                      "<c r = 'A1' t=\"inlineStr\"><is><t>a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;</t></is></c>"
                      "<c r=\"B1\" t=\"s\"><!-- shared --><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"D1\"><?pi x?><v>2.5E+2</v></c></row>"
                      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>line\r\nbreak\rend</t></is></c>"
                      "<c r=\"B2\" t=\"str\"><f>\"x\"</f><v><![CDATA[x]]></v></c>"
                      "<c r=\"C2\" t=\"inlineStr\"><is><t>&#x1F600;&unknown;</t></is></c></row>"}};
    auto parts = test::BuildParts(layout);
    // The part gets a byte order mark in front, and a document type after the line with the
    // declaration. The entity inside it has a ">" in its quoted value, so the document type does
    // not end at the first ">".
    for (auto& [name, content] : parts)
        if (name == "xl/worksheets/sheet1.xml")
            content = "\xEF\xBB\xBF" + content.substr(0, content.find('\n') + 1) +
                      "<!DOCTYPE worksheet [<!ENTITY e \"<>\">]>" + content.substr(content.find('\n') + 1);
    test::WriteZip(dir / "in.xlsx", parts);
    Workbook book(dir / "in.xlsx");
    CellArray v = book.sheet("S").range("A1:D2").value();
    EXPECT_EQ(v(1, 1), CellValue("a & b <c> \"d\" 'e'"));
    EXPECT_EQ(v(1, 2), CellValue("<kept> & as is"));
    EXPECT_EQ(v(1, 3), CellValue("ABC"));
    EXPECT_EQ(v(1, 4), CellValue(250.0));
    // XML turns both \r\n and a single \r into one line feed, so the two line ends in the file
    // read alike.
    EXPECT_EQ(v(2, 1), CellValue("line\nbreak\nend"));
    EXPECT_EQ(v(2, 2), CellValue("x"));
    // The numeric reference becomes the four UTF-8 bytes of U+1F600. The undefined entity is kept
    // as text instead of failing the sheet.
    EXPECT_EQ(v(2, 3), CellValue("\xF0\x9F\x98\x80&unknown;"));
    // A written row is the row as read, with the new cell.
    book.sheet("S").cell(1, 5).setValue(5);
    book.save();
    const std::string xml = SheetXml(dir / "in.xlsx");
    // When row 1 is written out again, &quot; and &apos; turn into plain quotes, which are allowed
    // in text, while &amp;, &lt; and &gt; stay escaped. The text means the same as before.
    EXPECT_TRUE(Contains(xml, "<c r=\"A1\" t=\"inlineStr\"><is><t>a &amp; b &lt;c&gt; \"d\" 'e'</t></is></c>"))
        << xml;
    // The new cell is the last of row 1, and row 2 follows it directly.
    EXPECT_TRUE(Contains(xml, "<c r=\"E1\"><v>5</v></c></row><row r=\"2\">")) << xml;
    Workbook again(dir / "in.xlsx");
    CellArray back = again.sheet("S").range("A1:E2").value();
    // The array v was read before the write, so it serves as the reference for both rows after
    // saving.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(back(r, c), v(r, c)) << r << "," << c;
    EXPECT_EQ(back(1, 5), CellValue(5.0));
}

TEST(WorkbookMarkup, WritesIntoSheetsWithoutRows) {
    // In each case the place for the rows has to be made or opened up first: in a root element
    // that closes itself, in an empty sheetData with a prefix, and in a worksheet that has no
    // sheetData at all. In the last one it belongs after cols and before pageMargins.
    const struct {
        const char* label;
        const char* worksheet;  // after the declaration
        const char* expected;   // in the saved part
    } cases[] = {
        {"empty root", "<worksheet xmlns=\"m\"/>",
         "<worksheet xmlns=\"m\"><sheetData><row r=\"2\"><c r=\"B2\"><v>7</v></c></row></sheetData></worksheet>"},
        {"empty sheetData", "<x:worksheet xmlns:x=\"m\"><x:sheetData/><x:pageMargins/></x:worksheet>",
         "<x:sheetData><x:row r=\"2\"><x:c r=\"B2\"><x:v>7</x:v></x:c></x:row></x:sheetData><x:pageMargins/>"},
        {"no sheetData", "<worksheet xmlns=\"m\"><dimension ref=\"A1\"/><cols/><pageMargins/></worksheet>",
         "<dimension ref=\"A1:B2\"/><cols/><sheetData><row r=\"2\"><c r=\"B2\"><v>7</v></c></row></sheetData>"
         "<pageMargins/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        BookLayout layout;
        layout.sheets = {{"S", ""}};
        auto parts = test::BuildParts(layout);
        for (auto& [name, content] : parts)
            if (name == "xl/worksheets/sheet1.xml") content = std::string("<?xml version=\"1.0\"?>") + c.worksheet;
        test::WriteZip(dir / "in.xlsx", parts);
        Workbook book(dir / "in.xlsx");
        EXPECT_TRUE(book.sheet("S").cell(2, 2).cellValue().isEmpty());
        // Clearing must not open up the empty element or add a sheetData, or an unchanged book
        // would be saved as a changed one.
        book.sheet("S").range("A1:C3").clearContents();  // nothing to clear: the sheet stays as it is
        EXPECT_FALSE(book.isModified());
        book.sheet("S").cell(2, 2).setValue(7);
        book.save();
        EXPECT_TRUE(Contains(SheetXml(dir / "in.xlsx"), c.expected)) << SheetXml(dir / "in.xlsx");
        Workbook again(dir / "in.xlsx");
        // Reading the file again also proves that the opened or added element was closed properly.
        EXPECT_EQ(again.sheet("S").cell(2, 2).number(), 7.0);
    }
}

// A part in UTF-16, as XML allows: read, and written back in UTF-8.
TEST(WorkbookMarkup, ReadsAndWritesAPartInUtf16) {
    TempDir dir;
    BookLayout layout;
    layout.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Ünï 𝄞</t></is></c></row>"}};
    auto parts = test::BuildParts(layout);
    for (auto& [name, content] : parts) {
        if (name != "xl/worksheets/sheet1.xml") continue;
        // The declaration must name the encoding that the bytes really have, or it would
        // contradict the byte order mark.
        content.replace(content.find("UTF-8"), 5, "UTF-16");
        std::string utf16 = "\xFF\xFE";  // little-endian, by its byte order mark
        for (std::size_t i = 0; i < content.size();) {
            // The loop decodes one UTF-8 character at a time: the first byte tells its length n
            // and gives the upper bits, and i then moves on by n.
            const auto b = static_cast<unsigned char>(content[i]);
            std::uint32_t cp = b;
            int n = 1;
            // The mask strips the length marker from the first byte: three bits are left of it in
            // a sequence of four bytes, four bits in one of three, and five bits in one of two.
            if (b >= 0xF0) cp = b & 0x07, n = 4;
            else if (b >= 0xE0) cp = b & 0x0F, n = 3;
            else if (b >= 0xC0) cp = b & 0x1F, n = 2;
            // Each following byte adds six bits. For "Ü", the bytes C3 9C, this is (3 << 6) | 0x1C
            // = 0xDC.
            for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(content[i + k]) & 0x3F);
            i += static_cast<std::size_t>(n);
            // The low byte goes first, as the byte order mark announces.
            auto unit = [&](std::uint32_t u) { utf16 += static_cast<char>(u & 0xFF), utf16 += static_cast<char>(u >> 8); };
            if (cp >= 0x10000) {
                // Characters beyond 16 bits need two units. For U+1D11E the remainder is 0xD11E;
                // its upper ten bits are 0x34 and its lower ten 0x11E, which gives D834 DD1E.
                unit(0xD800 + ((cp - 0x10000) >> 10));
                unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                unit(cp);
            }
        }
        content = utf16;
    }
    test::WriteZip(dir / "in.xlsx", parts);
    Workbook book(dir / "in.xlsx");
    EXPECT_EQ(book.sheet("S").cell(1, 1).text(), "Ünï 𝄞");
    book.sheet("S").cell(1, 2).setValue("ü");
    book.save();
    const std::string xml = SheetXml(dir / "in.xlsx");
    // The declaration has to follow the change of encoding; left at UTF-16, it would make the
    // saved part unreadable.
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"")) << xml.substr(0, 80);
    Workbook again(dir / "in.xlsx");
    EXPECT_EQ(again.sheet("S").cell(1, 1).text(), "Ünï 𝄞");
    EXPECT_EQ(again.sheet("S").cell(1, 2).text(), "ü");
}

// --- bad files -----------------------------------------------------------------

struct BadFile {
    const char* label;
    // Puts the bad file at the given path, or leaves the path without a file for the case that
    // tests just that.
    std::function<void(const test::fs::path&)> make;
    // Part of the message to expect; the name of the file in front of it is checked for all cases
    // together.
    const char* problem;
};

// A name that is not among the parts changes nothing, and the case would then test an intact
// workbook, so it must be spelled as the helper spells it.
void Replace(test::Parts& parts, const std::string& name, const std::string& content) {
    for (auto& p : parts)
        if (p.first == name) p.second = content;
}

// The other parts keep their order. As with Replace, an unknown name has no effect.
void Drop(test::Parts& parts, const std::string& name) {
    std::erase_if(parts, [&](const auto& p) { return p.first == name; });
}

TEST(WorkbookErrors, BadFilesGetClearMessages) {
    // Two cases start with these bytes and differ in what follows them: zeros alone are reported
    // as a legacy workbook, while the name of an encrypted package leads to the message about a
    // password.
    const std::string ole("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    const BadFile cases[] = {
        {"missing", [](const auto&) {}, "cannot be opened: No such file or directory"},
        {"empty", [](const auto& f) { test::WriteBytes(f, ""); }, "is empty, not an .xlsx workbook"},
        {"legacy", [&](const auto& f) { test::WriteBytes(f, ole + std::string(600, '\0')); },
         "is a legacy .xls workbook, which cannot be read; the workbook must be saved as .xlsx first"},
        {"encrypted",
         [&](const auto& f) {
             // The name is 16 letters long with a zero byte after each, hence 32 bytes. The length
             // must be given, because a string built from the literal alone would end at the first
             // zero.
             test::WriteBytes(f, ole + std::string(100, '\0') +
                                     std::string("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32));
         },
         "is encrypted (protected by a password)"},
        {"text", [](const auto& f) { test::WriteBytes(f, "Year,Growth\n1,2\n"); },
         "is not an .xlsx workbook (it is not a zip archive)"},
        {"truncated",
         [](const auto& f) {
             // A sound workbook is written first and then cut in half. A zip archive keeps its
             // directory at the end, so the start still looks like an archive while the directory
             // is gone.
             test::WriteBook(f, NamesBook());
             const std::string bytes = ReadBytes(f);
             test::WriteBytes(f, bytes.substr(0, bytes.size() / 2));
         },
         "is damaged or truncated"},
        {"no content types",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             // Without this part the file is taken for some other kind of zip, not for a damaged
             // workbook, which is why the message is the same as for the archive with a text file.
             Drop(parts, "[Content_Types].xml");
             test::WriteZip(f, parts);
         },
         "is not an .xlsx workbook: part \"[Content_Types].xml\" is missing"},
        {"other zip", [](const auto& f) { test::WriteZip(f, {{"readme.txt", "hello"}}); },
         "is not an .xlsx workbook: part \"[Content_Types].xml\" is missing"},
        {"no workbook part",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             Drop(parts, "xl/workbook.xml");
             test::WriteZip(f, parts);
         },
         "is damaged: part \"xl/workbook.xml\" is missing"},
        {"no sheet part",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             // Sheet3 is Cycles. The missing part is reported when the book is opened, and
             // together with the sheet's name, since users do not know the names of parts.
             Drop(parts, "xl/worksheets/sheet3.xml");
             test::WriteZip(f, parts);
         },
         "is damaged: part \"xl/worksheets/sheet3.xml\" of sheet \"Cycles\" is missing"},
        {"bad workbook xml",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             // The sheets element is not closed, so the part fails as XML before its content is
             // looked at.
             Replace(parts, "xl/workbook.xml", "<workbook><sheets></workbook>");
             test::WriteZip(f, parts);
         },
         "is damaged: part \"xl/workbook.xml\" is not well-formed XML"},
        {"bad shared strings",
         [](const auto& f) {
             auto parts = test::BuildParts(ValuesBook());
             Replace(parts, "xl/sharedStrings.xml", "<sst><si><t>x</si></sst>");
             test::WriteZip(f, parts);
         },
         "is damaged: part \"xl/sharedStrings.xml\" is not well-formed XML"},
        {"document",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             // The archive is in order, but its main part has another root element. The message
             // gives the element's name without its prefix.
             Replace(parts, "xl/workbook.xml", "<w:document xmlns:w=\"x\"/>");
             test::WriteZip(f, parts);
         },
         "is not an .xlsx workbook: its main part is a \"document\", not a workbook"},
        {"binary workbook",
         [](const auto& f) {
             auto parts = test::BuildParts(NamesBook());
             // The target is called workbook.bin and is not in the archive. The expected message
             // is still about the kind of workbook and not about a missing part.
             Replace(parts, "_rels/.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"" + std::string(test::kRelNs) +
                         "/officeDocument\" Target=\"xl/workbook.bin\"/></Relationships>");
             test::WriteZip(f, parts);
         },
         "is a binary workbook (.xlsb)"},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const auto file = dir / "bad.xlsx";
        c.make(file);
        // The case "missing" makes no file, so there are no bytes to compare afterwards.
        const bool existed = test::fs::exists(file);
        const std::string bytes = existed ? ReadBytes(file) : std::string();
        try {
            Workbook book(file);
            ADD_FAILURE() << "no error";
        } catch (const WorkbookError& e) {
            const std::string expectedStart = "Workbook \"" + file.string() + "\": ";
            // Whatever the problem is, the message must begin with the file, as users often work
            // with several workbooks.
            EXPECT_EQ(std::string(e.what()).substr(0, expectedStart.size()), expectedStart) << e.what();
            EXPECT_TRUE(Contains(e.what(), c.problem)) << e.what();
            EXPECT_EQ(e.file(), file);
        }
        if (existed) {
            // A failed attempt to open must leave the file as it was.
            EXPECT_EQ(ReadBytes(file), bytes);
        }
    }
}

TEST(WorkbookErrors, BadSheetPartsAreReportedWhenTheSheetIsSelected) {
    // The first four entries are well-formed XML that breaks the rules of a sheet: rows and cells
    // must ascend, and their addresses must be readable. The others are broken as XML, and the
    // message passes on what the parser found.
    const struct {
        const char* sheetData;
        const char* problem;
    } cases[] = {
        {"<row r=\"3\"/><row r=\"2\"/>", "has its rows out of order (row 2)"},
        {"<row r=\"2\"><c r=\"C2\"/><c r=\"B2\"/></row>", "has its cells out of order in row 2"},
        {"<row r=\"x\"/>", "has a row numbered \"x\""},
        {"<row r=\"1\"><c r=\"1A\"/></row>", "has a cell addressed \"1A\""},
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></row>", "is not well-formed XML"},
        {"<row r=\"1\"><!-- open", "is not well-formed XML (Error parsing comment"},
        {"<row r=1/>", "is not well-formed XML (Attribute value is not quoted"},
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"/ ></row>", "is not well-formed XML (Error parsing start element tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheetData);
        TempDir dir;
        BookLayout layout;
        layout.sheets = {{"Good", ""}, {"Soil", c.sheetData}};
        WriteBook(dir / "in.xlsx", layout);
        // Opening succeeds in spite of the bad part, because the rows of a sheet are not checked
        // before the sheet is selected.
        Workbook book(dir / "in.xlsx");
        // A damaged sheet must not keep the others from being used.
        EXPECT_NO_THROW(book.sheet("Good"));
        try {
            book.sheet("Soil");
            ADD_FAILURE() << "no error";
        } catch (const SheetError& e) {
            EXPECT_EQ(e.sheet(), "Soil");
            const std::string what = e.what();
            // Soil is the second sheet, so the message points to sheet2.xml.
            EXPECT_TRUE(Contains(what, "sheet \"Soil\": is damaged: part \"xl/worksheets/sheet2.xml\"")) << what;
            EXPECT_TRUE(Contains(what, c.problem)) << what;
        }
    }
    // Nesting is followed to a depth far beyond any worksheet's, and no further.
    TempDir dir;
    BookLayout layout;
    std::string deep;
    // 300 levels are well-formed XML, but more than the 256 the reader follows. The bound keeps
    // the depth of the work on a part from being set by the file.
    for (int i = 0; i < 300; ++i) deep += "<x>";
    for (int i = 0; i < 300; ++i) deep += "</x>";
    layout.sheets = {{"Soil", deep}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    const std::string what = Message([&] { book.sheet("Soil"); });
    EXPECT_TRUE(Contains(what, "is not well-formed XML (Elements are nested more than 256 deep at byte")) << what;
}

TEST(WorkbookErrors, BadCellsAreReportedByCell) {
    TempDir dir;
    BookLayout layout;
    // The list has a single entry, so the index 7 used in C4 points past its end.
    layout.shared = {"<t>only</t>"};
    // The five cells of row 4 each have one fault of their own: a decimal comma, an index out of
    // range, a Boolean that is neither 0 nor 1, an unknown error value and an unknown type.
    layout.sheets = {{"Soil", "<row r=\"4\"><c r=\"B4\"><v>1,5</v></c><c r=\"C4\" t=\"s\"><v>7</v></c>"
                            "<c r=\"D4\" t=\"b\"><v>yes</v></c><c r=\"E4\" t=\"e\"><v>#OOPS</v></c><c r=\"F4\" t=\"q\"><v>1</v></c></row>"}};
    WriteBook(dir / "in.xlsx", layout);
    Workbook book(dir / "in.xlsx");
    const struct {
        int column;
        const char* problem;
    } cases[] = {{2, "damaged number \"1,5\""}, {3, "shared text \"7\""}, {4, "damaged Boolean"},
                 {5, "unknown error value"}, {6, "unknown type \"q\""}};
    // Selecting the sheet works, as the faults lie in the cells' contents. Each one comes up when
    // its cell is read, so the other cells stay usable.
    for (const auto& c : cases) {
        try {
            (void)book.sheet("Soil").cell(4, c.column).cellValue();
            ADD_FAILURE() << "no error";
        } catch (const CellError& e) {
            // The error gives the address and not the column number: column 2 of row 4 is B4.
            EXPECT_EQ(e.cell(), CellName(4, c.column));
            EXPECT_TRUE(Contains(e.what(), c.problem)) << e.what();
        }
    }
}

TEST(WorkbookErrors, LimitsStopHostileFiles) {
    TempDir dir;
    WriteBook(dir / "in.xlsx", ValuesBook());
    // Each entry lowers one limit far below what the small book needs and leaves the others at
    // their defaults, so the message shows which limit took effect.
    const struct {
        const char* label;
        WorkbookLimits limits;
        const char* problem;
    } cases[] = {
        {"file size", {.maxFileBytes = 100}, "is too large"},
        {"entries", {.maxEntries = 3}, "has too many parts"},
        {"part size", {.maxPartBytes = 100}, "is too large ("},
        {"total size", {.maxTotalBytes = 200}, "is too large when unpacked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // These limits apply while the book is being opened, before a sheet is selected.
        const std::string what = Message([&] { Workbook book(dir / "in.xlsx", c.limits); });
        EXPECT_TRUE(Contains(what, c.problem)) << what;
    }

    // A part that unpacks 10 000 times larger than it is packed.
    BookLayout bomb;
    // The 4 << 20 spaces are 4 MiB of white space after the one row. They are harmless as XML but
    // pack down to very little.
    bomb.sheets = {{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>" + std::string(4 << 20, ' ')}};
    WriteBook(dir / "bomb.xlsx", bomb);
    Workbook book(dir / "bomb.xlsx");
    // Opening the book succeeded, so the ratio of this part is checked when its sheet is selected
    // and the part is needed.
    const std::string what = Message([&] { book.sheet("S"); });
    EXPECT_TRUE(Contains(what, "part \"xl/worksheets/sheet1.xml\" is compressed suspiciously strongly")) << what;

    WorkbookLimits small;
    // The limit includes its own value: A1:J10 has exactly 100 cells and passes, while A1:J11 has
    // 110 and is refused.
    small.maxRangeCells = 100;
    Workbook limited(dir / "in.xlsx", small);
    EXPECT_NO_THROW((void)limited.sheet("Values").range("A1:J10").value());
    EXPECT_THROW((void)limited.sheet("Values").range("A1:J11").value(), RangeError);
    // Filling a range is held to the same limit as reading it, since one value for a large range
    // would make a great many cells.
    EXPECT_THROW(limited.sheet("Values").range("A1:J11").setValue(1), RangeError);
}

}  // namespace
}  // namespace pkavra
