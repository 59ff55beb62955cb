#include "UPlantObj.h"

#include <bit>
#include <cstdint>

#include "UFunc.h"

namespace pkavra {

namespace {

// Element-wise a += b, each sum rounded to single precision as it is stored.
void AddTo(Triple& a, const Triple& b) {
    for (int e = 0; e < 3; ++e) a[e] += b[e];
}

// +0 or finite and positive: the sign bit clear and the exponent bits not all set.
bool PlainNonNegative(float x) { return std::bit_cast<std::uint32_t>(x) < 0x7f800000u; }
bool PositiveZero(float x) { return std::bit_cast<std::uint32_t>(x) == 0u; }

}  // namespace

// --- TBiomass ---------------------------------------------------------------

void TBiomass::ClearTriples() {
    ClearTriple(HarvestCNP);
    ClearTriple(LossCNP);
    ClearTriple(PruningCNP);
    ClearTriple(RetainedCNP);
    ClearTriple(LitterCNP);
}

void TBiomass::Reset() {
    TkavraObject::Reset();
    Standing = 0;
    PotentialNPP = 0;
    ActualNPP = 0;
    ClearTriples();
}

void TBiomass::CalcHarvest() { ClearTriple(HarvestCNP); }
void TBiomass::CalcLosses() { ClearTriple(LossCNP); }
void TBiomass::CalcPrunings() { ClearTriple(PruningCNP); }
void TBiomass::CalcRetained() { ClearTriple(RetainedCNP); }
void TBiomass::CalcLitter() { ClearTriple(LitterCNP); }
void TBiomass::EndYear() { Standing = 0; }
float TBiomass::HarvestDM() const { return 0; }
float TBiomass::LossesDM() const { return 0; }
float TBiomass::PruningsDM() const { return 0; }
float TBiomass::RetainedDM() const { return 0; }
float TBiomass::LitterDM() const { return 0; }
float TBiomass::StandingContent(int) const { return 0; }
float TBiomass::PotentialContent(int) const { return 0; }
Triple TBiomass::GetPotentialPrunings() const { return {0, 0, 0}; }
Triple TBiomass::GetPrunings() const { return {0, 0, 0}; }

// --- TPlantPart -------------------------------------------------------------

TPlantPart::TPlantPart(const TParameterStore& store, int k) : PartIndex(k), Store(store) {
    ClearCutRecords();
}

void TPlantPart::Reset() {
    TBiomass::Reset();
    ClearCutRecords();
}

// ActualNPP x frac x ElemFrac[e]: the elements of the share `frac` of the growth.
Triple TPlantPart::ScaledGrowth(float frac) const {
    Triple r;
    for (int e = 0; e < 3; ++e)
        r[e] = Single(static_cast<double>(ActualNPP) * frac * ElemFrac(e));
    return r;
}

// Dry matter of a triple: its carbon over the part's carbon fraction. The
// carbon fraction is validated positive before a run.
float TPlantPart::DryMatter(const Triple& cnp) const {
    return Single(static_cast<double>(cnp[0]) / ElemFrac(0));
}

void TPlantPart::CalcHarvest() { HarvestCNP = ScaledGrowth(HarvestFrac()); }
void TPlantPart::CalcLosses() { LossCNP = ScaledGrowth(LossesFrac()); }
void TPlantPart::CalcPrunings() { PruningCNP = ScaledGrowth(PruningsFrac()); }
void TPlantPart::CalcRetained() { RetainedCNP = ScaledGrowth(RetainedFrac()); }

// Litter is what the other four uses leave of the growth, never negative:
// when the shares exceed 1 the excess is not taken from anywhere.
void TPlantPart::CalcLitter() {
    for (int e = 0; e < 3; ++e) {
        const double used = static_cast<double>(HarvestCNP[e]) + LossCNP[e] + PruningCNP[e] + RetainedCNP[e];
        const auto rest = Single(static_cast<double>(ActualNPP) * ElemFrac(e) - used);
        LitterCNP[e] = MaxOf(0.0f, rest);
    }
}

void TPlantPart::EndYear() {
    Standing = Single(static_cast<double>(Standing) + static_cast<double>(RetainedCNP[0]) / ElemFrac(0));
}

float TPlantPart::HarvestDM() const { return DryMatter(HarvestCNP); }
float TPlantPart::LossesDM() const { return DryMatter(LossCNP); }
float TPlantPart::PruningsDM() const { return DryMatter(PruningCNP); }
float TPlantPart::RetainedDM() const { return DryMatter(RetainedCNP); }
float TPlantPart::LitterDM() const { return DryMatter(LitterCNP); }

float TPlantPart::StandingContent(int e) const {
    return Single(static_cast<double>(Standing) * ElemFrac(e));
}

float TPlantPart::PotentialContent(int e) const {
    return Single(static_cast<double>(ElemFrac(e)) * PotentialNPP);
}

// The prunings the potential growth would give, before the actual growth is known.
Triple TPlantPart::GetPotentialPrunings() const {
    const auto x = Single(static_cast<double>(PotentialNPP) * PruningsFrac());
    Triple r;
    for (int e = 0; e < 3; ++e) r[e] = Single(static_cast<double>(x) * ElemFrac(e));
    return r;
}

void TPlantPart::LoadParams(int t, int k) { Pars = Store.PartPars.at(t).at(k).AsBlock(); }

void TPlantPart::ClearCutRecords() {
    CutHarvest = 0;
    CutBurnt = 0;
    CutResidue = 0;
}

// Shares 7 (harvest), 9 (burnt) and 8 (left standing) of the standing
// biomass S; the residue is S less the three.
void TPlantPart::Cut() {
    const float S = Standing;
    CutHarvest = Single(static_cast<double>(S) * Pars[7]);
    CutBurnt = Single(static_cast<double>(S) * Pars[9]);
    const auto Left = Single(static_cast<double>(S) * Pars[8]);
    CutResidue = Single(static_cast<double>(S) - CutHarvest - CutBurnt - Left);
    Standing = Left;
}

// Most parts use a share or two of the four. A share of +0 of a finite growth
// that is not negative gives +0 of every element whose fraction is finite and
// not negative, so that share's products are left out.
void TPlantPart::PartitionAboveGround() {
    const bool zeroSharesGiveZero = PlainNonNegative(ActualNPP) && PlainNonNegative(ElemFrac(0)) &&
                                    PlainNonNegative(ElemFrac(1)) && PlainNonNegative(ElemFrac(2));
    const auto share = [&](float frac) {
        return zeroSharesGiveZero && PositiveZero(frac) ? Triple{} : ScaledGrowth(frac);
    };
    HarvestCNP = share(HarvestFrac());
    LossCNP = share(LossesFrac());
    PruningCNP = share(PruningsFrac());
    RetainedCNP = share(RetainedFrac());
    TPlantPart::CalcLitter();
}

Triple TPlantPart::GetCutResidue() const {
    Triple r;
    for (int e = 0; e < 3; ++e) r[e] = Single(static_cast<double>(CutResidue) * ElemFrac(e));
    return r;
}

Triple TPlantPart::GetCutBurnt() const {
    Triple r;
    for (int e = 0; e < 3; ++e) r[e] = Single(static_cast<double>(CutBurnt) * ElemFrac(e));
    return r;
}

// --- TRoot ------------------------------------------------------------------

TRoot::TRoot(const TParameterStore& store) : TPlantPart(store, TPlant::RootIndex) {}

void TRoot::CalcHarvest() { ClearTriple(HarvestCNP); }
void TRoot::CalcLosses() { ClearTriple(LossCNP); }
void TRoot::CalcPrunings() { ClearTriple(PruningCNP); }

// Coarse roots: the share CoarseFrac of the growth joins the standing root.
void TRoot::CalcRetained() {
    for (int e = 0; e < 3; ++e)
        RetainedCNP[e] = Single(static_cast<double>(ActualNPP) * CoarseFrac * ElemFrac(e));
}

// Fine roots: the rest, (1 - CoarseFrac) of the growth, with no lower bound.
void TRoot::CalcLitter() {
    for (int e = 0; e < 3; ++e)
        LitterCNP[e] = Single((1.0 - CoarseFrac) * ActualNPP * ElemFrac(e));
}

Triple TRoot::GetPotentialPrunings() const { return {0, 0, 0}; }

void TRoot::LoadParams(int t, int k) {
    TPlantPart::LoadParams(t, k);
    CoarseFrac = Store.PlantPars.at(t).CoarseRoots;
}

// --- TPlant -----------------------------------------------------------------

TPlant::TPlant(const TParameterStore& store)
    : Store(store),
      AboveParts{{TPlantPart(store, 0), TPlantPart(store, 1), TPlantPart(store, 2)}},
      RootPart(store) {
    TPlant::Reset();
}

void TPlant::Reset() {
    TBiomass::Reset();
    ClearPair(NutDemand);
    ClearPair(NutSupply);
    ClearPair(NutUptake);
    NFixed = 0;
    for (int k = 0; k < NParts; ++k) PartAt(k).Reset();
}

void TPlant::CalcHarvest() {
    Triple sum{};
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).CalcHarvest();
        AddTo(sum, PartAt(k).HarvestCNP);
    }
    HarvestCNP = sum;
}

