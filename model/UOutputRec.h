// The yearly result stores of a run: one store per land area and the farm
// totals, kept until the output tables are built from them.
//
// Every store holds the years 0 to 100 in fixed arrays indexed by the year,
// so recording a year allocates nothing. Amounts are per hectare of the area
// that holds them; the farm store holds each area's amount multiplied by the
// area's fraction of the farm, i.e. per hectare of farm.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "UGlobalDef.h"

namespace pkavra {

// A year's record whose values are summed by AddWeighted: all values live in
// one array (so that the sum walks every one of them) and are reached by name
// through the accessors of the derived records. `e` indexes carbon 0,
// nitrogen 1, phosphorus 2; `n` nitrogen 0, phosphorus 1.
template <std::size_t N>
struct YearValues {
    static constexpr std::size_t Count = N;
    std::array<float, N> Values{};
};

struct OrganicYear : YearValues<26> {
    float& LabilePool(int e) { return Values[0 + e]; }
    float& HumusPool(int e) { return Values[3 + e]; }
    float& MaterialIn(int e) { return Values[6 + e]; }   // prunings and litter entering the labile pool
    float& AdditionsIn(int e) { return Values[9 + e]; }  // organic additions entering the labile pool
    float& Humified(int e) { return Values[12 + e]; }
    float& NGains() { return Values[15]; }
    float& LabileDecomp(int e) { return Values[16 + e]; }
    float& HumusDecomp(int e) { return Values[19 + e]; }
    float& Eroded(int e) { return Values[22 + e]; }
    float& CNRatio() { return Values[25]; }

    float LabilePool(int e) const { return Values[0 + e]; }
    float HumusPool(int e) const { return Values[3 + e]; }
    float MaterialIn(int e) const { return Values[6 + e]; }
    float AdditionsIn(int e) const { return Values[9 + e]; }
    float Humified(int e) const { return Values[12 + e]; }
    float NGains() const { return Values[15]; }
    float LabileDecomp(int e) const { return Values[16 + e]; }
    float HumusDecomp(int e) const { return Values[19 + e]; }
    float Eroded(int e) const { return Values[22 + e]; }
    float CNRatio() const { return Values[25]; }
};

struct MineralYear : YearValues<19> {
    float& MineralPool(int n) { return Values[0 + n]; }
    float& MaterialMin(int n) { return Values[2 + n]; }   // released from litter and prunings
    float& DecompMin(int n) { return Values[4 + n]; }     // released by decomposition
    float& Gains(int n) { return Values[6 + n]; }
    float& FertiliserIn(int n) { return Values[8 + n]; }
    float& AshIn(int n) { return Values[10 + n]; }
    float& LeachedTotal(int n) { return Values[12 + n]; }
    float& Uptake(int n) { return Values[14 + n]; }
    float& NLoss1Total() { return Values[16]; }
    float& NFixed() { return Values[17]; }
    float& PLostTotal() { return Values[18]; }

    float MineralPool(int n) const { return Values[0 + n]; }
    float MaterialMin(int n) const { return Values[2 + n]; }
    float DecompMin(int n) const { return Values[4 + n]; }
    float Gains(int n) const { return Values[6 + n]; }
    float FertiliserIn(int n) const { return Values[8 + n]; }
    float AshIn(int n) const { return Values[10 + n]; }
    float LeachedTotal(int n) const { return Values[12 + n]; }
    float Uptake(int n) const { return Values[14 + n]; }
    float NLoss1Total() const { return Values[16]; }
    float NFixed() const { return Values[17]; }
    float PLostTotal() const { return Values[18]; }
};

struct SoilPropertiesYear : YearValues<5> {
    float& Depth() { return Values[0]; }
    float& TopsoilPct(int e) { return Values[1 + e]; }  // per cent
    float& MineralP() { return Values[4]; }

