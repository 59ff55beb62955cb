/*
 * Builds the tables of the output sheets from a collector's yearly records, together with the
 * sheets' names, anchors and headings. The columns of each data sheet are compiled once into a
 * SheetProgram that lives as long as the process; Fill runs it over the years and writes a table
 * column by column. BuildOutputSheet puts such a table into the frame from OutputSheetFrame, while
 * the Info sheet takes two text tables straight from the site information. BuildOutputSheets
 * aggregates the collector before building; the single-sheet builders read it as it stands.
 */
#include "UOutputTables.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "model/UDefaults.h"
#include "model/UFunc.h"

namespace pkavra {

// --- the table type ----------------------------------------------------------

OutputTable::OutputTable(int Rows, int Columns) { Reset(Rows, Columns); }

// A refused size throws before a member changes, so the table keeps its old contents. Zero rows or
// columns are accepted; sheet frames start with 0 rows.
void OutputTable::Reset(int Rows, int Columns) {
    if (Rows < 0 || Columns < 0) throw std::invalid_argument("negative table size");
    rows_ = Rows;
    columns_ = Columns;
    // Widened before multiplying, so the product is not formed in int.
    const std::size_t cells = static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Columns);
    // A number is only read where its kind says Number, so the numbers of a
    // reused table need not be cleared.
    numbers_.resize(cells);
    // assign, not resize: a resize would keep the kinds of the earlier contents, and old cells
    // would reappear at new positions.
    kinds_.assign(cells, Kind::Empty);
    texts_.clear();
}

// Row and Column are reported as passed, counted from 0, so the first cell of a table is (0, 0).
void OutputTable::OutOfRange(int Row, int Column) const {
    throw std::out_of_range("cell (" + std::to_string(Row) + ", " + std::to_string(Column) + ") outside a table of " +
                            std::to_string(rows_) + " x " + std::to_string(columns_));
}

// Returns a copy, text included, so the result outlives a later Reset. An empty cell gives the
// monostate alternative, which AppendCell in the CSV export writes as nothing.
OutputCell OutputTable::At(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    switch (kinds_[i]) {
        case Kind::Number: return numbers_[i];
        case Kind::Text: return texts_.at(i);
        case Kind::Empty: break;
    }
    return std::monostate{};
}

// Throws the exception std::get would throw on the cell's variant. An empty cell throws too and
// does not count as 0.
double OutputTable::Number(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    if (kinds_[i] != Kind::Number) throw std::bad_variant_access();
    return numbers_[i];
}

// The reference points into texts_, so it must not be used after a Reset, which clears that
// container.
const std::string& OutputTable::Text(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    if (kinds_[i] != Kind::Text) throw std::bad_variant_access();
    return texts_.at(i);
}

void OutputTable::SetText(int Row, int Column, std::string Value) {
    const std::size_t i = Offset(Row, Column);
    // The text goes in before the kind is set: if storing it throws, the cell is not marked as
    // Text without a text behind it. A number the cell held before stays in numbers_ but is no
    // longer read.
    texts_[i] = std::move(Value);
    kinds_[i] = Kind::Text;
}

// Takes the row first, although the address puts the column letters first, as in "D5". The row is
// written as given, so it is a sheet row and not a table row from 0.
std::string CellAddress(int Row, int Column) { return ColumnLetters(Column) + std::to_string(Row); }

