// A new workbook of result tables with charts, such as a batch's summary:
// each sheet has a few lines of notes at the top, then one table (a row of
// headings, then rows of numbers and texts), and charts beside the table
// that draw from its cells.
//
// The workbook is made whole (it does not edit an existing file) and saved
// in place of the target only when complete.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace pkavra {

using SummaryCell = std::variant<std::monostate, double, std::string>;

// A block of cells of a sheet's table. Row 0 is the heading row, the data
// rows follow from 1; columns from 0.
struct SummaryRange {
    int FirstRow = 0, FirstColumn = 0, LastRow = -1, LastColumn = -1;
    bool Empty() const { return LastRow < FirstRow || LastColumn < FirstColumn; }
};

struct SummarySeries {
    std::string Name;
    SummaryRange Categories;  // categories (column chart) or x values (scatter)
    SummaryRange Values;
};

// A chart of non-negative quantities: its value axes start at 0.
struct SummaryChart {
    enum class Kind { Column, Scatter };
    Kind Type = Kind::Column;
    std::string Title, XTitle, YTitle;
    std::vector<SummarySeries> Series;
};

struct SummarySheet {
    std::string Name;                // at most 31 characters, none of []:*?/\ (checked)
    std::vector<std::string> Notes;  // lines above the table
    std::vector<std::string> Headings;
    std::vector<std::vector<SummaryCell>> Rows;
    std::vector<double> ColumnWidths;  // characters; missing ones fit the headings
    std::vector<SummaryChart> Charts;
};

// Writes the sheets into a new workbook at `target`, replacing it only when
// complete. Throws FileError naming the target.
void WriteSummaryWorkbook(const std::filesystem::path& target, const std::vector<SummarySheet>& sheets);

}  // namespace pkavra
