// Plants of the farm model: biomass, plant parts, the root, plants and trees.
//
// A plant is made of four parts: three above-ground parts (0, 1, 2) and a root
// (3). Each year the plant turns its area's growth factor into a potential
// growth, limits it by the scarcer of nitrogen and phosphorus, shares the
// actual growth among its parts, and each part divides its share into five
// element triples: harvested, lost, pruned, retained (joins the standing
// biomass) and litter. The root keeps its coarse roots and returns its fine
// roots as litter.
//
// Units: biomass (growth, standing biomass, cut amounts) is dry matter in kg
// per ha of the land area; triples are kg of carbon, nitrogen and phosphorus
// per ha. Pairs hold [0] nitrogen and [1] phosphorus; element-indexed queries
// take e = 0 carbon, 1 nitrogen, 2 phosphorus.
#pragma once

#include <array>

#include "UGlobalDef.h"

namespace pkavra {

// One year's growth of a plant or a part and how it is divided, with the
// standing biomass. The base class yields zeros everywhere; parts and plants
// override what they compute.
class TBiomass : public TkavraObject {
public:
    // These three come before the triples: a compiler may load a triple's
    // first value together with the four bytes before it for one vector
    // operation, and were those bytes half of the object's table pointer they
    // would make a subnormal float, on which arithmetic is many times slower.
    float Standing = 0;      // standing biomass, dry matter
    float PotentialNPP = 0;  // growth before nutrient limitation, dry matter
    float ActualNPP = 0;     // growth after nutrient limitation, dry matter
    Triple HarvestCNP{};   // harvested elements of this year's growth
    Triple LossCNP{};      // lost from the system
    Triple PruningCNP{};   // pruned
    Triple RetainedCNP{};  // added to the standing biomass
    Triple LitterCNP{};    // litter (roots: fine-root turnover)

    TBiomass() = default;

    void ClearTriples();

    void Reset() override;
    virtual void CalcHarvest();
    virtual void CalcLosses();
    virtual void CalcPrunings();
    virtual void CalcRetained();
    virtual void CalcLitter();
    virtual void EndYear();
    virtual float HarvestDM() const;
    virtual float LossesDM() const;
    virtual float PruningsDM() const;
    virtual float RetainedDM() const;
    virtual float LitterDM() const;
    virtual float StandingContent(int e) const;
    virtual float PotentialContent(int e) const;
    virtual Triple GetPotentialPrunings() const;
    virtual Triple GetPrunings() const;
};

// One above-ground part of a plant: its parameters, the division of its
// growth and the cutting of its standing biomass.
class TPlantPart : public TBiomass {
public:
    // Copy of PartPars[t][k]: 0..2 ElemFrac (C, N, P per unit dry matter),
    // 3 RetainedFrac, 4 HarvestFrac, 5 LossesFrac, 6 PruningsFrac,
    // 7 cut harvest share, 8 cut standing share, 9 cut burnt share.
    std::array<float, 10> Pars{};
    float CutHarvest = 0;  // dry matter removed by the last cut
    float CutBurnt = 0;    // dry matter burnt by the last cut
    float CutResidue = 0;  // dry matter left on the ground by the last cut
    int PartIndex;         // 0..3, fixed at creation

    TPlantPart(const TParameterStore& store, int k);
    TPlantPart(const TPlantPart&) = delete;
    TPlantPart& operator=(const TPlantPart&) = delete;

    // The root shares these with the above-ground parts (final: a plant
    // calls them without looking them up).
    void Reset() final;
    void EndYear() final;
    float HarvestDM() const final;
    float LossesDM() const final;
    float PruningsDM() const final;
    float RetainedDM() const final;
    float LitterDM() const final;
    float StandingContent(int e) const final;
    float PotentialContent(int e) const final;

    void CalcHarvest() override;
    void CalcLosses() override;
    void CalcPrunings() override;
    void CalcRetained() override;
    void CalcLitter() override;
    Triple GetPotentialPrunings() const override;
    // Copies PartPars[t][k] of the store (all ten values).
    virtual void LoadParams(int t, int k);

    // The values of CalcHarvest, CalcLosses, CalcPrunings, CalcRetained and
    // CalcLitter of an above-ground part in one call that is not looked up.
    void PartitionAboveGround();

    void ClearCutRecords();
    // Splits the standing biomass by the cut shares into harvest, burnt,
    // standing and (what is left over) residue.
    void Cut();
    Triple GetCutResidue() const;
    Triple GetCutBurnt() const;

    float ElemFrac(int e) const { return Pars[e]; }
    float RetainedFrac() const { return Pars[3]; }
    float HarvestFrac() const { return Pars[4]; }
    float LossesFrac() const { return Pars[5]; }
    float PruningsFrac() const { return Pars[6]; }

protected:
    const TParameterStore& Store;

private:
    Triple ScaledGrowth(float frac) const;
    float DryMatter(const Triple& cnp) const;
};

// The root: its growth splits into coarse roots, which join its standing
// biomass, and fine roots, which turn over as litter. Never harvested, lost
// or pruned.
class TRoot final : public TPlantPart {
public:
    float CoarseFrac = 0.75f;  // CoarseRoots[t] once parameters are loaded