namespace {

// --- columns compiled for filling ------------------------------------------------------
//
// A sheet's columns, as the column table gives them, are turned once into a
// small program: the records its rows read (a slot per record and store)
// and, per column, where its value lies in them. A table is then filled a
// column at a time, each column by one tight loop over the years, so that a
// cell costs a few loads and stores, as in a builder written out by hand.

// The records of a year that columns read, per store.
enum class Group : unsigned char { Growth, Residues, Harvest, Standing, Balance, Organic, Mineral, Soil, Erosion };
// Farm stands for the collector's own records, Tree for its AreaData(0) and Crop for its
// AreaData(1); see RecordOf.
enum class Store : unsigned char { Tree, Crop, Farm };
// A record of one store; a sheet reads a handful of them.
struct Slot {
    Group Record;
    Store Of;
    // Compile compares slots to let columns that read the same record of the same store share one.
    bool operator==(const Slot&) const = default;
};
// These limits size the fixed arrays in RowRecords and Fill. Compile refuses a sheet that exceeds
// either, so the fill loops index without checking again.
constexpr std::size_t kMaxSlots = 8;
constexpr std::size_t kMaxColumns = 32;

// A value: its record and its place there, in bytes from the record's first float.
struct Place {
    Group Record;
    std::size_t Offset;
};

// The place of `value` among the floats of `record` (a YearValues record).
template <class Record>
std::size_t OffsetIn(Record& record, const float& value) {
    // `value` must be a float inside record.Values, since the subtraction has a meaning only
    // within one array. The third float is 2 places on, which gives 2 * 4 = 8 bytes.
    return static_cast<std::size_t>(&value - record.Values.data()) * sizeof(float);
}

// Where a record value lies, found through the records' own accessors and fields.
Place PlaceOf(RecordValue v, int i) {
    // Blank records that serve as rulers: only the addresses of their fields are used, so their
    // contents do not matter.
    OrganicYear o;
    MineralYear m;
    SoilPropertiesYear s;
    StandingYear st;
    const auto e = static_cast<std::size_t>(i) * sizeof(float);  // the i-th float of an array field
    const auto erosion = [](std::size_t offset) { return Place{Group::Erosion, offset}; };
    using R = RecordValue;
    switch (v) {
        case R::PartGrowth: return {Group::Growth, e};
        case R::PartResidues: return {Group::Residues, e};
        case R::PartHarvest: return {Group::Harvest, e};
        case R::PlantStanding: return {Group::Standing, OffsetIn(st, st.PlantStanding())};
        case R::PlantC: return {Group::Standing, OffsetIn(st, st.PlantC())};
        case R::SoilC: return {Group::Standing, OffsetIn(st, st.SoilC())};
        // Offsets here count from the start of the struct, because RecordOf hands out the address
        // of the whole balance record. For the groups with a Values array they count from its
        // first float. The two functions must agree on this for each group.
        case R::Demand: return {Group::Balance, offsetof(NutrientBalanceYear, Demand) + e};
        case R::Supply: return {Group::Balance, offsetof(NutrientBalanceYear, Supply) + e};
        case R::LabilePool: return {Group::Organic, OffsetIn(o, o.LabilePool(i))};
        case R::HumusPool: return {Group::Organic, OffsetIn(o, o.HumusPool(i))};
        case R::MaterialIn: return {Group::Organic, OffsetIn(o, o.MaterialIn(i))};
        case R::AdditionsIn: return {Group::Organic, OffsetIn(o, o.AdditionsIn(i))};
        case R::Humified: return {Group::Organic, OffsetIn(o, o.Humified(i))};
        case R::NGains: return {Group::Organic, OffsetIn(o, o.NGains())};
        case R::LabileDecomp: return {Group::Organic, OffsetIn(o, o.LabileDecomp(i))};
        case R::HumusDecomp: return {Group::Organic, OffsetIn(o, o.HumusDecomp(i))};
        case R::Eroded: return {Group::Organic, OffsetIn(o, o.Eroded(i))};
        case R::CNRatio: return {Group::Organic, OffsetIn(o, o.CNRatio())};
        case R::MineralPool: return {Group::Mineral, OffsetIn(m, m.MineralPool(i))};
        case R::MaterialMin: return {Group::Mineral, OffsetIn(m, m.MaterialMin(i))};
        case R::DecompMin: return {Group::Mineral, OffsetIn(m, m.DecompMin(i))};
        case R::Gains: return {Group::Mineral, OffsetIn(m, m.Gains(i))};
        case R::FertiliserIn: return {Group::Mineral, OffsetIn(m, m.FertiliserIn(i))};
        case R::AshIn: return {Group::Mineral, OffsetIn(m, m.AshIn(i))};
        case R::LeachedTotal: return {Group::Mineral, OffsetIn(m, m.LeachedTotal(i))};
        case R::Uptake: return {Group::Mineral, OffsetIn(m, m.Uptake(i))};
        case R::NLoss1Total: return {Group::Mineral, OffsetIn(m, m.NLoss1Total())};
        case R::NFixed: return {Group::Mineral, OffsetIn(m, m.NFixed())};
        case R::PLostTotal: return {Group::Mineral, OffsetIn(m, m.PLostTotal())};
        case R::Depth: return {Group::Soil, OffsetIn(s, s.Depth())};
        case R::TopsoilPct: return {Group::Soil, OffsetIn(s, s.TopsoilPct(i))};
        case R::MineralP: return {Group::Soil, OffsetIn(s, s.MineralP())};
        // Of the farm-year fields only TreeEroded is an array and adds the index; for the others
        // the index has no effect.
        case R::ErosionFact1: return erosion(offsetof(FarmYearRecord, ErosionFact1));
        case R::TreeErodibility: return erosion(offsetof(FarmYearRecord, TreeErodibility));
        case R::CropErodibility: return erosion(offsetof(FarmYearRecord, CropErodibility));
        case R::ErosionFact3: return erosion(offsetof(FarmYearRecord, ErosionFact3));
        case R::TreeCover: return erosion(offsetof(FarmYearRecord, TreeCover));
        case R::CropCover: return erosion(offsetof(FarmYearRecord, CropCover));
        case R::ControlFactor: return erosion(offsetof(FarmYearRecord, ControlFactor));
        case R::FarmErosion: return erosion(offsetof(FarmYearRecord, FarmErosion));
        case R::TreeEroded: return erosion(offsetof(FarmYearRecord, TreeEroded) + e);
        case R::TreeDepth: return erosion(offsetof(FarmYearRecord, TreeDepth));
        case R::None: break;
    }
    // Reached for RecordValue::None, so a column that needs a record but names no value fails when
    // its sheet is compiled, not while a table is filled.
    throw std::logic_error("an output column reads no record value");
}

// The first byte of a slot's record of `year`. The records are plain floats
// (arrays of them, or structs of float fields), read by their bytes.
const unsigned char* RecordOf(const TDataCollector& data, int year, Slot slot) {
    // The collector is itself a TOutData and holds the farm's records, hence the cast to its base.
    const TOutData& d =
        slot.Of == Store::Farm ? static_cast<const TOutData&>(data) : data.AreaData(slot.Of == Store::Tree ? 0 : 1);
    // Takes the address of what the accessor returns, so the accessors must return references to
    // stored records; the address of a temporary would dangle.
    const auto bytes = [](const auto& record) { return reinterpret_cast<const unsigned char*>(&record); };
    switch (slot.Record) {
        case Group::Growth: return bytes(d.PartGrowth(year));
        case Group::Residues: return bytes(d.PartResidues(year));
        case Group::Harvest: return bytes(d.PartHarvest(year));
        case Group::Standing: return bytes(d.Standing(year).Values);
        case Group::Balance: return bytes(d.NutrientBalance(year));
        case Group::Organic: return bytes(d.Organic(year).Values);
        case Group::Mineral: return bytes(d.Mineral(year).Values);
        case Group::Soil: return bytes(d.SoilProperties(year).Values);
        // Taken from the collector and not from `d`: the farm-year record belongs to the farm as a
        // whole, whichever store the slot names.
        case Group::Erosion: return bytes(data.FarmYears(year));
    }
    throw std::logic_error("an output column reads no record");
}

// memcpy reads the float from raw bytes without breaking the aliasing rules; compilers turn it
// into a plain load.
float FloatAt(const unsigned char* record, std::size_t offset) {
    float v;
    std::memcpy(&v, record + offset, sizeof v);
    return v;
}

// Year is worked out from the row, Value copies a record's float, Weighted multiplies it by the
// area's fraction of the farm, and Sum adds up columns already filled.
enum class Op : unsigned char { Year, Value, Weighted, Sum };

// The recipe for one column. Which fields count depends on What; the others keep their defaults
// and are not read.
struct ColumnStep {
    Op What = Op::Year;
    unsigned char Slot = 0;   // Value, Weighted: of the sheet's slots
    unsigned char Area = 0;   // Weighted: whose fraction, 0 tree, 1 crop
    // When false on a sheet with a year-0 row, Fill starts this column one row down and leaves its
    // first cell empty.
    bool InYearZero = false;
    std::size_t Offset = 0;   // Value, Weighted: in the slot's record
    std::vector<std::size_t> Summed;  // Sum: the columns, from 0
};

// A step's position is its column in the table, and a slot's position is its index in
// RowRecords::At, so neither list may be reordered after Compile.
struct SheetProgram {
    std::vector<ColumnStep> Steps;
    std::vector<Slot> Slots;  // the records its rows read
    bool YearZeroRow = false;
};

// Translates the column table into steps and collects the distinct records they need. Mistakes in
// the table surface here as logic_error, before a table is filled.
SheetProgram Compile(OutputSheetId id) {
    SheetProgram p;
    p.YearZeroRow = OutputSheetLayoutOf(id).YearZeroRow;
    const auto columns = OutputColumnsOf(id);
    if (columns.size() > kMaxColumns) throw std::logic_error("an output sheet of too many columns");
    for (const OutputColumn& c : columns) {
        ColumnStep step;
        step.InYearZero = c.InYearZero;
        switch (c.Source) {
            case ValueSource::Year: step.What = Op::Year; break;
            case ValueSource::Sum:
                step.What = Op::Sum;
                // Summed lists columns counted from 1 and ends at the first 0: {2, 3, 0} becomes
                // the indices 1 and 2. Fill works from left to right, so the columns named must
                // stand before the sum and hold record values or sums, not the year.
                for (signed char s : c.Summed) {
                    if (s == 0) break;
                    const auto summed = static_cast<std::size_t>(s - 1);
                    // A column left out of the year-0 row has no value stored for that row, so a
                    // sum written there would add an unset float.
                    if (p.YearZeroRow && c.InYearZero && !columns[summed].InYearZero)
                        throw std::logic_error(std::string(c.Quantity) + " sums a column that the year-0 row leaves empty");
                    step.Summed.push_back(summed);
                }
                break;
            case ValueSource::Tree:
            case ValueSource::Crop:
            case ValueSource::Farm:
            case ValueSource::FarmRecord: {
                const Place place = PlaceOf(c.Value, c.Index);
                // Tree and crop values are scaled by their area's share of the farm; farm values
                // are taken as they are.
                const bool area = c.Source == ValueSource::Tree || c.Source == ValueSource::Crop;
                const Slot slot{place.Record, c.Source == ValueSource::Tree   ? Store::Tree
                                              : c.Source == ValueSource::Crop ? Store::Crop
                                                                              : Store::Farm};
                auto at = std::find(p.Slots.begin(), p.Slots.end(), slot);
                if (at == p.Slots.end()) {
                    if (p.Slots.size() == kMaxSlots) throw std::logic_error("an output sheet reads too many records");
                    // insert may move the vector's elements and invalidate `at`, so its return
                    // value is used for the index below.
                    at = p.Slots.insert(at, slot);
                }
                step.What = area ? Op::Weighted : Op::Value;
                step.Slot = static_cast<unsigned char>(at - p.Slots.begin());
                step.Area = c.Source == ValueSource::Crop ? 1 : 0;
                step.Offset = place.Offset;
                break;
            }
        }
        p.Steps.push_back(std::move(step));
    }
    return p;
}

// The programs are compiled together at the first call, and the language makes that happen once
// even with several threads. If one sheet fails to compile, the exception reaches whichever caller
// came first, and the next call tries again.
const SheetProgram& ProgramOf(OutputSheetId id) {
    static const std::array<SheetProgram, OutputSheetOrder.size()> programs = [] {
        // Indexed by the enum's value and not by position in OutputSheetOrder, so the ids' values
        // must stay below the number of sheets. The entry for Info remains an empty program.
        std::array<SheetProgram, OutputSheetOrder.size()> out;
        for (OutputSheetId s : OutputSheetOrder)
            if (s != OutputSheetId::Info) out[static_cast<std::size_t>(s)] = Compile(s);
        return out;
    }();
    return programs[static_cast<std::size_t>(id)];
}

// What a table's rows read, row by row: each slot's record and the areas'
// fractions of the farm in the row's year. Nothing is cleared: a column
// reads only the slots resolved.
struct RowRecords {
    // Only the first Slots.size() entries are set; the rest are left unset.
    std::array<const unsigned char*, kMaxSlots> At;
    std::array<float, 2> Fraction;
};

// Fills a sheet's table: a row per year, from year 0 on the sheets that have
// a year-0 row (where only the columns marked for it are written).
void Fill(OutputSheetId id, const TDataCollector& data, OutputTable& t) {
    // Works in two passes: first the record pointers and fractions of each year are looked up,
    // then the columns are filled from them. The lookups are thus made once per row and not once
    // per cell.
    const SheetProgram& program = ProgramOf(id);
    const int firstYear = program.YearZeroRow ? 0 : 1;
    // With LastYear 20, a sheet with a year-0 row gets 21 rows (years 0 to 20) and another gets 20
    // (years 1 to 20). The count must not exceed YearCount, the size of the arrays below.
    const int rows = data.LastYear() + 1 - firstYear;
    t.Reset(rows, static_cast<int>(program.Steps.size()));

    std::array<RowRecords, TOutData::YearCount> records;
    for (int r = 0; r < rows; ++r) {
        const int year = firstYear + r;
        RowRecords& row = records[static_cast<std::size_t>(r)];
        for (std::size_t s = 0; s < program.Slots.size(); ++s) row.At[s] = RecordOf(data, year, program.Slots[s]);
        row.Fraction = {data.AreaData(0).AreaFraction(year), data.AreaData(1).AreaFraction(year)};
    }

    // Each column's values as written, for the sums of later columns.
    std::array<std::array<float, TOutData::YearCount>, kMaxColumns> values;
    for (std::size_t c = 0; c < program.Steps.size(); ++c) {
        const ColumnStep& step = program.Steps[c];
        const int column = static_cast<int>(c);
        // Reset has marked the whole table empty, so skipping row 0 is enough to leave that cell
        // blank.
        const int first = program.YearZeroRow && !step.InYearZero ? 1 : 0;
        std::array<float, TOutData::YearCount>& written = values[c];
        const auto at = [&](int r) { return static_cast<std::size_t>(r); };
        switch (step.What) {
            case Op::Year:
                // Row 3 is year 3 on a sheet with a year-0 row and year 4 on one without.
                t.SetColumn(column, first, [&](int r) { return firstYear + r; });
                break;
            case Op::Value:
                t.SetColumn(column, first, [&](int r) {
                    // One assignment serves both uses: the float is kept for later sums and also
                    // handed to the table.
                    return written[at(r)] = FloatAt(records[at(r)].At[step.Slot], step.Offset);
                });
                break;
            case Op::Weighted:
                t.SetColumn(column, first, [&](int r) {
                    const RowRecords& row = records[at(r)];
                    // The product is formed in double and becomes a float when stored: a value of
                    // 8 on an area with fraction 0.25 gives 2.
                    return written[at(r)] =
                               Single(static_cast<double>(FloatAt(row.At[step.Slot], step.Offset)) * row.Fraction[step.Area]);
                });
                break;
            case Op::Sum:
                t.SetColumn(column, first, [&](int r) {
                    double sum = 0;
                    // Adds the values as already weighted and rounded to float, so a total matches
                    // the cells it is made from: 1.5 and 2.25 give 3.75. The running sum is a
                    // double, so rounding to float comes once, at the end.
                    for (std::size_t s : step.Summed) sum += values[s][at(r)];
                    return written[at(r)] = Single(sum);
                });
                break;
        }
    }
}

// --- sheet frames ----------------------------------------------------------------

constexpr std::array<std::string_view, 13> kGralLabels{
    "Input file",   "Title",        "Source",        "Country",          "Location",
    "Land-use system", "Tree species", "Crop species", "Soil class",     "Further information",
    "First date",   "Second date",  "Notes"};

// BuildOutputSheet fills these blocks by position, site texts at 0 and site classes at 1, so the
// order of the two push_back calls matters.
OutputSheet InfoFrame() {
    OutputSheet sheet;
    sheet.Name = "Info";
    OutputBlock gral;
    gral.Anchor = "D5";
    gral.Headings = {"Site information"};
    gral.RowLabels.assign(kGralLabels.begin(), kGralLabels.end());
    // Thirteen rows from D5 cover D5 to D17, the same cells that TInputReader::ReadInfo reads.
    gral.Table = OutputTable(13, 1);
    OutputBlock env;
    env.Anchor = "InfoEnv";
    // Marks the anchor as the name of a range; the other blocks are anchored at a cell address.
    env.AnchorIsRangeName = true;
    env.Headings = {"Site class"};
    // The captions label the rows in order, so the groups must follow the order of SiteInfo.Env[1]
    // to Env[7].
    for (const SiteClassGroup& g : SiteClassGroups) env.RowLabels.emplace_back(g.Caption);
    env.Table = OutputTable(7, 1);
    sheet.Blocks.push_back(std::move(gral));
    sheet.Blocks.push_back(std::move(env));
    return sheet;
}

}  // namespace

