#include "UOutputTables.h"

#include <initializer_list>
#include <stdexcept>
#include <variant>
#include <string_view>

#include "model/UDefaults.h"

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

std::string CellAddress(int Row, int Column) {
    std::string letters;
    for (int c = Column; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(Row);
}

namespace {

// --- arithmetic: single precision like the stores ------------------------------

float Weighted(float value, float fraction) {
    return static_cast<float>(static_cast<double>(value) * fraction);
}

float Total(std::initializer_list<float> values) {
    double sum = 0;
    for (float v : values) sum += v;
    return static_cast<float>(sum);
}

// Fills one table row from its first column on.
class RowWriter {
public:
    RowWriter(OutputTable& table, int row) : cursor_(table.Row(row)) {}
    // Writes `value` into the next column and returns it.
    float Put(float value) {
        cursor_.Put(value);
        return value;
    }
    void PutYear(int year) { cursor_.Put(year); }
    void Skip() { cursor_.Skip(); }

private:
    OutputTable::RowCursor cursor_;
};

// --- sheet frames ----------------------------------------------------------------

struct DataSheet {
    std::string_view Name;
    std::string_view ClearRange;
    int FirstRow;
};

DataSheet DataSheetOf(OutputSheetId id) {
    switch (id) {
        case OutputSheetId::Growth: return {"Growth", "A5:P104", 5};
        case OutputSheetId::Resid: return {"Resid", "A5:L104", 5};
        case OutputSheetId::Harvest: return {"Harvest", "A5:G104", 5};
        case OutputSheetId::StBiom: return {"StBiom", "A6:F105", 6};
        case OutputSheetId::SoilC: return {"SoilC", "A6:L106", 6};
        case OutputSheetId::OrgN: return {"OrgN", "A6:L106", 6};
        case OutputSheetId::OrgP: return {"OrgP", "A6:L106", 6};
        case OutputSheetId::MinN: return {"MinN", "A7:M107", 7};
        case OutputSheetId::MinP: return {"MinP", "A7:M107", 7};
        case OutputSheetId::NutBal: return {"NutBal", "A7:M106", 7};
        case OutputSheetId::Erosion: return {"Erosion", "A6:M105", 6};
        case OutputSheetId::SoilProp: return {"SoilProp", "A6:F105", 6};
        case OutputSheetId::Info: break;
    }
    throw std::invalid_argument("not a data sheet");
}

std::vector<std::string> WithUnit(std::initializer_list<std::string_view> names, std::string_view unit) {
    std::vector<std::string> out{"Year"};
    for (std::string_view n : names) out.push_back(std::string(n) + " (" + std::string(unit) + ")");
    return out;
}

std::vector<std::string> PartHeadings(std::string_view plant) {
    const std::string p(plant);
    return {p + " part 1", p + " part 2", p + " part 3"};
}

std::vector<std::string> GrowthHeadings() {
    std::vector<std::string> names;
    for (std::string_view plant : {"Tree", "Crop"}) {
        for (auto& n : PartHeadings(plant)) names.push_back(n);
        const std::string p(plant);
        names.insert(names.end(), {p + " above ground", p + " roots", p + " total"});
    }
    names.insert(names.end(), {"Farm above ground", "Farm roots", "Farm total"});
    std::vector<std::string> out{"Year"};
    for (auto& n : names) out.push_back(n + " (kg DM/ha)");
    return out;
}

std::vector<std::string> ResiduesHeadings() {
    return WithUnit({"Tree part 1", "Tree part 2", "Tree part 3", "Tree roots", "Crop part 1", "Crop part 2",
                     "Crop part 3", "Crop roots", "Tree total", "Crop total", "Farm total"},
                    "kg DM/ha");
}

std::vector<std::string> OrganicHeadings(int E) {
    const std::string x(1, "CNP"[E]);
    const std::string unit = " (kg " + x + "/ha)";
    std::vector<std::string> out{"Year", "Labile " + x + unit, "Humus " + x + unit, "Total organic " + x + unit};
    if (E == 1) out.push_back("N gains" + unit);
    for (const std::string& n : {x + " in plant material", x + " in organic additions", x + " humified",
                                 "Labile " + x + " decomposed", "Humus " + x + " decomposed", x + " eroded"})
        out.push_back(n + unit);
    if (E == 1) out.push_back("C:N ratio");
    return out;
}

std::vector<std::string> MineralHeadings(int E) {
    const std::string x = E == 1 ? "N" : "P";
    const std::string unit = " (kg " + x + "/ha)";
    std::vector<std::string> names{x + " from plant material", x + " from decomposition", x + " gains",
                                   x + " from ash", x + " from fertiliser", x + " leached",
                                   E == 1 ? "N lost (loss process 1)" : "P lost", x + " uptake",
                                   E == 1 ? "N fixed" : "Mineral P pool", "Total " + x + " inputs",
                                   "Total " + x + " removals"};
    std::vector<std::string> out{"Year"};
    for (auto& n : names) out.push_back(n + unit);
    return out;
}

std::vector<std::string> NutrientBalanceHeadings() {
    std::vector<std::string> out{"Year"};
    for (std::string_view x : {"N", "P"}) {
        const std::string n(x);
        for (const std::string& h : {"Tree " + n + " demand", "Tree " + n + " supply", "Crop " + n + " demand",
                                     "Crop " + n + " supply", "Total " + n + " demand", "Total " + n + " supply"})
            out.push_back(h + " (kg " + n + "/ha)");
    }
    return out;
}

std::vector<std::string> HeadingsOf(OutputSheetId id) {
    switch (id) {
        case OutputSheetId::Growth: return GrowthHeadings();
        case OutputSheetId::Resid: return ResiduesHeadings();
        case OutputSheetId::Harvest:
            return WithUnit({"Tree part 1", "Tree part 2", "Tree part 3", "Crop part 1", "Crop part 2", "Crop part 3"},
                            "kg DM/ha");
        case OutputSheetId::StBiom:
            return {"Year", "Tree standing biomass (kg DM/ha)", "Crop standing biomass (kg DM/ha)",
                    "Plant carbon (kg C/ha)", "Soil organic carbon (kg C/ha)", "Total carbon (kg C/ha)"};
        case OutputSheetId::SoilC: return OrganicHeadings(0);
        case OutputSheetId::OrgN: return OrganicHeadings(1);
        case OutputSheetId::OrgP: return OrganicHeadings(2);
        case OutputSheetId::MinN: return MineralHeadings(1);
        case OutputSheetId::MinP: return MineralHeadings(2);
        case OutputSheetId::NutBal: return NutrientBalanceHeadings();
        case OutputSheetId::Erosion:
            return {"Year",           "Erosion factor 1",      "Tree erodibility",      "Crop erodibility",
                    "Erosion factor 3", "Tree cover factor",   "Crop cover factor",     "Control factor",
                    "Farm erosion (kg/ha/yr)", "Tree eroded C (kg/ha)", "Tree eroded N (kg/ha)",
                    "Tree eroded P (kg/ha)", "Tree soil depth (cm)"};
        case OutputSheetId::SoilProp:
            return {"Year", "Soil depth (cm)", "Topsoil C (%)", "Topsoil N (%)", "Topsoil P (%)", "Mineral P"};
        case OutputSheetId::Info: break;
    }
    throw std::invalid_argument("not a data sheet");
}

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

// Rows of the tables: years 1..LastYear, or 0..LastYear with a year-0 row.
int YearRows(const TDataCollector& d, bool yearZero) { return d.LastYear() + (yearZero ? 1 : 0); }

// Each fills a table of its sheet, reusing the table's storage.
void FillGrowthTable(const TDataCollector& Data, OutputTable& t);
void FillResiduesTable(const TDataCollector& Data, OutputTable& t);
void FillHarvestTable(const TDataCollector& Data, OutputTable& t);
void FillStandingTable(const TDataCollector& Data, OutputTable& t);
void FillOrganicTable(const TDataCollector& Data, int E, OutputTable& t);
void FillMineralTable(const TDataCollector& Data, int E, OutputTable& t);
void FillNutrientBalanceTable(const TDataCollector& Data, OutputTable& t);
void FillErosionTable(const TDataCollector& Data, OutputTable& t);
void FillSoilPropertiesTable(const TDataCollector& Data, OutputTable& t);

}  // namespace

// --- frames ---------------------------------------------------------------------

OutputSheet OutputSheetFrame(OutputSheetId Id) {
    if (Id == OutputSheetId::Info) return InfoFrame();
    const DataSheet ds = DataSheetOf(Id);
    OutputSheet sheet;
    sheet.Name = std::string(ds.Name);
    sheet.ClearRange = std::string(ds.ClearRange);
    sheet.ShowsInputFileName = true;
    OutputBlock block;
    block.Anchor = CellAddress(ds.FirstRow, 1);
    block.Headings = HeadingsOf(Id);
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
        sheet.Blocks.front().Table = BuildOutputTable(Id, Data);
    }
    return sheet;
}