    explicit TRoot(const TParameterStore& store);

    void CalcHarvest() override;
    void CalcLosses() override;
    void CalcPrunings() override;
    void CalcRetained() override;
    void CalcLitter() override;
    Triple GetPotentialPrunings() const override;
    void LoadParams(int t, int k) override;
};

// A plant: the sum of its four parts, with the nutrient limitation of its
// growth. The crop of the crop area is a TPlant.
class TPlant : public TBiomass {
public:
    static constexpr int NParts = 4;
    static constexpr int RootIndex = 3;

    // Copy of PlantPars[t]: 0 PotNPP (base growth), 1..4 Alloc[0..3] (shares of
    // growth of the parts, not normalised), 5, 6 the fixation factors,
    // 7 CoarseRoots, 8 TreeRoots[1], 9 NGainPlt[3], 10 PGainPlt,
    // 11, 12 Feedbacks, 13 LeachClimate, 14 TreeRoots[2], 15 CoverScale.
    std::array<float, 16> Pars{};
    Pair NutDemand{};  // demand of the potential growth on the area's soil
    Pair NutSupply{};  // what the soils can supply to this plant
    Pair NutUptake{};  // taken up this year
    float NutFactor = 0;  // limitation of the year, 0..1
    float NFixed = 0;     // nitrogen fixed this year

    explicit TPlant(const TParameterStore& store);
    TPlant(const TPlant&) = delete;
    TPlant& operator=(const TPlant&) = delete;

    // Plant-wide sums; Reset leaves NutFactor as it is.
    void Reset() override;
    void CalcHarvest() override;
    void CalcLosses() override;
    void CalcPrunings() override;
    void CalcRetained() override;
    void CalcLitter() override;
    void EndYear() override;
    float HarvestDM() const override;
    float LossesDM() const override;
    float PruningsDM() const override;
    float RetainedDM() const override;
    float LitterDM() const override;
    float StandingContent(int e) const override;
    float PotentialContent(int e) const override;
    Triple GetPotentialPrunings() const override;
    Triple GetPrunings() const override;

    // Creation and parameters.
    void SetPeriodParams(int t);
    // Sets the parts' standing biomass; the plant's own Standing follows at
    // the next EndYear or CutParts.
    void SetInitialBiomass(const std::array<float, 4>& B);

    // Growth of the year, in calling order.
    void SetGrowthFactor(float X);
    void SetAvailableNutrients(const Pair& Supply);
    void UpdateGrowth();
    // The five Calc operations of the plant (CalcHarvest to CalcLitter) in
    // one pass over the parts.
    void PartitionGrowth();
    Pair GetUptake() const { return NutUptake; }
    float CoverFactor() const;
    void GetLitter(Triple& Above, Triple& Roots) const;
    void CutParts();
    void GetCutResidues(Triple& Above, Triple& Roots) const;
    Triple GetBurnt() const;
    void ClearCutRecords();

    // Queries.
    float GainParam(int e) const { return Pars[8 + e]; }
    float BaseRootNPP() const;
    float RootStanding() const { return RootPart.Standing; }
    float RootPotentialNPP() const { return RootPart.PotentialNPP; }
    void GetDemandSupply(Pair& Demand, Pair& Supply) const;
    std::array<float, 4> GetPartGrowth() const;
    std::array<float, 3> GetPartHarvests() const;
    std::array<float, 3> GetCutHarvests() const;
    std::array<float, 4> GetPartResidues() const;

    float Alloc(int k) const { return Pars[1 + k]; }
    float DeepRootFrac() const { return Pars[8]; }
    float CarbonFeedback() const { return Pars[11]; }
    float DepthFeedback() const { return Pars[12]; }
    float LeachClimate() const { return Pars[13]; }
    float CropZoneRootFrac() const { return Pars[14]; }
    float CoverScale() const { return Pars[15]; }

    // Read-only view of a part (k = 3 is the root).
    const TPlantPart& Part(int k) const { return k == RootIndex ? RootPart : AboveParts[k]; }

protected:
    const TParameterStore& Store;

private:
    // The parts live in the plant itself: parts 0..2, then the root.
    std::array<TPlantPart, RootIndex> AboveParts;
    TRoot RootPart;

    TPlantPart& PartAt(int k) { return k == RootIndex ? RootPart : AboveParts[k]; }

    void CalcNutDemand();
    void CalcNutFactor();
    void CalcActualGrowth();
};

// The tree of the tree area: a plant that loads the tree's parameters when
// it is created.
class TTree final : public TPlant {
public:
    explicit TTree(const TParameterStore& store);
};

}  // namespace pkavra
