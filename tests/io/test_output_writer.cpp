// Writing the results of a run into a copy of the output template.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <pugixml.hpp>

#include "io/ChartRanges.h"
#include "io/FileOps.h"
#include "model/UFarmMgr.h"
#include "io/UOutputWriter.h"
#include "WorkbookTestSupport.h"

using namespace pkavra;
using pkavra::test::TempDir;

namespace {

const std::filesystem::path kTemplate = std::filesystem::path(PKAVRA_BINARY_DIR) / "bin" / "Output Template.xlsx";

struct Results {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm{store, collector};

    explicit Results(int years) {
        period_rec& p = store.Periods[1];
        p.LandUse1 = 30;
        p.BaseNPP = {10000.0f, 9000.0f};
        p.Prunings[0][0] = 0.8f;
        p.Harvest[1][1] = 0.9f;
        p.AddFrac[1] = 1000.0f;
        Run(years);
        collector.SetInputFileName("/data/my input.xlsx");
    }
    void Run(int years) {
        farm.PrepareRun();
        farm.Run(years);
    }
    void WriteInto(Workbook& book) {
        TOutputWriter writer(collector, store.SiteInfo);
        writer.SetWorkbook(book);
        std::string failed;
        ASSERT_TRUE(writer.WriteAll(failed)) << failed;
        EXPECT_TRUE(failed.empty());
    }
};

// The first and last rows of a sheet's column that hold a value, within the
// sheet's cleared area.
std::pair<int, int> FilledRows(Worksheet& sheet, int column, int firstRow, int lastRow) {
    int first = 0, last = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        if (!sheet.cell(r, column).cellValue().isEmpty()) {
            if (!first) first = r;
            last = r;
        }
    }
    return {first, last};
}

// The data sheets: where their tables start and whether they have a year-0 row.
struct DataSheet {
    const char* name;
    int firstRow;
    bool yearZero;
    int columns;
    int LastRow(int years) const { return firstRow + years + (yearZero ? 1 : 0) - 1; }
};
constexpr DataSheet kDataSheets[] = {
    {"Growth", 5, false, 16}, {"Resid", 5, false, 12},  {"Harvest", 5, false, 7}, {"StBiom", 6, false, 6},
    {"SoilC", 6, true, 10},   {"OrgN", 6, true, 12},    {"OrgP", 6, true, 10},    {"MinN", 7, false, 12},
    {"MinP", 7, true, 12},    {"NutBal", 7, false, 13}, {"Erosion", 6, false, 13}, {"SoilProp", 6, false, 6},
};

const DataSheet* FindDataSheet(const std::string& name) {
    for (const DataSheet& d : kDataSheets)
        if (name == d.name) return &d;
    return nullptr;
}

// A saved workbook's parts read as XML, as a spreadsheet application sees
// them: independent of the workbook layer that wrote them.
class SavedParts {
public:
    explicit SavedParts(const std::filesystem::path& file) : parts_(pkavra::test::ReadZip(file)) {}

    std::string Text(const std::string& part) const {
        auto text = pkavra::test::FindPart(parts_, part);
        if (!text) throw std::runtime_error("no part " + part);
        return *text;
    }
    void Parse(pugi::xml_document& doc, const std::string& part) const {
        if (!doc.load_string(Text(part).c_str())) throw std::runtime_error("part " + part + " is not XML");
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : parts_) names.push_back(name);
        return names;
    }

    // The worksheet part of a sheet, through the workbook's relationships.
    std::string SheetPart(const std::string& sheet) const {
        pugi::xml_document book, rels;
        Parse(book, "xl/workbook.xml");
        Parse(rels, "xl/_rels/workbook.xml.rels");
        const pugi::xml_node node = book.child("workbook").child("sheets").find_child_by_attribute("sheet", "name",
                                                                                                   sheet.c_str());
        const pugi::xml_node rel = rels.child("Relationships").find_child_by_attribute(
            "Relationship", "Id", node.attribute("r:id").value());
        return std::string("xl/") + rel.attribute("Target").value();
    }

    // The number format code of each cell format (cellXfs) of the workbook.
    std::vector<std::string> CellFormatCodes() const {
        pugi::xml_document styles;
        Parse(styles, "xl/styles.xml");
        std::map<int, std::string> codes{{0, "General"}, {1, "0"}, {2, "0.00"}, {3, "#,##0"}, {4, "#,##0.00"}};
        for (pugi::xml_node f : styles.child("styleSheet").child("numFmts").children("numFmt"))
            codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
        std::vector<std::string> out;
        for (pugi::xml_node xf : styles.child("styleSheet").child("cellXfs").children("xf")) {
            const auto it = codes.find(xf.attribute("numFmtId").as_int());
            out.push_back(it == codes.end() ? "?" : it->second);
        }
        return out;
    }

