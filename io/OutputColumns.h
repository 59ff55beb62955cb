// The columns of the output sheets: one table that names, for every column
// of every data sheet, its heading, unit and number format, a quantity name
// that stays the same when headings change ("SoilC.Total"), and how its
// value is made from a year's records. Everything that shows or looks up a
// column reads it from here: the table builders (UOutputTables), the output
// template, the CSV headings, the results window's series, batch plans'
// outputs and the output guide's tables.
//
// Plant parts carry the input workbook's names: tree leaves, fruit and wood
// (parts 0, 1, 2), crop leaves & straw, grain and stems, and the roots (part
// 3). Units are the same wherever a column is shown; flows of a year say so
// ("kg DM/ha/yr"), pools and states do not ("kg C/ha").
//
// The unit depends on nothing but the standard library, so that the
// template generator can compile it in.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pkavra {

// The output sheets, in the order in which they are written.
enum class OutputSheetId {
    Info, Growth, Resid, Harvest, StBiom, SoilC, OrgN, OrgP, MinN, MinP, NutBal, Erosion, SoilProp
};
inline constexpr std::array<OutputSheetId, 13> OutputSheetOrder{
    OutputSheetId::Info,   OutputSheetId::Growth, OutputSheetId::Resid,  OutputSheetId::Harvest,
    OutputSheetId::StBiom, OutputSheetId::SoilC,  OutputSheetId::OrgN,   OutputSheetId::OrgP,
    OutputSheetId::MinN,   OutputSheetId::MinP,   OutputSheetId::NutBal, OutputSheetId::Erosion,
    OutputSheetId::SoilProp};

// Where a sheet's table goes. A data table has one row per year: years
// 1..LastYear, or 0..LastYear on the sheets with a year-0 row.
struct OutputSheetLayout {
    OutputSheetId Id;
    std::string_view Name;        // worksheet name, "Growth"
    std::string_view ClearRange;  // emptied before writing, "A5:P104"; empty for Info
    int FirstRow = 0;             // the table's first row on the sheet (0 for Info)
    bool YearZeroRow = false;     // the table starts with year 0
};
const OutputSheetLayout& OutputSheetLayoutOf(OutputSheetId Id);
// The sheet of that exact name, Info included.
std::optional<OutputSheetId> OutputSheetNamed(std::string_view Name);

// How a column's value is made from the records of its year.
enum class ValueSource : unsigned char {
    Year,        // the row's year
    Tree,        // a value of the tree area's store x the tree area's fraction of the farm
    Crop,        // a value of the crop area's store x the crop area's fraction of the farm
    Farm,        // a value of the farm store (both areas, each weighted by its fraction)
    FarmRecord,  // a value of the farm's yearly erosion record
    Sum,         // the sum of earlier columns of the row
};

// The value of a year's records that a column shows, named as the records
// (model/UOutputRec.h) name it; Index picks the part k, the element e
// (0 C, 1 N, 2 P) or the nutrient n (0 N, 1 P) where the value has several.
enum class RecordValue : unsigned char {
    None,
    // The plant of an area: [k].
    PartGrowth, PartResidues, PartHarvest,
    // StandingYear.
    PlantStanding, PlantC, SoilC,
    // NutrientBalanceYear: [n].
    Demand, Supply,
    // OrganicYear: [e] where the value has it.
    LabilePool, HumusPool, MaterialIn, AdditionsIn, Humified, NGains, LabileDecomp, HumusDecomp, Eroded, CNRatio,
    // MineralYear: [n] where the value has it.
    MineralPool, MaterialMin, DecompMin, Gains, FertiliserIn, AshIn, LeachedTotal, Uptake, NLoss1Total, NFixed,
    PLostTotal,
    // SoilPropertiesYear: TopsoilPct[e].
    Depth, TopsoilPct, MineralP,
    // FarmYearRecord: TreeEroded[e].
    ErosionFact1, TreeErodibility, CropErodibility, ErosionFact3, TreeCover, CropCover, ControlFactor, FarmErosion,
    TreeEroded, TreeDepth,
};

// The name of a record value as the records spell it: "PartGrowth".
std::string_view RecordValueName(RecordValue Value);

struct OutputColumn {
    OutputSheetId Sheet{};
    int Column = 0;               // 1 = column A
    std::string_view Quantity;    // "SoilC.Total": the sheet, a dot and a name; unique
    std::string_view Heading;     // "Total organic C": unique on its sheet
    std::string_view Unit;        // "kg C/ha"; empty for the year
    std::string_view Format;      // the template column's number format, "0.0"
    ValueSource Source = ValueSource::Year;
    RecordValue Value = RecordValue::None;  // Tree, Crop, Farm and FarmRecord
    int Index = 0;                          // of Value
    std::array<signed char, 6> Summed{};    // Sum: the columns added (1 = A), in order; 0 after the last
    // On a sheet with a year-0 row: the column has a value in that row (the
    // year itself has none on the organic sheets).
    bool InYearZero = false;
    std::string_view Note;        // what the column holds, where its heading does not say it all
    // The CSV heading of this column before the plant parts were named and
    // the flows' units said "/yr"; empty when it is the same as now.
    std::string_view Former;
};

// Every column of every data sheet, in writing order of the sheets and from
// column A on; and one sheet's columns (none for Info).
std::span<const OutputColumn> OutputColumns();
std::span<const OutputColumn> OutputColumnsOf(OutputSheetId Sheet);
// The column of a quantity name, or nullptr.
const OutputColumn* FindQuantity(std::string_view Quantity);

// "Tree leaves (kg DM/ha/yr)": the heading with its unit, as the CSV files
// head their columns; the heading alone when there is no unit.
std::string HeadingWithUnit(const OutputColumn& Column);
// "A", "P", "AA".
std::string ColumnLetters(int Column);
// How the value is made, in words: "tree area's PartGrowth[1] x its fraction",
// "B + C + D".
std::string ValueText(const OutputColumn& Column);

// A column named by a user (a batch plan): its quantity name, its heading
// with or without the unit, the heading's text before a parenthesis ("N lost"
// for "N lost (loss process 1)"), or its former heading when only the unit
// changed. A former heading whose name changed (the numbered plant parts) is
// refused, naming the column's heading and quantity now. Without a sheet only
// quantity names are known. The year column is no quantity of its own.
struct OutputColumnLookup {
    const OutputColumn* Column = nullptr;
    std::string Error;  // why there is no column: 'the column "Tree part 1" is now "Tree leaves" (Growth.TreeLeaves)'
};
OutputColumnLookup LookUpOutputColumn(std::optional<OutputSheetId> Sheet, std::string_view Name);

}  // namespace pkavra
