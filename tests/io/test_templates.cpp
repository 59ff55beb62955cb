// Checks the workbook templates that the build writes beside the programs,
// read back by an independent reader (openpyxl, through
// tests/io/interop/inspect_workbook.py): sheets, defined names with their
// references, labels and headings, the example's values and the charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both paths are built from macros that the build must define: the templates are looked up in the
// build tree, the script in the source tree.
const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";
const fs::path kScript =
    fs::path(PKAVRA_SOURCE_DIR) / "tests" / "io" / "interop" / "inspect_workbook.py";

// Wraps the text in single quotes for a POSIX shell. A quote inside closes the string, adds an
// escaped quote and opens it again, so it's becomes 'it'\''s'. The template names contain a space
// and would otherwise split into two arguments.
std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return out + "'";
}

// The first Python that can import openpyxl: $PKAVRA_PYTHON, Debian's
// python3 (where python3-openpyxl installs), then whatever python3 is on PATH.
std::optional<std::string> FindPython() {
    std::vector<std::string> candidates;
    if (const char* env = std::getenv("PKAVRA_PYTHON")) candidates.emplace_back(env);
    candidates.emplace_back("/usr/bin/python3");
    candidates.emplace_back("python3");
    for (const std::string& python : candidates) {
        // The exit status alone decides: an interpreter that is missing and one without openpyxl
        // both give a nonzero status, and the next candidate is tried. The candidate is quoted as
        // one word, so the environment variable must hold a program name or path without
        // arguments.
        const std::string probe = ShellQuote(python) + " -c 'import openpyxl' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return python;
    }
    return std::nullopt;
}

// Undoes the escapes in a field of the script's output: \t becomes a tab, \n a newline, and any
// other escaped character stands for itself, so a doubled backslash becomes one. A single
// backslash at the very end is kept.
std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at the real tabs first and unescapes each piece afterwards; the other way round, a tab
// inside a cell's text would cut its field in two.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(Unescape(field));
    // getline yields nothing after a final tab, so the empty last field is added by hand. Without
    // it a record ending in an empty field would be one short and Inspect would drop it by its
    // field count.
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

// A block of cells with 1-based corners, both inclusive, hence the + 1 in the sizes: C24 to C26
// has 26 - 24 + 1 = 3 rows and one column.
struct Area {
    std::string sheet;
    int firstRow = 0, firstCol = 0, lastRow = 0, lastCol = 0;
    int Rows() const { return lastRow - firstRow + 1; }
    int Cols() const { return lastCol - firstCol + 1; }
};

// Reads the letters as a base-26 number whose digits run from 1 to 26: C is 3, Z is 26 and AA is 1
// * 26 + 1 = 27. It expects capital letters, which ParseCorner checks beforehand.
int ColumnNumber(const std::string& letters) {
    int col = 0;
    for (char ch : letters) col = col * 26 + (ch - 'A' + 1);
    return col;
}

// Parses an absolute corner "$C$24" into (row, column); nullopt if it is not
// absolute in both parts.
std::optional<std::pair<int, int>> ParseCorner(const std::string& text) {
    // The shortest absolute corner, such as $C$5, has four characters.
    if (text.size() < 4 || text[0] != '$') return std::nullopt;
    const size_t dollar = text.find('$', 1);
    // Refuses a corner without a second dollar sign ($C24), without letters between the two, or
    // without anything after the second.
    if (dollar == std::string::npos || dollar == 1 || dollar + 1 >= text.size()) {
        return std::nullopt;
    }
    const std::string letters = text.substr(1, dollar - 1);
    const std::string digits = text.substr(dollar + 1);
    // After this test the letters and digits can be converted as they are; a lower-case column or
    // a stray sign has already been refused.
    if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Row first, although the text has the column first: $C$24 gives (24, 3).
    return std::make_pair(std::stoi(digits), ColumnNumber(letters));
}

// "'Soil'!$C$24:$C$26" or "'Soil'!$C$5" (the sheet quoted, corners absolute).
std::optional<Area> ParseReference(const std::string& ref) {
    // An unquoted sheet name is refused even where a spreadsheet would accept it, because the
    // tests require the quoted form.
    if (ref.size() < 2 || ref[0] != '\'') return std::nullopt;
    Area area;
    size_t i = 1;
    for (; i < ref.size(); ++i) {
        if (ref[i] == '\'') {
            // Two apostrophes in a row stand for one in the sheet name; a single one ends the name
            // and leaves i on the closing quote.
            if (i + 1 < ref.size() && ref[i + 1] == '\'') {
                area.sheet += '\'';
                ++i;
            } else {
                break;
            }
        } else {
            area.sheet += ref[i];
        }
    }
    // Covers both a name that is never closed, where i has reached the end, and a closing quote
    // not followed by an exclamation mark.
    if (i + 1 >= ref.size() || ref[i + 1] != '!') return std::nullopt;
    const std::string corners = ref.substr(i + 2);
    const size_t colon = corners.find(':');
    // Without a colon the position is npos, so substr takes the whole text and the single cell
    // serves as both corners.
    const auto first = ParseCorner(corners.substr(0, colon));
    const auto last = colon == std::string::npos ? first : ParseCorner(corners.substr(colon + 1));
    if (!first || !last) return std::nullopt;
    std::tie(area.firstRow, area.firstCol) = *first;
    std::tie(area.lastRow, area.lastCol) = *last;
    return area;
}