// --- frames ---------------------------------------------------------------------

OutputSheet OutputSheetFrame(OutputSheetId Id) {
    if (Id == OutputSheetId::Info) return InfoFrame();
    const OutputSheetLayout& layout = OutputSheetLayoutOf(Id);
    OutputSheet sheet;
    sheet.Name = std::string(layout.Name);
    sheet.ClearRange = std::string(layout.ClearRange);
    sheet.ShowsInputFileName = true;
    OutputBlock block;
    block.Anchor = CellAddress(layout.FirstRow, 1);
    block.Columns = OutputColumnsOf(Id);
    // Must agree with the first row that Fill writes: CsvText works out a missing year as
    // FirstYear plus the row.
    block.FirstYear = layout.YearZeroRow ? 0 : 1;
    block.Headings = OutputHeadings(Id);
    // No rows yet, but already the full number of columns, so an unfilled frame has the right
    // width.
    block.Table = OutputTable(0, static_cast<int>(block.Headings.size()));
    sheet.Blocks.push_back(std::move(block));
    return sheet;
}

// Does not call Data.Aggregate(); a caller building single sheets has to do that beforehand when
// it is needed, as BuildOutputSheets does.
OutputSheet BuildOutputSheet(OutputSheetId Id, const TDataCollector& Data, const info_rec& SiteInfo) {
    OutputSheet sheet = OutputSheetFrame(Id);
    if (Id == OutputSheetId::Info) {
        sheet.Blocks[0].Table = BuildInfoGralTable(SiteInfo);
        sheet.Blocks[1].Table = BuildInfoEnvTable(SiteInfo);
    } else {
        // Filled in place, which saves building a second table and moving it in.
        BuildOutputTable(Id, Data, sheet.Blocks.front().Table);
    }
    return sheet;
}

