#include "UAreaMgr.h"

#include "UFunc.h"
#include "UOutputRec.h"

namespace pkavra {

// --- TArea ----------------------------------------------------------------------

TArea::TArea(TParameterStore& store, TDataCollector& collector, int AreaIndex_, float Fraction_)
    : Params(store), Collector(collector), Fraction(Fraction_), AreaIndex(AreaIndex_) {
    if (AreaIndex == 1)
        Plant = std::make_unique<TPlant>(store);
    else
        Plant = std::make_unique<TTree>(store);
    Soil = std::make_unique<TSoil>(store);
}

TArea::~TArea() = default;

TOutData& TArea::Store() { return Collector.AreaData(AreaIndex); }

void TArea::Reset() {
    TkavraObject::Reset();
    Plant->Reset();
    Soil->Reset();
    ClearTriplePair(AboveResidue, RootResidue);
    ClearTriplePair(DelayedAbove, DelayedRoot);
    ClearPair(Uptake);
    ClearTriple(Eroded);
    InitRootPresence = 0.0f;
    RootPresence = 0.0f;
}

void TArea::SetPeriodParams(int Index) {
    const auto block = Params.AreaPars.AsBlock();
    CarbonFeedbackRef = block[0];
    DepthFeedbackRef = block[1];
    NGainValue = block[2];
    ErodibilityBase = block[3];
    AshN = block[4];
    AshP = block[5];
    Plant->SetPeriodParams(Index);
    Soil->SetPeriodParams(Index);
}

void TArea::InitSoil() {
    Soil->InitOrganic();
    for (int K = 0; K < 3; ++K) InitSoilNut[K] = Soil->OrganicTotal(K);
    InitDepth = Soil->Depth;
    SetSoilNut(InitSoilNut);
    Depth = InitDepth;
}

void TArea::SetSoilNut(const Triple& Now) {
    SoilNut = Now;
    for (int K = 0; K < 3; ++K) SoilChange[K] = static_cast<double>(SoilNut[K]) / InitSoilNut[K];
}

// The potential growth follows the relative change of soil carbon and soil
// depth since the start: a factor of (change / start) x feedback / reference
// / 100 + 1 for each, so that with Feedbacks[1] = 5 and a reference of 0.1 a
// soil that lost 10 % of its carbon grows 5 % less.
void TArea::ApplySoilFeedback() {
    SetSoilNut({Soil->OrganicTotal(0), Soil->OrganicTotal(1), Soil->OrganicTotal(2)});
    Depth = Soil->Depth;
    const float DepthFactor = Single((static_cast<double>(Depth) - InitDepth) / InitDepth *
                                         Plant->DepthFeedback() / DepthFeedbackRef / 100.0 + 1.0);
    const float CarbonFactor =
        Single((static_cast<double>(SoilNut[0]) - InitSoilNut[0]) / InitSoilNut[0] *
                   Plant->CarbonFeedback() / CarbonFeedbackRef / 100.0 + 1.0);
    Plant->SetGrowthFactor(Single(static_cast<double>(CarbonFactor) * DepthFactor));
}

void TArea::PartitionGrowth() { Plant->PartitionGrowth(); }

// The first layer's initial concentration scaled by the relative change of the
// soil's organic total, as last refreshed by ApplySoilFeedback.
float TArea::TopsoilConc(int K) const { return Single(Soil->TopLayerConc(K) * SoilChange[K]); }

// The base erodibility rises by 6 % for each percentage point of topsoil
// carbon lost since the start, and falls when carbon is gained, down to no
// erosion at all: a soil that gained more than 16.7 points of carbon would
// otherwise "erode" negatively, gaining soil and organic matter in
// proportion to what it holds, and grow without bound.
float TArea::Erodibility() const {
    const float top = Soil->TopLayerConc(0);
    const float now = TopsoilConc(0);
    return MaxOf(0.0f, Single(((static_cast<double>(top) - now) * 100.0f * 0.06 + 1.0) * ErodibilityBase));
}

void TArea::ErodeSoil(const Triple& Enrich, float Erosion) {
    for (int K = 0; K < 3; ++K)
        Eroded[K] = Single(static_cast<double>(TopsoilConc(K)) * Erosion * Enrich[K]);
    Soil->Erode(Eroded, Erosion);
}

void TArea::GetErosionReport(float& DepthOut, Triple& ErodedOut) const {
    DepthOut = Soil->Depth;
    ErodedOut = Eroded;
}

float TArea::RootBiomass() const {
    return Single(static_cast<double>(Plant->RootStanding()) + Plant->RootPotentialNPP());
}

void TArea::AddResidues(const Triple& Above, const Triple& Roots) {
    for (int K = 0; K < 3; ++K) {
        AboveResidue[K] = Single(static_cast<double>(AboveResidue[K]) + Above[K]);
        RootResidue[K] = Single(static_cast<double>(RootResidue[K]) + Roots[K]);
    }
}

void TArea::AddDelayedResidues(const Triple& Above, const Triple& Roots) {
    for (int K = 0; K < 3; ++K) {
        DelayedAbove[K] = MaxOf(0.0f, Single(static_cast<double>(DelayedAbove[K]) + Above[K]));
        DelayedRoot[K] = MaxOf(0.0f, Single(static_cast<double>(DelayedRoot[K]) + Roots[K]));
    }
}

// Half of what waits is released each year: 8 units give 4, 2, 1, 0.5 ...
void TArea::ReleaseDelayedResidues() {
    Triple HalfAbove{}, HalfRoot{};
    for (int K = 0; K < 3; ++K) {
        HalfAbove[K] = Single(DelayedAbove[K] * 0.5);
        HalfRoot[K] = Single(DelayedRoot[K] * 0.5);
        DelayedAbove[K] = MaxOf(0.0f, Single(static_cast<double>(DelayedAbove[K]) - HalfAbove[K]));
        DelayedRoot[K] = MaxOf(0.0f, Single(static_cast<double>(DelayedRoot[K]) - HalfRoot[K]));
    }
    AddResidues(HalfAbove, HalfRoot);
}

void TArea::SetSoilState(const std::array<float, 6>& Pools, const Pair& Mineral, float NewDepth) {
    Soil->Depth = NewDepth;
    Soil->SetPools(Pools);
    Soil->SetMineral(Mineral);
}

// In a cut year the harvest of each above-ground part includes what the cut removed.
void TArea::ReportCutYear(int Year) {
    const auto harvest = Plant->GetPartHarvests();
    const auto cut = Plant->GetCutHarvests();
    std::array<float, 3> total{};
    for (int k = 0; k < 3; ++k) total[k] = Single(static_cast<double>(harvest[k]) + cut[k]);
    Store().SetHarvest(Year, total);
}

// --- TAreaMgr ---------------------------------------------------------------------

TAreaMgr::TAreaMgr(TParameterStore& store, TDataCollector& collector, int Index, float Frac)
    : TArea(store, collector, Index, Frac),
      CarbonCycle(std::make_unique<TCarbonCycle>(store)),
      NitrogenCycle(std::make_unique<TNitrogenCycle>(store)),
      PhosphorusCycle(std::make_unique<TPhosphorusCycle>(store)) {
    TAreaMgr::Reset();
}

void TAreaMgr::Reset() {
    TArea::Reset();
    CarbonCycle->Reset();
    NitrogenCycle->Reset();
    PhosphorusCycle->Reset();
    ClearTriple(FTransferInput);
}

void TAreaMgr::SetPeriodParams(int Index) {
    TArea::SetPeriodParams(Index);
    NitrogenCycle->SetParams(*this);
    PhosphorusCycle->SetParams(*this);
}

// Default leaching: the plant's climate factor times the soil's factor, turned
// into the two leaching fractions of each mineral cycle and stored as this
// area's leaching parameters.
void TAreaMgr::InitMineralCycles() {
    const float X = Single(static_cast<double>(Plant->LeachClimate()) * Soil->LeachSoilFactor);
    NitrogenCycle->InitLeaching(X);
    PhosphorusCycle->InitLeaching(X);
    const int t = AreaIndex;
    NitrogenCycle->GetLeaching(Params.CyclePars.NLeaching[1][t], Params.CyclePars.NLeaching[2][t]);
    PhosphorusCycle->GetLeaching(Params.CyclePars.PLeaching[1][t], Params.CyclePars.PLeaching[2][t]);
    NitrogenCycle->SetParams(*this);
    PhosphorusCycle->SetParams(*this);
}

void TAreaMgr::RunCycles() {
    CarbonCycle->RunYearWith(RunInputs::Of(*this, 0));
    NitrogenCycle->RunYearWith(RunInputs::Of(*this, 1));
    PhosphorusCycle->RunYearWith(RunInputs::Of(*this, 2));
    Soil->AddMineral({NitrogenCycle->MineralChange(), PhosphorusCycle->MineralChange()});
    ApplyToSoil(0, *CarbonCycle);
    ApplyToSoil(1, *NitrogenCycle);
    ApplyToSoil(2, *PhosphorusCycle);
}

void TAreaMgr::ApplyToSoil(int K, const TNutCycle& C) {
    Pair In{}, Decomp{};
    C.GetSoilUpdate(In, Decomp);
    Soil->ApplyCycle(K, In, Decomp);
}

// The close step recomputes the prunings with their final values; the soil
// receives the residue-derived amounts plus the difference between the final
// and the estimated prunings-derived amounts.
void TAreaMgr::CloseCycles() {
    TNutCycle* const cycles[3] = {CarbonCycle.get(), NitrogenCycle.get(), PhosphorusCycle.get()};
    const Triple inBefore{CarbonCycle->PruningsIn, NitrogenCycle->PruningsIn, PhosphorusCycle->PruningsIn};
    const Pair minBefore{NitrogenCycle->PruningsMin, PhosphorusCycle->PruningsMin};
    CarbonCycle->CloseYearWith(CloseInputs::Of(*this, 0));
    NitrogenCycle->CloseYearWith(CloseInputs::Of(*this, 1));
    PhosphorusCycle->CloseYearWith(CloseInputs::Of(*this, 2));
    Soil->AddMineral(
        {Single(NitrogenCycle->LitterMin + (static_cast<double>(NitrogenCycle->PruningsMin) - minBefore[0])),
         Single(PhosphorusCycle->LitterMin + (static_cast<double>(PhosphorusCycle->PruningsMin) - minBefore[1]))});
    Triple organic{};
    for (int K = 0; K < 3; ++K)
        organic[K] = Single(cycles[K]->LitterIn + (static_cast<double>(cycles[K]->PruningsIn) - inBefore[K]));
    Soil->AddOrganic(organic);
    ClearTriplePair(AboveResidue, RootResidue);
}

// The carbon of burnt material is lost; a share of its nitrogen and phosphorus
// comes back as ash.
void TAreaMgr::AddAsh(const Triple& Burnt) {
    const Pair Ash{Single(static_cast<double>(Burnt[1]) * AshN), Single(static_cast<double>(Burnt[2]) * AshP)};
    Soil->AddMineral(Ash);
    NitrogenCycle->SetAshInput(Ash[0]);
    PhosphorusCycle->SetAshInput(Ash[1]);
}

Pair TAreaMgr::SoilDecomposition(int K) const {
    return {Soil->Decomposition(0, K), Soil->Decomposition(1, K)};
}

float TAreaMgr::RootLeachFactor() const {
    return Single(static_cast<double>(SafeDiv(InitRootPresence, RootPresence)) *
                  Params.CyclePars.RootLeachMod);
}

float TAreaMgr::LeachingParam(int Row, int K) const {
    const auto& leaching = K == 1 ? Params.CyclePars.NLeaching : Params.CyclePars.PLeaching;
    return leaching[Row + 1][AreaIndex];
}

void TAreaMgr::ReportYear(int Year) {
    TOutData& out = Store();
    out.SetAreaFraction(Year, Fraction);
    out.SetGrowth(Year, Plant->GetPartGrowth());
    out.SetHarvest(Year, Plant->GetPartHarvests());
    out.SetResidues(Year, Plant->GetPartResidues());
    out.SetStanding(Year, {Plant->Standing, Plant->StandingContent(0), Soil->OrganicTotal(0)});
    out.SetSoilOrganic(Year, Soil->GetPools(), Soil->GetMineral());
    out.SetCycleYear(Year, 0, CarbonCycle->InFlows(), CarbonCycle->DecompFlows());
    out.SetMineralFlows(Year, 1, NitrogenCycle->Losses(), NitrogenCycle->Flows());
    out.SetNFixation(Year, Plant->NFixed);
    out.SetCycleYear(Year, 1, NitrogenCycle->InFlows(), NitrogenCycle->DecompFlows());
    out.SetMineralFlows(Year, 2, PhosphorusCycle->Losses(), PhosphorusCycle->Flows());
    out.SetCycleYear(Year, 2, PhosphorusCycle->InFlows(), PhosphorusCycle->DecompFlows());
    out.SetPoolTransfer(Year, Soil->GetHumified());
    for (int K = 0; K < 3; ++K) out.SetErodedOrganic(Year, K, Eroded[K]);
    out.SetNGains(Year, Params.SoilPars.NGains1);
    out.SetCNRatio(Year, SoilCRatio(1));
    out.SetUptake(Year, Uptake);
    Pair Demand{}, Supply{};
    Plant->GetDemandSupply(Demand, Supply);
    out.SetNutrientBalance(Year, Demand, Supply);
    std::array<float, 3> topsoil{};
    for (int K = 0; K < 3; ++K) topsoil[K] = Single(static_cast<double>(TopsoilConc(K)) * 100.0f);
    out.SetSoilProperties(Year, topsoil, Soil->Depth, Soil->MineralPool(2));
    CarbonCycle->ClearYear();
    NitrogenCycle->ClearYear();
    PhosphorusCycle->ClearYear();
}

}  // namespace pkavra