// A cell's content: isText tells which of the other two members counts.
struct Value {
    bool isText = false;
    std::string text;
    double number = 0;
};

// Categories and values are references kept as text; the chart test parses them with
// ParseReference. Inspect fills the members by position, so their order must match the order of
// its braces.
struct Series {
    std::string categories, values, name;
};

// Filled by position in Inspect, like Series; the series follow one by one as their records are
// read.
struct Chart {
    std::string sheet;
    int firstCol = 0, firstRow = 0, lastCol = 0;
    std::string title;
    std::vector<Series> series;
};

// The scope is "-" for a name that belongs to the whole workbook, which is what the tests ask for.
struct Name {
    std::string scope;
    std::string reference;
};

// What inspect_workbook.py reports about one workbook.
struct Workbook {
    std::vector<std::string> sheets;
    std::map<std::string, Name> names;
    std::map<std::tuple<std::string, int, int>, Value> cells;
    std::vector<Chart> charts;
    std::string error;  // set when the workbook could not be inspected

    // The pointer leads into the map and holds as long as the Workbook does; a cell the script did
    // not report gives nullptr.
    const Value* At(const std::string& sheet, int row, int col) const {
        const auto it = cells.find({sheet, row, col});
        return it == cells.end() ? nullptr : &it->second;
    }
    // Gives an empty string for a missing cell and for a number alike, so a check against ""
    // demands a real text in the cell.
    std::string Text(const std::string& sheet, int row, int col) const {
        const Value* v = At(sheet, row, col);
        return v != nullptr && v->isText ? v->text : std::string();
    }
    std::optional<double> Number(const std::string& sheet, int row, int col) const {
        const Value* v = At(sheet, row, col);
        if (v == nullptr || v->isText) return std::nullopt;
        return v->number;
    }
    // An unknown name and a reference that ParseReference refuses both give nullopt.
    std::optional<Area> NamedArea(const std::string& name) const {
        const auto it = names.find(name);
        if (it == names.end()) return std::nullopt;
        return ParseReference(it->second.reference);
    }
    // The value of cell (row, col) of a named range, 1-based within it.
    std::optional<double> InRange(const std::string& name, int row, int col) const {
        const auto area = NamedArea(name);
        if (!area) return std::nullopt;
        // Both positions count from 1, hence the - 1: ErAdjust starts in row 24, so its cell (3,
        // 1) is read from row 24 + 3 - 1 = 26.
        return Number(area->sheet, area->firstRow + row - 1, area->firstCol + col - 1);
    }
};

// Runs the script on one workbook and builds the Workbook from its tab-separated lines. A missing
// file, a missing Python or a failing script is reported in the error member with the rest left
// empty; the fixtures turn that into a test failure in SetUp.
Workbook Inspect(const fs::path& file) {
    Workbook book;
    // Checked before looking for Python, so that a template the build did not write is reported as
    // such.
    if (!fs::exists(file)) {
        book.error = "missing " + file.string();
        return book;
    }
    const auto python = FindPython();
    if (!python) {
        book.error = "no python3 with openpyxl (install python3-openpyxl or set PKAVRA_PYTHON)";
        return book;
    }
    const std::string command =
        ShellQuote(*python) + " " + ShellQuote(kScript.string()) + " " + ShellQuote(file.string());
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        book.error = "cannot run " + command;
        return book;
    }
    std::string output;
    std::array<char, 4096> buffer{};
    while (const size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    // The output has been read to its end by now, so the script cannot be stuck on a full pipe.
    // With a nonzero status the collected lines are discarded rather than parsed as half a
    // workbook.
    if (pclose(pipe) != 0) {
        book.error = "inspect_workbook.py failed on " + file.string();
        return book;
    }
    std::istringstream lines(output);
    std::string line;
    // One record per line, told apart by the tag in the first field. A record with an unknown tag
    // or another number of fields is passed over, so a change to the script's format shows up as
    // missing content in the tests.
    while (std::getline(lines, line)) {
        const auto f = SplitTabs(line);
        if (f.empty()) continue;
        if (f[0] == "SHEET" && f.size() == 2) {
            book.sheets.push_back(f[1]);
        } else if (f[0] == "NAME" && f.size() == 4) {
            // Keyed by the name alone: if a name is reported twice, say with two scopes, the later
            // record replaces the earlier.
            book.names[f[1]] = {f[2], f[3]};
        } else if (f[0] == "CELL" && f.size() == 6) {
            Value v;
            // The fifth field gives the type: "s" marks text, anything else is converted as a
            // number.
            v.isText = f[4] == "s";
            if (v.isText) v.text = f[5];
            else v.number = std::stod(f[5]);
            book.cells[{f[1], std::stoi(f[2]), std::stoi(f[3])}] = v;
        } else if (f[0] == "CHART" && f.size() == 7) {
            book.charts.push_back({f[1], std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), f[6], {}});
        } else if (f[0] == "SERIES" && f.size() == 6 && !book.charts.empty()) {
            // A series record carries over to the chart read last, so the script must list each
            // chart before its series; a series ahead of the first chart is ignored.
            book.charts.back().series.push_back({f[3], f[4], f[5]});
        }
    }
    return book;
}