OutputTable BuildOutputTable(OutputSheetId Id, const TDataCollector& Data) {
    OutputTable t;
    BuildOutputTable(Id, Data, t);
    return t;
}

void BuildOutputTable(OutputSheetId Id, const TDataCollector& Data, OutputTable& Into) {
    switch (Id) {
        case OutputSheetId::Growth: return FillGrowthTable(Data, Into);
        case OutputSheetId::Resid: return FillResiduesTable(Data, Into);
        case OutputSheetId::Harvest: return FillHarvestTable(Data, Into);
        case OutputSheetId::StBiom: return FillStandingTable(Data, Into);
        case OutputSheetId::SoilC: return FillOrganicTable(Data, 0, Into);
        case OutputSheetId::OrgN: return FillOrganicTable(Data, 1, Into);
        case OutputSheetId::OrgP: return FillOrganicTable(Data, 2, Into);
        case OutputSheetId::MinN: return FillMineralTable(Data, 1, Into);
        case OutputSheetId::MinP: return FillMineralTable(Data, 2, Into);
        case OutputSheetId::NutBal: return FillNutrientBalanceTable(Data, Into);
        case OutputSheetId::Erosion: return FillErosionTable(Data, Into);
        case OutputSheetId::SoilProp: return FillSoilPropertiesTable(Data, Into);
        case OutputSheetId::Info: break;
    }
    throw std::invalid_argument("the Info sheet has no data table");
}

