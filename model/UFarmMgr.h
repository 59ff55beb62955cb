// The simulation driver: owns the tree area and the crop area, steps them
// through the years and the land-use periods, settles the flows between them
// at farm level, computes erosion, applies site classifications and hands one
// set of records per year to the collector.
//
// Per-area amounts are per hectare of the area. Farm amounts are per-area
// amounts times the area's fraction of the farm; amounts handed back to an
// area are divided by its fraction with SafeDiv, so an area of fraction 0
// receives 0.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "UAreaMgr.h"
#include "UDefaults.h"
#include "UGlobalDef.h"
#include "UParamRanges.h"

namespace pkavra {

class TDataCollector;

class TFarmMgr final : public TkavraObject {
public:
    enum class RunStatus {
        Completed,  // every requested year was simulated and recorded
        NoYears,    // no period of the land use has a year: the run stopped
        NotFinite,  // a recorded quantity became NaN or infinite: the run stopped
    };

    // Where a run stopped with RunStatus::NotFinite.
    struct NonFiniteReport {
        int Year = 0;
        std::string Place;     // "tree area", "crop area" or "farm"
        std::string Quantity;  // "labile pool C"
    };

    TFarmMgr(TParameterStore& store, TDataCollector& collector);
    ~TFarmMgr() override;

    void Reset() override;

    // The store's parameters outside their hard limits (or breaking a rule
    // between them) and outside their plausible ranges, each naming the
    // workbook range and cell ("Decomp[1,2]: ...").
    std::vector<ParamProblem> CheckParameterStore() const;
    // The refusals of CheckParameterStore, and the built-in values that must
    // not be 0, as lines of text. Empty when the store can be run.
    std::vector<std::string> CheckParameters() const;
    // The warnings of CheckParameterStore as lines of text.
    std::vector<std::string> ParameterWarnings() const;

    void PrepareRun();
    // Runs NYears years after PrepareRun. Every year's records are checked:
    // when a quantity is NaN or infinite the run stops with NotFinite and
    // NonFinite() names the first such year and quantity. The records from
    // that year to the end of its period are not results.
    RunStatus Run(int NYears);
    const NonFiniteReport& NonFinite() const { return FNonFinite; }

    // --- site classification ---------------------------------------------------
    SiteChoice GetSiteChoice() const { return FSiteChoice; }
    // Stores and applies a classification; one out of range throws
    // std::invalid_argument and leaves the farm as it was.
    void SetSiteChoice(const SiteChoice& C);
    void SetDefaultSiteChoice();
    void ApplySiteChoice();
    void DefaultLandUse();

    // Erosion of the farm (kg per ha per year) for the adjustment factor
    // Adjust, from the current state. Changes nothing.
    float CalcErosion(float Adjust) const;

    // --- steps, public for tests and tools ---------------------------------------
    void SetPeriod(int P);
    void MixSoils(const Pair& OldFraction);
    void YearStep();
    void RecordYear(int Year);
    void RecordFarmYear(int Year);

    void CollectTreeMaterial();
    void CollectPlantMaterial();
    void TransferMaterial();
    void DistributeOrganic();
    void DistributeFertiliser();
    void InitRootPresence();
    void UpdateRootPresence();
    void ShareNutrients();
    void ShareUptake();
    void ApplyErosion();
    void ReturnLitter();
    void CutPlants();
    void BurnCutMaterial();

    // --- queries --------------------------------------------------------------
    TAreaMgr& TreeArea() { return *Areas[0]; }
    TAreaMgr& CropArea() { return *Areas[1]; }
    const TAreaMgr& TreeArea() const { return *Areas[0]; }
    const TAreaMgr& CropArea() const { return *Areas[1]; }
    const Pair& GetAreaFraction() const { return AreaFraction; }
    float GetFarmErosion() const { return FarmErosion; }
    int GetPeriodYears() const { return PeriodYears; }
    bool IsCutYear() const { return CutYear; }
    const farm_rec& GetFarmSettings() const { return FarmSettings; }
    float GetRootShare(int a, int s) const { return RootShare[a][s]; }
    const std::array<Triple, 2>& GetMaterialMatrix() const { return MaterialMatrix; }

private:
    void RootPresence(bool initial);
    // Moves the tree's root share in the crop soil (Z) and drops the share below
    // the soil, for root litter or cut roots weighted by fraction.
    void RedistributeRoots(std::array<Triple, 2>& Y) const;
    // False (with FNonFinite set) when a record of Year is NaN or infinite.
    bool YearIsFinite(int Year);
    // The same for years FirstYear..LastYear, FNonFinite naming the first such year.
    bool YearsAreFinite(int FirstYear, int LastYear);

    TParameterStore& Params;
    TDataCollector& Collector;

    TSiteDefaults Defaults;
    SiteChoice FSiteChoice;
    Pair AreaFraction{};
    std::array<std::unique_ptr<TAreaMgr>, 2> Areas;
    std::array<bool, 2> CollectFlags{true, false};
    std::array<Triple, 2> MaterialMatrix{};
    int PeriodYears = 0;
    bool CutYear = false;
    bool BurnFlag = false;
    bool ErosionControl = false;
    farm_rec FarmSettings;
    // AddFrac[1], AddFrac[3], AddFracRest[2], AddFrac[2], AddFracRest[4], AddFrac[4]
    std::array<float, 6> PeriodAdditions{};
    // RootShare[a][s]: share of soil s that falls to the roots of area a's plant.
    std::array<std::array<float, 2>, 2> RootShare{{{1.0f, 0.0f}, {0.0f, 1.0f}}};
    float FarmErosion = 0.0f;
    NonFiniteReport FNonFinite;
};

}  // namespace pkavra