    float Depth() const { return Values[0]; }
    float TopsoilPct(int e) const { return Values[1 + e]; }
    float MineralP() const { return Values[4]; }
};

struct StandingYear : YearValues<3> {
    float& PlantStanding() { return Values[0]; }  // dry matter of the plant's four parts
    float& PlantC() { return Values[1]; }         // carbon of that standing biomass
    float& SoilC() { return Values[2]; }          // organic carbon of both soil pools

    float PlantStanding() const { return Values[0]; }
    float PlantC() const { return Values[1]; }
    float SoilC() const { return Values[2]; }
};

// Not summed into the farm totals: the tables weight it per area.
struct NutrientBalanceYear {
    Pair Demand{};
    Pair Supply{};
};

// The farm's erosion record of one year.
struct FarmYearRecord {
    float ErosionFact1 = 0;
    float TreeErodibility = 0;
    float CropErodibility = 0;
    float ErosionFact3 = 0;
    float TreeCover = 0;
    float CropCover = 0;
    float ControlFactor = 0;
    float FarmErosion = 0;  // kg per ha per year
    Triple TreeEroded{};    // organic C, N, P eroded from the tree area, per ha of that area
    float TreeDepth = 0;
};
static_assert(sizeof(FarmYearRecord) == 12 * sizeof(float));

// One store of yearly results, for a land area or for the farm.
//
// Years must lie in 0..100 and element indices in their stated ranges; a
// setter given anything else throws std::out_of_range and stores nothing.
class TOutData : public TkavraObject {
public:
    static constexpr int YearCount = MaxYears + 1;  // years 0..100

    TOutData();

    // Every per-year value := 0; LastYear is kept.
    void Clear();

    // The highest year stored by SetCycleYear or SetMineralFlows (the last
    // such call's year), or copied by the collector's Aggregate.
    int LastYear() const { return lastYear_; }

    float AreaFraction(int Year) const { return years_[Index(Year)].AreaFraction; }
    const OrganicYear& Organic(int Year) const { return years_[Index(Year)].Organic; }
    const MineralYear& Mineral(int Year) const { return years_[Index(Year)].Mineral; }
    const SoilPropertiesYear& SoilProperties(int Year) const { return years_[Index(Year)].SoilProperties; }
    const NutrientBalanceYear& NutrientBalance(int Year) const { return years_[Index(Year)].NutrientBalance; }
    const std::array<float, 4>& PartGrowth(int Year) const { return years_[Index(Year)].PartGrowth; }
    const std::array<float, 4>& PartResidues(int Year) const { return years_[Index(Year)].PartResidues; }
    const std::array<float, 3>& PartHarvest(int Year) const { return years_[Index(Year)].PartHarvest; }
    const StandingYear& Standing(int Year) const { return years_[Index(Year)].Standing; }

    void SetAreaFraction(int Year, float Fraction);
    void SetGrowth(int Year, const std::array<float, 4>& Growth);
    void SetResidues(int Year, const std::array<float, 4>& Residues);
    void SetHarvest(int Year, const std::array<float, 3>& Harvest);
    // V: plant standing dry matter, plant carbon, soil organic carbon.
    void SetStanding(int Year, const std::array<float, 3>& V);
    // Pools: labile C, N, P then humus C, N, P.
    void SetSoilOrganic(int Year, const std::array<float, 6>& Pools, const Pair& MineralPair);
    // E 0..2. In: additions, prunings, litter entering the labile pool.
    // Decomp: labile and humus decomposition, then three oxidation values
    // that are not kept.
    void SetCycleYear(int Year, int E, const std::array<float, 3>& In, const std::array<float, 5>& Decomp);
    // E 1 (nitrogen) or 2 (phosphorus).
    // Losses: Leached, FertLeached, Loss1, FertLoss1, Loss2, FertLoss2, PLost, FertPLost.
    // Flows: LitterMin, PruningsMin, AdditionsMin, DecompTotal, Fertiliser,
    //        Gain, PlantGain, ReserveGain, AshIn.
    void SetMineralFlows(int Year, int E, const std::array<float, 8>& Losses,
                         const std::array<float, 9>& Flows);
    void SetErodedOrganic(int Year, int E, float Amount);  // E 0..2
    void SetPoolTransfer(int Year, const Triple& Humified);
    void SetNGains(int Year, float Value);
    void SetCNRatio(int Year, float Value);
    void SetUptake(int Year, const Pair& Uptake);
    void SetNFixation(int Year, float Amount);
    void SetNutrientBalance(int Year, const Pair& Demand, const Pair& Supply);
    // Topsoil: C, N, P contents in per cent.
    void SetSoilProperties(int Year, const Triple& Topsoil, float Depth, float MineralP);

