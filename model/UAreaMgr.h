// One land area of the farm: its plant, its soil, its residue inputs and the
// soil status that drives the growth feedbacks; the area manager adds the
// carbon, nitrogen and phosphorus cycles and the yearly inputs that the farm
// manager distributes. Every amount is per hectare of this area.
#pragma once

#include <array>
#include <memory>

#include "UCycleObj.h"
#include "UGlobalDef.h"
#include "UPlantObj.h"
#include "USoilObj.h"

namespace pkavra {

class TDataCollector;
class TOutData;

class TArea : public TkavraObject {
public:
    // The area keeps references to store and collector, so both must outlive it. Index 1 creates a
    // TPlant, any other index a TTree.
    TArea(TParameterStore& store, TDataCollector& collector, int AreaIndex, float Fraction);
    ~TArea() override;

    void Reset() override;
    virtual void SetPeriodParams(int AreaIndex);
    // Takes the baseline that later soil changes are measured against, so it must run before
    // ApplySoilFeedback. Depth and the three organic totals must be non-zero because they become
    // divisors.
    void InitSoil();

    // --- the year -------------------------------------------------------------
    void ApplySoilFeedback();
    void UpdatePlant() { Plant->UpdateGrowth(); }
    void PartitionGrowth();
    void EndPlantYear() { Plant->EndYear(); }
    void CutPlant() { Plant->CutParts(); }
    void SetAvailableNutrients(const Pair& Supply) { Plant->SetAvailableNutrients(Supply); }
    void SetInitialBiomass(const std::array<float, 4>& B) { Plant->SetInitialBiomass(B); }
    // Only records the uptake; the soil loses it when ApplyUptake runs, and ReportYear reports the
    // same value.
    void SetUptake(const Pair& U) { Uptake = U; }
    void ApplyUptake() { Soil->RemoveUptake(Uptake); }
    // Loss is concentration x Erosion x enrichment: 0.02 x 1000 x 1.5 removes 30. Each call
    // overwrites Eroded but takes from the soil again.
    void ErodeSoil(const Triple& Enrich, float Erosion);
    void AddResidues(const Triple& Above, const Triple& Roots);
    // Amounts may be negative, but what waits stops at zero: 3 waiting plus -5 leaves 0.
    void AddDelayedResidues(const Triple& Above, const Triple& Roots);
    // The released half joins the ordinary residues, so it must be released before CloseCycles to
    // reach the soil in that close.
    void ReleaseDelayedResidues();
    // Leaves the baseline and SoilChange alone, so TopsoilConc and Erodibility follow the new
    // pools only after the next ApplySoilFeedback.
    void SetSoilState(const std::array<float, 6>& Pools, const Pair& Mineral, float Depth);
    void SetFraction(float F) { Fraction = F; }

    // --- queries of the farm manager -----------------------------------------
    Pair GetMineral() const { return Soil->GetMineral(); }
    std::array<float, 6> GetOrganicPools() const { return Soil->GetPools(); }
    float SoilDepth() const { return Soil->Depth; }
    float SoilReserve() const { return Soil->ReserveP; }
    void GetLitter(Triple& Above, Triple& Roots) const { Plant->GetLitter(Above, Roots); }
    Pair GetPlantUptake() const { return Plant->GetUptake(); }
    Triple GetPotentialPrunings() const { return Plant->GetPotentialPrunings(); }
    Triple GetPrunings() const { return Plant->GetPrunings(); }
    void GetCutResidues(Triple& Above, Triple& Roots) const { Plant->GetCutResidues(Above, Roots); }
    Triple GetBurnt() const { return Plant->GetBurnt(); }
    float RootBiomass() const;
    float BaseRootNPP() const { return Plant->BaseRootNPP(); }
    float DeepRootFrac() const { return Plant->DeepRootFrac(); }
    float CropZoneRootFrac() const { return Plant->CropZoneRootFrac(); }
    float Erodibility() const;
    float CoverFactor() const { return Plant->CoverFactor(); }
    // If the organic total has fallen to 90 % of its start, an initial 0.020 is returned as 0.018.
    float TopsoilConc(int K) const;
    void GetErosionReport(float& Depth, Triple& ErodedOut) const;
    void SetInitRootPresence(float V) { InitRootPresence = V; }
    void SetRootPresence(float V) { RootPresence = V; }

    // --- reports --------------------------------------------------------------
    void ReportCutYear(int Year);
    void ClearCutRecords() { Plant->ClearCutRecords(); }

    int Index() const { return AreaIndex; }
    float AreaFraction() const { return Fraction; }
    const TPlant& GetPlant() const { return *Plant; }
    const TSoil& GetSoil() const { return *Soil; }
    const Triple& GetAboveResidue() const { return AboveResidue; }
    const Triple& GetRootResidue() const { return RootResidue; }
    const Triple& GetDelayedAbove() const { return DelayedAbove; }
    const Triple& GetDelayedRoot() const { return DelayedRoot; }
    const Triple& GetEroded() const { return Eroded; }
    float GetInitRootPresence() const { return InitRootPresence; }
    float GetRootPresence() const { return RootPresence; }

protected:
    TOutData& Store();
    void SetSoilNut(const Triple& Now);

