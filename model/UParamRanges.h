// The table of every parameter the input workbook carries: where it sits
// (sheet, range, the block of cells inside the range), what it means, its
// unit, the hard limits the model's arithmetic and physics allow and the
// range that field data support. The checks before a run, the input
// template's data-validation rules and the user guide's table of limits are
// all made from this one table.
//
// Values are in the workbook's units: a percent cell is checked as the
// percentage the user typed, a flag as 0 or 1, a whole number as the rounded
// number. Two sources of values are checked the same way: the cells of an
// input workbook (the io layer reads them raw) and a parameter store filled
// without a workbook (built-in defaults, batches), through StoreCells.
//
//   for (const ParamProblem& p : CheckParameterCells(StoreCells(store)))
//       std::cerr << DescribeStoreCell(p) << '\n';
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "UGlobalDef.h"

namespace pkavra {

enum class ParamKind {
    Real,     // stored as float
    Integer,  // rounded to the nearest integer, halves to even
    Flag,     // 1 yes, 0 no
    Percent,  // a percentage; the store keeps the fraction
};

// The value the model uses of a cell's value: whole numbers and flags are
// rounded first (halves to even).
double ValueAsUsed(ParamKind kind, double v);

// How many rows or columns of a block are in use.
enum class BlockSpan {
    Fixed,      // all of them
    Periods,    // rows: the first NPeriods
    Layers,     // columns: the first NLayers
};

// An interval of allowed values; an open end excludes its bound.
struct Bounds {
    double Lo = 0;
    double Hi = 0;
    bool LoOpen = false;
    bool HiOpen = false;

    bool Contains(double v) const;
    // "0 to 1", "0 (excluded) to 3", "0 or 1" (flags)
    std::string Text(ParamKind kind) const;
};

// A block of cells of one range that share meaning, unit and limits.
struct ParamEntry {
    const char* Sheet;
    const char* Range;
    int Row, Col;    // first cell of the block inside the range, from 1
    int Rows, Cols;  // size of the block (the most that can be in use)
    BlockSpan Span;
    ParamKind Kind;
    const char* Meaning;
    const char* Unit;
    Bounds Hard;
    Bounds Plausible;
    const char* Why;  // the reason for the hard limits
};

// Every entry, in the order of the workbook's sheets and ranges.
std::span<const ParamEntry> ParameterTable();
// The entries of one range (empty when the name is not a parameter range).
std::vector<const ParamEntry*> EntriesOf(std::string_view range);
// The entry that holds cell (row, col) of a range, or null.
const ParamEntry* EntryFor(std::string_view range, int row, int col);
// The size the reader uses of each range: rows × columns.
struct RangeShape {
    const char* Sheet;
    const char* Range;
    int Rows, Cols;
    BlockSpan Span;
};
std::span<const RangeShape> ParameterRanges();
const RangeShape* ShapeOf(std::string_view range);

// The table as Markdown, one line per entry: range, cells, meaning, unit,
// allowed values, usual values. The user guide carries it as it stands.
std::string ParameterTableMarkdown();
// The same as CSV for programs: sheet, range, row, col, rows, cols (the
// block inside the range), kind, then lo, hi, lo_open, hi_open of the hard
// limits and of the usual values.
std::string ParameterTableCsv();

// --- values ------------------------------------------------------------------

// A source of cell values by range name and (row, column) from 1, in
// workbook units; nullopt for a cell the source does not have.
using CellSource = std::function<std::optional<double>(std::string_view range, int row, int col)>;

// The cells of a store, as the workbook would hold them.
CellSource StoreCells(const TParameterStore& store);
// The value of one workbook cell as the store holds it, and the reverse:
// writes a value in workbook units into the store, converted as the input
// reader converts it (with its side effects: AddFracRest, CFrac of all parts).
// Both throw std::out_of_range for a cell that is not a parameter.
double StoreCellValue(const TParameterStore& store, std::string_view range, int row, int col);
void SetStoreCell(TParameterStore& store, std::string_view range, int row, int col, double value);

// --- checks ------------------------------------------------------------------

struct ParamCell {
    const char* Range = "";
    int Row = 0, Col = 0;
};

struct ParamProblem {
    enum class Severity { Refused, Implausible };
    Severity Level = Severity::Refused;
    const char* Sheet = "";
    std::vector<ParamCell> Cells;  // the cells concerned, at least one, all on Sheet
    std::string Text;              // what is wrong, without the place
};

// Refusals (values outside their hard limits, rules between cells that do not
// hold) and warnings (values outside their plausible range), in table order,
// refusals first. The counts NPeriods and NLayers are checked first; the
// blocks that depend on them are checked only when they are valid.
std::vector<ParamProblem> CheckParameterCells(const CellSource& cells);

// "Decomp[1,2]", "OrgAds[2]" or "SoilDepth": a cell named by range and index.
std::string StoreCellName(std::string_view range, int row, int col);
// A problem named by range and index: "Decomp[1,2]: 100 is outside 0 to 1 (...)";
// the cells of one range are listed once: "Harvest[2,1], Losses[2,1]: ...".
std::string DescribeStoreCell(const ParamProblem& p);
// The number as a user would write it: shortest form that reads back exactly
// as a double (100, 0.1, 1e+06).
std::string FormatCellNumber(double v);

}  // namespace pkavra
