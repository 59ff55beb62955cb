// Cell addresses in A1 notation.
//
// Rows count from 1 to 1048576 and columns from 1 ("A") to 16384 ("XFD"), the
// limits of an .xlsx worksheet. Parsing never allocates by the size of what
// it parses and refuses anything outside those limits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pkavra {

constexpr int kMaxSheetRows = 1048576;
constexpr int kMaxSheetColumns = 16384;

// A rectangle of cells, 1-based and inclusive.
struct CellArea {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    int rows() const { return lastRow - firstRow + 1; }
    int columns() const { return lastColumn - firstColumn + 1; }
    long long cellCount() const { return static_cast<long long>(rows()) * columns(); }
    bool contains(int row, int column) const {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    friend bool operator==(const CellArea&, const CellArea&) = default;
};

// "A" for 1, "Z" for 26, "AA" for 27, "XFD" for 16384. Precondition: 1..16384.
std::string ColumnName(int column);
// "C26" for (26, 3).
std::string CellName(int row, int column);
// "A5:P34", or "C26" for a single cell.
std::string AreaName(const CellArea& area);

// A column's number from its letters ("P" gives 16); nullopt when the text is
// not 1 to 3 letters naming a column within the limits.
std::optional<int> ParseColumnName(std::string_view letters);

// An area in A1 notation without a sheet: "C26", "$C$26", "A5:P34", "P34:A5"
// (corners in any order), whole columns "A:C" and whole rows "5:7"; the
// dollar signs are allowed anywhere they are in a spreadsheet and ignored.
// nullopt for anything else.
std::optional<CellArea> ParseArea(std::string_view text);

// A reference with a sheet, as a defined name holds it: "'My Sheet'!$A$1:$B$2"
// or "Soil!C26". The sheet name may be quoted ('' stands for a quote in it).
struct SheetArea {
    std::string sheet;
    CellArea area;
};
std::optional<SheetArea> ParseSheetArea(std::string_view text);

// The formula text of a cell moved by (rowOffset, columnOffset): relative
// references move with it, absolute ones ($A$1) stay. A reference moved off
// the sheet becomes #REF!. Strings, sheet names, function names, defined names
// and structured references are left alone. Used to spell out the formula of
// each cell of a shared formula group.
std::string ShiftFormula(std::string_view formula, int rowOffset, int columnOffset);

}  // namespace pkavra
