#include "UOutputTables.h"

#include <bit>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "model/UDefaults.h"
#include "model/UFunc.h"

namespace pkavra {

// --- the table type ----------------------------------------------------------

OutputTable::OutputTable(int Rows, int Columns) { Reset(Rows, Columns); }

void OutputTable::Reset(int Rows, int Columns) {
    if (Rows < 0 || Columns < 0) throw std::invalid_argument("negative table size");
    rows_ = Rows;
    columns_ = Columns;
    const std::size_t cells = static_cast<std::size_t>(Rows) * static_cast<std::size_t>(Columns);
    // A number is only read where its kind says Number, so the numbers of a
    // reused table need not be cleared.
    numbers_.resize(cells);
    kinds_.assign(cells, Kind::Empty);
    texts_.clear();
}

void OutputTable::RowCursor::PastTheEnd() { throw std::out_of_range("a cell past the end of a table's row"); }

void OutputTable::OutOfRange(int Row, int Column) const {
    throw std::out_of_range("cell (" + std::to_string(Row) + ", " + std::to_string(Column) + ") outside a table of " +
                            std::to_string(rows_) + " x " + std::to_string(columns_));
}

OutputCell OutputTable::At(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    switch (kinds_[i]) {
        case Kind::Number: return numbers_[i];
        case Kind::Text: return texts_.at(i);
        case Kind::Empty: break;
    }
    return std::monostate{};
}

double OutputTable::Number(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    if (kinds_[i] != Kind::Number) throw std::bad_variant_access();
    return numbers_[i];
}

const std::string& OutputTable::Text(int Row, int Column) const {
    const std::size_t i = Offset(Row, Column);
    if (kinds_[i] != Kind::Text) throw std::bad_variant_access();
    return texts_.at(i);
}

void OutputTable::SetText(int Row, int Column, std::string Value) {
    const std::size_t i = Offset(Row, Column);
    texts_[i] = std::move(Value);
    kinds_[i] = Kind::Text;
}

std::string CellAddress(int Row, int Column) { return ColumnLetters(Column) + std::to_string(Row); }

namespace {

// --- columns compiled for filling ------------------------------------------------------
//
// A sheet's columns, as the column table gives them, are turned once into a
// small program: the records each row reads (a slot per record and store)
// and, per column, where its value lies in them. Filling a row then costs a
// few loads and stores a cell, as a builder written out by hand would.

// The records of a year that columns read, per store.
enum class Group : unsigned char { Growth, Residues, Harvest, Standing, Balance, Organic, Mineral, Soil, Erosion };
constexpr int kGroups = 9;
enum class Store : unsigned char { Tree, Crop, Farm };
constexpr int kStores = 3;
constexpr int kSlots = kGroups * kStores;

struct Place {
    Group Record;
    int Index;  // of the value among the record's floats
};

// The index of `value` among the floats of `record` (a YearValues record).
template <class Record>
int IndexIn(Record& record, const float& value) {
    return static_cast<int>(&value - record.Values.data());
}

// Plain structs of floats are read as arrays of their floats, in declaration
// order: the value at byte `offset`, and `element` floats on.
constexpr int FloatIndex(std::size_t offset, int element) {
    return static_cast<int>(offset / sizeof(float)) + element;
}
using ErosionValues = std::array<float, sizeof(FarmYearRecord) / sizeof(float)>;
using BalanceValues = std::array<float, sizeof(NutrientBalanceYear) / sizeof(float)>;
static_assert(sizeof(ErosionValues) == sizeof(FarmYearRecord) && sizeof(BalanceValues) == sizeof(NutrientBalanceYear));

// Where a record value lies, found through the records' own accessors.
Place PlaceOf(RecordValue v, int i) {
    OrganicYear o;
    MineralYear m;
    SoilPropertiesYear s;
    StandingYear st;
    const auto erosion = [](std::size_t offset, int element) { return Place{Group::Erosion, FloatIndex(offset, element)}; };
    using R = RecordValue;
    switch (v) {
        case R::PartGrowth: return {Group::Growth, i};
        case R::PartResidues: return {Group::Residues, i};
        case R::PartHarvest: return {Group::Harvest, i};
        case R::PlantStanding: return {Group::Standing, IndexIn(st, st.PlantStanding())};
        case R::PlantC: return {Group::Standing, IndexIn(st, st.PlantC())};
        case R::SoilC: return {Group::Standing, IndexIn(st, st.SoilC())};
        case R::Demand: return {Group::Balance, FloatIndex(offsetof(NutrientBalanceYear, Demand), i)};
        case R::Supply: return {Group::Balance, FloatIndex(offsetof(NutrientBalanceYear, Supply), i)};
        case R::LabilePool: return {Group::Organic, IndexIn(o, o.LabilePool(i))};
        case R::HumusPool: return {Group::Organic, IndexIn(o, o.HumusPool(i))};
        case R::MaterialIn: return {Group::Organic, IndexIn(o, o.MaterialIn(i))};
        case R::AdditionsIn: return {Group::Organic, IndexIn(o, o.AdditionsIn(i))};
        case R::Humified: return {Group::Organic, IndexIn(o, o.Humified(i))};
        case R::NGains: return {Group::Organic, IndexIn(o, o.NGains())};
        case R::LabileDecomp: return {Group::Organic, IndexIn(o, o.LabileDecomp(i))};
        case R::HumusDecomp: return {Group::Organic, IndexIn(o, o.HumusDecomp(i))};
        case R::Eroded: return {Group::Organic, IndexIn(o, o.Eroded(i))};
        case R::CNRatio: return {Group::Organic, IndexIn(o, o.CNRatio())};
        case R::MineralPool: return {Group::Mineral, IndexIn(m, m.MineralPool(i))};
        case R::MaterialMin: return {Group::Mineral, IndexIn(m, m.MaterialMin(i))};
        case R::DecompMin: return {Group::Mineral, IndexIn(m, m.DecompMin(i))};
        case R::Gains: return {Group::Mineral, IndexIn(m, m.Gains(i))};
        case R::FertiliserIn: return {Group::Mineral, IndexIn(m, m.FertiliserIn(i))};
        case R::AshIn: return {Group::Mineral, IndexIn(m, m.AshIn(i))};
        case R::LeachedTotal: return {Group::Mineral, IndexIn(m, m.LeachedTotal(i))};
        case R::Uptake: return {Group::Mineral, IndexIn(m, m.Uptake(i))};
        case R::NLoss1Total: return {Group::Mineral, IndexIn(m, m.NLoss1Total())};
        case R::NFixed: return {Group::Mineral, IndexIn(m, m.NFixed())};
        case R::PLostTotal: return {Group::Mineral, IndexIn(m, m.PLostTotal())};
        case R::Depth: return {Group::Soil, IndexIn(s, s.Depth())};
        case R::TopsoilPct: return {Group::Soil, IndexIn(s, s.TopsoilPct(i))};
        case R::MineralP: return {Group::Soil, IndexIn(s, s.MineralP())};
        case R::ErosionFact1: return erosion(offsetof(FarmYearRecord, ErosionFact1), 0);
        case R::TreeErodibility: return erosion(offsetof(FarmYearRecord, TreeErodibility), 0);
        case R::CropErodibility: return erosion(offsetof(FarmYearRecord, CropErodibility), 0);
        case R::ErosionFact3: return erosion(offsetof(FarmYearRecord, ErosionFact3), 0);
        case R::TreeCover: return erosion(offsetof(FarmYearRecord, TreeCover), 0);
        case R::CropCover: return erosion(offsetof(FarmYearRecord, CropCover), 0);
        case R::ControlFactor: return erosion(offsetof(FarmYearRecord, ControlFactor), 0);
        case R::FarmErosion: return erosion(offsetof(FarmYearRecord, FarmErosion), 0);
        case R::TreeEroded: return erosion(offsetof(FarmYearRecord, TreeEroded), i);
        case R::TreeDepth: return erosion(offsetof(FarmYearRecord, TreeDepth), 0);
        case R::None: break;
    }
    throw std::logic_error("an output column reads no record value");
}

enum class Op : unsigned char { Year, Value, Weighted, Sum };

struct ColumnStep {
    Op What = Op::Year;
    unsigned char Slot = 0;   // Value, Weighted
    unsigned char Index = 0;  // of the value in its record
    unsigned char Area = 0;   // Weighted: whose fraction
    bool InYearZero = false;
    std::array<signed char, 6> Summed{};  // Sum: columns, 1 = A
};

struct SheetProgram {
    std::vector<ColumnStep> Steps;
    std::vector<unsigned char> Slots;  // the slots its rows read
    bool YearZeroRow = false;
};

constexpr int SlotOf(Group g, Store s) { return static_cast<int>(g) * kStores + static_cast<int>(s); }

SheetProgram Compile(OutputSheetId id) {
    SheetProgram p;
    p.YearZeroRow = OutputSheetLayoutOf(id).YearZeroRow;
    std::array<bool, kSlots> used{};
    for (const OutputColumn& c : OutputColumnsOf(id)) {
        ColumnStep step;
        step.InYearZero = c.InYearZero;
        switch (c.Source) {
            case ValueSource::Year: step.What = Op::Year; break;
            case ValueSource::Sum:
                step.What = Op::Sum;
                step.Summed = c.Summed;
                for (signed char s : c.Summed)
                    if (s != 0 && p.YearZeroRow && c.InYearZero && !OutputColumnsOf(id)[static_cast<std::size_t>(s - 1)].InYearZero)
                        throw std::logic_error(std::string(c.Quantity) + " sums a column that the year-0 row leaves empty");
                break;
            case ValueSource::Tree:
            case ValueSource::Crop:
            case ValueSource::Farm:
            case ValueSource::FarmRecord: {
                const Place place = PlaceOf(c.Value, c.Index);
                const bool area = c.Source == ValueSource::Tree || c.Source == ValueSource::Crop;
                const Store store = c.Source == ValueSource::Tree ? Store::Tree
                                    : c.Source == ValueSource::Crop ? Store::Crop
                                                                    : Store::Farm;
                step.What = area ? Op::Weighted : Op::Value;
                step.Area = c.Source == ValueSource::Crop ? 1 : 0;
                step.Slot = static_cast<unsigned char>(SlotOf(place.Record, store));
                step.Index = static_cast<unsigned char>(place.Index);
                used[step.Slot] = true;
                break;
            }
        }
        p.Steps.push_back(step);
    }
    for (int s = 0; s < kSlots; ++s)
        if (used[static_cast<std::size_t>(s)]) p.Slots.push_back(static_cast<unsigned char>(s));
    return p;
}

const SheetProgram& ProgramOf(OutputSheetId id) {
    static const std::array<SheetProgram, OutputSheetOrder.size()> programs = [] {
        std::array<SheetProgram, OutputSheetOrder.size()> out;
        for (OutputSheetId s : OutputSheetOrder)
            if (s != OutputSheetId::Info) out[static_cast<std::size_t>(s)] = Compile(s);
        return out;
    }();
    return programs[static_cast<std::size_t>(id)];
}

// The records of one year that a sheet's rows read.
class YearRecords {
public:
    YearRecords(const TDataCollector& data, int year, const std::vector<unsigned char>& slots)
        : fraction_{data.AreaData(0).AreaFraction(year), data.AreaData(1).AreaFraction(year)} {
        for (unsigned char s : slots) at_[s] = Resolve(data, year, static_cast<Group>(s / kStores), s % kStores);
    }
    float Value(unsigned char slot, unsigned char index) const { return at_[slot][index]; }
    float Fraction(unsigned char area) const { return fraction_[area]; }

private:
    const float* Resolve(const TDataCollector& data, int year, Group group, int store) {
        const TOutData& d = store == static_cast<int>(Store::Farm) ? static_cast<const TOutData&>(data) : data.AreaData(store);
        switch (group) {
            case Group::Growth: return d.PartGrowth(year).data();
            case Group::Residues: return d.PartResidues(year).data();
            case Group::Harvest: return d.PartHarvest(year).data();
            case Group::Standing: return d.Standing(year).Values.data();
            case Group::Organic: return d.Organic(year).Values.data();
            case Group::Mineral: return d.Mineral(year).Values.data();
            case Group::Soil: return d.SoilProperties(year).Values.data();
            case Group::Balance:
                balance_[static_cast<std::size_t>(store)] = std::bit_cast<BalanceValues>(d.NutrientBalance(year));
                return balance_[static_cast<std::size_t>(store)].data();
            case Group::Erosion:
                erosion_ = std::bit_cast<ErosionValues>(data.FarmYears(year));
                return erosion_.data();
        }
        return nullptr;
    }