// ------------------------------------------------------------- input

class InputTemplate : public ::testing::Test {
protected:
    // Inspecting starts a Python process, so it is done once for the suite; the tests share the
    // result and get it as const.
    static void SetUpTestSuite() { book_ = new Workbook(Inspect(kBin / "Input Template.xlsx")); }
    static void TearDownTestSuite() {
        delete book_;
        book_ = nullptr;
    }
    // A fatal failure here makes GoogleTest skip the test's body, so each test can rely on an
    // inspected workbook and the message gives the cause once.
    void SetUp() override { ASSERT_EQ(book_->error, ""); }
    static const Workbook& Book() { return *book_; }
    // `name`'s cell, or NaN when the range or the cell is missing (fails any
    // comparison, and the name shows in the trace).
    static double At(const std::string& name, int row, int col) {
        return book_->InRange(name, row, col).value_or(std::nan(""));
    }

private:
    static Workbook* book_;
};
Workbook* InputTemplate::book_ = nullptr;

// The sheet and size that a named range must have in the input template.
struct RangeShape {
    const char* name;
    const char* sheet;
    int rows;
    int cols;
};

// The cells the reader takes from each range; per-period ranges cover all five
// periods, BaseNPP and Layers the five rows and columns that are written back.
constexpr std::array<RangeShape, 40> kInputRanges = {{
    {"InfoEnv", "Info", 7, 1},        {"NPeriods", "LandUse", 1, 1},
    {"LandUse", "LandUse", 5, 6},     {"CutYrRules", "LandUse", 3, 4},
    {"AddFrac", "LandUse", 5, 4},     {"OrgAds", "LandUse", 3, 1},
    {"FertAds", "LandUse", 2, 1},     {"Harvest", "LandUse", 5, 6},
    {"Losses", "LandUse", 5, 6},      {"AshNut", "LandUse", 2, 1},
    {"Prunings", "LandUse", 5, 6},    {"Transfers", "LandUse", 2, 1},
    {"Retained", "LandUse", 5, 6},    {"BaseNPP", "Plants", 5, 2},
    {"InitBiomass", "Plants", 1, 4},  {"Apportion", "Plants", 3, 2},
    {"CFrac", "Plants", 1, 2},        {"NutFrac", "Plants", 2, 8},
    {"RootNPPprop", "Plants", 1, 2},  {"CoarseRoots", "Plants", 1, 2},
    {"TreeRoots", "Plants", 2, 1},    {"Feedbacks", "Plants", 2, 2},
    {"SoilDepth", "Soil", 1, 1},      {"NLayers", "Soil", 1, 1},
    {"Layers", "Soil", 7, 5},         {"ErosionFact", "Soil", 5, 1},
    {"ErAdjust", "Soil", 3, 1},       {"ErEnrich", "Soil", 3, 1},
    {"Oxid", "Cycles", 3, 1},         {"Humus", "Cycles", 3, 1},
    {"Decomp", "Cycles", 2, 2},       {"NGainPlt", "Cycles", 3, 2},
    {"NGains", "Cycles", 3, 1},       {"RootLeachMod", "Cycles", 1, 1},
    {"NLeaching", "Cycles", 2, 2},    {"NLoss", "Cycles", 2, 2},
    {"PGainPlt", "Cycles", 1, 2},     {"PGains", "Cycles", 2, 1},
    {"PLeaching", "Cycles", 2, 2},    {"PLoss", "Cycles", 1, 2},
}};

TEST_F(InputTemplate, HasTheFiveSheetsInReadingOrderThenTheObservations) {
    // Compares the lists whole: a missing, additional or misplaced sheet fails.
    EXPECT_EQ(Book().sheets,
              (std::vector<std::string>{"Info", "LandUse", "Plants", "Soil", "Cycles", "Observed"}));
}

