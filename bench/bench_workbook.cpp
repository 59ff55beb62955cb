// The workbook layer's costs: opening a workbook, reading a few named ranges,
// writing one 100 × 40 table and saving, on a workbook shaped like the
// program's input and output workbooks (13 sheets with headings, styles,
// shared strings and named ranges); and selecting, reading and writing a
// worksheet of 32 MiB of XML.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/Workbook.h"

namespace {

namespace fs = std::filesystem;
using pkavra::CellArray;
using pkavra::Workbook;

// The order matters: MakeTemplate names a range after each position, counted from 1. MinN stands
// ninth and so gets Range9, the name ReadFewRanges asks for on that sheet.
const char* const kSheets[] = {"Info",  "Growth", "Resid", "Harvest", "StBiom",  "SoilC",   "OrgN",
                               "OrgP",  "MinN",   "MinP",  "NutBal",  "Erosion", "SoilProp"};
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Common start of the relationship types; it also serves as the namespace of the r: prefix in
// workbook.xml.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A sheet with a heading row of shared strings, styled data cells filled by
// an earlier 100-year run, and parameter cells at P28:Q40.
std::string SheetXml() {
    // A cell of type "s" holds an index into the shared strings, so the caller must supply at
    // least one string; index 0 is the heading.
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // Rows 5 to 104 and columns 1 to 40 fill A5:AN104, the block that WriteTable later clears and
    // refills. Each value tells its place: row 5, column 1 holds 501.25, and row 20, column 5
    // holds 2005.25.
    for (int r = 5; r <= 104; ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= 40; ++c)
            rows += "<c r=\"" + pkavra::CellName(r, c) + "\" s=\"1\"><v>" + std::to_string(r * 100 + c) + ".25</v></c>";
        rows += "</row>";
    }
    return std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1:AN104\"/><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// Parts of a workbook with the given worksheets (name, XML), named ranges
// (<definedName> elements) and shared strings.
std::vector<std::pair<std::string, std::string>> WorkbookParts(
    const std::vector<std::pair<std::string, std::string>>& sheets, const std::string& names,
    const std::string& sharedStrings);

// Packs the parts into a new archive in the order given, replacing a file of that name. The
// buffers are handed to libzip without a copy (the last argument of zip_source_buffer is 0) and
// are read only when the archive is closed, so `parts` must stay alive and unchanged until then.
void WriteZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& parts) {
    int error = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) throw std::runtime_error("cannot create the benchmark workbook");
    for (const auto& [name, content] : parts)
        zip_file_add(z, name.c_str(), zip_source_buffer(z, content.data(), content.size(), 0), 0);
    // The compressing and writing take place in zip_close, so this is where a full disk or an
    // unwritable folder shows up.
    if (zip_close(z) != 0) throw std::runtime_error("cannot write the benchmark workbook");
}

// All thirteen sheets share one XML text and differ only in name and in the range defined on them:
// Range1 is Info!B5:E20, Range2 is Growth!B5:E20, and so on.
fs::path MakeTemplate(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> sheets;
    std::string names;
    const std::string sheet = SheetXml();
    for (int i = 0; i < 13; ++i) {
        sheets.emplace_back(kSheets[i], sheet);
        names += "<definedName name=\"Range" + std::to_string(i + 1) + "\">" + kSheets[i] + "!$B$5:$E$20</definedName>";
    }
    names += "<definedName name=\"InfoEnv\">Info!$F$5:$F$11</definedName>";
    const fs::path file = dir / "template.xlsx";
    WriteZip(file, WorkbookParts(sheets, names, "<si><t>Heading</t></si>"));
    return file;
}

// A worksheet of 32 MiB of XML: rows of a year and 30 results below a heading,
// as a long table of results is.
fs::path MakeLargeWorkbook(const fs::path& dir) {
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
    // The size is tested before each row, so the text ends at the first whole row that reaches
    // 33,554,432 bytes. The number of rows follows from the length of the cells: longer values or
    // more columns give fewer rows.
    for (int r = 2; rows.size() < (32u << 20); ++r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= 31; ++c)
            rows += "<c r=\"" + pkavra::CellName(r, c) + "\" s=\"1\"><v>" + std::to_string(r * 37 % 9973 + c) +
                    ".125</v></c>";
        rows += "</row>";
    }
    const std::string sheet = std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + rows +
                              "</sheetData></worksheet>";
    const fs::path file = dir / "large.xlsx";
    WriteZip(file, WorkbookParts({{"Data", sheet}}, "<definedName name=\"Tail\">Data!$A$40000:$AE$40009</definedName>",
                                 "<si><t>Year</t></si>"));
    return file;
}

