/*
 * Checks the yearly flows of the carbon, nitrogen and phosphorus cycles against figures worked out
 * by hand, then against a mass balance. A test fills a FakeArea with the answers a cycle will ask
 * for, calls RunYear for the main step, and calls CloseYear where residues or final prunings
 * matter. Tests that expect leaching or losses call SetParams first, because it loads those
 * fractions into the cycle. The last test attaches a real soil to the area, so that what one step
 * does to the soil changes the answers given in the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "model/UCycleObj.h"
#include "model/USoilObj.h"

using namespace pkavra;

namespace {

// An area whose answers are set directly. Soil answers come from the fields
// below unless a soil is attached, in which case they are the soil's own.
struct FakeArea : TCycleArea {
    Triple Organic{}, Transfer{}, Above{}, Root{};
    // Elements are numbered 0 carbon, 1 nitrogen, 2 phosphorus. A Pair by element has no carbon
    // slot, which is why the overrides read it with e - 1.
    Pair Fert{};
    // Indexed by element; the Pair inside is (labile, humus), matching rows 0 and 1 of the soil.
    std::array<Pair, 3> Decomp{};
    // Carbon per unit of element: 1000 of carbon kept in the soil ties up 100 of nitrogen or 10 of
    // phosphorus.
    Triple CRatioOf{1, 10, 100};
    Pair MineralOf{};
    Pair PlantGain{};
    float RootLeach = 1;
    std::array<Pair, 2> Leaching{};  // [Row] = (N, P)
    float NGainShare = 1;
    const TSoil* Soil = nullptr;

    float OrganicInput(int e) const override { return Organic[e]; }
    float TransferInput(int e) const override { return Transfer[e]; }
    float AboveResidueInput(int e) const override { return Above[e]; }
    float RootResidueInput(int e) const override { return Root[e]; }
    Pair SoilDecomposition(int e) const override {
        if (Soil) return {Soil->Decomposition(0, e), Soil->Decomposition(1, e)};
        return Decomp[e];
    }
    float SoilCRatio(int e) const override { return Soil ? Soil->CRatio(e) : CRatioOf[e]; }
    // Without a soil, e must be 1 or 2; carbon would index before the start of the pair.
    float SoilMineral(int e) const override { return Soil ? Soil->MineralPool(e) : MineralOf[e - 1]; }
    float FertiliserInput(int e) const override { return Fert[e - 1]; }
    float PlantGainParam(int e) const override { return PlantGain[e - 1]; }
    float RootLeachFactor() const override { return RootLeach; }
    float LeachingParam(int Row, int e) const override { return Leaching[Row][e - 1]; }
    float NGain() const override { return NGainShare; }
};

// Gives the three oxidised shares different values, so that using the wrong one changes a result.
// Share 1 applies to above-ground residues and prunings, 2 to roots and 3 to organic additions.
class CarbonCycleTest : public ::testing::Test {
protected:
    CarbonCycleTest() {
        s.CyclePars.Oxid[1] = 0.6f;
        s.CyclePars.Oxid[2] = 0.5f;
        s.CyclePars.Oxid[3] = 0.3f;
    }
    TParameterStore s;
    FakeArea area;
};

}  // namespace

TEST_F(CarbonCycleTest, AdditionsLoseTheirOxidisedShare) {
    TCarbonCycle c(s);
    area.Organic[0] = 1000;
    c.RunYear(area);
    EXPECT_FLOAT_EQ(c.AdditionsOxid, 300.0f);
    EXPECT_FLOAT_EQ(c.AdditionsIn, 700.0f);
}

TEST_F(CarbonCycleTest, ResiduesOxidiseByAboveGroundAndRootShares) {
    TCarbonCycle c(s);
    area.Above[0] = 500;
    area.Root[0] = 200;
    c.RunYear(area);
    EXPECT_EQ(c.LitterIn, 0.0f);  // residues count only at the close
    c.CloseYear(area);
    EXPECT_FLOAT_EQ(c.LitterOxid, 400.0f);
    EXPECT_FLOAT_EQ(c.LitterIn, 300.0f);
}

// CloseYear works the prunings out again from the current transfer and overwrites the figure of
// the main step. The soil update already contained that first figure, so a caller has to save it
// beforehand and add just the difference.
TEST_F(CarbonCycleTest, CloseReplacesThePrunings) {
    s.CyclePars.Oxid[1] = 0.5f;
    TCarbonCycle c(s);
    Pair in, decomp;
    area.Transfer[0] = 100;
    c.RunYear(area);
    EXPECT_FLOAT_EQ(c.PruningsIn, 50.0f);
    c.GetSoilUpdate(in, decomp);
    EXPECT_FLOAT_EQ(in[0], 50.0f);
    EXPECT_EQ(in[1], 0.0f);

    const float before = c.PruningsIn;
    area.Transfer[0] = 80;
    c.CloseYear(area);
    EXPECT_FLOAT_EQ(c.PruningsIn, 40.0f);
    EXPECT_FLOAT_EQ(c.PruningsOxid, 40.0f);
    // There are no residues, so the correction is 40 - 50 = -10 and carbon is taken back out of
    // the soil.
    EXPECT_FLOAT_EQ(c.LitterIn + (c.PruningsIn - before), -10.0f);
}

TEST_F(CarbonCycleTest, DecomposesWithoutInputsAndNeverFeedsHumusDirectly) {
    // The second index of Decomp counts periods from 1 while SetPeriodParams counts from 0. Period
    // 0 therefore uses these rates: 8000 x 0.25 = 2000 and 30000 x 0.02 = 600.
    s.SoilPars.Decomp[1][1] = 0.25f;
    s.SoilPars.Decomp[2][1] = 0.02f;
    TSoil soil(s);
    soil.SetPeriodParams(0);
    soil.SetPools({8000, 800, 80, 30000, 3000, 300});
    area.Soil = &soil;
    area.Organic = {1000, 0, 0};
    TCarbonCycle c(s);
    c.RunYear(area);
    EXPECT_FLOAT_EQ(c.LabileDecomp, 2000.0f);
    EXPECT_FLOAT_EQ(c.HumusDecomp, 600.0f);
    Pair in, decomp;
    c.GetSoilUpdate(in, decomp);
    EXPECT_FLOAT_EQ(in[0], 700.0f);
    EXPECT_EQ(in[1], 0.0f);
    EXPECT_EQ(decomp, (Pair{c.LabileDecomp, c.HumusDecomp}));
}

TEST_F(CarbonCycleTest, ClearYearZeroesEveryFlowAndKeepsTheElement) {
    TCarbonCycle c(s);
    area.Organic[0] = 1000;
    area.Transfer[0] = 100;
    area.Above[0] = 50;
    area.Decomp[0] = {30, 20};
    c.RunYear(area);
    c.CloseYear(area);
    // The flows must be non-zero first, or the zero checks after ClearYear would pass without
    // showing anything.
    for (float v : c.InFlows()) ASSERT_NE(v, 0.0f);
    for (float v : c.DecompFlows()) ASSERT_NE(v, 0.0f);
    c.ClearYear();
    EXPECT_EQ(c.Element, 0);
    for (float v : c.InFlows()) EXPECT_EQ(v, 0.0f);
    for (float v : c.DecompFlows()) EXPECT_EQ(v, 0.0f);
}

// --- nitrogen and phosphorus ------------------------------------------------------

namespace {

class MineralCycleTest : public ::testing::Test {
protected:
    MineralCycleTest() {
        s.CyclePars.Oxid[1] = 0.6f;
        s.CyclePars.Oxid[2] = 0.5f;
        s.CyclePars.Oxid[3] = 0.5f;
        s.CyclePars.LeachRate1 = 1.0f;
        s.CyclePars.LeachRate2 = 2.0f;
        s.NCyclePars.Element = 1;
        s.PCyclePars.Element = 2;
    }
    TParameterStore s;
    FakeArea area;
};

}  // namespace

TEST_F(MineralCycleTest, AdditionsTakeMineralNitrogenUpAtTheSoilRatio) {
    TNitrogenCycle n(s);
    area.Organic = {1000, 20, 0};
    n.RunYear(area);
    // 1000 x (1 - 0.5) = 500 of carbon stays, which needs 50 of nitrogen at a ratio of 10. The
    // addition brings 20, so the missing 30 is drawn from the mineral side and shows as a negative
    // AdditionsMin.
    EXPECT_FLOAT_EQ(n.AdditionsIn, 50.0f);
    EXPECT_FLOAT_EQ(n.AdditionsMin, -30.0f);
    EXPECT_EQ(n.AdditionsOxid, 0.0f);
    // Soil mineral nitrogen and decomposition are 0 here, and Available is not floored, so the
    // uptake alone makes it negative.
    EXPECT_FLOAT_EQ(n.Available, -30.0f);
}

TEST_F(MineralCycleTest, PruningsCanTakeMineralElementUp) {
    TPhosphorusCycle p(s);
    area.Transfer = {1000, 0, 1};  // C:P of the soil 100: 4 kg P tied, 1 brought
    p.RunYear(area);
    EXPECT_FLOAT_EQ(p.PruningsIn, 4.0f);
    EXPECT_FLOAT_EQ(p.PruningsMin, -3.0f);
}

TEST_F(MineralCycleTest, ResiduesNeverTakeMineralElementUp) {
    TNitrogenCycle n(s);
    area.Above = {500, 5, 0};
    n.CloseYear(area);
    // 500 x 0.4 / 10 = 20 enters the soil although the residues hold only 5. Unlike additions and
    // prunings, the release stops at 0 instead of going to -15.
    EXPECT_FLOAT_EQ(n.LitterIn, 20.0f);
    EXPECT_EQ(n.LitterMin, 0.0f);

    // Roots oxidise by their own share: (500 x 0.4 + 400 x 0.5) / 10 = 40.
    area.Root = {400, 50, 0};
    n.CloseYear(area);
    EXPECT_FLOAT_EQ(n.LitterIn, 40.0f);
    // The residues hold 5 + 50 = 55, which leaves 15 to release. LitterIn is 40 and not 20 + 40
    // because a second close replaces the first.
    EXPECT_FLOAT_EQ(n.LitterMin, 15.0f);
}

TEST_F(MineralCycleTest, NitrogenReleasedByResiduesScalesWithNGain) {
    area.Above = {500, 30, 3};
    for (float share : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(share);
        area.NGainShare = share;
        TNitrogenCycle n(s);
        n.CloseYear(area);
        EXPECT_FLOAT_EQ(n.LitterIn, 20.0f);
        EXPECT_FLOAT_EQ(n.LitterMin, 10.0f * share);
    }
    // Phosphorus ignores it: (500 x 0.4) / 100 = 2 tied, 1 released.
    area.NGainShare = 0;
    TPhosphorusCycle p(s);
    p.CloseYear(area);
    EXPECT_FLOAT_EQ(p.LitterMin, 1.0f);
}

TEST_F(MineralCycleTest, FertiliserLeachesAndIsLostByItsOwnFractions) {
    // The row of NLoss selects the loss process and the column what it is charged on: 1 for
    // available nitrogen, 2 for fertiliser.
    s.NLoss(1, 2) = 0.05f;
    s.NLoss(2, 2) = 0.02f;
    area.Leaching[1] = {0.1f, 0};
    area.Fert = {100, 0};
    TNitrogenCycle n(s);
    n.SetParams(area);
    n.RunYear(area);
    EXPECT_FLOAT_EQ(n.FertLeached, 10.0f);
    EXPECT_FLOAT_EQ(n.FertLoss1, 5.0f);
    EXPECT_FLOAT_EQ(n.FertLoss2, 2.0f);
    EXPECT_EQ(n.Available, 0.0f);
    EXPECT_FLOAT_EQ(n.MineralChange(), 83.0f);
}

TEST_F(MineralCycleTest, NitrogenLosesLeachingAndBothProcessesFromAvailable) {
    s.NLoss(1, 1) = 0.03f;
    s.NLoss(2, 1) = 0.04f;
    area.Leaching[0] = {0.2f, 0};
    area.MineralOf = {100, 0};
    area.Decomp[1] = {15, 5};
    TNitrogenCycle n(s);
    n.SetParams(area);
    n.RunYear(area);
    EXPECT_FLOAT_EQ(n.DecompTotal, 20.0f);
    EXPECT_FLOAT_EQ(n.Available, 120.0f);
    EXPECT_FLOAT_EQ(n.Leached, 24.0f);
    EXPECT_FLOAT_EQ(n.Loss1, 3.6f);
    EXPECT_FLOAT_EQ(n.Loss2, 4.8f);
    // DecompTotal - Available x (LeachFrac + NLoss[1][1] + NLoss[2][1]).
    EXPECT_FLOAT_EQ(n.MineralChange(), 20.0f - 120.0f * (0.2f + 0.03f + 0.04f));
}

TEST_F(MineralCycleTest, NoRootPresenceStopsAllLeaching) {
    area.Leaching[0] = {0.2f, 0.05f};
    area.Leaching[1] = {0.3f, 0.06f};
    area.MineralOf = {100, 40};
    area.Fert = {50, 10};
    area.RootLeach = 0;
    TNitrogenCycle n(s);
    TPhosphorusCycle p(s);
    n.SetParams(area);
    p.SetParams(area);
    n.RunYear(area);
    p.RunYear(area);
    for (const TMineralCycle* c : {static_cast<const TMineralCycle*>(&n), static_cast<const TMineralCycle*>(&p)}) {
        EXPECT_EQ(c->Leached, 0.0f);
        EXPECT_EQ(c->FertLeached, 0.0f);
    }
    // A root factor scales both leaching flows.
    area.RootLeach = 1.5f;
    // SetParams is not called again, so the root factor has to be read from the area during
    // RunYear: 100 x 0.2 x 1.5 = 30 and 50 x 0.3 x 1.5 = 22.5.
    n.RunYear(area);
    EXPECT_FLOAT_EQ(n.Leached, 30.0f);
    EXPECT_FLOAT_EQ(n.FertLeached, 22.5f);
}

TEST_F(MineralCycleTest, PhosphorusGainsFromTheReserveAndLosesByItsRates) {
    s.PGains(1) = 0.8f;
    s.PGains(2) = 1.5f;
    s.PLoss(1) = 0.1f;
    s.PLoss(2) = 0.25f;
    area.PlantGain = {0, 0.5f};
    area.MineralOf = {0, 18};
    area.Fert = {0, 8};
    TPhosphorusCycle p(s);
    p.SetParams(area);
    p.RunYear(area);
    EXPECT_FLOAT_EQ(p.ReserveGain, 0.8f);
    EXPECT_FLOAT_EQ(p.Gain, 1.5f);
    EXPECT_FLOAT_EQ(p.PlantGain, 0.5f);
    // 18 + 1.5 + 0.5 = 20. The reserve gain and the fertiliser stay out of Available; fertiliser
    // is charged with its own loss, 8 x 0.25 = 2.
    EXPECT_FLOAT_EQ(p.Available, 20.0f);
    EXPECT_FLOAT_EQ(p.PLost, 2.0f);
    EXPECT_FLOAT_EQ(p.FertPLost, 2.0f);
    // 8 + 1.5 + 0.5 + 0.8 - 2 - 2; the reserve gain is outside the net change.
    EXPECT_FLOAT_EQ(p.NetMineralChange(), 10.0f);
    // NetMineralChange stops at 8 + 1.5 + 0.5 = 10, while MineralChange also adds the reserve gain
    // and takes off both losses.
    EXPECT_FLOAT_EQ(p.MineralChange(), 6.8f);

    // The reserve gain does not depend on what the soil holds.
    p.ClearYear();
    area.MineralOf[1] = 500;
    p.RunYear(area);
    EXPECT_FLOAT_EQ(p.ReserveGain, 0.8f);
    // Available is now 500 + 2 = 502, and the rate of 0.1 still applies because ClearYear keeps
    // the parameters.
    EXPECT_FLOAT_EQ(p.PLost, 50.2f);
}

TEST_F(MineralCycleTest, SetParamsTakesTheRecordAndTheAreasLeaching) {
    s.NGains3() = 2.5f;
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) s.NLoss(r, c) = 0.01f * (10 * r + c);
    s.NCyclePars.AreaValue = {9, 9};
    area.Leaching[0] = {0.3f, 0.06f};
    area.Leaching[1] = {0.4f, 0.08f};
    TNitrogenCycle n(s);
    n.SetParams(area);
    // The order of Par is fixed: the area's two leaching fractions, the gain, the element number,
    // then the losses, with NLoss(2, 1) ahead of NLoss(1, 1).
    const std::array<float, 8> expected{0.3f, 0.4f, 2.5f, 1, s.NLoss(2, 1), s.NLoss(1, 1), s.NLoss(1, 2), s.NLoss(2, 2)};
    EXPECT_EQ(n.Par, expected);

    TPhosphorusCycle p(s);
    p.SetParams(area);
    EXPECT_EQ(p.LeachFrac(), 0.06f);
    EXPECT_EQ(p.FertLeachFrac(), 0.08f);
    EXPECT_EQ(p.Par[3], 2.0f);
}

TEST_F(MineralCycleTest, DefaultLeachingFromTheSiteFactor) {
    TNitrogenCycle n(s);
    TPhosphorusCycle p(s);
    n.InitLeaching(0.5f);
    p.InitLeaching(0.5f);
    float l0 = 0, l1 = 0;
    n.GetLeaching(l0, l1);
    // Site factor times leach rate: 0.5 x 1 and 0.5 x 2. Phosphorus gets a fifth of each.
    EXPECT_FLOAT_EQ(l0, 0.5f);
    EXPECT_FLOAT_EQ(l1, 1.0f);
    p.GetLeaching(l0, l1);
    EXPECT_FLOAT_EQ(l0, 0.1f);
    EXPECT_FLOAT_EQ(l1, 0.2f);
}

TEST_F(MineralCycleTest, AshCountsInTheNetChange) {
    TNitrogenCycle n(s);
    n.SetAshInput(12);
    EXPECT_FLOAT_EQ(n.NetMineralChange(), 12.0f);
    EXPECT_FLOAT_EQ(n.Flows()[8], 12.0f);
}

TEST_F(MineralCycleTest, ClearYearKeepsAvailableAndParameters) {
    s.NLoss(1, 1) = 0.03f;
    area.Leaching[0] = {0.2f, 0.05f};
    area.Leaching[1] = {0.3f, 0.06f};
    area.MineralOf = {100, 40};
    area.Fert = {50, 10};
    area.Organic = {1000, 20, 4};
    area.Above = {500, 30, 8};
    area.Decomp = {Pair{100, 10}, Pair{10, 1}, Pair{1, 0.1f}};
    TNitrogenCycle n(s);
    n.SetParams(area);
    n.RunYear(area);
    n.CloseYear(area);
    n.SetAshInput(3);
    const float available = n.Available;
    const auto par = n.Par;
    ASSERT_NE(n.MineralChange(), 0.0f);
    n.ClearYear();
    EXPECT_EQ(n.Element, 1);
    EXPECT_EQ(n.NetMineralChange(), 0.0f);
    EXPECT_EQ(n.MineralChange(), 0.0f);
    for (float v : n.Flows()) EXPECT_EQ(v, 0.0f);
    for (float v : n.Losses()) EXPECT_EQ(v, 0.0f);
    for (float v : n.InFlows()) EXPECT_EQ(v, 0.0f);
    // Available is not a yearly flow, so ClearYear leaves it alone. Reset does set it to 0, but
    // keeps the parameters too.
    EXPECT_EQ(n.Available, available);
    EXPECT_EQ(n.Par, par);
    n.Reset();
    EXPECT_EQ(n.Available, 0.0f);
    EXPECT_EQ(n.Par, par);
}

TEST_F(MineralCycleTest, FlowsAndLossesAreInDeclarationOrder) {
    TNitrogenCycle n(s);
    float v = 1;
    // Numbers the members 1 to 17, so that a field moved, left out or put in the wrong list shifts
    // the values read back.
    for (float* f : {&n.LitterMin, &n.PruningsMin, &n.AdditionsMin, &n.DecompTotal, &n.Fertiliser, &n.Gain,
                     &n.PlantGain, &n.ReserveGain, &n.AshIn, &n.Leached, &n.FertLeached, &n.Loss1, &n.FertLoss1,
                     &n.Loss2, &n.FertLoss2, &n.PLost, &n.FertPLost})
        *f = v++;
    const std::array<float, 9> flows{1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::array<float, 8> losses{10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(n.Flows(), flows);
    EXPECT_EQ(n.Losses(), losses);
}

// --- balance of a whole year ------------------------------------------------------
//
// Drives the three cycles through a soil as an area does and checks that each
// element's soil total (organic plus mineral) changes by exactly what came in
// minus what left. Decomposition and the split of inputs between the labile and
// mineral pools must cancel.

namespace {

// The inputs of one year. Transfer holds the prunings known in the main step and TransferFinal
// those at the close; where they differ, the correction is tested.
struct BalanceCase {
    const char* name;
    Triple Organic, Transfer, TransferFinal, Above, Root;
    Pair Fert, PlantGain;
    float RootLeach, NGains1;
};

// Carbon has no mineral pool to add. Summing in double keeps extra rounding out of the small
// differences compared later.
double SoilTotal(const TSoil& soil, int e) {
    double t = static_cast<double>(soil.LabilePool[e]) + soil.HumusPool[e];
    if (e > 0) t += soil.MineralPool(e);
    return t;
}

}  // namespace

TEST(CycleBalance, EachElementCloses) {
    const BalanceCase cases[] = {
        {"bare soil", {}, {}, {}, {}, {}, {}, {}, 1, 0},
        {"additions and fertiliser", {2000, 60, 6}, {}, {}, {}, {}, {40, 8}, {5, 0.5f}, 1, 3},
        {"prunings revised at close", {}, {600, 12, 1}, {450, 9, 0.8f}, {}, {}, {}, {}, 0.7f, 0},
        {"residues and everything", {1500, 30, 3}, {300, 6, 0.6f}, {350, 7, 0.7f}, {900, 20, 2}, {400, 6, 0.5f},
         {25, 5}, {8, 1}, 1.3f, 2},
    };
    TParameterStore s;
    s.SoilPars.NLayers = 2;
    s.SoilPars.SoilDepth = 40;
    s.SoilPars.Humus[1] = 0.7f;
    s.SoilPars.Humus[3] = 0.02f;
    s.SoilPars.Decomp[1][2] = 0.2f;
    s.SoilPars.Decomp[2][2] = 0.015f;
    for (int L = 1; L <= 2; ++L) {
        s.SoilPars.Layers(1, L) = 20.0f * L;
        s.SoilPars.Layers(2, L) = 0.012f / L;
        s.SoilPars.Layers(3, L) = 0.0011f / L;
        s.SoilPars.Layers(4, L) = 0.0003f / L;
        s.SoilPars.Layers(5, L) = 6;
        s.SoilPars.Layers(7, L) = 1.25f;
    }
    s.CyclePars.Oxid = {{0.55f, 0.45f, 0.35f}};
    s.NGains3() = 4;
    s.NLoss(1, 1) = 0.05f;
    s.NLoss(2, 1) = 0.03f;
    s.NLoss(1, 2) = 0.04f;
    s.NLoss(2, 2) = 0.02f;
    s.PGains(1) = 0.6f;
    s.PGains(2) = 0.3f;
    s.PLoss(1) = 0.02f;
    s.PLoss(2) = 0.1f;

    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        s.SoilPars.NGains1 = k.NGains1;
        TSoil soil(s);
        soil.SetPeriodParams(1);
        soil.Reset();
        // Gives the soil 30 of mineral nitrogen for uptake and losses, since the checks below need
        // the pool to end above zero.
        soil.AddMineral({30, 0});
        FakeArea area;
        area.Soil = &soil;
        area.Organic = k.Organic;
        area.Transfer = k.Transfer;
        area.Fert = k.Fert;
        area.PlantGain = k.PlantGain;
        area.RootLeach = k.RootLeach;
        area.Leaching = {Pair{0.15f, 0.03f}, Pair{0.25f, 0.05f}};
        area.NGainShare = 1;
        TCarbonCycle c(s);
        TNitrogenCycle n(s);
        TPhosphorusCycle p(s);
        n.SetParams(area);
        p.SetParams(area);
        std::array<TNutCycle*, 3> cycles{&c, &n, &p};
        const Triple start{Triple{static_cast<float>(SoilTotal(soil, 0)), static_cast<float>(SoilTotal(soil, 1)),
                                  static_cast<float>(SoilTotal(soil, 2))}};

        // Main step.
        for (auto* cy : cycles) cy->RunYear(area);
        soil.AddMineral({n.MineralChange(), p.MineralChange()});
        for (int e = 0; e < 3; ++e) {
            Pair in, decomp;
            cycles[e]->GetSoilUpdate(in, decomp);
            soil.ApplyCycle(e, in, decomp);
        }
        // Close with the final prunings and the residues.
        area.Transfer = k.TransferFinal;
        area.Above = k.Above;
        area.Root = k.Root;
        Triple prIn{}, litter{};
        Pair prMin{}, min{};
        // CloseYear overwrites these figures, so they are saved here and only the change from them
        // is added to the soil.
        for (int e = 0; e < 3; ++e) prIn[e] = cycles[e]->PruningsIn;
        prMin = {n.PruningsMin, p.PruningsMin};
        for (auto* cy : cycles) cy->CloseYear(area);
        min = {n.LitterMin + (n.PruningsMin - prMin[0]), p.LitterMin + (p.PruningsMin - prMin[1])};
        // This can be negative: with prunings cut from 600 to 450 and no residues, carbon goes
        // back out.
        for (int e = 0; e < 3; ++e) litter[e] = cycles[e]->LitterIn + (cycles[e]->PruningsIn - prIn[e]);
        soil.AddMineral(min);
        soil.AddOrganic(litter);

        ASSERT_GT(soil.MineralPool(1), 0.0f) << "a floor would break the balance";
        ASSERT_GT(soil.MineralPool(2), 0.0f) << "a floor would break the balance";

        const double cIn = static_cast<double>(k.Organic[0]) - c.AdditionsOxid + k.TransferFinal[0] - c.PruningsOxid +
                           k.Above[0] + k.Root[0] - c.LitterOxid;
        const double cOut = static_cast<double>(c.LabileDecomp) + c.HumusDecomp;
        EXPECT_NEAR(SoilTotal(soil, 0) - start[0], cIn - cOut, 1e-5 * start[0]) << "carbon";

        for (int e = 1; e <= 2; ++e) {
            const TMineralCycle& m = e == 1 ? static_cast<const TMineralCycle&>(n) : p;
            // Residue element beyond LitterIn is released whole here (NGain 1),
            // unless the residues are short of element.
            const double residues = std::max(static_cast<double>(k.Above[e]) + k.Root[e],
                                             static_cast<double>(m.LitterIn));
            // Additions and prunings count in full, because the part entering the organic pool and
            // the part released or taken up sum to what was brought, as in 50 - 30 = 20.
            double in = static_cast<double>(k.Organic[e]) + k.TransferFinal[e] + residues + m.Fertiliser + m.Gain +
                        m.PlantGain + m.ReserveGain;
            // This gain is a soil parameter and not one of the cycle's flows, so it is added
            // separately.
            if (e == 1) in += k.NGains1;
            const double out = static_cast<double>(m.Leached) + m.FertLeached + m.Loss1 + m.FertLoss1 + m.Loss2 +
                               m.FertLoss2 + m.PLost + m.FertPLost;
            EXPECT_NEAR(SoilTotal(soil, e) - start[e], in - out, 1e-5 * start[e]) << "element " << e;
        }
    }
}