TEST_F(InputTemplate, EveryRangeIsAWorkbookNameWithTheReadersShape) {
    for (const RangeShape& shape : kInputRanges) {
        SCOPED_TRACE(shape.name);
        const auto it = Book().names.find(shape.name);
        // Fatal, because the following lines read through the iterator.
        ASSERT_NE(it, Book().names.end());
        EXPECT_EQ(it->second.scope, "-") << "should be workbook-scoped";
        const auto area = ParseReference(it->second.reference);
        ASSERT_TRUE(area) << it->second.reference << " is not a quoted, absolute reference";
        EXPECT_EQ(area->sheet, shape.sheet);
        EXPECT_EQ(area->Rows(), shape.rows);
        EXPECT_EQ(area->Cols(), shape.cols);
    }
    // Each listed name has been found above, so equal counts mean that the workbook defines no
    // name beyond the table.
    EXPECT_EQ(Book().names.size(), kInputRanges.size());
}

TEST_F(InputTemplate, ThirdCellOfErAdjustIsC26OfSoil) {
    const auto area = Book().NamedArea("ErAdjust");
    ASSERT_TRUE(area);
    EXPECT_EQ(area->sheet, "Soil");
    EXPECT_EQ(area->firstRow + 2, 26);
    EXPECT_EQ(area->firstCol, 3);
}

TEST_F(InputTemplate, RangesDoNotOverlapEachOtherOrTheSiteTexts) {
    // The site texts have no name of their own, so their block D5 to D17 (column 4) is put in by
    // hand as the first area.
    std::vector<std::pair<std::string, Area>> areas{{"Info D5:D17", {"Info", 5, 4, 17, 4}}};
    for (const auto& [name, def] : Book().names) {
        const auto area = ParseReference(def.reference);
        ASSERT_TRUE(area) << name;
        areas.emplace_back(name, *area);
    }
    for (size_t i = 0; i < areas.size(); ++i) {
        // Starting at i + 1 compares each pair once and no area with itself.
        for (size_t j = i + 1; j < areas.size(); ++j) {
            const Area& a = areas[i].second;
            const Area& b = areas[j].second;
            // Two blocks on one sheet overlap when each starts no later than the other ends, in
            // rows and in columns. The corners are inclusive, so one shared cell is enough: rows 5
            // to 7 and 7 to 9 overlap in row 7.
            const bool overlap = a.sheet == b.sheet && a.firstRow <= b.lastRow &&
                                 b.firstRow <= a.lastRow && a.firstCol <= b.lastCol &&
                                 b.firstCol <= a.lastCol;
            EXPECT_FALSE(overlap) << areas[i].first << " and " << areas[j].first;
        }
    }
}

// True when the column has a text above `row`, reaching over the values of
// ranges stacked under the same heading (but not over an empty cell).
bool HeadedAbove(const Workbook& book, const std::string& sheet, int row, int col) {
    for (int r = row - 1; r >= 1; --r) {
        const Value* v = book.At(sheet, r, col);
        if (v == nullptr) return false;
        if (v->isText) return true;
    }
    return false;
}

// A user must see what every cell is: each row of a range has a label left of
// it, each column of a wider range a heading in one of the two rows above,
// and each numeric one-column range a unit on its right.
TEST_F(InputTemplate, EveryRangeIsLabelled) {
    for (const auto& [name, def] : Book().names) {
        SCOPED_TRACE(name);
        const auto area = ParseReference(def.reference);
        ASSERT_TRUE(area);
        for (int row = area->firstRow; row <= area->lastRow; ++row) {
            bool labelled = false;
            // The label may stand in any column left of the range, since merged or indented
            // layouts do not always put it right beside the cell.
            for (int col = 1; col < area->firstCol; ++col) {
                labelled = labelled || !Book().Text(area->sheet, row, col).empty();
            }
            EXPECT_TRUE(labelled) << "row " << row << " has no label";
            // InfoEnv is left out because its cells hold class names, which have no unit.
            if (area->Cols() == 1 && name != "InfoEnv") {
                EXPECT_NE(Book().Text(area->sheet, row, area->lastCol + 1), "")
                    << "row " << row << " has no unit";
            }
        }
        if (area->Cols() > 1) {
            for (int col = area->firstCol; col <= area->lastCol; ++col) {
                // The search climbs as far as numbers reach, so a range stacked below others is
                // covered by the heading at the top of the stack. A gap in the column ends it, and
                // the lower range then needs a heading of its own.
                EXPECT_TRUE(HeadedAbove(Book(), area->sheet, area->firstRow, col))
                    << "column " << col << " has no heading";
            }
        }
    }
}

TEST_F(InputTemplate, SiteTextsFillD5ToD17BesideTheirLabels) {
    for (int row = 5; row <= 17; ++row) {
        SCOPED_TRACE(row);
        // Column 4 (D) holds the example's text and column 2 (B) its label; a number in either
        // place counts as missing.
        EXPECT_NE(Book().Text("Info", row, 4), "");
        EXPECT_NE(Book().Text("Info", row, 2), "");
    }
}

