// Interoperability with openpyxl, a spreadsheet library written independently
// of this code: workbooks it writes are read correctly, and workbooks written
// here open in it with everything that was there before plus what was written.
//
// The python helpers live in tests/io/interop: make_fixture.py writes a
// workbook, dump_workbook.py prints what openpyxl reads from one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// What openpyxl reads: the lines of dump_workbook.py, by what each is about.
using Dump = std::map<std::string, std::string>;

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

std::string Join(const std::vector<std::string>& fields, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to && i < fields.size(); ++i) out += (i > from ? "\t" : "") + fields[i];
    return out;
}

Dump ParseDump(const std::string& output) {
    Dump dump;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const auto fields = Split(line);
        const std::string& kind = fields[0];
        const std::size_t keyFields = kind == "sheets" ? 1 : (kind == "chart" || kind == "merged") ? 2 : 3;
        dump[Join(fields, 0, keyFields)] = Join(fields, keyFields, fields.size());
    }
    return dump;
}

std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// The value fields of a "cell" line for a value, as openpyxl prints it
// (numbers as Python's repr of the float).
std::string DumpFields(const CellValue& v) {
    switch (v.kind()) {
        case CellKind::Number: {
            const double x = v.number();
            if (x == std::trunc(x) && std::fabs(x) < 1e16) return "n\t" + FormatStoredNumber(x) + ".0";
            return "n\t" + FormatStoredNumber(x);
        }
        case CellKind::Text: return "s\t" + Escape(v.text());
        case CellKind::Boolean: return std::string("b\t") + (v.boolean() ? "True" : "False");
        case CellKind::Error: return "e\t" + v.errorCode();
        case CellKind::Empty: break;
    }
    return "";
}

// The value a "cell" or "cached" line stands for.
CellValue FromDump(const std::string& fields) {
    const auto parts = Split(fields);
    const std::string& type = parts[0];
    const std::string value = parts.size() > 1 ? parts[1] : "";
    if (type == "n") return CellValue(*ParseStoredNumber(value));
    if (type == "b") return CellValue::fromBoolean(value == "True");
    if (type == "e") return CellValue::fromError(value);
    std::string text;  // undo Escape
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const char next = value[++i];
        text += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return CellValue(text);
}

class WorkbookInterop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { python_ = test::FindPythonWithOpenpyxl(); }

    void SetUp() override {
        if (!python_) {
            // Continuous integration installs openpyxl (scripts/install-deps.sh): there a
            // missing reader is a broken setup, not a reason to check nothing.
            if (std::getenv("CI") != nullptr) FAIL() << "python3 with openpyxl is missing, and CI is set";
            GTEST_SKIP() << "python3 with openpyxl is not installed; the interoperability checks need it";
        }
        fixture_ = dir_ / "template.xlsx";
        run("make_fixture.py", fixture_);
    }

    std::string run(const std::string& script, const fs::path& file) {
        const fs::path path = fs::path(PKAVRA_SOURCE_DIR) / "tests" / "io" / "interop" / script;
        const auto result =
            test::RunCommand(*python_ + " " + test::ShellQuote(path.string()) + " " + test::ShellQuote(file.string()));
        EXPECT_EQ(result.status, 0) << script << " failed:\n" << result.output;
        return result.output;
    }

    Dump dump(const fs::path& file) { return ParseDump(run("dump_workbook.py", file)); }

    static inline std::optional<std::string> python_;
    TempDir dir_;
    fs::path fixture_;
};

TEST_F(WorkbookInterop, ReadsEveryCellAsOpenpyxlDoes) {
    const Dump expected = dump(fixture_);
    Workbook book(fixture_);
    int compared = 0;
    for (const auto& [key, fields] : expected) {
        const auto k = Split(key);
        if (k[0] != "cell") continue;
        SCOPED_TRACE(key);
        const CellValue ours = book.sheet(k[1]).range(k[2]).cellValue();
        if (fields.rfind("f\t", 0) == 0) {
            // A formula cell reads as its stored result.
            auto cached = expected.find("cached\t" + k[1] + "\t" + k[2]);
            EXPECT_EQ(ours, cached == expected.end() ? CellValue() : FromDump(cached->second));
        } else {
            EXPECT_EQ(ours, FromDump(fields));
        }
        ++compared;
    }
    EXPECT_GE(compared, 80);  // the loop did compare the fixture's cells
    EXPECT_EQ(book.sheet("Cycles").cell(3, 5).text(), "Rich text");    // shared, rich text
    EXPECT_EQ(book.sheet("Cycles").cell(2, 5).text(), " inline text");  // inline string
    EXPECT_EQ(book.sheet("Cycles").cell(2, 3).text(), "text in a numeric range");  // shared
}