    TParameterStore& Params;
    TDataCollector& Collector;

    // Copied whole from the first six values of AreaPars.
    float CarbonFeedbackRef = 1.0f;
    // Both references are divisors in ApplySoilFeedback and must not be zero.
    float DepthFeedbackRef = 1.0f;
    float NGainValue = 0.0f;  // NGains[2]
    float ErodibilityBase = 0.0f;
    float AshN = 0.1f;
    float AshP = 0.75f;

    std::unique_ptr<TPlant> Plant;
    std::unique_ptr<TSoil> Soil;
    Triple AboveResidue{};
    Triple RootResidue{};
    // Unlike the residues above, what waits here survives CloseCycles and carries over between
    // years.
    Triple DelayedAbove{};
    Triple DelayedRoot{};
    float Fraction;
    int AreaIndex;
    Triple InitSoilNut{};
    float InitDepth = 0.0f;
    Triple SoilNut{};
    // SoilNut / InitSoilNut, kept with them: several reports a year need it.
    std::array<double, 3> SoilChange{};
    // A copy taken by InitSoil and ApplySoilFeedback; SoilDepth() returns the soil's current value
    // instead.
    float Depth = 0.0f;
    Pair Uptake{};
    Triple Eroded{};
    float InitRootPresence = 0.0f;
    float RootPresence = 0.0f;
};

class TAreaMgr final : public TArea, public TCycleArea {
public:
    TAreaMgr(TParameterStore& store, TDataCollector& collector, int AreaIndex, float Fraction);

    void Reset() override;
    // The cycles hold copies of their parameters, so a change in the store reaches them only
    // through another call.
    void SetPeriodParams(int AreaIndex) override;
    // Overwrites this area's leaching fractions in the store. With X = 0.5 and LeachRate1 = 0.4,
    // nitrogen gets 0.2 and phosphorus 0.04.
    void InitMineralCycles();

    // All three cycles run before the soil is changed, so that they see the same pools and ratios;
    // applying carbon earlier would shift the ratio nitrogen reads.
    void RunCycles();
    // Needs the estimates left by RunCycles: if PruningsIn was 10 and becomes 12, the soil
    // receives only 2 more, plus LitterIn.
    void CloseCycles();
    void SetOrganicInputs(const Triple& V) { FOrganicInput = V; }
    void SetFertiliserInputs(const Pair& V) { FFertiliserInput = V; }
    // Read by both steps: the estimate must be set before RunCycles, the final value before
    // CloseCycles.
    void SetTransferInputs(const Triple& V) { FTransferInput = V; }
    // Call after RunCycles: the ash goes straight to the soil, and MineralChange also includes
    // AshIn, so an earlier call would count it twice.
    void AddAsh(const Triple& Burnt);
    // Must follow CloseCycles, and runs once a year, because it ends by zeroing the cycles' flows.
    void ReportYear(int Year);

    // --- what the cycles ask of their area -------------------------------------
    float OrganicInput(int K) const override { return FOrganicInput[K]; }
    // The pair holds nitrogen at 0 and phosphorus at 1, so K must be 1 or 2; carbon has no slot.
    float FertiliserInput(int K) const override { return FFertiliserInput[K - 1]; }
    float TransferInput(int K) const override { return FTransferInput[K]; }
    float AboveResidueInput(int K) const override { return AboveResidue[K]; }
    float RootResidueInput(int K) const override { return RootResidue[K]; }
    float SoilCRatio(int K) const override { return Soil->CRatio(K); }
    float SoilMineral(int K) const override { return Soil->MineralPool(K); }
    Pair SoilDecomposition(int K) const override;
    float PlantGainParam(int K) const override { return Plant->GainParam(K); }
    // Fewer roots mean more leaching: presence falling from 1.0 to 0.5 doubles the factor.
    float RootLeachFactor() const override;
    // Row counts from 0 but the store's rows from 1, so (1, 2) reads PLeaching[2] for this area.
    float LeachingParam(int Row, int K) const override;
    float NGain() const override { return NGainValue; }

    const TCarbonCycle& GetCarbonCycle() const { return *CarbonCycle; }
    const TNitrogenCycle& GetNitrogenCycle() const { return *NitrogenCycle; }
    const TPhosphorusCycle& GetPhosphorusCycle() const { return *PhosphorusCycle; }

private:
    // The soil takes cycle C's update of its organic pools of element K.
    void ApplyToSoil(int K, const TNutCycle& C);

    // The current year's inputs (the names of the cycles' queries are taken).
    Triple FOrganicInput{};
    Pair FFertiliserInput{};
    Triple FTransferInput{};
    std::unique_ptr<TCarbonCycle> CarbonCycle;
    std::unique_ptr<TNitrogenCycle> NitrogenCycle;
    std::unique_ptr<TPhosphorusCycle> PhosphorusCycle;
};

}  // namespace pkavra
