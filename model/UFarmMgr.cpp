#include "UFarmMgr.h"

#include <sstream>
#include <stdexcept>

#include "UFunc.h"
#include "UOutputRec.h"

namespace pkavra {

namespace {

std::array<float, 6> AdditionsBlock(const period_rec& p) {
    return {p.AddFrac[1], p.AddFrac[3], p.AddFracRest[2], p.AddFrac[2], p.AddFracRest[4], p.AddFrac[4]};
}

}  // namespace

TFarmMgr::TFarmMgr(TParameterStore& store, TDataCollector& collector)
    : Params(store), Collector(collector) {
    Params.ResetPeriods();
    DefaultLandUse();
    const period_rec& first = Params.Periods[1];
    PeriodAdditions = AdditionsBlock(first);
    AreaFraction = {first.LandUse2, first.LandUse3};
    PeriodYears = first.LandUse1;
    Areas[0] = std::make_unique<TAreaMgr>(store, collector, 0, AreaFraction[0]);
    Areas[1] = std::make_unique<TAreaMgr>(store, collector, 1, AreaFraction[1]);
    SetDefaultSiteChoice();
    CutYear = BurnFlag = ErosionControl = false;
    FarmErosion = 0.0f;
}

TFarmMgr::~TFarmMgr() = default;

void TFarmMgr::Reset() {
    TkavraObject::Reset();
    TreeArea().Reset();
    CropArea().Reset();
    RootShare = {{{1.0f, 0.0f}, {0.0f, 1.0f}}};
}

// --- validation -------------------------------------------------------------------

std::vector<ParamProblem> TFarmMgr::CheckParameterStore() const { return CheckParameterCells(StoreCells(Params)); }

std::vector<std::string> TFarmMgr::CheckParameters() const {
    std::vector<std::string> problems;
    for (const ParamProblem& p : CheckParameterStore())
        if (p.Level == ParamProblem::Severity::Refused) problems.push_back(DescribeStoreCell(p));
    // Built-in references of the soil feedbacks, divisors of the growth factors.
    if (Params.AreaPars.CarbonFeedbackRef == 0.0f) problems.push_back("CarbonFeedbackRef must not be 0");
    if (Params.AreaPars.DepthFeedbackRef == 0.0f) problems.push_back("DepthFeedbackRef must not be 0");
    return problems;
}

std::vector<std::string> TFarmMgr::ParameterWarnings() const {
    std::vector<std::string> warnings;
    for (const ParamProblem& p : CheckParameterStore())
        if (p.Level == ParamProblem::Severity::Implausible) warnings.push_back(DescribeStoreCell(p));
    return warnings;
}

// --- run --------------------------------------------------------------------------

void TFarmMgr::PrepareRun() {
    FarmSettings = Params.FarmPars;
    // A run starts from nothing of an earlier run, so that two identical runs
    // give identical records.
    MaterialMatrix = {};
    FarmErosion = 0.0f;
    SetPeriod(1);
    TreeArea().InitSoil();
    CropArea().InitSoil();
    Reset();
    InitRootPresence();
    const auto& b = FarmSettings.InitBiomass;
    TreeArea().SetInitialBiomass({b[1], b[2], b[3], b[4]});
}

// A NaN or infinity only spreads through a period's arithmetic (nothing in a
// year turns a float into a count or a loop bound), so each period's records
// are checked at its end, in one pass over memory, before the period's soil
// depth goes into the store. A failed run leaves the store as a run stopped
// in the failing year would.
TFarmMgr::RunStatus TFarmMgr::Run(int NYears) {
    if (NYears < 1) return RunStatus::Completed;
    FNonFinite = {};
    RecordYear(0);
    int Year = 0;
    int unchecked = 0;  // the first year whose records are not yet checked
    // The records of the years not yet checked, up to Year, are all finite.
    const auto finiteSoFar = [&] {
        if (!YearsAreFinite(unchecked, Year)) return false;
        unchecked = Year + 1;
        return true;
    };
    const auto unlessNotFinite = [&](RunStatus status) { return finiteSoFar() ? status : RunStatus::NotFinite; };
    do {
        const int passStart = Year;
        for (int P = 1; P <= FarmSettings.NPeriods; ++P) {
            const Pair Old = AreaFraction;
            SetPeriod(P);
            if (Year > 1 && !PairEqual(Old, AreaFraction)) MixSoils(Old);
            for (int y = 0; y < PeriodYears; ++y) {
                YearStep();
                ++Year;
                RecordYear(Year);
                if (Year == NYears) return unlessNotFinite(RunStatus::Completed);
            }
            if (!finiteSoFar()) return RunStatus::NotFinite;
            // Both soils start the next period at the crop area's depth.
            Params.SoilPars.SoilDepth = CropArea().SoilDepth();
        }
        // A pass over the periods that adds no year would repeat for ever.
        if (Year == passStart) return unlessNotFinite(RunStatus::NoYears);
    } while (Year <= NYears);
    return unlessNotFinite(RunStatus::Completed);
}

bool TFarmMgr::YearsAreFinite(int FirstYear, int LastYear) {
    if (FirstYear > LastYear) return true;
    if (Collector.AreaData(0).AllFinite(FirstYear, LastYear) && Collector.AreaData(1).AllFinite(FirstYear, LastYear) &&
        Collector.FarmYearsFinite(FirstYear, LastYear))
        return true;
    for (int y = FirstYear; y <= LastYear; ++y)
        if (!YearIsFinite(y)) return false;
    return true;
}

bool TFarmMgr::YearIsFinite(int Year) {
    static constexpr const char* kPlaces[2] = {"tree area", "crop area"};
    for (int i = 0; i < 2; ++i)
        if (auto q = Collector.AreaData(i).NonFiniteQuantity(Year)) {
            FNonFinite = {Year, kPlaces[i], *q};
            return false;
        }
    if (auto q = Collector.NonFiniteFarmQuantity(Year)) {
        FNonFinite = {Year, "farm", *q};
        return false;
    }
    return true;
}

void TFarmMgr::SetPeriod(int P) {
    const period_rec& per = Params.Periods[P];
    PeriodYears = per.LandUse1;
    CutYear = per.LandUse4;
    BurnFlag = per.LandUse5;
    ErosionControl = per.LandUse6;
    for (int t = 0; t < 2; ++t) {
        for (int k = 0; k < 4; ++k) {
            part_rec& part = Params.PartPars[t][k];
            part.HarvestFrac = per.Harvest[t][k];
            part.LossesFrac = per.Losses[t][k];
            part.PruningsFrac = per.Prunings[t][k];
            part.RetainedFrac = per.Retained[t][k];
        }
        Params.PlantPars[t].PotNPP = per.BaseNPP[t];
    }
    Params.PlantPars[0].CoverScale = Params.ErosionPars.ErosionFact4;
    Params.PlantPars[1].CoverScale = Params.ErosionPars.ErosionFact5;
    PeriodAdditions = AdditionsBlock(per);
    AreaFraction = {per.LandUse2, per.LandUse3};
    TreeArea().SetFraction(AreaFraction[0]);
    CropArea().SetFraction(AreaFraction[1]);
    TreeArea().SetPeriodParams(0);
    CropArea().SetPeriodParams(1);
}

// Both soils become one mixture, each old soil weighted by its old fraction
// (the weights are not normalised).
void TFarmMgr::MixSoils(const Pair& Old) {
    float Depth = 0.0f;
    Pair Mineral{};
    std::array<float, 6> Pools{};
    for (int i = 0; i < 2; ++i) {
        const TAreaMgr& a = *Areas[i];
        Depth = Single(Depth + static_cast<double>(a.SoilDepth()) * Old[i]);
        const Pair m = a.GetMineral();
        for (int j = 0; j < 2; ++j) Mineral[j] = Single(Mineral[j] + static_cast<double>(m[j]) * Old[i]);
        const auto pools = a.GetOrganicPools();
        for (int j = 0; j < 6; ++j) Pools[j] = Single(Pools[j] + static_cast<double>(pools[j]) * Old[i]);
    }
    TreeArea().SetSoilState(Pools, Mineral, Depth);
    CropArea().SetSoilState(Pools, Mineral, Depth);
}

void TFarmMgr::YearStep() {
    // 1. potential growth from the soil feedbacks
    TreeArea().ApplySoilFeedback();
    CropArea().ApplySoilFeedback();
    // 2. inputs, cycles and growth
    CollectTreeMaterial();
    TransferMaterial();
    DistributeOrganic();
    DistributeFertiliser();
    UpdateRootPresence();
    TreeArea().RunCycles();
    CropArea().RunCycles();
    ShareNutrients();
    TreeArea().UpdatePlant();
    CropArea().UpdatePlant();
    // 3.-7.
    ShareUptake();
    ApplyErosion();
    TreeArea().PartitionGrowth();
    CropArea().PartitionGrowth();
    ReturnLitter();
    TreeArea().EndPlantYear();
    CropArea().EndPlantYear();
    // 8. close the year with the actual prunings
    CollectPlantMaterial();
    TransferMaterial();
    if (CutYear) CutPlants();
    TreeArea().CloseCycles();
    CropArea().CloseCycles();
}

void TFarmMgr::RecordYear(int Year) {
    for (auto& area : Areas) {
        area->ReportYear(Year);
        if (CutYear) {
            area->ReportCutYear(Year);
            area->ClearCutRecords();
        }
    }
    RecordFarmYear(Year);
}

void TFarmMgr::RecordFarmYear(int Year) {
    const erosion_rec& er = Params.ErosionPars;
    float depth = 0.0f;
    Triple eroded{};
    TreeArea().GetErosionReport(depth, eroded);
    FarmYearRecord rec{};
    rec.ErosionFact1 = er.ErosionFact1;
    rec.TreeErodibility = AreaFraction[0] > 0.0f ? TreeArea().Erodibility() : 0.0f;
    rec.CropErodibility = AreaFraction[1] > 0.0f ? CropArea().Erodibility() : 0.0f;
    rec.ErosionFact3 = er.ErosionFact3;
    rec.TreeCover = TreeArea().CoverFactor();
    rec.CropCover = CropArea().CoverFactor();
    rec.ControlFactor = ErosionControl ? er.ErAdjust[2] : 1.0f;
    rec.FarmErosion = FarmErosion;
    rec.TreeEroded = eroded;
    rec.TreeDepth = depth;
    Collector.SetFarmYear(Year, rec);
}

// --- site classification ------------------------------------------------------------

void TFarmMgr::SetSiteChoice(const SiteChoice& C) {
    // A refused choice must not stay behind as the farm's classification.
    if (const std::string problem = SiteChoiceRangeError(C); !problem.empty()) throw std::invalid_argument(problem);
    FSiteChoice = C;
    ApplySiteChoice();
}

void TFarmMgr::SetDefaultSiteChoice() {
    FSiteChoice = SiteChoice{};
    ApplySiteChoice();
}

void TFarmMgr::ApplySiteChoice() {
    Defaults.Apply(FSiteChoice, Params);
    TreeArea().SetPeriodParams(0);
    CropArea().SetPeriodParams(1);
    TreeArea().InitMineralCycles();
    CropArea().InitMineralCycles();
    TreeArea().InitSoil();
    CropArea().InitSoil();
    InitRootPresence();
    // The default reserve gain is per unit of the soil's phosphorus reserve.
    Params.PGains(1) = Single(static_cast<double>(Params.PGains(1)) * TreeArea().SoilReserve());
}

void TFarmMgr::DefaultLandUse() {
    Params.ResetPeriods();
    TParameterStore::ResetFarmPars(Params.FarmPars);
    period_rec& first = Params.Periods[1];
    first.LandUse1 = 5;
    first.LandUse2 = 0.4f;
    first.LandUse3 = 0.6f;
    first.LandUse4 = first.LandUse5 = first.LandUse6 = false;
    const LandUseDefaults& lu = Defaults.LandUse();
    first.AddFracRest[2] = lu.AddFracRest2;
    first.AddFrac[2] = lu.AddFrac2;
    first.AddFracRest[4] = lu.AddFracRest4;
    first.AddFrac[4] = lu.AddFrac4;
    Params.FarmPars.FertAds = lu.FertAds;
    Params.FarmPars.OrgAds = lu.OrgAds;
    Params.FarmPars.Transfers = lu.Transfers;
    CollectFlags = {true, false};
    MaterialMatrix = {};
    FarmSettings = Params.FarmPars;
}

// --- the farm-level steps ----------------------------------------------------------

void TFarmMgr::CollectTreeMaterial() {
    for (int i = 0; i < 2; ++i)
        if (CollectFlags[i]) MaterialMatrix[i] = Areas[i]->GetPotentialPrunings();
}

void TFarmMgr::CollectPlantMaterial() {
    for (int i = 0; i < 2; ++i) MaterialMatrix[i] = Areas[i]->GetPrunings();
}

// A share Transfers[1] of the tree area's prunings is moved to the crop area.
void TFarmMgr::TransferMaterial() {
    const float f0 = AreaFraction[0], f1 = AreaFraction[1];
    const float T = FarmSettings.Transfers[1];
    Triple V0{}, V1{}, In0{}, In1{};
    for (int K = 0; K < 3; ++K) {
        V0[K] = Single(static_cast<double>(f0) * MaterialMatrix[0][K]);
        V1[K] = Single(static_cast<double>(f1) * MaterialMatrix[1][K]);
    }
    for (int K = 0; K < 3; ++K) {
        V1[K] = Single(static_cast<double>(V0[K]) * T + V1[K]);
        V0[K] = Single((1.0 - T) * V0[K]);
        In0[K] = SafeDiv(V0[K], f0);
        In1[K] = SafeDiv(V1[K], f1);
    }
    TreeArea().SetTransferInputs(In0);
    CropArea().SetTransferInputs(In1);
}

// The organic addition is an amount of material: OrgAds[1] is its carbon
// content, OrgAds[2] and OrgAds[3] its C:N and C:P ratios.
void TFarmMgr::DistributeOrganic() {
    const auto& ads = FarmSettings.OrgAds;
    const float C = Single(static_cast<double>(PeriodAdditions[0]) * ads[1]);
    const float N = Single(static_cast<double>(C) / ads[2]);
    const float P = Single(static_cast<double>(C) / ads[3]);
    const Triple amount{C, N, P};
    Triple tree{}, crop{};
    for (int K = 0; K < 3; ++K) {
        tree[K] = SafeDiv(Single(static_cast<double>(amount[K]) * PeriodAdditions[2]), AreaFraction[0]);
        crop[K] = SafeDiv(Single(static_cast<double>(amount[K]) * PeriodAdditions[3]), AreaFraction[1]);
    }
    TreeArea().SetOrganicInputs(tree);
    CropArea().SetOrganicInputs(crop);
}

void TFarmMgr::DistributeFertiliser() {
    const float N = Single(static_cast<double>(PeriodAdditions[1]) * FarmSettings.FertAds[1]);
    const float P = Single(static_cast<double>(PeriodAdditions[1]) * FarmSettings.FertAds[2]);
    const Pair amount{N, P};
    Pair tree{}, crop{};
    for (int J = 0; J < 2; ++J) {
        tree[J] = SafeDiv(Single(static_cast<double>(amount[J]) * PeriodAdditions[4]), AreaFraction[0]);
        crop[J] = SafeDiv(Single(static_cast<double>(amount[J]) * PeriodAdditions[5]), AreaFraction[1]);
    }
    TreeArea().SetFertiliserInputs(tree);
    CropArea().SetFertiliserInputs(crop);
}

// Root presence of an area: the roots in its soil per hectare of the area,
// counting the tree roots that reach under the crop area and leaving out the
// share below the soil.
void TFarmMgr::RootPresence(bool initial) {
    const float f0 = AreaFraction[0], f1 = AreaFraction[1];
    const float treeAmount = initial ? TreeArea().BaseRootNPP() : TreeArea().RootBiomass();
    const float cropAmount = initial ? CropArea().BaseRootNPP() : CropArea().RootBiomass();
    const float T0 = Single(static_cast<double>(f0) * treeAmount);
    const float T1 = Single(static_cast<double>(f1) * cropAmount);
    const float A = Single(static_cast<double>(TreeArea().CropZoneRootFrac()) * T0);
    const float B = Single(static_cast<double>(TreeArea().DeepRootFrac()) * T0);
    const float U0 = Single(static_cast<double>(T0) - A - B);
    const float U1 = Single(static_cast<double>(T1) + A);
    const float R0 = SafeDiv(U0, f0), R1 = SafeDiv(U1, f1);
    if (initial) {
        TreeArea().SetInitRootPresence(R0);
        CropArea().SetInitRootPresence(R1);
    }
    TreeArea().SetRootPresence(R0);
    CropArea().SetRootPresence(R1);
}

void TFarmMgr::InitRootPresence() { RootPresence(true); }
void TFarmMgr::UpdateRootPresence() { RootPresence(false); }

// The tree's roots reach into the crop soil by CropZoneRootFrac; its share S
// of the roots there decides how much of that soil's mineral N and P it sees.
void TFarmMgr::ShareNutrients() {
    std::array<Pair, 2> M{};
    std::array<float, 2> R{};
    for (int i = 0; i < 2; ++i) {
        const Pair m = Areas[i]->GetMineral();
        for (int J = 0; J < 2; ++J) M[i][J] = Single(static_cast<double>(m[J]) * AreaFraction[i]);
        R[i] = Single(static_cast<double>(Areas[i]->RootBiomass()) * AreaFraction[i]);
    }
    const float X = Single(static_cast<double>(TreeArea().CropZoneRootFrac()) * R[0]);
    const float S = SafeDiv(X, Single(static_cast<double>(R[1]) + X));
    RootShare = {{{1.0f, S}, {0.0f, Single(1.0 - S)}}};
    Pair tree{}, crop{};
    for (int J = 0; J < 2; ++J) {
        const float t = Single(static_cast<double>(M[0][J]) * RootShare[0][0] +
                               static_cast<double>(M[1][J]) * RootShare[0][1]);
        const float c = Single(static_cast<double>(M[0][J]) * RootShare[1][0] +
                               static_cast<double>(M[1][J]) * RootShare[1][1]);
        tree[J] = SafeDiv(t, AreaFraction[0]);
        crop[J] = SafeDiv(c, AreaFraction[1]);
    }
    TreeArea().SetAvailableNutrients(tree);
    CropArea().SetAvailableNutrients(crop);
}

void TFarmMgr::ShareUptake() {
    std::array<Pair, 2> Q{};
    for (int i = 0; i < 2; ++i) {
        const Pair u = Areas[i]->GetPlantUptake();
        for (int J = 0; J < 2; ++J) Q[i][J] = Single(static_cast<double>(u[J]) * AreaFraction[i]);
    }
    const float S = RootShare[0][1];
    Pair tree{}, crop{};
    for (int J = 0; J < 2; ++J) {
        const float fromTree = Single(static_cast<double>(Q[0][J]) - static_cast<double>(S) * Q[0][J]);
        const float fromCrop = Single(static_cast<double>(S) * Q[0][J] + Q[1][J]);
        tree[J] = SafeDiv(fromTree, AreaFraction[0]);
        crop[J] = SafeDiv(fromCrop, AreaFraction[1]);
    }
    TreeArea().SetUptake(tree);
    CropArea().SetUptake(crop);
    TreeArea().ApplyUptake();
    CropArea().ApplyUptake();
}

// A weight ErAdjust[1] of the farm's erosion follows the tree area's rate, the
// rest the area-weighted rate of both areas. Without trees (f0 at most 0.001)
// the weight is 0.
float TFarmMgr::CalcErosion(float Adjust) const {
    const erosion_rec& er = Params.ErosionPars;
    float Total = 0.0f;
    std::array<float, 2> R{};
    for (int i = 0; i < 2; ++i) {
        const float E = Single(static_cast<double>(Areas[i]->Erodibility()) * er.ErosionFact1 * er.ErosionFact3);
        R[i] = Single(static_cast<double>(Areas[i]->CoverFactor()) * E * 1000.0);
        Total = Single(Total + static_cast<double>(R[i]) * AreaFraction[i]);
    }
    const float W = 0.001 < static_cast<double>(AreaFraction[0]) ? er.ErAdjust[1] : 0.0f;
    float Result = Single(static_cast<double>(R[0]) * W + (1.0 - W) * Total);
    if (ErosionControl) Result = Single(static_cast<double>(Result) * er.ErAdjust[2]);
    return Single(static_cast<double>(Result) * Adjust);
}

void TFarmMgr::ApplyErosion() {
    FarmErosion = CalcErosion(Params.ErosionPars.ErAdjust[3]);
    const auto& en = Params.ErosionPars.ErEnrich;
    const Triple enrich{en[1], en[2], en[3]};
    TreeArea().ErodeSoil(enrich, FarmErosion);
    CropArea().ErodeSoil(enrich, FarmErosion);
}

// Y holds the root amounts of both areas weighted by fraction: the tree's roots
// under the crop area (CropZoneRootFrac) move there, and each plant's share
// below the soil (DeepRootFrac) is lost.
void TFarmMgr::RedistributeRoots(std::array<Triple, 2>& Y) const {
    const float zone = TreeArea().CropZoneRootFrac();
    for (int K = 0; K < 3; ++K) {
        const float Z = Single(static_cast<double>(zone) * Y[0][K]);
        Y[1][K] = Single((1.0 - CropArea().DeepRootFrac()) * Y[1][K] + Z);
        Y[0][K] = Single((1.0 - TreeArea().DeepRootFrac()) * Y[0][K] - Z);
    }
}

void TFarmMgr::ReturnLitter() {
    std::array<Triple, 2> X{}, Y{};
    for (int i = 0; i < 2; ++i) {
        Triple above{}, roots{};
        Areas[i]->GetLitter(above, roots);
        for (int K = 0; K < 3; ++K) {
            X[i][K] = Single(static_cast<double>(above[K]) * AreaFraction[i]);
            Y[i][K] = Single(static_cast<double>(roots[K]) * AreaFraction[i]);
        }
    }
    // A share Transfers[2] of the tree's above-ground litter falls in the crop area.
    const float T2 = FarmSettings.Transfers[2];
    for (int K = 0; K < 3; ++K) {
        X[1][K] = Single(static_cast<double>(X[0][K]) * T2 + X[1][K]);
        X[0][K] = Single((1.0 - T2) * X[0][K]);
    }
    RedistributeRoots(Y);
    for (int i = 0; i < 2; ++i) {
        Triple above{}, roots{};
        for (int K = 0; K < 3; ++K) {
            above[K] = SafeDiv(X[i][K], AreaFraction[i]);
            roots[K] = SafeDiv(Y[i][K], AreaFraction[i]);
        }
        Areas[i]->AddResidues(above, roots);
    }
    TreeArea().ReleaseDelayedResidues();
    CropArea().ReleaseDelayedResidues();
}

// Half of the cut residue enters the soil this year; the other half waits and
// is released by halves in the following years.
void TFarmMgr::CutPlants() {
    std::array<Triple, 2> X{}, Y{};
    for (int i = 0; i < 2; ++i) {
        Areas[i]->CutPlant();
        Triple above{}, roots{};
        Areas[i]->GetCutResidues(above, roots);
        for (int K = 0; K < 3; ++K) {
            X[i][K] = Single(static_cast<double>(above[K]) * AreaFraction[i]);
            Y[i][K] = Single(static_cast<double>(roots[K]) * AreaFraction[i]);
        }
    }
    RedistributeRoots(Y);
    for (int i = 0; i < 2; ++i) {
        Triple H{}, G{};
        for (int K = 0; K < 3; ++K) {
            H[K] = Single(static_cast<double>(SafeDiv(X[i][K], AreaFraction[i])) * 0.5);
            G[K] = Single(static_cast<double>(SafeDiv(Y[i][K], AreaFraction[i])) * 0.5);
        }
        Areas[i]->AddResidues(H, G);
        Areas[i]->AddDelayedResidues(H, G);
    }
    if (BurnFlag) BurnCutMaterial();
}

// The ash of the whole farm is spread evenly: B is per hectare of farm and
// each area receives it per hectare of its own area.
void TFarmMgr::BurnCutMaterial() {
    Triple B{};
    for (int i = 0; i < 2; ++i) {
        const Triple burnt = Areas[i]->GetBurnt();
        for (int K = 0; K < 3; ++K) B[K] = Single(B[K] + static_cast<double>(burnt[K]) * AreaFraction[i]);
    }
    TreeArea().AddAsh(B);
    CropArea().AddAsh(B);
}

}  // namespace pkavra