// One cell to compare: row and column count from 1 within the named range, and the value is in the
// workbook's units.
struct Expected {
    const char* name;
    int row;
    int col;
    double value;
};

// The default site classification (lowland subhumid, gentle, free drainage,
// felsic, medium textured, acid, intermediate fertility) as the defaults
// writer would put it into the workbook: percent cells in per cent, leaching
// fractions as the areas derive them (tree 0.025 and crop 0.1 climate factor
// times soil factor 1, fertiliser twice that, phosphorus a fifth of nitrogen).
constexpr std::array<Expected, 62> kSiteDefaults = {{
    {"SoilDepth", 1, 1, 100},       {"NLayers", 1, 1, 2},
    {"Layers", 1, 1, 20},           {"Layers", 2, 1, 1},
    {"Layers", 3, 1, 0.1},          {"Layers", 4, 1, 0.01},
    {"Layers", 5, 1, 8},            {"Layers", 6, 1, 200},
    {"Layers", 7, 1, 1.3},          {"Layers", 1, 2, 100},
    {"Layers", 2, 2, 0.25},         {"Layers", 3, 2, 0.025},
    {"Layers", 4, 2, 0.0025},       {"Layers", 5, 2, 2},
    {"Layers", 6, 2, 100},          {"Layers", 7, 2, 1.5},
    {"ErosionFact", 1, 1, 500},     {"ErosionFact", 2, 1, 0.2},
    {"ErosionFact", 3, 1, 0.1},     {"ErosionFact", 4, 1, 0.01},
    {"ErosionFact", 5, 1, 0.4},     {"ErAdjust", 1, 1, 0.8},
    {"ErAdjust", 2, 1, 1},          {"ErAdjust", 3, 1, 1},
    {"ErEnrich", 1, 1, 2},          {"ErEnrich", 3, 1, 2},
    {"Oxid", 1, 1, 0.85},           {"Oxid", 2, 1, 0.67},
    {"Oxid", 3, 1, 0.67},           {"Humus", 1, 1, 0.6667},
    {"Humus", 2, 1, 1 - 0.6667},    {"Humus", 3, 1, 0.005},
    {"Decomp", 1, 1, 0.03},         {"Decomp", 1, 2, 0.04},
    {"Decomp", 2, 1, 0.002},        {"Decomp", 2, 2, 0.002},
    {"NGainPlt", 1, 1, 1},          {"NGainPlt", 1, 2, 0},
    {"NGainPlt", 2, 1, 0.5},        {"NGainPlt", 3, 1, 5},
    {"NGainPlt", 3, 2, 1},          {"NGains", 1, 1, 4},
    {"NGains", 2, 1, 0.1},          {"NGains", 3, 1, 6},
    {"NLeaching", 1, 1, 0.025},     {"NLeaching", 1, 2, 0.1},
    {"NLeaching", 2, 1, 0.05},      {"NLeaching", 2, 2, 0.2},
    {"NLoss", 1, 1, 0.05},          {"NLoss", 1, 2, 0.1},
    {"PGainPlt", 1, 1, 0.5},        {"PGainPlt", 1, 2, 0.1},
    {"PGains", 2, 1, 0.5},          {"PLeaching", 1, 1, 0.005},
    {"PLeaching", 2, 2, 0.04},      {"PLoss", 1, 1, 0.1},
    {"PLoss", 1, 2, 0.3},           {"NutFrac", 1, 1, 2.5},
    {"NutFrac", 2, 6, 0.5},         {"CoarseRoots", 1, 1, 0.75},
    {"TreeRoots", 1, 1, 0.33},      {"Feedbacks", 1, 2, 4},
}};

TEST_F(InputTemplate, ExampleHoldsTheDefaultSiteParameters) {
    for (const Expected& e : kSiteDefaults) {
        SCOPED_TRACE(std::string(e.name) + "[" + std::to_string(e.row) + "][" +
                     std::to_string(e.col) + "]");
        // The tolerance is absolute up to 1 and relative above it: 1e-9 for a value of 0.005, 5e-7
        // for 500.
        EXPECT_NEAR(At(e.name, e.row, e.col), e.value, 1e-9 * std::max(1.0, std::abs(e.value)));
    }
    const std::array<const char*, 7> classes = {"Lowland subhumid", "Gentle", "Free", "Felsic",
                                                "Medium textured", "Acid", "Intermediate"};
    // The class names are texts and so cannot go through At, which returns numbers; their order in
    // the list is the order of the cells down the range.
    const auto env = Book().NamedArea("InfoEnv");
    ASSERT_TRUE(env);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(Book().Text(env->sheet, env->firstRow + i, env->firstCol), classes[i]);
    }
}