std::vector<std::string> OutputHeadings(OutputSheetId Id) { return HeadingsOf(Id); }

bool HasYearZeroRow(OutputSheetId Id) {
    return Id == OutputSheetId::SoilC || Id == OutputSheetId::OrgN || Id == OutputSheetId::OrgP ||
           Id == OutputSheetId::MinP;
}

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

namespace {

void FillGrowthTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 16);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        RowWriter row(t, y - 1);
        row.PutYear(y);
        // Per plant: three above-ground parts, their sum, the root, the plant's total.
        std::array<float, 2> above{}, roots{}, total{};
        for (std::size_t a = 0; a < 2; ++a) {
            const TOutData& area = Data.AreaData(static_cast<int>(a));
            const auto& growth = area.PartGrowth(y);
            const float f = area.AreaFraction(y);
            const float g0 = row.Put(Weighted(growth[0], f));
            const float g1 = row.Put(Weighted(growth[1], f));
            const float g2 = row.Put(Weighted(growth[2], f));
            above[a] = row.Put(Total({g0, g1, g2}));
            roots[a] = row.Put(Weighted(growth[3], f));
            total[a] = row.Put(Total({above[a], roots[a]}));
        }
        row.Put(Total({above[0], above[1]}));
        row.Put(Total({roots[0], roots[1]}));
        row.Put(Total({total[0], total[1]}));
    }
}

void FillResiduesTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 12);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        RowWriter row(t, y - 1);
        row.PutYear(y);
        std::array<float, 2> sum{};
        for (std::size_t a = 0; a < 2; ++a) {
            const TOutData& area = Data.AreaData(static_cast<int>(a));
            const auto& residues = area.PartResidues(y);
            const float f = area.AreaFraction(y);
            std::array<float, 4> r{};
            for (std::size_t k = 0; k < 4; ++k) r[k] = row.Put(Weighted(residues[k], f));
            sum[a] = Total({r[0], r[1], r[2], r[3]});
        }
        row.Put(sum[0]);
        row.Put(sum[1]);
        row.Put(Total({sum[0], sum[1]}));
    }
}

void FillHarvestTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 7);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        RowWriter row(t, y - 1);
        row.PutYear(y);
        for (int a = 0; a < 2; ++a) {
            const float f = Data.AreaData(a).AreaFraction(y);
            for (float h : Data.AreaData(a).PartHarvest(y)) row.Put(Weighted(h, f));
        }
    }
}

void FillStandingTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 6);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        RowWriter row(t, y - 1);
        row.PutYear(y);
        for (int a = 0; a < 2; ++a)
            row.Put(Weighted(Data.AreaData(a).Standing(y).PlantStanding(), Data.AreaData(a).AreaFraction(y)));
        const StandingYear& farm = Data.Standing(y);
        const float plantC = row.Put(farm.PlantC());
        const float soilC = row.Put(farm.SoilC());
        row.Put(Total({plantC, soilC}));
    }
}