// Builds the package from the inside out. The worksheets are appended first, then the fixed parts
// are inserted at the front in reverse, which leaves [Content_Types].xml first, followed by
// _rels/.rels, xl/workbook.xml and its relationships, the sheets and last the shared strings.
// Names and XML are inserted as they are, so callers must escape characters such as & themselves.
std::vector<std::pair<std::string, std::string>> WorkbookParts(
    const std::vector<std::pair<std::string, std::string>>& sheets, const std::string& names,
    const std::string& sharedStrings) {
    std::vector<std::pair<std::string, std::string>> parts;
    std::string types = std::string(kDecl) +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    std::string rels = std::string(kDecl) + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string list;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // One number ties a sheet's three entries together. The second sheet has rId2 in both the
        // sheet list and the relationships, which lead to worksheets/sheet2.xml; the target is
        // relative to xl/, hence the longer part name below.
        const std::string n = std::to_string(i + 1);
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheets[i].second);
    }
    // The id rIdT cannot clash with the numbered ids of the sheets, however many there are.
    rels += "<Relationship Id=\"rIdT\" Type=\"" + std::string(kRel) + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    parts.insert(parts.begin(), {"xl/_rels/workbook.xml.rels", rels});
    parts.insert(parts.begin(), {"xl/workbook.xml", std::string(kDecl) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                                        "\"><sheets>" + list + "</sheets><definedNames>" + names +
                                                        "</definedNames></workbook>"});
    parts.insert(parts.begin(), {"_rels/.rels", std::string(kDecl) +
                                                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                                    "<Relationship Id=\"rId1\" Type=\"" + kRel +
                                                    "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    parts.insert(parts.begin(), {"[Content_Types].xml", types});
    parts.emplace_back("xl/sharedStrings.xml", std::string(kDecl) + "<sst xmlns=\"" + kMain + "\">" + sharedStrings + "</sst>");
    return parts;
}

// A temporary folder with the template, for the program's lifetime.
struct Fixture {
    Fixture() {
        // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
        // folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "pkavra-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        file = MakeTemplate(dir);
        large = MakeLargeWorkbook(dir);
    }
    ~Fixture() { fs::remove_all(dir); }
    fs::path dir;
    fs::path file;
    fs::path large;  // one sheet of 32 MiB of XML
};

// Built on the first call and removed at program exit. Benchmarks call this once before their
// loop; otherwise the first iteration would also time the making of both workbooks.
const Fixture& Files() {
    static const Fixture fixture;
    return fixture;
}

// Indices start at 1. The detour through float gives doubles with long decimal tails, as
// single-precision results have: the first cell is about 1.47000003 instead of 1.47.
CellArray Table() {
    CellArray table(100, 40);
    for (int r = 1; r <= 100; ++r)
        for (int c = 1; c <= 40; ++c) table(r, c) = static_cast<double>(static_cast<float>(r * 0.37 + c * 1.1));
    return table;
}

// B5:E20 has 16 rows and 4 columns, so number(16, 4) is its last cell, E20. The final read goes
// through a defined name instead of cell addresses.
void ReadFewRanges(Workbook& book) {
    for (const char* sheet : {"Info", "Growth", "SoilC", "Erosion"}) {
        CellArray a = book.sheet(sheet).range("B5", "E20").value();
        benchmark::DoNotOptimize(a.number(16, 4));
    }
    benchmark::DoNotOptimize(book.sheet("MinN").range("Range9").value());
}

// Expects a table of 100 rows and 40 columns, the exact size of A5:AN104. The old values are
// cleared first, as when results replace an earlier run.
void WriteTable(Workbook& book, const CellArray& table) {
    auto& sheet = book.sheet("Growth");
    sheet.range("A5:AN104").clearContents();
    // The template has no row 2, so this text needs a new row between the heading and the data,
    // while the table lands on cells that exist already.
    sheet.cell(2, 1).setValue("/data/InputTemp.xlsx");
    sheet.range("A5", "AN104").setValue(table);
}

void BM_Open(benchmark::State& state) {
    (void)Files();  // made before the timing starts
    for (auto _ : state) {
        Workbook book(Files().file);
        benchmark::DoNotOptimize(book.sheetNames());
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_OpenAndReadRanges(benchmark::State& state) {
    (void)Files();
    for (auto _ : state) {
        Workbook book(Files().file);
        ReadFewRanges(book);
    }
}
BENCHMARK(BM_OpenAndReadRanges)->Unit(benchmark::kMillisecond);

void BM_WriteTable(benchmark::State& state) {
    const CellArray table = Table();
    // Each iteration needs a fresh workbook, since the previous one has already been written to.
    // Opening it and selecting the sheet are kept out of the timing, but the workbook's
    // destruction at the end of the body is counted.
    for (auto _ : state) {
        state.PauseTiming();
        Workbook book(Files().file);
        (void)book.sheet("Growth");
        state.ResumeTiming();
        WriteTable(book, table);
    }
}
BENCHMARK(BM_WriteTable)->Unit(benchmark::kMillisecond);

void BM_OpenReadWriteSave(benchmark::State& state) {
    const CellArray table = Table();
    // The output lies in the fixture's folder, apart from the template, and is removed with it;
    // every iteration saves to the same name.
    const fs::path out = Files().dir / "out.xlsx";
    for (auto _ : state) {
        Workbook book(Files().file);
        ReadFewRanges(book);
        WriteTable(book, table);
        book.saveAs(out);
    }
}
BENCHMARK(BM_OpenReadWriteSave)->Unit(benchmark::kMillisecond);

// Selecting the large sheet (unpacking and scanning its XML) and reading ten
// rows near its end.
void BM_LargeSheetSelectAndRead(benchmark::State& state) {
    (void)Files();
    for (auto _ : state) {
        // Opened inside the loop, so that every iteration starts with the sheet not yet selected.
        Workbook book(Files().large);
        CellArray tail = book.sheet("Data").range("Tail").value();
        benchmark::DoNotOptimize(tail.number(10, 31));
    }
}
BENCHMARK(BM_LargeSheetSelectAndRead)->Unit(benchmark::kMillisecond);

// One cell written in the middle of the large sheet, and the workbook saved.
void BM_LargeSheetWriteAndSave(benchmark::State& state) {
    const fs::path out = Files().dir / "large-out.xlsx";
    for (auto _ : state) {
        Workbook book(Files().large);
        // E20000 already holds a number, 2003.125, so this changes an existing cell and adds no
        // row. The time therefore goes mostly into handling the large sheet, not into the edit.
        book.sheet("Data").cell(20000, 5).setValue(1.5);
        book.saveAs(out);
    }
}
BENCHMARK(BM_LargeSheetWriteAndSave)->Unit(benchmark::kMillisecond);

}  // namespace