// The default gain from the reserve is 1/860 per kg of reserve phosphorus of
// the tree area's soil (layer thickness × bulk density × mg/kg × 0.1).
TEST_F(InputTemplate, ReserveGainIsTheDefaultScaledByTheExampleSoil) {
    double reserve = 0;
    double top = 0;
    for (int layer = 1; layer <= static_cast<int>(At("NLayers", 1, 1)); ++layer) {
        // Row 1 of Layers holds the depth of each layer's lower edge, so the thickness is the
        // difference from the layer above. Layer 1 gives 20 * 1.3 * 200 * 0.1 = 520, layer 2 gives
        // (100 - 20) * 1.5 * 100 * 0.1 = 1200.
        const double bottom = At("Layers", 1, layer);
        reserve += (bottom - top) * At("Layers", 7, layer) * At("Layers", 6, layer) * 0.1;
        top = bottom;
    }
    EXPECT_NEAR(reserve, 1720, 1e-9);
    // 1720 / 860 makes the expected gain 2. The sum is checked first, so a changed soil is told
    // apart from a gain that no longer matches it.
    EXPECT_NEAR(At("PGains", 1, 1), reserve / 860, 1e-9);
}

TEST_F(InputTemplate, ExampleLandUseIsRunnable) {
    const double periods = At("NPeriods", 1, 1);
    ASSERT_GE(periods, 1);
    // Both bounds are fatal, because the count drives the loop over the five rows that the ranges
    // have.
    ASSERT_LE(periods, 5);
    double years = 0;
    for (int p = 1; p <= static_cast<int>(periods); ++p) {
        SCOPED_TRACE("period " + std::to_string(p));
        EXPECT_GE(At("LandUse", p, 1), 1);
        years += At("LandUse", p, 1);
        // Tree and crop fractions must fill the area exactly; the margin is for rounding in the
        // sum.
        EXPECT_NEAR(At("LandUse", p, 2) + At("LandUse", p, 3), 1, 1e-12);
        for (int flag = 4; flag <= 6; ++flag) {
            const double v = At("LandUse", p, flag);
            EXPECT_TRUE(v == 0 || v == 1) << "flag column " << flag << " holds " << v;
        }
        // Columns 1 to 3 are the tree's parts and 4 to 6 the crop's. For each part the four tables
        // share out the same growth, so their sum may reach 1 but not pass it; a smaller sum is
        // accepted.
        for (int col = 1; col <= 6; ++col) {
            double sum = 0;
            for (const char* name : {"Harvest", "Losses", "Prunings", "Retained"}) {
                const double share = At(name, p, col);
                EXPECT_GE(share, 0) << name << " column " << col;
                sum += share;
            }
            EXPECT_LE(sum, 1 + 1e-12) << "fractions of column " << col;
        }
        EXPECT_GT(At("BaseNPP", p, 1), 0);
        EXPECT_GT(At("BaseNPP", p, 2), 0);
        EXPECT_GE(At("AddFrac", p, 1), 0);
        EXPECT_GE(At("AddFrac", p, 3), 0);
        // Columns 2 and 4 of AddFrac are shares, of which the reader also stores the remainder to
        // 1, so they need an upper limit too; columns 1 and 3 need just be non-negative.
        for (int share : {2, 4}) {
            EXPECT_GE(At("AddFrac", p, share), 0);
            EXPECT_LE(At("AddFrac", p, share), 1);
        }
    }
    // The sum runs over the periods in use alone; rows beyond NPeriods do not count towards the 30
    // years.
    EXPECT_EQ(years, 30);
    for (int k = 1; k <= 4; ++k) EXPECT_GE(At("InitBiomass", 1, k), 0);
}

// Values the model divides by, or needs above zero, without a guard.
TEST_F(InputTemplate, ExampleAvoidsTheModelsUnguardedDivisions) {
    EXPECT_NE(At("OrgAds", 2, 1), 0);
    EXPECT_NE(At("OrgAds", 3, 1), 0);
    EXPECT_GT(At("CFrac", 1, 1), 0);
    EXPECT_GT(At("CFrac", 1, 2), 0);
    const int layers = static_cast<int>(At("NLayers", 1, 1));
    // Fatal like the upper bound below, since the layer number selects a column of Layers, which
    // has five.
    ASSERT_GE(layers, 1);
    ASSERT_LE(layers, 5);
    double top = 0;
    for (int l = 1; l <= layers; ++l) {
        SCOPED_TRACE("layer " + std::to_string(l));
        // Each lower edge must lie strictly deeper than the one before, starting from 0 at the
        // surface, so no layer in use has zero thickness.
        EXPECT_GT(At("Layers", 1, l), top);
        top = At("Layers", 1, l);
        for (int content = 2; content <= 4; ++content) EXPECT_GT(At("Layers", content, l), 0);
        EXPECT_GT(At("Layers", 7, l), 0);
    }
    // After the loop top is the lower edge of the deepest layer in use; it may equal the soil
    // depth, as it does with 100 and 100 in the example.
    EXPECT_LE(top, At("SoilDepth", 1, 1));
}