void TPlant::CalcLosses() {
    Triple sum{};
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).CalcLosses();
        AddTo(sum, PartAt(k).LossCNP);
    }
    LossCNP = sum;
}

// The root is never pruned: only the above-ground parts take part.
void TPlant::CalcPrunings() {
    Triple sum{};
    for (int k = 0; k < RootIndex; ++k) {
        AboveParts[k].CalcPrunings();
        AddTo(sum, AboveParts[k].PruningCNP);
    }
    PruningCNP = sum;
}

void TPlant::CalcRetained() {
    Triple sum{};
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).CalcRetained();
        AddTo(sum, PartAt(k).RetainedCNP);
    }
    RetainedCNP = sum;
}

void TPlant::CalcLitter() {
    Triple sum{};
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).CalcLitter();
        AddTo(sum, PartAt(k).LitterCNP);
    }
    LitterCNP = sum;
}

void TPlant::EndYear() {
    Standing = 0;
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).EndYear();
        Standing += PartAt(k).Standing;
    }
}

float TPlant::HarvestDM() const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).HarvestDM();
    return sum;
}

float TPlant::LossesDM() const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).LossesDM();
    return sum;
}

float TPlant::PruningsDM() const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).PruningsDM();
    return sum;
}

float TPlant::RetainedDM() const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).RetainedDM();
    return sum;
}

