// The table of every parameter the input workbook carries, and the one map
// between its cells and the parameter store. Each named range knows its
// sheet, its size, the order in which its cells are taken, the store field
// of every cell, the values that follow from a cell and whether the defaults
// writer writes it; each block of cells knows what it means, its kind, its
// unit, the hard limits the model's arithmetic and physics allow and the
// range that field data support. The input reader, the defaults writer,
// `pkavra-run --parameters`, batch plans, the checks before a run, the input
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
    const char* Sheet;  // the same as its range's
    const char* Range;
    int Row, Col;    // first cell of the block inside the range, from 1
    int Rows, Cols;  // size of the block (the most that can be in use)
    ParamKind Kind;
    const char* Meaning;
    const char* Unit;
    Bounds Hard;
    Bounds Plausible;
    const char* Why;  // the reason for the hard limits
};

// The order in which the cells of a range are taken: row by row, or column by
// column where each column is one record (a soil layer, a plant part).
enum class CellOrder { ByRows, ByColumns };

// The store field of a workbook cell: exactly one pointer is set, of the type
// its kind gives (Real and Percent: float, Integer: int, Flag: bool).
struct StoreField {
    float* Real = nullptr;
    int* Integer = nullptr;
    bool* Flag = nullptr;
};

// A named range of the input workbook and where its cells live in the store.
struct ParamRange {
    const char* Sheet;
    const char* Range;
    int Rows, Cols;  // the cells the model uses; the workbook's range may be larger
    BlockSpan Span;
    CellOrder Order;
    // The field of cell (row, col), both from 1 and inside Rows × Cols.
    StoreField (*Field)(TParameterStore& store, int row, int col);
    // Sets the values that follow from cell (row, col) whenever the cell is
    // read or set (AddFracRest, the copies of CFrac, the crop's TreeRoots at 0),
    // or null.
    void (*Derive)(TParameterStore& store, int row, int col);
    // Whether the defaults writer writes the range after a site classification.
    bool WrittenWithDefaults;
    // The value the defaults writer puts into cell (row, col) when it is not
    // the cell's own field (BaseNPP from PotNPP, Humus[2] = 1 - Humus[1]); null
    // or nullopt: the field's value.
    std::optional<double> (*DefaultsValue)(const TParameterStore& store, int row, int col);

    bool SingleCell() const { return Rows == 1 && Cols == 1; }
};

// Every entry, in the order of the workbook's sheets and ranges.
std::span<const ParamEntry> ParameterTable();
// The entries of one range (empty when the name is not a parameter range).
std::vector<const ParamEntry*> EntriesOf(std::string_view range);
// The entry that holds cell (row, col) of a range, or null.
const ParamEntry* EntryFor(std::string_view range, int row, int col);

// Every parameter range, sheet by sheet in the order the reader takes them.
std::span<const ParamRange> ParameterRanges();
const ParamRange* ParamRangeOf(std::string_view range);
// The range that holds the number of periods (NPeriods) or of layers
// (NLayers) in use; null for BlockSpan::Fixed.
const ParamRange* CountRangeOf(BlockSpan span);
bool IsCount(const ParamRange& range);
// The rows and columns of a range that the store has in use: the first
// NPeriods rows of a per-period range, the first NLayers columns of
// `Layers` (each count clamped to the range), all of any other range.
int RowsInUse(const ParamRange& range, const TParameterStore& store);
int ColsInUse(const ParamRange& range, const TParameterStore& store);

// The field of cell (row, col) of a range; std::out_of_range for a cell that
// is not a parameter.
StoreField FieldOf(TParameterStore& store, std::string_view range, int row, int col);

// The table as Markdown, one line per entry: range, cells, meaning, unit,
// allowed values, usual values. The user guide carries it as it stands.
std::string ParameterTableMarkdown();
// The same as CSV for programs: sheet, range, row, col, rows, cols (the
// block inside the range), kind, then lo, hi, lo_open, hi_open of the hard
// limits and of the usual values.
std::string ParameterTableCsv();

// --- derived cells -------------------------------------------------------------

struct ParamCell {
    const char* Range = "";
    int Row = 0, Col = 0;
};

// A cell whose value follows from another's by a rule between them:
// Target = Offset + Factor × Source. Row 0 stands for every row, the target's
// row then being the source's (a period's crop fraction from its tree
// fraction). A batch that varies the source sets the target with it, so
// that the rule holds in every run.
struct DerivedCell {
    const char* Range;
    int Row, Col;
    const char* TargetRange;
    int TargetRow, TargetCol;
    double Offset, Factor;
    const char* Rule;  // why the target follows
};

// Every declaration, in table order.
std::span<const DerivedCell> DerivedCells();

// The cells that follow from cell (row, col) of a range, with their values
// when the cell holds `value` (workbook units).
struct DerivedValue {
    ParamCell Cell;
    double Value;
    const DerivedCell* Declaration;
};
std::vector<DerivedValue> DerivedValuesOf(std::string_view range, int row, int col, double value);

// --- values ------------------------------------------------------------------

// A source of cell values by range name and (row, column) from 1, in
// workbook units; nullopt for a cell the source does not have.
using CellSource = std::function<std::optional<double>(std::string_view range, int row, int col)>;

// The cells of a store, as the workbook would hold them.
CellSource StoreCells(const TParameterStore& store);
// The value of one workbook cell as the store holds it, and the reverse:
// writes a value in workbook units into the store, converted as the input
// reader converts it, and sets the values that follow from it. Both throw
// std::out_of_range for a cell that is not a parameter. A percentage comes
// back to the float's seven digits (60, not 60.0000024).
double StoreCellValue(const TParameterStore& store, std::string_view range, int row, int col);
void SetStoreCell(TParameterStore& store, std::string_view range, int row, int col, double value);
// The value the defaults writer puts into cell (row, col): the range's
// DefaultsValue, else the field's value exactly (the float as a double, a
// percentage 100 × that double); nullopt for a cell not in use, which the
// writer empties.
std::optional<double> DefaultsCellValue(const TParameterStore& store, const ParamRange& range, int row, int col);

// A value of the store that no workbook cell holds: the site defaults that a
// workbook leaves as they are, and the values a run sets from the period.
struct StoreValue {
    const char* Name;  // with "[t]" for the plant type and "[k]" for the part
    const char* Unit;
    const char* Meaning;
    int Plants, Parts;  // how many plant types and parts it has, 1 for none
    float (*Value)(const TParameterStore& store, int t, int k);
};
std::span<const StoreValue> StoreValuesWithoutCell();
// "PartPars[1][2].HarvestFrac": the name with its indices filled in.
std::string StoreValueName(const StoreValue& value, int t, int k);

// --- checks ------------------------------------------------------------------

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
// The counts and the rules between cells only: for cells whose other values
// are known to lie within their limits (a batch run that changes a few cells
// of a checked base, and checks those itself).
std::vector<ParamProblem> CheckParameterRules(const CellSource& cells);

// "Decomp[1,2]", "OrgAds[2]" or "SoilDepth": a cell named by range and index.
std::string StoreCellName(std::string_view range, int row, int col);
// A problem named by range and index: "Decomp[1,2]: 100 is outside 0 to 1 (...)";
// the cells of one range are listed once: "Harvest[2,1], Losses[2,1]: ...".
std::string DescribeStoreCell(const ParamProblem& p);
// The number as a user would write it: shortest form that reads back exactly
// as a double (100, 0.1, 1e+06).
std::string FormatCellNumber(double v);

}  // namespace pkavra
