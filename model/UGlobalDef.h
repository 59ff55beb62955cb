// The parameter store of the farm model, the root class of the model objects
// and the index conventions shared by every model unit.
//
// Index conventions
// -----------------
//   plant type t   0 tree (tree area, area 0), 1 crop (crop area, area 1)
//   plant part k   0..3, part 3 is the root
//   element e      0 carbon, 1 nitrogen, 2 phosphorus (the order of a Triple)
//   period p       1..5
//   layer L        1..5
//
// Parameters keep the names of the input workbook's ranges together with the
// range's 1-based row and column: `Oxid[2]` is the second cell of `Oxid`.
// Wherever a name is 1-based in the workbook it is a `OneBased` array here, so
// `CyclePars.Oxid[2]` in the code is that same cell. Plant types, parts and
// elements are 0-based everywhere, as are the model's pairs (`Pair`, below):
// [0] nitrogen, [1] phosphorus.
//
// The store is a plain object: whoever needs it receives a reference. Several
// stores (and so several models) can live side by side.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pkavra {

// Three single-precision values, indexed by element: 0 C, 1 N, 2 P.
using Triple = std::array<float, 3>;
// Two single-precision values: nitrogen then phosphorus, or two area fractions.
using Pair = std::array<float, 2>;

// A fixed array indexed from 1 to N, for the parameters whose names count from 1.
template <class T, std::size_t N>
struct OneBased {
    std::array<T, N> v{};

    constexpr T& operator[](std::size_t i) { return v[i - 1]; }
    constexpr const T& operator[](std::size_t i) const { return v[i - 1]; }
    static constexpr std::size_t size() { return N; }
};

// Root of every model and input/output object.
class TkavraObject {
public:
    TkavraObject() = default;
    virtual ~TkavraObject() = default;
    TkavraObject(const TkavraObject&) = default;
    TkavraObject& operator=(const TkavraObject&) = default;

    // Returns the object to its state before a run.
    virtual void Reset() {}
};

constexpr int MaxPeriods = 5;
constexpr int MaxLayers = 5;
constexpr int MaxYears = 100;

// --- site information -------------------------------------------------------

struct info_rec {
    OneBased<std::string, 13> Gral;  // "Info" D5..D17
    OneBased<std::string, 7> Env;    // `InfoEnv`: names of the site classes
};

// --- land-use periods -------------------------------------------------------

struct period_rec {
    int LandUse1 = 0;          // LandUse[1]: years in the period
    float LandUse2 = 0.4f;     // LandUse[2]: fraction of the farm in the tree area
    float LandUse3 = 0.6f;     // LandUse[3]: fraction of the farm in the crop area
    bool LandUse4 = false;     // LandUse[4]: cut the plants at the end of each year
    bool LandUse5 = false;     // LandUse[5]: burn the cut material
    bool LandUse6 = false;     // LandUse[6]: erosion control, apply ErAdjust[2]
    // AddFrac[1] organic material, [2] its crop-area share, [3] fertiliser,
    // [4] its crop-area share. AddFracRest[2] and [4] are 1 - AddFrac[2] and
    // 1 - AddFrac[4]: the tree-area shares. AddFracRest[1] and [3] are unused.
    OneBased<float, 4> AddFrac{{0.0f, 1.0f, 0.0f, 1.0f}};
    OneBased<float, 4> AddFracRest{};
    // Partition fractions of part k of plant type t; part 3 has no workbook cell.
    std::array<std::array<float, 4>, 2> Harvest{};
    std::array<std::array<float, 4>, 2> Losses{};
    std::array<std::array<float, 4>, 2> Prunings{};
    std::array<std::array<float, 4>, 2> Retained{};
    std::array<float, 2> BaseNPP{};  // base yearly growth of plant type t
};

// --- plants -----------------------------------------------------------------

struct plant_rec {
    float PotNPP = 0;
    OneBased<float, 3> Apportion{};  // shares of growth of parts 0, 1, 2
    float RootNPPprop = 0;           // share of growth of the root
    OneBased<float, 3> NGainPlt{};   // [1], [2] fixation factors; [3] mineral N gain
    float CoarseRoots = 0;
    OneBased<float, 2> TreeRoots{};  // [1] share below the soil; [2] share reaching the crop soil
    float PGainPlt = 0;
    OneBased<float, 2> Feedbacks{};  // [1] carbon, [2] depth
    float LeachClimate = 0;
    float CoverScale = 0;

    // The sixteen values in the record's order, as a plant copies them.
    std::array<float, 16> AsBlock() const {
        return {PotNPP,       Apportion[1], Apportion[2], Apportion[3],
                RootNPPprop,  NGainPlt[1],  NGainPlt[2],  CoarseRoots,
                TreeRoots[1], NGainPlt[3],  PGainPlt,     Feedbacks[1],
                Feedbacks[2], LeachClimate, TreeRoots[2], CoverScale};
    }
};

struct part_rec {
    float CFrac = 0;
    OneBased<float, 2> NutFrac{};  // [1] nitrogen, [2] phosphorus, as fractions
    float RetainedFrac = 0;
    float HarvestFrac = 0;
    float LossesFrac = 0;
    float PruningsFrac = 0;
    OneBased<float, 3> CutYrRules{};  // [1] harvest, [2] burnt, [3] standing share

