// The output tables: the results of a run turned into the tables that the
// thirteen output sheets receive, each with its place on its sheet and its
// column headings. A workbook writer and a CSV writer use the same builders.
//
// A data table has one row per year: years 1..LastYear, or 0..LastYear on the
// sheets with a year-0 row ("SoilC", "OrgN", "OrgP", "MinP"). Its rows and
// columns are exactly the cells written, starting at the block's anchor;
// an empty cell clears its cell. LastYear is the farm store's, so the
// collector must have been aggregated (TDataCollector::Aggregate) before a
// table of farm values, or any table, is built; BuildOutputSheets does that.
//
// Values: every column is filled as the column table (OutputColumns.h) says:
// "tree" values come from the tree area's store, "crop" values from the crop
// area's and "farm" values from the collector's own store. The per-part
// tables (growth, residues, harvest, standing biomass, nutrient balance)
// weight each area's value by its fraction of the farm in that year, fT or
// fC. Each product and sum is rounded to single precision like every model
// quantity, so a number cell holds exactly a float; years are integers.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "OutputColumns.h"
#include "model/UGlobalDef.h"
#include "model/UOutputRec.h"

namespace pkavra {

// Empty, a number or a text.
using OutputCell = std::variant<std::monostate, double, std::string>;

// A rectangle of cells, rows and columns counted from 0; every cell starts empty.
// Numbers are held apart from the few texts, so filling a table of numbers
// (which every run of a batch does) costs two stores a cell.
class OutputTable {
public:
    OutputTable() = default;
    OutputTable(int Rows, int Columns);
    // Resizes to Rows x Columns with every cell empty, keeping the storage.
    void Reset(int Rows, int Columns);

    int Rows() const { return rows_; }
    int Columns() const { return columns_; }

    OutputCell At(int Row, int Column) const;
    bool IsEmpty(int Row, int Column) const { return kinds_[Offset(Row, Column)] == Kind::Empty; }
    // std::bad_variant_access when the cell holds no number / no text.
    double Number(int Row, int Column) const;
    const std::string& Text(int Row, int Column) const;

    void SetNumber(int Row, int Column, double Value) {
        const std::size_t i = Offset(Row, Column);
        if (kinds_[i] == Kind::Text) texts_.erase(i);
        numbers_[i] = Value;
        kinds_[i] = Kind::Number;
    }
    void SetText(int Row, int Column, std::string Value);

private:
    enum class Kind : unsigned char { Empty, Number, Text };

public:
    // Sets the cells of a column from row First down to the last row to the
    // numbers ValueOf(row) gives: what the table builders do for every year
    // of every run, so it costs two stores a cell.
    template <class ValueOf>
    void SetColumn(int Column, int First, ValueOf&& Value) {
        if (First >= rows_) return;
        const auto step = static_cast<std::size_t>(columns_);
        std::size_t i = Offset(First, Column);
        if (!texts_.empty())
            for (std::size_t j = i; j < numbers_.size(); j += step) texts_.erase(j);
        for (int row = First; row < rows_; ++row, i += step) {
            numbers_[i] = Value(row);
            kinds_[i] = Kind::Number;
        }
    }

private:

    // std::out_of_range naming the cell and the table's size.
    std::size_t Offset(int Row, int Column) const {
        if (static_cast<unsigned>(Row) >= static_cast<unsigned>(rows_) ||
            static_cast<unsigned>(Column) >= static_cast<unsigned>(columns_))
            OutOfRange(Row, Column);
        return static_cast<std::size_t>(Row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(Column);
    }
    [[noreturn]] void OutOfRange(int Row, int Column) const;

    int rows_ = 0;
    int columns_ = 0;
    std::vector<double> numbers_;
    std::vector<Kind> kinds_;
    std::map<std::size_t, std::string> texts_;
};

// One table and where it goes.
struct OutputBlock {
    std::string Anchor;               // top-left cell ("A5"), or the name of a range
    bool AnchorIsRangeName = false;   // true: Anchor names a range of the workbook ("InfoEnv")
    std::vector<std::string> Headings;   // one per column; a data sheet's: HeadingWithUnit of its columns
    std::vector<std::string> RowLabels;  // one per row where rows are not years (Info), else empty
    std::span<const OutputColumn> Columns;  // a data sheet's columns (from the column table); empty for Info
    int FirstYear = 0;                      // a data table's first row is this year (0 or 1)
    OutputTable Table;
};

struct OutputSheet {
    std::string Name;                 // worksheet name
    std::string ClearRange;           // cleared before the blocks are written; empty: nothing
    bool ShowsInputFileName = false;  // cell A2 receives the input workbook's path
    std::vector<OutputBlock> Blocks;
};

// "A5" for row 5, column 1 (both 1-based).
std::string CellAddress(int Row, int Column);

// A sheet's placement and headings, with tables of the right width and no rows
// (the Info tables have their fixed rows, empty). For templates and headers.
OutputSheet OutputSheetFrame(OutputSheetId Id);
// The frame filled with the sheet's tables.
OutputSheet BuildOutputSheet(OutputSheetId Id, const TDataCollector& Data, const info_rec& SiteInfo);
// The table of a data sheet alone (no frame, no Info); the collector must be
// aggregated. std::invalid_argument for Info.
OutputTable BuildOutputTable(OutputSheetId Id, const TDataCollector& Data);
// The same into a table whose storage is reused: what a batch does for every run.
void BuildOutputTable(OutputSheetId Id, const TDataCollector& Data, OutputTable& Into);
// True for the data sheets whose tables start with a year-0 row.
bool HasYearZeroRow(OutputSheetId Id);
// The column headings of a data sheet's table with their units, "Year" first.
std::vector<std::string> OutputHeadings(OutputSheetId Id);
// Aggregate, then every sheet in writing order.
std::vector<OutputSheet> BuildOutputSheets(TDataCollector& Data, const info_rec& SiteInfo);

// The Info sheet's two tables.
OutputTable BuildInfoGralTable(const info_rec& SiteInfo);  // 13 x 1 texts, cells D5..D17
OutputTable BuildInfoEnvTable(const info_rec& SiteInfo);   // 7 x 1 texts, range InfoEnv

}  // namespace pkavra