float TPlant::LitterDM() const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).LitterDM();
    return sum;
}

float TPlant::StandingContent(int e) const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).StandingContent(e);
    return sum;
}

float TPlant::PotentialContent(int e) const {
    float sum = 0;
    for (int k = 0; k < NParts; ++k) sum += Part(k).PotentialContent(e);
    return sum;
}

Triple TPlant::GetPotentialPrunings() const {
    Triple sum{};
    // The above-ground parts are TPlantPart objects: their own operation, not looked up.
    for (const TPlantPart& part : AboveParts) AddTo(sum, part.TPlantPart::GetPotentialPrunings());
    return sum;
}

Triple TPlant::GetPrunings() const { return PruningCNP; }

void TPlant::SetPeriodParams(int t) {
    Pars = Store.PlantPars.at(t).AsBlock();
    for (int k = 0; k < NParts; ++k) PartAt(k).LoadParams(t, k);
}

void TPlant::SetInitialBiomass(const std::array<float, 4>& B) {
    for (int k = 0; k < NParts; ++k) PartAt(k).Standing = B[k];
}

void TPlant::SetGrowthFactor(float X) {
    PotentialNPP = Single(static_cast<double>(Pars[0]) * X);
    for (int k = 0; k < NParts; ++k)
        PartAt(k).PotentialNPP = Single(static_cast<double>(PotentialNPP) * Alloc(k));
}

void TPlant::SetAvailableNutrients(const Pair& Supply) { NutSupply = Supply; }

// Each sum adds the parts in the order of the single Calc operations; the
// root is never pruned, so its prunings are neither computed nor added.
void TPlant::PartitionGrowth() {
    Triple harvest{}, losses{}, prunings{}, retained{}, litter{};
    for (TPlantPart& part : AboveParts) {
        part.PartitionAboveGround();
        AddTo(harvest, part.HarvestCNP);
        AddTo(losses, part.LossCNP);
        AddTo(prunings, part.PruningCNP);
        AddTo(retained, part.RetainedCNP);
        AddTo(litter, part.LitterCNP);
    }
    RootPart.CalcHarvest();
    RootPart.CalcLosses();
    RootPart.CalcRetained();
    RootPart.CalcLitter();
    AddTo(harvest, RootPart.HarvestCNP);
    AddTo(losses, RootPart.LossCNP);
    AddTo(retained, RootPart.RetainedCNP);
    AddTo(litter, RootPart.LitterCNP);
    HarvestCNP = harvest;
    LossCNP = losses;
    PruningCNP = prunings;
    RetainedCNP = retained;
    LitterCNP = litter;
}

void TPlant::UpdateGrowth() {
    CalcNutDemand();
    CalcNutFactor();
    CalcActualGrowth();
}