TEST_F(WorkbookInterop, FindsTheNamesOpenpyxlWrote) {
    const Dump names = dump(fixture_);
    Workbook book(fixture_);
    int plain = 0, refused = 0;
    for (const auto& [key, reference] : names) {
        const auto k = Split(key);
        if (k[0] != "name") continue;
        SCOPED_TRACE(key + " = " + reference);
        auto ref = ParseSheetArea(reference);
        const std::string sheet = k[1] == "workbook" ? (ref ? ref->sheet : "Info") : k[1];
        if (k[1] == "workbook" && names.count("name\t" + sheet + "\t" + k[2])) continue;  // shadowed there
        if (ref) {
            EXPECT_EQ(book.sheet(sheet).range(k[2]).area(), ref->area);
            ++plain;
        } else {
            EXPECT_THROW((void)book.sheet(sheet).range(k[2]), RangeError);
            ++refused;
        }
    }
    EXPECT_EQ(plain, 10);
    EXPECT_EQ(refused, 3);
    EXPECT_EQ(book.sheet("Soil").range("Oxid").address(), "C26:G26");    // the sheet's own name
    EXPECT_EQ(book.sheet("Cycles").range("Oxid").address(), "B2:B4");    // the workbook's
    EXPECT_EQ(book.sheet("It's data").range("Quoted").number(), 42.0);
    CellArray oxid = book.sheet("Soil").range("Oxid").value();
    EXPECT_EQ(oxid.number(1, 1), 0.85);
    EXPECT_EQ(oxid.number(1, 2), 1.0);  // TRUE
    EXPECT_THROW((void)oxid.number(1, 4), CellError);
}

TEST_F(WorkbookInterop, OpenpyxlReadsWhatWeWroteAndEverythingElse) {
    const std::string templateBytes = test::ReadBytes(fixture_);
    Dump expected = dump(fixture_);
    auto expectCell = [&](const std::string& sheet, const std::string& cell, const CellValue& v) {
        expected.erase("cached\t" + sheet + "\t" + cell);
        if (v.isEmpty())
            expected.erase("cell\t" + sheet + "\t" + cell);
        else
            expected["cell\t" + sheet + "\t" + cell] = DumpFields(v);
    };

    {
        Workbook book(fixture_);
        // Single cells, over styled cells.
        book.sheet("Soil").cell(26, 3).setValue(0.9);
        expectCell("Soil", "C26", 0.9);
        book.sheet("Soil").range("SoilDepth").setValue(static_cast<double>(2.75f));
        expectCell("Soil", "C3", 2.75);
        book.sheet("Cycles").range("B2").setValue(static_cast<double>(0.1f));
        expectCell("Cycles", "B2", static_cast<double>(0.1f));
        // The master of the shared formula D2:D4: the others keep their formulas.
        book.sheet("Cycles").cell(2, 4).setValue(7);
        expectCell("Cycles", "D2", 7.0);
        // A range of texts, by name.
        const char* env[] = {"Lowland humid", " leading", "trailing ", "A & B < C > D", "\"quoted\" 'too'",
                             "Ünïcödé ✓", "two\nlines"};
        CellArray envTable(7, 1);
        for (int r = 1; r <= 7; ++r) {
            envTable(r, 1) = env[r - 1];
            expectCell("Info", "F" + std::to_string(4 + r), env[r - 1]);
        }
        book.sheet("Info").range("InfoEnv").setValue(envTable);
        book.sheet("Info").cell(30, 2).setValue("a new row");
        expectCell("Info", "B30", "a new row");

        // An output sheet: clear, A2, then one table with some empty elements.
        Worksheet& growth = book.sheet("Growth");
        growth.range("A5:E104").clearContents();
        for (int r = 5; r <= 10; ++r)
            for (const char* c : {"A", "B", "C", "D", "E"}) expectCell("Growth", c + std::to_string(r), CellValue());
        growth.cell(2, 1).setValue("/data/InputTemp.xlsx");
        expectCell("Growth", "A2", "/data/InputTemp.xlsx");
        CellArray table(8, 5);
        for (int r = 1; r <= 8; ++r)
            for (int c = 1; c <= 5; ++c) {
                if (r == 2 && c == 3) continue;  // stays empty: its cell keeps only its format
                table(r, c) = c == 1 ? CellValue(r) : CellValue(r * 10.5 + c / 4.0);
                expectCell("Growth", ColumnName(c) + std::to_string(4 + r), table(r, c));
            }
        growth.range("A5", "E12").setValue(table);
        book.saveAs(dir_ / "out.xlsx");
    }

    EXPECT_EQ(test::ReadBytes(fixture_), templateBytes);
    const Dump actual = dump(dir_ / "out.xlsx");
    for (const auto& [key, value] : expected) {
        auto it = actual.find(key);
        if (it == actual.end())
            ADD_FAILURE() << "missing after saving: " << key << "\t" << value;
        else
            EXPECT_EQ(it->second, value) << key;
    }
    for (const auto& [key, value] : actual)
        if (!expected.count(key)) ADD_FAILURE() << "unexpected after saving: " << key << "\t" << value;
    // The spot checks that the comparison above covers, spelled out.
    EXPECT_EQ(actual.at("cell\tCycles\tD3"), "f\t=B3*2");
    EXPECT_EQ(actual.at("style\tSoil\tC3"), "False\t0.000\t00FFFF00");
    EXPECT_EQ(actual.at("chart\tGrowth"), "1");
    EXPECT_EQ(actual.at("style\tGrowth\tC6"), "False\t0.0\t");

    const auto parts = test::ReadZip(dir_ / "out.xlsx");
    EXPECT_FALSE(test::FindPart(parts, "xl/calcChain.xml"));
    EXPECT_NE(test::FindPart(parts, "xl/workbook.xml")->find("fullCalcOnLoad=\"1\""), std::string::npos);
}

