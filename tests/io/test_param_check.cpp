// The parameter check of an input workbook: each parameter just outside its
// hard limits is refused in a line naming workbook, sheet, range, cell and
// value; all problems are listed at once; implausible values only warn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "InputWorkbookSupport.h"
#include "io/UParamCheck.h"
#include "model/UParamRanges.h"

namespace pkavra {
namespace {

using test::InputTemplatePath;

// Searches by substring, so the expected text may be a fragment of a refusal; an empty list gives
// false.
bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// Used for failure messages: one problem per line, so a failed expectation shows the whole list.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

TEST(ParameterCheck, TheExampleWorkbookRunsWithoutWarnings) {
    Workbook book(InputTemplatePath());
    const ParameterReport report = CheckInputWorkbook(book);
    EXPECT_TRUE(report.CanRun()) << Joined(report.Refusals);
    EXPECT_TRUE(report.Warnings.empty()) << Joined(report.Warnings);
}

// Every entry of the table, one cell just beyond its lower and its upper
// limit: the refusal names the cell by its address on the sheet.
TEST(ParameterCheck, EachParameterBeyondItsLimitsIsRefusedNamingItsCell) {
    for (const ParamEntry& e : ParameterTable()) {
        // Each table entry is tried twice, first below the lower limit (false), then above the
        // upper one (true).
        for (const bool upper : {false, true}) {
            const double bound = upper ? e.Hard.Hi : e.Hard.Lo;
            const bool open = upper ? e.Hard.HiOpen : e.Hard.LoOpen;
            const bool whole = e.Kind == ParamKind::Integer || e.Kind == ParamKind::Flag;
            const double step = whole ? 1.0 : std::max(1e-3, std::fabs(bound) * 1e-3);
            // An open limit is itself out of range, so the limit is written as it stands. A closed
            // one is passed by a step: an upper limit of 100 gives 100.1, a lower limit of 0 gives
            // -0.001 through the 1e-3 floor. Whole-number kinds step by 1, so that the value stays
            // whole and can fail on nothing but its range.
            const double value = open ? bound : bound + (upper ? step : -step);
            // A fresh copy of the template for each value, since an earlier bad cell would add its
            // own refusals.
            Workbook book(InputTemplatePath());
            Range range = book.sheet(e.Sheet).range(e.Range);
            // The entry's row and column count within the range; the address on the sheet is
            // needed both to write the one cell and to predict the message.
            const std::string cell = range.value().cellName(e.Row, e.Col);
            SCOPED_TRACE(std::string(e.Range) + " " + cell + " = " + FormatCellNumber(value));
            CellArray one(1, 1);
            one(1, 1) = CellValue(value);
            book.sheet(e.Sheet).range(cell).setValue(one);

            const ParameterReport report = CheckInputWorkbook(book);
            const std::string expected = "Workbook \"Input Template.xlsx\", sheet \"" + std::string(e.Sheet) +
                                         "\", range \"" + e.Range + "\", cell " + cell + ": " +
                                         FormatCellNumber(value) + " is outside " + e.Hard.Text(e.Kind) + " (" +
                                         e.Meaning + ")";
            // Looks for the full sentence among the refusals without counting them, because a
            // value beyond its limits may break a further rule as well.
            EXPECT_TRUE(Mentions(report.Refusals, expected)) << Joined(report.Refusals);
        }
    }
}

TEST(ParameterCheck, AllProblemsAreListedAtOnceAndWarningsDoNotStopTheRun) {
    Workbook book(InputTemplatePath());
    book.sheet("Cycles").range("Decomp").setValue(CellValue(100.0));  // all four cells
    // Resizing to one row confines the write to period 1; the other periods keep the template's
    // values.
    book.sheet("LandUse").range("LandUse").resized(1, 6).setValue([] {
        CellArray row(1, 6);
        const double values[] = {3, 0.2, 0.9, 2, 0, 0};  // areas add up to 1.1, a flag of 2
        for (int c = 1; c <= 6; ++c) row(1, c) = CellValue(values[c - 1]);
        return row;
    }());
    const ParameterReport report = CheckInputWorkbook(book);
    const std::string all = Joined(report.Refusals);
    // Four Decomp cells, the flag of 2, and the area sum 0.2 + 0.9 = 1.1 make six.
    EXPECT_EQ(report.Refusals.size(), 6u) << all;
    EXPECT_TRUE(Mentions(report.Refusals, "range \"Decomp\", cell D16: 100 is outside 0 to 1")) << all;
    EXPECT_TRUE(Mentions(report.Refusals, "range \"LandUse\", cell F9: 2 is outside 0 or 1 (cut the plants")) << all;
    EXPECT_TRUE(Mentions(report.Refusals, "range \"LandUse\", cells D9, E9: the tree and crop fractions of period 1 "
                                          "add up to 1.1"))
        << all;

    // Starts from an unchanged template, as the first workbook already holds refusals. 7 is beyond
    // the usual range but within the hard limits, so it must warn and still let the run go on.
    Workbook plausible(InputTemplatePath());
    plausible.sheet("Soil").range("ErEnrich").resized(1, 1).setValue(CellValue(7.0));
    const ParameterReport warned = CheckInputWorkbook(plausible);
    EXPECT_TRUE(warned.CanRun());
    // Fatal on a wrong count, because the next check indexes the first warning.
    ASSERT_EQ(warned.Warnings.size(), 1u);
    EXPECT_EQ(warned.Warnings[0],
              "Workbook \"Input Template.xlsx\", sheet \"Soil\", range \"ErEnrich\", cell C28: 7 is outside the "
              "usual 1 to 5 (enrichment of the eroded soil)");
}

// A rule across ranges names each cell with its range.
TEST(ParameterCheck, ARuleAcrossRangesNamesEachCellWithItsRange) {
    Workbook book(InputTemplatePath());
    // Each of the two values is acceptable alone; their sum breaks the rule. 0.9 + 0.5 = 1.4, and
    // the 1.8 in the message includes the 0.4 that the template holds in Prunings and Retained for
    // the same part.
    book.sheet("LandUse").range("Losses").resized(1, 1).setValue(CellValue(0.9));  // tree leaves, period 1
    book.sheet("LandUse").range("Harvest").resized(1, 1).setValue(CellValue(0.5));
    const ParameterReport report = CheckInputWorkbook(book);
    ASSERT_EQ(report.Refusals.size(), 1u) << Joined(report.Refusals);
    EXPECT_EQ(report.Refusals[0],
              "Workbook \"Input Template.xlsx\", sheet \"LandUse\", cells C18 (Harvest), C27 (Losses), "
              "C36 (Prunings), C45 (Retained): harvest, losses, prunings and retained growth take 1.8 of the "
              "part's growth in period 1; together they can take at most 1");
}

}  // namespace
}  // namespace pkavra
