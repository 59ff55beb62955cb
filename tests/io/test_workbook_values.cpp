// Cell addresses, formula shifting and cell values of the workbook layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "io/Workbook.h"

namespace pkavra {
namespace {

// Column names are numbers in base 26 with digits A to Z and no zero, so 26 is Z, 27 is AA, 702
// (26*26 + 26) is ZZ and 703 is AAA. The last column is XFD: 24*676 + 6*26 + 4 = 16384.
TEST(CellAddress, ColumnNamesRoundTrip) {
    const struct {
        int column;
        const char* name;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ColumnName(c.column), c.name);
        EXPECT_EQ(ParseColumnName(c.name), c.column);
    }
    // ASSERT ends the test at the first mismatch, so one mistake does not print thousands of
    // failures.
    for (int column = 1; column <= kMaxSheetColumns; ++column) ASSERT_EQ(ParseColumnName(ColumnName(column)), column);
    EXPECT_EQ(ParseColumnName("xfd"), 16384);
    // Lower case is accepted, but a name past XFD, a dollar sign, a digit or a letter outside A to
    // Z gives no value.
    for (const char* bad : {"", "XFE", "AAAA", "A1", "$A", "Ä"}) EXPECT_FALSE(ParseColumnName(bad)) << bad;
}

// A CellArea lists first row, first column, last row, last column, so C26 is {26, 3, 26, 3}.
// Corners given in any order are sorted: B3:A1 becomes rows 1 to 3, columns 1 to 2. Whole columns
// or rows stretch to the limits of the sheet.
TEST(CellAddress, ParsesAreas) {
    const struct {
        const char* text;
        CellArea area;
    } cases[] = {
        {"C26", {26, 3, 26, 3}},
        {"$C$26", {26, 3, 26, 3}},
        {"A5:P34", {5, 1, 34, 16}},
        {"$P$34:$A$5", {5, 1, 34, 16}},
        {"B3:A1", {1, 1, 3, 2}},
        {"A:C", {1, 1, kMaxSheetRows, 3}},
        {"$5:$7", {5, 1, 7, kMaxSheetColumns}},
        {"XFD1048576", {kMaxSheetRows, kMaxSheetColumns, kMaxSheetRows, kMaxSheetColumns}},
        {" d5 ", {5, 4, 5, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto area = ParseArea(c.text);
        // The result must be checked before it is dereferenced; ASSERT leaves the test here if the
        // text was not parsed.
        ASSERT_TRUE(area);
        EXPECT_EQ(*area, c.area);
    }
    // A lone column or row is no area, both ends must be of the same kind, and row numbers run
    // from 1 to 1048576 without leading zeros. Oxid has the shape of a defined name, not of an
    // address.
    for (const char* bad : {"", "A", "5", "A0", "A1048577", "XFE1", "A1:B", "A:5", "A1:B2:C3", "Oxid", "A1B2", "R1C1",
                            "A01"})
        EXPECT_FALSE(ParseArea(bad)) << bad;
    // The name is written without dollar signs, and an area of one cell shortens to a single
    // address.
    EXPECT_EQ(AreaName({5, 1, 34, 16}), "A5:P34");
    EXPECT_EQ(AreaName({26, 3, 26, 3}), "C26");
}

// Inside quotes a doubled apostrophe stands for one, and an exclamation mark belongs to the sheet
// name, so 'a!b'!C3 splits at the second mark.
TEST(CellAddress, ParsesReferencesWithSheets) {
    const struct {
        const char* text;
        const char* sheet;
        CellArea area;
    } cases[] = {
        {"Cycles!$P$28:$P$30", "Cycles", {28, 16, 30, 16}},
        {"'Cycles'!P28", "Cycles", {28, 16, 28, 16}},
        {"'My Sheet'!$A$1:$B$2", "My Sheet", {1, 1, 2, 2}},
        {"'It''s'!B2", "It's", {2, 2, 2, 2}},
        {"'a!b'!C3", "a!b", {3, 3, 3, 3}},
        {"Soil!$A:$A", "Soil", {1, 1, kMaxSheetRows, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto ref = ParseSheetArea(c.text);
        ASSERT_TRUE(ref);
        EXPECT_EQ(ref->sheet, c.sheet);
        EXPECT_EQ(ref->area, c.area);
    }
    // Only one area on one named sheet is a reference here. Lists of areas, functions, constants,
    // spans of sheets, other workbooks and references without a sheet give no value.
    for (const char* bad : {"#REF!", "$A$1", "Soil!#REF!", "Soil!A1,Soil!B2", "(Soil!A1,Soil!B2)", "0.5",
                            "OFFSET(Soil!A1,0,0,3,1)", "Jan:Mar!A1", "[1]Soil!A1", "'Soil!A1", "Soil!A1 B2", "!A1"})
        EXPECT_FALSE(ParseSheetArea(bad)) << bad;
}

// The dollar sign fixes a row or a column separately: moved by 2 rows and 3 columns, B$2 becomes
// E$2 and $B2 becomes $B4. Text in quotes, function names such as LOG10, exponents such as 1.5E+3
// and defined names look partly like addresses but must stay as they are. A reference pushed off
// the sheet becomes #REF!.
TEST(FormulaShift, MovesRelativeReferencesOnly) {
    const struct {
        const char* formula;
        int rows;
        int columns;
        const char* expected;
    } cases[] = {
        {"B2*2", 1, 0, "B3*2"},
        {"B2*2", 0, 1, "C2*2"},
        {"$B$2+B$2+$B2", 2, 3, "$B$2+E$2+$B4"},
        {"SUM(A1:B2)", 1, 1, "SUM(B2:C3)"},
        {"Soil!A1+'My Sheet'!B2", 1, 0, "Soil!A2+'My Sheet'!B3"},
        {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
        {"LOG10(A1)+ATAN2(B1,C1)", 1, 0, "LOG10(A2)+ATAN2(B2,C2)"},
        {"SUM(A:A)+SUM(2:3)", 1, 1, "SUM(B:B)+SUM(3:4)"},
        {"SUM($A:$A)+SUM($2:$3)", 1, 1, "SUM($A:$A)+SUM($2:$3)"},
        {"A1*1.5E+3+2", 1, 0, "A2*1.5E+3+2"},
        {"Oxid*TRUE", 5, 5, "Oxid*TRUE"},
        {"Table1[Col]+A1", 1, 0, "Table1[Col]+A2"},
        {"A1", -1, 0, "#REF!"},
        {"XFD1", 0, 1, "#REF!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(ShiftFormula(c.formula, c.rows, c.columns), c.expected);
    }
}

// Numbers are held as double; 0.5f widens to it exactly, so the comparison can be exact. An error
// value must be one of the known codes.
TEST(CellValue, KindsAndDisplayText) {
    EXPECT_EQ(CellValue().kind(), CellKind::Empty);
    EXPECT_EQ(CellValue(2).kind(), CellKind::Number);
    EXPECT_EQ(CellValue(0.5f).number(), 0.5);
    EXPECT_EQ(CellValue("x").kind(), CellKind::Text);
    EXPECT_EQ(CellValue::fromBoolean(false).kind(), CellKind::Boolean);
    EXPECT_EQ(CellValue::fromError("#N/A").kind(), CellKind::Error);
    EXPECT_THROW(CellValue::fromError("#BOGUS"), std::invalid_argument);

    // Numbers are shown with at most 15 significant digits. 0.1f widened to double is
    // 0.10000000149011612 and is cut to 0.100000001490116, while 0.10000000000000001 is the same
    // double as 0.1.
    const struct {
        CellValue value;
        const char* text;
    } cases[] = {
        {CellValue(), ""},
        {CellValue(2004), "2004"},
        {CellValue(0.1), "0.1"},
        {CellValue(0.10000000000000001), "0.1"},
        {CellValue(static_cast<double>(0.1f)), "0.100000001490116"},
        {CellValue(1e20), "1E+20"},
        {CellValue(-2.5), "-2.5"},
        {CellValue("Lowland humid"), "Lowland humid"},
        {CellValue::fromBoolean(true), "TRUE"},
        {CellValue::fromError("#DIV/0!"), "#DIV/0!"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.displayText(), c.text);
}

TEST(CellArray, IndexesFromOneAndChecksBounds) {
    CellArray a(2, 3);
    a(2, 3) = 7.0;
    EXPECT_EQ(a(2, 3), CellValue(7.0));
    EXPECT_TRUE(a(1, 1).isEmpty());
    // Without an origin there is no workbook to name, so a bad index is reported as a plain
    // std::out_of_range.
    EXPECT_THROW(a(0, 1), std::out_of_range);
    EXPECT_THROW(a(3, 1), std::out_of_range);
    EXPECT_THROW(a(1, 4), std::out_of_range);
    EXPECT_THROW(CellArray(-1, 2), std::invalid_argument);

    // The origin gives workbook, sheet, range and the sheet position of element (1, 1). From here
    // on a bad index raises a RangeError that names them.
    a.setOrigin({"in.xlsx", "Cycles", "Oxid", 28, 16});
    try {
        (void)a(3, 1);
        FAIL() << "no error";
    } catch (const RangeError& e) {
        EXPECT_EQ(e.range(), "Oxid");
        EXPECT_STREQ(e.what(),
                     "Workbook \"in.xlsx\", sheet \"Cycles\", range \"Oxid\": the range has 2 rows and 3 columns, "
                     "but row 3, column 1 is needed");
    }
}

// An empty cell counts as 0, TRUE as 1 and FALSE as 0; text is converted if it is a number, blanks
// around it allowed.
TEST(CellArray, NumberConversion) {
    CellArray a(1, 8);
    a(1, 1) = CellValue();
    a(1, 2) = 2.5;
    a(1, 3) = CellValue::fromBoolean(true);
    a(1, 4) = " 1e3 ";
    a(1, 5) = "-0.25";
    a(1, 6) = CellValue::fromBoolean(false);
    const double expected[] = {0.0, 2.5, 1.0, 1000.0, -0.25, 0.0};
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(a.number(1, c), expected[c - 1]) << c;

    a(1, 7) = "n/a";
    a(1, 8) = CellValue::fromError("#DIV/0!");
    // With element (1, 1) at row 28, column 16 (P), element (1, 7) lies in column 16 + 6 = 22,
    // which is V, and element (1, 8) in W.
    a.setOrigin({"in.xlsx", "Cycles", "Oxid", 28, 16});
    try {
        (void)a.number(1, 7);
        FAIL() << "no error";
    } catch (const CellError& e) {
        EXPECT_EQ(e.cell(), "V28");
        EXPECT_EQ(e.sheet(), "Cycles");
        EXPECT_STREQ(e.what(), "Workbook \"in.xlsx\", sheet \"Cycles\", range \"Oxid\", cell V28: expected a number, "
                               "found the text \"n/a\"");
    }
    try {
        (void)a.number(1, 8);
        FAIL() << "no error";
    } catch (const CellError& e) {
        EXPECT_EQ(e.cell(), "W28");
        EXPECT_NE(std::string(e.what()).find("error value #DIV/0!"), std::string::npos) << e.what();
    }
    // Empty text is refused although an empty cell gives 0, and so are decimal commas,
    // hexadecimal, incomplete exponents and non-finite numbers.
    for (const char* bad : {"", "1,5", "nan", "inf", "0x10", "1e", "--1"}) {
        a(1, 7) = bad;
        EXPECT_THROW((void)a.number(1, 7), CellError) << bad;
    }
}

// A value halfway between two integers goes to the even one: 2.5 gives 2, but 3.5 gives 4. The
// smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
TEST(CellArray, IntegerRoundsHalfToEven) {
    const struct {
        double value;
        int expected;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {1.4, 1}, {1.6, 2}, {-0.4, 0},
                 {2147483647.0, 2147483647}, {-2147483648.0, -2147483647 - 1}};
    CellArray a(1, 1);
    for (const auto& c : cases) {
        a(1, 1) = c.value;
        EXPECT_EQ(a.integer(1, 1), c.expected) << c.value;
    }
    // The first two values lie just one outside the range of int; they must raise an error, not
    // wrap around.
    for (double big : {2147483648.0, -2147483649.0, 1e12}) {
        a(1, 1) = big;
        EXPECT_THROW((void)a.integer(1, 1), CellError) << big;
    }
}

TEST(StoredNumbers, RoundTripEveryBit) {
    std::vector<double> values = {0.0, -0.0, 0.1, 0.10000000000000001, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 5e-324,
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                  static_cast<double>(0.1f), 123456789.12345679, 9007199254740993.0, -1e22};
    // The fixed seed makes each run repeat the same numbers, so a failure can be reproduced.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::uint64_t> bits;
    while (values.size() < 5000) {
        const std::uint64_t b = bits(random);
        double d;
        // Random bits are copied into a double, which reaches very small and very large magnitudes
        // that a uniform range of values would hardly touch. Infinities and NaNs are dropped, as
        // they have no stored form.
        std::memcpy(&d, &b, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
    }
    for (double v : values) {
        auto back = ParseStoredNumber(FormatStoredNumber(v));
        ASSERT_TRUE(back) << FormatStoredNumber(v);
        // Comparing bytes also tells -0.0 from 0.0, which == treats as equal.
        ASSERT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << FormatStoredNumber(v);
    }
    EXPECT_EQ(ParseStoredNumber("0.10000000000000001"), 0.1);
    EXPECT_EQ(ParseStoredNumber("1E+20"), 1e20);
    EXPECT_EQ(ParseStoredNumber("+5"), 5.0);
    EXPECT_EQ(ParseStoredNumber(".5"), 0.5);
    // Stored numbers are read more strictly than text cells: a trailing blank is refused, and so
    // is 1e999, which overflows a double.
    for (const char* bad : {"", "nan", "inf", "-inf", "1e999", "1,5", "abc", "1 "}) EXPECT_FALSE(ParseStoredNumber(bad)) << bad;
}

}  // namespace
}  // namespace pkavra