// --- the output workbook, as openpyxl reads it after a run ----------------------

// The number format of each column of a data sheet, from column A, and where
// its table starts.
struct OutputColumns {
    const char* sheet;
    int firstRow;
    bool yearZero;  // the first row is year 0 (its column A stays empty on the organic sheets)
    std::vector<std::string> formats;
};

std::vector<std::string> Formats(std::initializer_list<std::pair<int, const char*>> runs) {
    std::vector<std::string> out{"0"};  // the year
    for (const auto& [count, format] : runs) out.insert(out.end(), static_cast<std::size_t>(count), format);
    return out;
}

// kg of dry matter, C and N per ha to 0.1, kg of P to 0.01, factors and per
// cent to 0.001 (phosphorus per cent, about 0.01, to 0.0001), depths to 0.01,
// the C:N ratio to 0.1.
const OutputColumns kOutputColumns[] = {
    {"Growth", 5, false, Formats({{15, "0.0"}})},
    {"Resid", 5, false, Formats({{11, "0.0"}})},
    {"Harvest", 5, false, Formats({{6, "0.0"}})},
    {"StBiom", 6, false, Formats({{5, "0.0"}})},
    {"SoilC", 6, true, Formats({{9, "0.0"}})},
    {"OrgN", 6, true, Formats({{10, "0.0"}, {1, "0.0"}})},
    {"OrgP", 6, true, Formats({{9, "0.00"}})},
    {"MinN", 7, false, Formats({{11, "0.0"}})},
    {"MinP", 7, true, Formats({{11, "0.00"}})},
    {"NutBal", 7, false, Formats({{6, "0.0"}, {6, "0.00"}})},
    {"Erosion", 6, false, Formats({{1, "0.0"}, {6, "0.000"}, {3, "0.0"}, {1, "0.00"}, {1, "0.00"}})},
    {"SoilProp", 6, false, Formats({{1, "0.00"}, {2, "0.000"}, {1, "0.0000"}, {1, "0.00"}})},
};

class OutputWorkbookInterop : public WorkbookInterop,
                              public ::testing::WithParamInterface<int> {
protected:
    // pkavra-run's output workbook after a run of `years` over the example.
    Dump runAndDump(int years) {
        const fs::path program = fs::path(PKAVRA_BINARY_DIR) / "bin" / "pkavra-run";
        const fs::path out = dir_ / ("results" + std::to_string(years) + ".xlsx");
        const auto result = test::RunCommand(test::ShellQuote(program.string()) + " --years " +
                                             std::to_string(years) + " --output " + test::ShellQuote(out.string()));
        EXPECT_EQ(result.status, 0) << result.output;
        return dump(out);
    }
};