// ------------------------------------------------------------ output

class OutputTemplate : public ::testing::Test {
protected:
    // Works like the input fixture but keeps a workbook of its own, so a broken output template
    // does not stop the input tests.
    static void SetUpTestSuite() { book_ = new Workbook(Inspect(kBin / "Output Template.xlsx")); }
    static void TearDownTestSuite() {
        delete book_;
        book_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(book_->error, ""); }
    static const Workbook& Book() { return *book_; }

private:
    static Workbook* book_;
};
Workbook* OutputTemplate::book_ = nullptr;

// The cleared area can be wider than the table: SoilC is written up to column 10 but cleared up to
// column 12. Both limits are kept, because the template must leave both areas empty.
struct DataSheet {
    const char* name;
    int firstRow;  // first row the program writes
    int lastCol;   // last column of its table
    int clearLastRow;
    int clearLastCol;
};

// Where the writer puts each table and which area it clears first.
constexpr std::array<DataSheet, 12> kDataSheets = {{
    {"Growth", 5, 16, 104, 16},
    {"Resid", 5, 12, 104, 12},
    {"Harvest", 5, 7, 104, 7},
    {"StBiom", 6, 6, 105, 6},
    {"SoilC", 6, 10, 106, 12},
    {"OrgN", 6, 12, 106, 12},
    {"OrgP", 6, 10, 106, 12},
    {"MinN", 7, 12, 107, 13},
    {"MinP", 7, 12, 107, 13},
    {"NutBal", 7, 13, 106, 13},
    {"Erosion", 6, 13, 105, 13},
    {"SoilProp", 6, 6, 105, 6},
}};

TEST_F(OutputTemplate, HasTheThirteenSheetsInWritingOrder) {
    // The data sheets stand in the same order as in kDataSheets, after Info.
    EXPECT_EQ(Book().sheets,
              (std::vector<std::string>{"Info", "Growth", "Resid", "Harvest", "StBiom", "SoilC",
                                        "OrgN", "OrgP", "MinN", "MinP", "NutBal", "Erosion",
                                        "SoilProp"}));
}

TEST_F(OutputTemplate, InfoEnvIsSevenLabelledCellsOnInfo) {
    const auto it = Book().names.find("InfoEnv");
    ASSERT_NE(it, Book().names.end());
    EXPECT_EQ(it->second.scope, "-");
    const auto area = ParseReference(it->second.reference);
    ASSERT_TRUE(area);
    EXPECT_EQ(area->sheet, "Info");
    EXPECT_EQ(area->Rows(), 7);
    EXPECT_EQ(area->Cols(), 1);
    for (int row = area->firstRow; row <= area->lastRow; ++row) {
        EXPECT_NE(Book().Text("Info", row, 2), "") << "row " << row;
    }
    // The site texts D5:D17 are written by the program: labelled, not named over.
    EXPECT_TRUE(area->firstRow > 17 || area->lastRow < 5);
    for (int row = 5; row <= 17; ++row) EXPECT_NE(Book().Text("Info", row, 2), "") << row;
}

TEST_F(OutputTemplate, EveryColumnHasAHeadingAndUnitAboveTheData) {
    for (const DataSheet& s : kDataSheets) {
        SCOPED_TRACE(s.name);
        EXPECT_NE(Book().Text(s.name, 1, 1), "") << "no title";
        bool year = false;
        // Headings may stand from row 3 down to the row before the data, rows 3 and 4 for Growth,
        // rows 3 to 6 for MinN. The text must be exactly "Year" in one of them.
        for (int row = 3; row < s.firstRow; ++row) year = year || Book().Text(s.name, row, 1) == "Year";
        EXPECT_TRUE(year) << "column A is not headed \"Year\"";
        for (int col = 2; col <= s.lastCol; ++col) {
            bool headed = false;
            for (int row = 3; row < s.firstRow; ++row) {
                headed = headed || !Book().Text(s.name, row, col).empty();
            }
            EXPECT_TRUE(headed) << "column " << col;
            // Where the data start below row 5, the row directly above them is the unit row, for
            // instance row 6 for MinN.
            if (s.firstRow > 5) {
                EXPECT_NE(Book().Text(s.name, s.firstRow - 1, col), "") << "no unit, column " << col;
            }
        }
        if (s.firstRow == 5) {  // room for one heading row: the units ride on the groups
            EXPECT_NE(Book().Text(s.name, 3, 2).find("(kg DM/ha/yr)"), std::string::npos);
        }
    }
}