    std::array<float, 2> fraction_;
    std::array<const float*, kSlots> at_{};
    std::array<BalanceValues, kStores> balance_{};
    ErosionValues erosion_{};
};

// Fills a sheet's table: a row per year, from year 0 on the sheets that have
// a year-0 row (where only the columns marked for it are written).
void Fill(OutputSheetId id, const TDataCollector& data, OutputTable& t) {
    const SheetProgram& program = ProgramOf(id);
    const int firstYear = program.YearZeroRow ? 0 : 1;
    const int columns = static_cast<int>(program.Steps.size());
    std::array<float, 32> row{};  // the row's values so far, for the sums
    if (program.Steps.size() > row.size()) throw std::logic_error("an output sheet with too many columns");
    t.Reset(data.LastYear() + 1 - firstYear, columns);
    for (int y = firstYear; y <= data.LastYear(); ++y) {
        const YearRecords records(data, y, program.Slots);
        const bool yearZero = y == 0;
        OutputTable::RowCursor cursor = t.Row(y - firstYear);
        for (std::size_t c = 0; c < program.Steps.size(); ++c) {
            const ColumnStep& step = program.Steps[c];
            if (yearZero && !step.InYearZero) {
                cursor.Skip();
                continue;
            }
            float v = 0;
            switch (step.What) {
                case Op::Year:
                    cursor.Put(y);
                    continue;
                case Op::Value: v = records.Value(step.Slot, step.Index); break;
                case Op::Weighted:
                    v = Single(static_cast<double>(records.Value(step.Slot, step.Index)) * records.Fraction(step.Area));
                    break;
                case Op::Sum: {
                    double sum = 0;
                    for (signed char s : step.Summed) {
                        if (s == 0) break;
                        sum += row[static_cast<std::size_t>(s - 1)];
                    }
                    v = Single(sum);
                    break;
                }
            }
            row[c] = v;
            cursor.Put(v);
        }
    }
}

// --- sheet frames ----------------------------------------------------------------

constexpr std::array<std::string_view, 13> kGralLabels{
    "Input file",   "Title",        "Source",        "Country",          "Location",
    "Land-use system", "Tree species", "Crop species", "Soil class",     "Further information",
    "First date",   "Second date",  "Notes"};

OutputSheet InfoFrame() {
    OutputSheet sheet;
    sheet.Name = "Info";
    OutputBlock gral;
    gral.Anchor = "D5";
    gral.Headings = {"Site information"};
    gral.RowLabels.assign(kGralLabels.begin(), kGralLabels.end());
    gral.Table = OutputTable(13, 1);
    OutputBlock env;
    env.Anchor = "InfoEnv";
    env.AnchorIsRangeName = true;
    env.Headings = {"Site class"};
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
    block.FirstYear = layout.YearZeroRow ? 0 : 1;
    block.Headings = OutputHeadings(Id);
    block.Table = OutputTable(0, static_cast<int>(block.Headings.size()));
    sheet.Blocks.push_back(std::move(block));
    return sheet;
}

OutputSheet BuildOutputSheet(OutputSheetId Id, const TDataCollector& Data, const info_rec& SiteInfo) {
    OutputSheet sheet = OutputSheetFrame(Id);
    if (Id == OutputSheetId::Info) {
        sheet.Blocks[0].Table = BuildInfoGralTable(SiteInfo);
        sheet.Blocks[1].Table = BuildInfoEnvTable(SiteInfo);
    } else {
        BuildOutputTable(Id, Data, sheet.Blocks.front().Table);
    }
    return sheet;
}

OutputTable BuildOutputTable(OutputSheetId Id, const TDataCollector& Data) {
    OutputTable t;
    BuildOutputTable(Id, Data, t);
    return t;
}

void BuildOutputTable(OutputSheetId Id, const TDataCollector& Data, OutputTable& Into) {
    if (Id == OutputSheetId::Info) throw std::invalid_argument("the Info sheet has no data table");
    Fill(Id, Data, Into);
}

std::vector<std::string> OutputHeadings(OutputSheetId Id) {
    if (Id == OutputSheetId::Info) throw std::invalid_argument("not a data sheet");
    std::vector<std::string> out;
    for (const OutputColumn& c : OutputColumnsOf(Id)) out.push_back(HeadingWithUnit(c));
    return out;
}

bool HasYearZeroRow(OutputSheetId Id) { return OutputSheetLayoutOf(Id).YearZeroRow; }

std::vector<OutputSheet> BuildOutputSheets(TDataCollector& Data, const info_rec& SiteInfo) {
    Data.Aggregate();
    std::vector<OutputSheet> sheets;
    sheets.reserve(OutputSheetOrder.size());
    for (OutputSheetId id : OutputSheetOrder) sheets.push_back(BuildOutputSheet(id, Data, SiteInfo));
    return sheets;
}

// --- builders -------------------------------------------------------------------

OutputTable BuildInfoGralTable(const info_rec& SiteInfo) {
    OutputTable t(13, 1);
    for (int i = 1; i <= 13; ++i) t.SetText(i - 1, 0, SiteInfo.Gral[static_cast<std::size_t>(i)]);
    return t;
}

OutputTable BuildInfoEnvTable(const info_rec& SiteInfo) {
    OutputTable t(7, 1);
    for (int i = 1; i <= 7; ++i) t.SetText(i - 1, 0, SiteInfo.Env[static_cast<std::size_t>(i)]);
    return t;
}

}  // namespace pkavra