// Every value cell shows with its column's format; the values stay exact (the
// number read is the stored one, with every digit of single precision).
TEST_P(OutputWorkbookInterop, EveryResultColumnHasTheFormatOfItsQuantity) {
    const int years = GetParam();
    const Dump d = runAndDump(years);
    for (const OutputColumns& sheet : kOutputColumns) {
        SCOPED_TRACE(sheet.sheet);
        const int rows = years + (sheet.yearZero ? 1 : 0);
        int checked = 0;
        for (int r = sheet.firstRow; r < sheet.firstRow + rows; ++r) {
            for (std::size_t c = 0; c < sheet.formats.size(); ++c) {
                const std::string cell = ColumnName(static_cast<int>(c) + 1) + std::to_string(r);
                const std::string key = std::string(sheet.sheet) + "\t" + cell;
                if (!d.count("cell\t" + key)) continue;  // the year cell of a year-0 row
                const auto style = d.find("style\t" + key);
                ASSERT_NE(style, d.end()) << cell << " has no format";
                EXPECT_EQ(Split(style->second).at(1), sheet.formats[c]) << cell;
                ++checked;
            }
        }
        // All cells, but a year-0 row may hold only its pools.
        EXPECT_GE(checked, static_cast<int>(sheet.formats.size()) * (rows - (sheet.yearZero ? 1 : 0)) + (sheet.yearZero ? 2 : 0));
        // The row below the run holds nothing.
        EXPECT_FALSE(d.count("cell\t" + std::string(sheet.sheet) + "\tB" + std::to_string(sheet.firstRow + rows)));
    }
    // A value is the stored single-precision number, not its shown digits.
    const CellValue topsoilC = FromDump(d.at("cell\tSoilProp\tC20"));
    EXPECT_EQ(topsoilC.number(), static_cast<double>(static_cast<float>(topsoilC.number())));
    EXPECT_NE(topsoilC.number(), std::round(topsoilC.number() * 1000) / 1000);
}

// Each chart's series cover exactly the rows of the run, from the table's
// first row: categories (the years) and values alike.
TEST_P(OutputWorkbookInterop, ChartsCoverExactlyTheRowsOfTheRun) {
    const int years = GetParam();
    const Dump d = runAndDump(years);
    int series = 0;
    for (const auto& [key, refs] : d) {
        const auto k = Split(key);
        if (k[0] != "series") continue;
        SCOPED_TRACE(key + "\t" + refs);
        const OutputColumns* sheet = nullptr;
        for (const OutputColumns& s : kOutputColumns)
            if (k[1] == s.sheet) sheet = &s;
        ASSERT_NE(sheet, nullptr);
        const int lastRow = sheet->firstRow + years + (sheet->yearZero ? 1 : 0) - 1;
        for (const std::string& text : Split(refs)) {
            const auto ref = ParseSheetArea(text);
            ASSERT_TRUE(ref);
            EXPECT_EQ(ref->sheet, sheet->sheet);
            EXPECT_EQ(ref->area.firstRow, sheet->firstRow);
            EXPECT_EQ(ref->area.lastRow, lastRow);
        }
        ++series;
    }
    EXPECT_EQ(series, 41);  // every series of the template's sixteen charts
}

// A sheet added here opens in openpyxl after the others, with its cells, and
// everything openpyxl read before is read the same.
TEST_F(WorkbookInterop, AnAddedSheetOpensWithEverythingElseAsBefore) {
    const Dump before = dump(fixture_);
    const fs::path saved = dir_ / "added.xlsx";
    {
        Workbook book(fixture_);
        Worksheet& added = book.addSheet("Observed");
        added.cell(1, 1).setValue(CellValue("year"));
        added.cell(2, 1).setValue(CellValue(12.5));
        book.saveAs(saved);
    }
    const Dump after = dump(saved);
    for (const auto& [key, value] : before) {
        if (key == "sheets") continue;
        auto it = after.find(key);
        ASSERT_NE(it, after.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
    EXPECT_EQ(after.at("sheets"), before.at("sheets") + "|Observed");
    EXPECT_EQ(after.at("cell\tObserved\tA1"), "s\tyear");
    EXPECT_EQ(after.at("cell\tObserved\tA2"), "n\t12.5");
}

INSTANTIATE_TEST_SUITE_P(RunLengths, OutputWorkbookInterop, ::testing::Values(30, 100),
                         [](const auto& info) { return std::to_string(info.param) + "Years"; });

}  // namespace
}  // namespace pkavra
