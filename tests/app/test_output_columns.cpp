// Every output column is called the same wherever it is shown or named: the
// output template's heading and unit (read back from the built template),
// the CSV file's heading, the results window's line and a batch plan's
// output all agree with the column table, column by column.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "app/RunSeries.h"
#include "app/batch/BatchPlan.h"
#include "io/OutputColumns.h"
#include "io/UCsvExport.h"
#include "io/UOutputTables.h"

using namespace pkavra;
using pkavra::test::ProgramFolder;

namespace {

std::string TextAt(Worksheet& sheet, int row, int column) {
    const CellValue v = sheet.cell(row, column).cellValue();
    return v.isEmpty() ? std::string() : v.text();
}

// A sheet of the template as a user reads it: the heading over each column
// and the unit under it, or (with no room for a row of units) in the group
// heading over it, "Tree (kg DM/ha/yr)".
struct TemplateColumns {
    std::vector<std::string> Headings, Units;  // from column A
};

TemplateColumns ReadTemplate(Worksheet& sheet, int firstRow, int columns) {
    int headingRow = 0;
    for (int row = 1; row < firstRow; ++row)
        if (TextAt(sheet, row, 1) == "Year") headingRow = row;
    if (headingRow == 0) throw std::runtime_error(sheet.name() + ": no row is headed \"Year\"");
    TemplateColumns out;
    std::string group;
    for (int col = 1; col <= columns; ++col) {
        out.Headings.push_back(TextAt(sheet, headingRow, col));
        if (col == 1) {
            out.Units.emplace_back();
        } else if (firstRow - 1 > headingRow) {
            out.Units.push_back(TextAt(sheet, firstRow - 1, col));
        } else {
            // A group heading stands in its first column, blank cells in the others.
            if (const std::string here = TextAt(sheet, headingRow - 1, col); !here.empty()) group = here;
            const auto open = group.rfind(" (");
            out.Units.push_back(open == std::string::npos || group.back() != ')'
                                    ? std::string()
                                    : group.substr(open + 2, group.size() - open - 3));
        }
    }
    return out;
}

// The CSV header line's fields (no heading holds a comma or a quote).
std::vector<std::string> CsvHeadings(const OutputSheet& sheet) {
    const std::string text = CsvText(sheet);
    const std::string header = text.substr(0, text.find('\n'));
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = header.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(header.substr(start, comma - start));
    fields.push_back(header.substr(start));
    return fields;
}

std::optional<PlanOutput> OutputOfPlan(const std::string& output) {
    const std::string plan = "[base]\nyears = 6\n[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"a\"\n"
                             "[[output]]\n" + output;
    try {
        return ParseBatchPlan(plan, "plan.toml").Outputs.at(0);
    } catch (const PlanError& e) {
        ADD_FAILURE() << output << ": " << e.what();
        return std::nullopt;
    }
}

class OutputColumnsAgree : public ::testing::Test {
protected:
    static constexpr int kYears = 6;
    ProgramFolder folder;
    std::vector<OutputSheet> sheets;

    void SetUp() override {
        FarmSession session(folder.Files());
        session.OpenInput(folder.folder / "Input Template.xlsx");
        session.RunYears(kYears);
        sheets = BuildOutputSheets(session.Collector(), session.Store().SiteInfo);
    }
    const OutputSheet& Sheet(OutputSheetId id) const {
        for (const OutputSheet& s : sheets)
            if (s.Name == OutputSheetLayoutOf(id).Name) return s;
        throw std::out_of_range("no sheet");
    }
};

}  // namespace