void FillOrganicTable(const TDataCollector& Data, int E, OutputTable& t) {
    if (E < 0 || E > 2) throw std::invalid_argument("organic table of element " + std::to_string(E));
    const bool nitrogen = E == 1;
    t.Reset(YearRows(Data, true), nitrogen ? 12 : 10);

    // Year 0: only the initial pools (and their sum for carbon), no year number.
    const OrganicYear& start = Data.Organic(0);
    RowWriter first(t, 0);
    first.Skip();
    const float labile0 = first.Put(start.LabilePool(E));
    const float humus0 = first.Put(start.HumusPool(E));
    if (E == 0) first.Put(Total({labile0, humus0}));

    for (int y = 1; y <= Data.LastYear(); ++y) {
        const OrganicYear& o = Data.Organic(y);
        RowWriter row(t, y);
        row.PutYear(y);
        const float labile = row.Put(o.LabilePool(E));
        const float humus = row.Put(o.HumusPool(E));
        row.Put(Total({labile, humus}));
        if (nitrogen) row.Put(o.NGains());
        row.Put(o.MaterialIn(E));
        row.Put(o.AdditionsIn(E));
        row.Put(o.Humified(E));
        row.Put(o.LabileDecomp(E));
        row.Put(o.HumusDecomp(E));
        row.Put(o.Eroded(E));
        if (nitrogen) row.Put(o.CNRatio());
    }
}

void FillMineralTable(const TDataCollector& Data, int E, OutputTable& t) {
    if (E < 1 || E > 2) throw std::invalid_argument("mineral table of element " + std::to_string(E));
    const int n = E - 1;
    const bool phosphorus = E == 2;
    // Phosphorus shows year 0 as a full row.
    const int firstYear = phosphorus ? 0 : 1;
    t.Reset(YearRows(Data, phosphorus), 12);
    for (int y = firstYear; y <= Data.LastYear(); ++y) {
        const MineralYear& m = Data.Mineral(y);
        RowWriter row(t, y - firstYear);
        row.PutYear(y);
        const float material = row.Put(m.MaterialMin(n));
        const float decomp = row.Put(m.DecompMin(n));
        const float gains = row.Put(m.Gains(n));
        const float ash = row.Put(m.AshIn(n));
        const float fertiliser = row.Put(m.FertiliserIn(n));
        const float leached = row.Put(m.LeachedTotal(n));
        const float lost = row.Put(phosphorus ? m.PLostTotal() : m.NLoss1Total());
        const float uptake = row.Put(m.Uptake(n));
        row.Put(phosphorus ? m.MineralPool(1) : m.NFixed());  // in neither sum
        row.Put(Total({material, decomp, gains, ash, fertiliser}));
        row.Put(Total({leached, lost, uptake}));
    }
}

void FillNutrientBalanceTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 13);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        RowWriter row(t, y - 1);
        row.PutYear(y);
        const NutrientBalanceYear& tree = Data.AreaData(0).NutrientBalance(y);
        const NutrientBalanceYear& crop = Data.AreaData(1).NutrientBalance(y);
        const float fT = Data.AreaData(0).AreaFraction(y);
        const float fC = Data.AreaData(1).AreaFraction(y);
        for (std::size_t n = 0; n < 2; ++n) {
            const float treeDemand = row.Put(Weighted(tree.Demand[n], fT));
            const float treeSupply = row.Put(Weighted(tree.Supply[n], fT));
            const float cropDemand = row.Put(Weighted(crop.Demand[n], fC));
            const float cropSupply = row.Put(Weighted(crop.Supply[n], fC));
            row.Put(Total({treeDemand, cropDemand}));
            row.Put(Total({treeSupply, cropSupply}));
        }
    }
}

void FillErosionTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 13);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        const FarmYearRecord& r = Data.FarmYears(y);
        RowWriter row(t, y - 1);
        row.PutYear(y);
        for (float v : {r.ErosionFact1, r.TreeErodibility, r.CropErodibility, r.ErosionFact3, r.TreeCover,
                        r.CropCover, r.ControlFactor, r.FarmErosion, r.TreeEroded[0], r.TreeEroded[1],
                        r.TreeEroded[2], r.TreeDepth})
            row.Put(v);
    }
}

void FillSoilPropertiesTable(const TDataCollector& Data, OutputTable& t) {
    t.Reset(YearRows(Data, false), 6);
    for (int y = 1; y <= Data.LastYear(); ++y) {
        const SoilPropertiesYear& s = Data.SoilProperties(y);
        RowWriter row(t, y - 1);
        row.PutYear(y);
        row.Put(s.Depth());
        for (int e = 0; e < 3; ++e) row.Put(s.TopsoilPct(e));
        row.Put(s.MineralP());
    }
}

}  // namespace

}  // namespace pkavra