private:
    pkavra::test::Parts parts_;
};

// Column styles (the <col> style of each 1-based column) and the style of each
// present cell, keyed by (row, column).
struct SheetStyles {
    std::map<int, int> columns;
    std::map<std::pair<int, int>, int> cells;
    std::map<std::pair<int, int>, bool> hasValue;
};

SheetStyles StylesOf(const SavedParts& saved, const std::string& sheet) {
    pugi::xml_document doc;
    saved.Parse(doc, saved.SheetPart(sheet));
    SheetStyles out;
    for (pugi::xml_node col : doc.child("worksheet").child("cols").children("col"))
        for (int c = col.attribute("min").as_int(); c <= col.attribute("max").as_int(); ++c)
            out.columns[c] = col.attribute("style").as_int();
    for (pugi::xml_node row : doc.child("worksheet").child("sheetData").children("row"))
        for (pugi::xml_node cell : row.children("c")) {
            const auto area = ParseArea(cell.attribute("r").value());
            if (!area) throw std::runtime_error("cell without address on " + sheet);
            out.cells[{area->firstRow, area->firstColumn}] = cell.attribute("s").as_int();
            out.hasValue[{area->firstRow, area->firstColumn}] = static_cast<bool>(cell.child("v")) ||
                                                                 static_cast<bool>(cell.child("is"));
        }
    return out;
}

// Every series reference (c:f) of every chart part, with its part.
std::vector<std::pair<std::string, std::string>> ChartReferences(const SavedParts& saved) {
    std::vector<std::pair<std::string, std::string>> refs;
    for (const std::string& name : saved.Names()) {
        if (name.rfind("xl/charts/chart", 0) != 0) continue;
        pugi::xml_document doc;
        saved.Parse(doc, name);
        // Any prefix: applications differ (openpyxl writes none).
        for (pugi::xpath_node f : doc.select_nodes("//*[local-name()='f']"))
            refs.emplace_back(name, f.node().text().get());
    }
    return refs;
}

// Checks that every chart reference of the template's charts (all of which
// show data columns) covers exactly the rows of a run of `years` on its sheet,
// or of `untouched` (the template's 101 rows) on the sheets listed there.
void ExpectChartsCoverTheRun(const std::filesystem::path& file, int years,
                             const std::vector<std::string>& untouched = {}) {
    const SavedParts saved(file);
    const auto refs = ChartReferences(saved);
    EXPECT_GE(refs.size(), 60u);  // 16 charts, each with categories and values of one series or more
    for (const auto& [part, text] : refs) {
        SCOPED_TRACE(part + ": " + text);
        const auto ref = ParseSheetArea(text);
        ASSERT_TRUE(ref);
        const DataSheet* sheet = FindDataSheet(ref->sheet);
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(ref->area.firstRow, sheet->firstRow);
        const bool kept = std::find(untouched.begin(), untouched.end(), ref->sheet) != untouched.end();
        EXPECT_EQ(ref->area.lastRow, kept ? sheet->firstRow + 100 : sheet->LastRow(years));
        EXPECT_EQ(ref->area.firstColumn, ref->area.lastColumn);
    }
    // Cached points of the old rows would be drawn until an application
    // refreshes them; the template's (empty) caches go with the old ranges.
    if (!untouched.empty()) return;
    for (const std::string& name : saved.Names()) {
        if (name.rfind("xl/charts/chart", 0) == 0) {
            EXPECT_EQ(saved.Text(name).find("Cache>"), std::string::npos) << name;
        }
    }
}

}  // namespace