TEST_F(OutputColumnsAgree, TemplateCsvResultsWindowAndBatchPlans) {
    Workbook book(folder.folder / "Output Template.xlsx");
    int checked = 0;
    for (OutputSheetId id : OutputSheetOrder) {
        if (id == OutputSheetId::Info) continue;
        const OutputSheetLayout& layout = OutputSheetLayoutOf(id);
        const auto columns = OutputColumnsOf(id);
        const TemplateColumns shown =
            ReadTemplate(book.sheet(layout.Name), layout.FirstRow, static_cast<int>(columns.size()) + 1);
        const std::vector<std::string> csv = CsvHeadings(Sheet(id));
        SCOPED_TRACE(std::string(layout.Name));
        ASSERT_EQ(csv.size(), columns.size());
        EXPECT_EQ(shown.Headings.back(), "") << "the template has more columns than the table";

        for (const OutputColumn& c : columns) {
            SCOPED_TRACE(std::string(c.Quantity));
            const auto i = static_cast<std::size_t>(c.Column - 1);
            // The template, and the CSV heading as the template's heading and unit.
            EXPECT_EQ(shown.Headings[i], c.Heading);
            EXPECT_EQ(shown.Units[i], c.Unit);
            EXPECT_EQ(csv[i], shown.Units[i].empty() ? shown.Headings[i] : shown.Headings[i] + " (" + shown.Units[i] + ")");
            if (c.Source == ValueSource::Year) continue;

            // The results window's line of the column: its name and unit, and the table's values.
            const SeriesLine line = QuantityLine(sheets, kYears, c.Quantity);
            EXPECT_EQ(line.Name, shown.Headings[i]);
            EXPECT_EQ(line.Unit, shown.Units[i]);
            const OutputBlock& block = Sheet(id).Blocks.front();
            for (int row = 0; row < block.Table.Rows(); ++row) {
                const auto year = static_cast<std::size_t>(block.FirstYear + row);
                if (block.Table.IsEmpty(row, c.Column - 1))
                    EXPECT_FALSE(line.Values[year].has_value()) << "year " << year;
                else
                    EXPECT_EQ(line.Values[year], block.Table.Number(row, c.Column - 1)) << "year " << year;
            }

            // A batch plan's output: by the heading on its sheet, and by the quantity name alone.
            const auto byHeading =
                OutputOfPlan("sheet = \"" + std::string(layout.Name) + "\"\ncolumn = \"" + shown.Headings[i] + "\"\n");
            const auto byQuantity = OutputOfPlan("column = \"" + std::string(c.Quantity) + "\"\n");
            ASSERT_TRUE(byHeading && byQuantity);
            for (const PlanOutput& o : {*byHeading, *byQuantity}) {
                EXPECT_EQ(o.Sheet, id);
                EXPECT_EQ(o.Column, c.Column - 1);
                EXPECT_EQ(o.Heading, csv[i]);
                EXPECT_EQ(o.Quantity, c.Quantity);
            }
            EXPECT_EQ(byHeading->Name, byQuantity->Name);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 129 - 12);  // every column but the years
}

// The charts' lines that show one column are named by its heading; a sum's
// columns share their unit.
TEST_F(OutputColumnsAgree, ChartLinesAreNamedByTheirColumns) {
    const RunSeries run = RunSeriesFromSheets(sheets, kYears, "run");
    int single = 0;
    for (const RunChart& chart : run.Charts)
        for (const SeriesLine& line : chart.Lines) {
            SCOPED_TRACE(chart.Title + ": " + line.Legend);
            if (const OutputColumn* c = FindQuantity(line.Quantity)) {
                ++single;
                EXPECT_EQ(line.Name, c->Heading);
                EXPECT_EQ(line.Unit, c->Unit);
                EXPECT_EQ(line.Values, QuantityLine(sheets, kYears, line.Quantity).Values);
            } else {
                for (std::size_t start = 0, end = 0; start < line.Quantity.size(); start = end + 3) {
                    end = std::min(line.Quantity.find(" + ", start), line.Quantity.size());
                    const OutputColumn* part = FindQuantity(line.Quantity.substr(start, end - start));
                    ASSERT_NE(part, nullptr) << line.Quantity;
                    EXPECT_EQ(part->Unit, line.Unit);
                }
            }
        }
    EXPECT_EQ(single, 18);  // all lines but the two harvest sums
}