    // The name of the first recorded quantity of Year that is NaN or
    // infinite ("labile pool C", "growth of part 2"), or nullopt when all are finite.
    std::optional<std::string> NonFiniteQuantity(int Year) const;
    // True when every value recorded for years FirstYear..LastYear is finite.
    bool AllFinite(int FirstYear, int LastYear) const;

    // For each year 0..LastYear() of this store: the standing, organic,
    // mineral and soil property values of Source, times Source's area
    // fraction of that year, are added to this store's.
    void AddWeighted(const TOutData& Source);
    // Clear, then AddWeighted(A), then AddWeighted(B), in one pass.
    void SetWeightedSum(const TOutData& A, const TOutData& B);

protected:
    void SetLastYear(int Year) { lastYear_ = static_cast<int>(Index(Year)); }
    [[noreturn]] static void YearOutOfRange(int Year);
    static std::size_t Index(int Year) {
        if (Year < 0 || Year > MaxYears) [[unlikely]]
            YearOutOfRange(Year);
        return static_cast<std::size_t>(Year);
    }

private:
    // Everything recorded for one year, side by side: a run writes and
    // checks a year as a whole.
    struct YearRecord {
        float AreaFraction = 0;
        OrganicYear Organic;
        MineralYear Mineral;
        SoilPropertiesYear SoilProperties;
        NutrientBalanceYear NutrientBalance;
        std::array<float, 4> PartGrowth{};
        std::array<float, 4> PartResidues{};
        std::array<float, 3> PartHarvest{};
        StandingYear Standing;
    };

    int lastYear_ = 0;
    std::array<YearRecord, YearCount> years_{};
};

// The run's results: the farm totals in its own store, one store per land
// area (0 tree area, 1 crop area) and the farm's erosion record of each year.
class TDataCollector : public TOutData {
public:
    TDataCollector();

    TOutData& AreaData(int Area) { return areaData_.at(static_cast<std::size_t>(Area)); }
    const TOutData& AreaData(int Area) const { return areaData_.at(static_cast<std::size_t>(Area)); }

    // Path of the input workbook, shown on every data sheet.
    const std::string& InputFileName() const { return inputFileName_; }
    void SetInputFileName(std::string Path) { inputFileName_ = std::move(Path); }

    const FarmYearRecord& FarmYears(int Year) const { return farmYears_.at(Index(Year)); }
    void ClearFarmYears();
    void SetFarmYear(int Year, const FarmYearRecord& Rec);
    // As TOutData::NonFiniteQuantity, for the farm's erosion record of Year.
    std::optional<std::string> NonFiniteFarmQuantity(int Year) const;
    // True when every value of the farm's records of years FirstYear..LastYear is finite.
    bool FarmYearsFinite(int FirstYear, int LastYear) const;

    // Rebuilds the farm totals: LastYear := the tree area's; Clear; then
    // both area stores added with their fractions. The area stores and the
    // farm records are left as they are.
    void Aggregate();

private:
    std::string inputFileName_;
    std::array<FarmYearRecord, YearCount> farmYears_{};
    std::array<TOutData, 2> areaData_{};
};

}  // namespace pkavra