TEST(OutputWriter, ThirtyYearsFillExactlyTheirRows) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Results results(30);
    {
        Workbook book(file);
        results.WriteInto(book);
        book.save();
    }
    Workbook book(file);
    struct Case {
        const char* sheet;
        int column, first, last, clearStart, clearEnd;
    };
    const Case cases[] = {
        {"Growth", 2, 5, 34, 5, 104},   {"StBiom", 2, 6, 35, 6, 105},  {"SoilC", 2, 6, 36, 6, 106},
        {"MinN", 2, 7, 36, 7, 107},     {"MinP", 1, 7, 37, 7, 107},    {"Erosion", 9, 6, 35, 6, 105},
        {"SoilProp", 2, 6, 35, 6, 105}, {"NutBal", 2, 7, 36, 7, 106},  {"OrgN", 12, 7, 36, 6, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const auto [first, last] = FilledRows(book.sheet(c.sheet), c.column, c.clearStart, c.clearEnd);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(book.sheet(c.sheet).cell(2, 1).text(), "/data/my input.xlsx");
    }
    // The year-0 row of "SoilC" has no year; that of "MinP" has year 0.
    EXPECT_TRUE(book.sheet("SoilC").cell(6, 1).cellValue().isEmpty());
    EXPECT_EQ(book.sheet("SoilC").cell(7, 1).number(), 1.0);
    EXPECT_EQ(book.sheet("MinP").cell(7, 1).number(), 0.0);
    EXPECT_EQ(book.sheet("MinP").cell(37, 1).number(), 30.0);
    // Numbers are the doubles of the stored single-precision values.
    const float soilC = results.collector.Standing(10).SoilC();
    EXPECT_EQ(book.sheet("StBiom").cell(15, 5).number(), static_cast<double>(soilC));
    // "Growth": N = E + K and P = N + O in every row.
    Worksheet& g = book.sheet("Growth");
    for (int r = 5; r <= 34; ++r) {
        EXPECT_FLOAT_EQ(g.cell(r, 14).number(), g.cell(r, 5).number() + g.cell(r, 11).number()) << r;
        EXPECT_FLOAT_EQ(g.cell(r, 16).number(), g.cell(r, 14).number() + g.cell(r, 15).number()) << r;
    }
    // "Info" holds the site texts and keeps its own A2.
    Worksheet& info = book.sheet("Info");
    EXPECT_EQ(info.cell(5, 4).text(), results.store.SiteInfo.Gral[1]);
    EXPECT_EQ(info.range("InfoEnv").value().text(1, 1), results.store.SiteInfo.Env[1]);
    EXPECT_NE(info.cell(2, 1).cellValue().isEmpty() ? std::string() : info.cell(2, 1).text(), "/data/my input.xlsx");
}

TEST(OutputWriter, AShorterRunLeavesNoTraceOfALongerOne) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Results results(100);
    Workbook book(file);
    results.WriteInto(book);
    EXPECT_FALSE(book.sheet("Growth").cell(104, 1).cellValue().isEmpty());
    EXPECT_FALSE(book.sheet("SoilC").cell(106, 2).cellValue().isEmpty());
    EXPECT_EQ(FilledRows(book.sheet("MinN"), 1, 7, 107).second, 106);
    results.Run(30);
    results.WriteInto(book);
    for (const char* sheet : {"Growth", "Resid", "Harvest", "StBiom", "SoilC", "OrgN", "OrgP", "MinN", "MinP",
                              "NutBal", "Erosion", "SoilProp"}) {
        SCOPED_TRACE(sheet);
        Worksheet& s = book.sheet(sheet);
        // Every data sheet starts at row 5, 6 or 7; 30 years end by row 37.
        const auto [first, last] = FilledRows(s, 2, 7, 107);
        EXPECT_EQ(first, 7);
        EXPECT_LE(last, 37);
    }
}