TEST_F(OutputTemplate, NothingStandsInTheAreaTheProgramClearsAndWrites) {
    for (const auto& [key, value] : Book().cells) {
        const auto& [sheet, row, col] = key;
        for (const DataSheet& s : kDataSheets) {
            if (sheet != s.name) continue;
            // The cleared block ends at a fixed row, while the written one is open downwards
            // because its length depends on the run. A text in row 50, column 11 of SoilC breaks
            // the first condition, one in row 200, column 3 the second.
            const bool inCleared = row >= s.firstRow && row <= s.clearLastRow && col <= s.clearLastCol;
            const bool inWritten = row >= s.firstRow && col <= s.lastCol;
            EXPECT_FALSE(inCleared || inWritten) << sheet << " row " << row << " column " << col;
        }
    }
}

// Headings derived from the columns each table builder fills.
TEST_F(OutputTemplate, HeadingsLineUpWithTheTables) {
    struct Heading {
        const char* sheet;
        int row;
        int col;
        const char* text;
    };
    const std::array<Heading, 24> headings = {{
        {"Growth", 3, 2, "Tree"},           {"Growth", 3, 8, "Crop"},
        {"Growth", 3, 14, "Farm"},          {"Growth", 4, 2, "Tree leaves"},
        {"Growth", 4, 5, "Tree above ground"}, {"Growth", 4, 6, "Tree roots"},
        {"Growth", 4, 16, "Farm total"},    {"Resid", 4, 12, "Farm total"},
        {"Harvest", 4, 6, "Crop grain"},    {"Harvest", 4, 4, "Tree wood"},
        {"StBiom", 4, 5, "Soil organic carbon"}, {"SoilC", 4, 4, "Total organic C"},
        {"SoilC", 4, 10, "C eroded"},       {"OrgN", 4, 5, "N gains"},
        {"OrgN", 4, 12, "C:N ratio"},       {"OrgP", 4, 6, "P in organic additions"},
        {"MinN", 4, 10, "N fixed"},         {"MinN", 4, 11, "Total N inputs"},
        {"MinP", 4, 10, "Mineral P pool"},  {"MinP", 4, 12, "Total P removals"},
        {"NutBal", 3, 8, "Phosphorus"},     {"NutBal", 5, 13, "Total P supply"},
        {"Erosion", 4, 9, "Farm erosion"},  {"SoilProp", 4, 6, "Mineral P"},
    }};
    for (const Heading& h : headings) {
        // A partial match, so a heading may carry more text, such as a unit, around the expected
        // words.
        EXPECT_NE(Book().Text(h.sheet, h.row, h.col).find(h.text), std::string::npos)
            << h.sheet << " row " << h.row << " column " << h.col << ": \""
            << Book().Text(h.sheet, h.row, h.col) << "\"";
    }
}

TEST_F(OutputTemplate, ChartsShowAHundredYearsRightOfTheData) {
    for (const DataSheet& s : kDataSheets) {
        SCOPED_TRACE(s.name);
        int charts = 0;
        for (const Chart& chart : Book().charts) {
            if (chart.sheet != s.name) continue;
            ++charts;
            // Compared with the wider of the two areas, so a chart covers neither the table nor
            // the columns that are cleared beside it.
            EXPECT_GT(chart.firstCol, std::max(s.lastCol, s.clearLastCol)) << chart.title;
            EXPECT_FALSE(chart.series.empty()) << chart.title;
            for (const Series& series : chart.series) {
                SCOPED_TRACE(chart.title + ": " + series.name);
                const auto values = ParseReference(series.values);
                const auto years = ParseReference(series.categories);
                // Fatal, because the checks below read through both results.
                ASSERT_TRUE(values && years);
                EXPECT_EQ(values->sheet, s.name);
                EXPECT_EQ(values->Cols(), 1);
                // Column 1 holds the years, so a series that plots it as values has slipped by a
                // column.
                EXPECT_GE(values->firstCol, 2);
                EXPECT_LE(values->lastCol, s.lastCol);
                EXPECT_EQ(values->firstRow, s.firstRow);
                // Counted from the first data row, so the plotted block for Growth is rows 5 to
                // 105. Values and years must have the same start and length, or the points would
                // be set against the wrong years.
                EXPECT_EQ(values->Rows(), 101);
                EXPECT_EQ(years->firstCol, 1);
                EXPECT_EQ(years->firstRow, s.firstRow);
                EXPECT_EQ(years->Rows(), 101);
                EXPECT_FALSE(series.name.empty());
            }
        }
        // The loop above passes over a sheet without charts in silence, so the count is what makes
        // a missing chart fail.
        EXPECT_GE(charts, 1);
    }
}

TEST(TemplateFolder, DataFolderStandsBesideThePrograms) {
    // Gives false both when the folder is missing and when a plain file has its name.
    EXPECT_TRUE(fs::is_directory(kBin / "Data"));
}

}  // namespace