    // The ten values in the record's order (CutYrRules stored 1, 3, 2).
    std::array<float, 10> AsBlock() const {
        return {CFrac,         NutFrac[1],    NutFrac[2],    RetainedFrac,
                HarvestFrac,   LossesFrac,    PruningsFrac,  CutYrRules[1],
                CutYrRules[3], CutYrRules[2]};
    }
};

// --- soil -------------------------------------------------------------------

// One column of the `Layers` range. Row[1] bottom depth (cm); Row[2..4]
// C, N, P contents as fractions; Row[5] mineral P and Row[6] reserve P (mg/kg);
// Row[7] bulk density (g/cm3).
struct layer_rec {
    OneBased<float, 7> Row{};
};

struct soil_rec {
    int NLayers = 0;
    OneBased<float, 3> Humus{};  // [1] initial humus share, [2] unused, [3] humification rate
    float SoilDepth = 0;
    float LeachSoil = 0;
    float NGains1 = 0;  // NGains[1]: yearly gain of the labile organic N
    // Decomp[i][j]: pool i (1 labile, 2 humus), area column j (1 tree, 2 crop).
    OneBased<OneBased<float, 2>, 2> Decomp{};
    OneBased<layer_rec, MaxLayers> LayerRecs{};

    // `Layers[row][L]` of the workbook.
    float& Layers(int row, int L) { return LayerRecs[L].Row[row]; }
    float Layers(int row, int L) const { return LayerRecs[L].Row[row]; }
};

// --- areas, cycles, farm, erosion -------------------------------------------

struct area_rec {
    float CarbonFeedbackRef = 0;
    float DepthFeedbackRef = 0;
    float NGains2 = 0;       // NGains[2]
    float ErosionFact2 = 0;  // ErosionFact[2]: base erodibility
    OneBased<float, 2> AshNut{};

    std::array<float, 6> AsBlock() const {
        return {CarbonFeedbackRef, DepthFeedbackRef, NGains2, ErosionFact2, AshNut[1], AshNut[2]};
    }
};

struct cycle_rec {
    OneBased<float, 3> Oxid{};  // [1] above ground, [2] roots, [3] additions
    float LeachRate1 = 0;
    float LeachRate2 = 0;
    // NLeaching[r][t], PLeaching[r][t]: row r (1 available, 2 fertiliser), plant type t.
    OneBased<std::array<float, 2>, 2> NLeaching{};
    OneBased<std::array<float, 2>, 2> PLeaching{};
    float RootLeachMod = 0;
};

// Shared by the nitrogen and the phosphorus parameters. For nitrogen Gains is
// NGains[3] and Rates are NLoss[2][1], NLoss[1][1], NLoss[1][2], NLoss[2][2];
// for phosphorus Gains is PGains[2] and Rates are PGains[1], PLoss[1], PLoss[2], 0.
struct mineral_rec {
    std::array<float, 2> AreaValue{};
    float Gains = 0;
    std::uint8_t Element = 0;
    OneBased<float, 4> Rates{};

    std::array<float, 8> AsBlock() const {
        return {AreaValue[0], AreaValue[1], Gains,    static_cast<float>(Element),
                Rates[1],     Rates[2],     Rates[3], Rates[4]};
    }
};

struct farm_rec {
    OneBased<float, 3> OrgAds{};  // [1] carbon content, [2] C:N, [3] C:P
    OneBased<float, 2> FertAds{};
    OneBased<float, 2> Transfers{};
    int NPeriods = 0;
    OneBased<float, 4> InitBiomass{};
};

struct erosion_rec {
    float ErosionFact1 = 0;
    float ErosionFact3 = 0;
    float ErosionFact4 = 0;  // tree cover scale
    float ErosionFact5 = 0;  // crop cover scale
    OneBased<float, 3> ErAdjust{};  // [1] tree weight, [2] control factor, [3] adjustment
    OneBased<float, 3> ErEnrich{};  // enrichment of C, N, P in eroded soil
};

// --- the store ----------------------------------------------------------------

class TParameterStore {
public:
    info_rec SiteInfo;
    OneBased<period_rec, MaxPeriods> Periods;
    std::array<plant_rec, 2> PlantPars{};
    std::array<std::array<part_rec, 4>, 2> PartPars{};
    soil_rec SoilPars;
    area_rec AreaPars;
    cycle_rec CyclePars;
    mineral_rec NCyclePars;
    mineral_rec PCyclePars;
    farm_rec FarmPars;
    erosion_rec ErosionPars;

    TParameterStore();

    void ResetSiteInfo();
    // Reset values of all five periods; BaseNPP is left alone.
    void ResetPeriods();
    static void ResetFarmPars(farm_rec& r);

    // Workbook names of the values kept in the two mineral records.
    float& NGains3() { return NCyclePars.Gains; }
    float& NLoss(int r, int c);  // r, c in 1..2
    float& PGains(int r);        // r in 1..2
    float& PLoss(int c);         // c in 1..2
    float NLoss(int r, int c) const { return const_cast<TParameterStore*>(this)->NLoss(r, c); }
    float PGains(int r) const { return const_cast<TParameterStore*>(this)->PGains(r); }
    float PLoss(int c) const { return const_cast<TParameterStore*>(this)->PLoss(c); }
};

}  // namespace pkavra