OutputTable BuildOutputTable(OutputSheetId Id, const TDataCollector& Data) {
    OutputTable t;
    BuildOutputTable(Id, Data, t);
    return t;
}

// Replaces whatever Into held and can reuse its storage, which suits a caller that builds many
// tables in turn. Info is refused before Into is touched; its empty program would otherwise yield
// a table without columns.
void BuildOutputTable(OutputSheetId Id, const TDataCollector& Data, OutputTable& Into) {
    if (Id == OutputSheetId::Info) throw std::invalid_argument("the Info sheet has no data table");
    Fill(Id, Data, Into);
}

// Follows the same column list as Compile, so heading i belongs to table column i.
std::vector<std::string> OutputHeadings(OutputSheetId Id) {
    if (Id == OutputSheetId::Info) throw std::invalid_argument("not a data sheet");
    const auto columns = OutputColumnsOf(Id);
    std::vector<std::string> out;
    out.reserve(columns.size());
    for (const OutputColumn& c : columns) out.push_back(HeadingWithUnit(c));
    return out;
}

bool HasYearZeroRow(OutputSheetId Id) { return OutputSheetLayoutOf(Id).YearZeroRow; }

std::vector<OutputSheet> BuildOutputSheets(TDataCollector& Data, const info_rec& SiteInfo) {
    // The reason Data is not const here. It runs once, before the first sheet, because the
    // builders below take the collector as const and cannot do it themselves.
    Data.Aggregate();
    std::vector<OutputSheet> sheets;
    sheets.reserve(OutputSheetOrder.size());
    for (OutputSheetId id : OutputSheetOrder) sheets.push_back(BuildOutputSheet(id, Data, SiteInfo));
    return sheets;
}

// --- builders -------------------------------------------------------------------

OutputTable BuildInfoGralTable(const info_rec& SiteInfo) {
    OutputTable t(13, 1);
    // Site texts count from 1 and table rows from 0, so Gral[1], where ReadInputWorkbook puts the
    // file's name, lands in row 0 beside the label "Input file", and Gral[13] in row 12.
    for (int i = 1; i <= 13; ++i) t.SetText(i - 1, 0, SiteInfo.Gral[static_cast<std::size_t>(i)]);
    return t;
}

// Shifts the index in the same way: Env[1] goes to row 0 and Env[7] to row 6, matching the
// captions set in InfoFrame.
OutputTable BuildInfoEnvTable(const info_rec& SiteInfo) {
    OutputTable t(7, 1);
    for (int i = 1; i <= 7; ++i) t.SetText(i - 1, 0, SiteInfo.Env[static_cast<std::size_t>(i)]);
    return t;
}

}  // namespace pkavra