// Demand of the potential growth: its nitrogen and phosphorus, less the fixed
// nitrogen (D_N x NGainPlt[1] x NGainPlt[2]), less the share TreeRoots[1]
// that deep roots take from below the soil.
void TPlant::CalcNutDemand() {
    float D[3] = {0, PotentialContent(1), PotentialContent(2)};
    NFixed = Single(static_cast<double>(D[1]) * Pars[5] * Pars[6]);
    D[1] = Single(static_cast<double>(D[1]) - NFixed);
    for (int e = 1; e <= 2; ++e) D[e] = Single(static_cast<double>(D[e]) - static_cast<double>(Pars[8]) * D[e]);
    NutDemand = {D[1], D[2]};
}

// The scarcer nutrient sets the factor; both uptakes scale by it. A demand of
// zero or less does not limit.
void TPlant::CalcNutFactor() {
    float r[2];
    for (int i = 0; i < 2; ++i) r[i] = NutDemand[i] > 0 ? SafeDiv(NutSupply[i], NutDemand[i]) : 1.0f;
    NutFactor = MinOf(r[0], r[1]);
    if (NutFactor > 1) NutFactor = 1;
    for (int i = 0; i < 2; ++i) NutUptake[i] = Single(static_cast<double>(NutDemand[i]) * NutFactor);
}

void TPlant::CalcActualGrowth() {
    ActualNPP = Single(static_cast<double>(PotentialNPP) * NutFactor);
    for (int k = 0; k < NParts; ++k)
        PartAt(k).ActualNPP = Single(static_cast<double>(ActualNPP) * Alloc(k));
}

// Base growth over actual growth, scaled by CoverScale and capped at 1;
// 0 when either growth is 0.
float TPlant::CoverFactor() const {
    return MinOf(1.0f, Single(static_cast<double>(SafeDiv(Pars[0], ActualNPP)) * Pars[15]));
}

void TPlant::GetLitter(Triple& Above, Triple& Roots) const {
    ClearTriple(Above);
    for (const TPlantPart& part : AboveParts) AddTo(Above, part.LitterCNP);
    Roots = RootPart.LitterCNP;
}

void TPlant::CutParts() {
    Standing = 0;
    for (int k = 0; k < NParts; ++k) {
        PartAt(k).Cut();
        Standing += PartAt(k).Standing;
    }
}

void TPlant::GetCutResidues(Triple& Above, Triple& Roots) const {
    ClearTriple(Above);
    for (const TPlantPart& part : AboveParts) AddTo(Above, part.GetCutResidue());
    Roots = RootPart.GetCutResidue();
}

// Only the above-ground parts burn; the root's burnt share is left out.
Triple TPlant::GetBurnt() const {
    Triple sum{};
    for (const TPlantPart& part : AboveParts) AddTo(sum, part.GetCutBurnt());
    return sum;
}

void TPlant::ClearCutRecords() {
    for (int k = 0; k < NParts; ++k) PartAt(k).ClearCutRecords();
}

float TPlant::BaseRootNPP() const { return Single(static_cast<double>(Pars[0]) * Pars[4]); }

void TPlant::GetDemandSupply(Pair& Demand, Pair& Supply) const {
    Demand = NutDemand;
    Supply = NutSupply;
}

std::array<float, 4> TPlant::GetPartGrowth() const {
    std::array<float, 4> r;
    for (int k = 0; k < NParts; ++k) r[k] = Part(k).ActualNPP;
    return r;
}

std::array<float, 3> TPlant::GetPartHarvests() const {
    std::array<float, 3> r;
    for (int k = 0; k < RootIndex; ++k) r[k] = AboveParts[k].HarvestDM();
    return r;
}

std::array<float, 3> TPlant::GetCutHarvests() const {
    std::array<float, 3> r;
    for (int k = 0; k < RootIndex; ++k) r[k] = AboveParts[k].CutHarvest;
    return r;
}

// Dry matter that stays on the ground: litter and prunings of the year plus
// the residue of the last cut.
std::array<float, 4> TPlant::GetPartResidues() const {
    std::array<float, 4> r;
    for (int k = 0; k < NParts; ++k) {
        const TPlantPart& p = Part(k);
        r[k] = Single(static_cast<double>(p.LitterDM()) + p.PruningsDM() + p.CutResidue);
    }
    return r;
}

// --- TTree ------------------------------------------------------------------

TTree::TTree(const TParameterStore& store) : TPlant(store) { SetPeriodParams(0); }

}  // namespace pkavra