TEST(OutputWriter, AMissingSheetStopsTheWritingAndIsNamed) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    // A workbook with the first sheets of the template only.
    CopyFile(kTemplate, file);
    Results results(5);
    // Remove "NutBal" by writing a workbook without it with openpyxl, when available.
    const auto python = pkavra::test::FindPythonWithOpenpyxl();
    if (!python) {
        // Continuous integration installs openpyxl: there the check must run.
        if (std::getenv("CI") != nullptr) FAIL() << "python3 with openpyxl is missing (CI is set)";
        GTEST_SKIP() << "python3 with openpyxl is needed to remove a sheet";
    }
    const std::string script = "import openpyxl,sys; b=openpyxl.load_workbook(sys.argv[1]); "
                               "del b['NutBal']; b.save(sys.argv[1])";
    ASSERT_EQ(pkavra::test::RunCommand(*python + " -c " + pkavra::test::ShellQuote(script) + " " +
                                       pkavra::test::ShellQuote(file.string()))
                  .status,
              0);
    Workbook book(file);
    TOutputWriter writer(results.collector, results.store.SiteInfo);
    writer.SetWorkbook(book);
    std::string failed;
    EXPECT_FALSE(writer.WriteAll(failed));
    EXPECT_EQ(failed, "NutBal");
    EXPECT_FALSE(book.sheet("MinP").cell(7, 2).cellValue().isEmpty());
    EXPECT_TRUE(book.sheet("Erosion").cell(6, 1).cellValue().isEmpty());
    // The charts of the sheets not written keep their ranges.
    book.save();
    ExpectChartsCoverTheRun(file, 5, {"Erosion", "SoilProp"});
}

TEST(OutputWriter, WithoutAWorkbookTheFirstSheetIsReported) {
    Results results(1);
    TOutputWriter writer(results.collector, results.store.SiteInfo);
    std::string failed;
    EXPECT_FALSE(writer.WriteAll(failed));
    EXPECT_EQ(failed, "Info");
}

// The number formats live in the template's columns; the cells the writer
// makes take their column's format, and the cells it writes over keep their
// own (the italic note style of A2 stays). A writer that dropped the style
// attribute would show the values with every digit of single precision.
TEST(OutputWriter, WrittenCellsKeepTheirFormats) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    const SavedParts before(file);
    std::map<std::string, int> noteStyle;
    for (const DataSheet& d : kDataSheets) noteStyle[d.name] = StylesOf(before, d.name).cells.at({2, 1});

    Results results(30);
    for (int years : {30, 100}) {
        SCOPED_TRACE(years);
        results.Run(years);
        {
            Workbook book(file);
            results.WriteInto(book);
            book.save();
        }
        const SavedParts saved(file);
        const std::vector<std::string> codes = saved.CellFormatCodes();
        for (const DataSheet& d : kDataSheets) {
            SCOPED_TRACE(d.name);
            const SheetStyles styles = StylesOf(saved, d.name);
            EXPECT_EQ(styles.cells.at({2, 1}), noteStyle[d.name]);
            int written = 0;
            for (int c = 1; c <= d.columns; ++c) {
                const int columnStyle = styles.columns.count(c) ? styles.columns.at(c) : 0;
                ASSERT_GT(columnStyle, 0) << "column " << c << " has no format";
                ASSERT_LT(columnStyle, static_cast<int>(codes.size()));
                EXPECT_NE(codes[static_cast<std::size_t>(columnStyle)], "General") << "column " << c;
                // The template takes each column's format from the column table.
                EXPECT_EQ(codes[static_cast<std::size_t>(columnStyle)],
                          OutputColumnsOf(*OutputSheetNamed(d.name))[static_cast<std::size_t>(c - 1)].Format)
                    << "column " << c;
                for (int r = d.firstRow; r <= d.LastRow(years); ++r) {
                    const auto it = styles.cells.find({r, c});
                    if (it == styles.cells.end() || !styles.hasValue.at({r, c})) continue;
                    EXPECT_EQ(it->second, columnStyle) << CellName(r, c);
                    ++written;
                }
            }
            // Every cell of the table but the year cells of a year-0 row.
            EXPECT_GE(written, d.columns * (d.LastRow(years) - d.firstRow + 1) - (d.yearZero ? d.columns : 0));
        }
    }
}

TEST(OutputWriter, ChartsShowExactlyTheRowsOfTheRun) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Results results(30);
    // Shorter, longer and shorter again over the same workbook.
    for (int years : {30, 100, 1, 7}) {
        SCOPED_TRACE(years);
        results.Run(years);
        {
            Workbook book(file);
            results.WriteInto(book);
            book.save();
        }
        ExpectChartsCoverTheRun(file, years);
    }
}

// Which chart references follow a written area: those on its sheet that start
// at its first row and lie within its columns.
TEST(ChartRanges, FitOnlyTheReferencesThatStartAtAWrittenTable) {
    struct Case {
        const char* what;
        std::vector<WrittenArea> written;
        int changed;
    };
    const CellArea growth30{5, 1, 34, 16};
    const Case cases[] = {
        {"the whole table", {{"Growth", growth30}}, 6},       // three series, categories and values
        {"another sheet's name", {{"growth", growth30}}, 6},  // sheet names ignore case
        {"columns A to F only", {{"Growth", {5, 1, 34, 6}}}, 3},     // the categories, not G, M, P
        {"starting a row lower", {{"Growth", {6, 1, 34, 16}}}, 0},
        {"as long as the charts", {{"Growth", {5, 1, 105, 16}}}, 0},  // nothing to change
        {"a sheet without charts", {{"Info", {5, 1, 34, 16}}}, 0},
        {"two sheets", {{"Growth", growth30}, {"SoilProp", {6, 1, 15, 6}}}, 10},
        {"nothing written", {}, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = dir / "out.xlsx";
        CopyFile(kTemplate, file);
        Workbook book(file);
        std::map<std::string, std::string> before;
        for (const std::string& part : book.partNames()) before[part] = book.part(part);
        EXPECT_EQ(FitChartsToData(book, c.written), c.changed);
        int changedParts = 0;
        for (const auto& [part, bytes] : before) {
            if (book.part(part) == bytes) continue;
            ++changedParts;
            EXPECT_EQ(part.rfind("xl/charts/chart", 0), 0u) << part;
        }
        EXPECT_EQ(changedParts > 0, c.changed > 0);
        // Fitting again finds everything fitted.
        EXPECT_EQ(FitChartsToData(book, c.written), 0);
        EXPECT_EQ(book.isModified(), c.changed > 0);
    }
}

TEST(ChartRanges, TheWorkbookWritesItsOwnParts) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Workbook book(file);
    EXPECT_THROW(book.replacePart("xl/workbook.xml", "<x/>"), std::invalid_argument);
    EXPECT_THROW(book.replacePart("[Content_Types].xml", "<x/>"), std::invalid_argument);
    EXPECT_THROW(book.replacePart("xl/worksheets/sheet2.xml", "<x/>"), std::invalid_argument);
    EXPECT_THROW(book.replacePart("xl/charts/chart99.xml", "<x/>"), std::invalid_argument);
    EXPECT_THROW((void)book.part("xl/charts/chart99.xml"), WorkbookError);
    EXPECT_FALSE(book.isModified());
    // Part names compare ignoring case; a replaced part is what is read and saved.
    book.replacePart("XL/Charts/Chart1.xml", "<replaced/>");
    EXPECT_EQ(book.part("xl/charts/chart1.xml"), "<replaced/>");
    book.save();
    EXPECT_EQ(SavedParts(file).Text("xl/charts/chart1.xml"), "<replaced/>");
}
