// Biomass, above-ground parts and the root.
#include <gtest/gtest.h>

#include "model/UPlantObj.h"

using namespace pkavra;

namespace {

constexpr float kC = 0.45f;   // carbon fraction
constexpr float kN = 0.02f;   // nitrogen fraction
constexpr float kP = 0.004f;  // phosphorus fraction
// Element order is C, N, P throughout, so index 1 is nitrogen and index 2 phosphorus, matching the
// NutFrac indices set in StoreWith.
constexpr Triple kFrac{kC, kN, kP};

struct Shares {
    float Retained, Harvest, Losses, Prunings;
};

// A store whose part (t, k) has the element fractions above and the given shares.
TParameterStore StoreWith(int t, int k, Shares s) {
    TParameterStore store;
    part_rec& r = store.PartPars[t][k];
    r.CFrac = kC;
    r.NutFrac[1] = kN;
    r.NutFrac[2] = kP;
    r.RetainedFrac = s.Retained;
    r.HarvestFrac = s.Harvest;
    r.LossesFrac = s.Losses;
    r.PruningsFrac = s.Prunings;
    return store;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, which suits products of floats. Where a
// value must be exactly zero or an untouched copy, the tests use EXPECT_EQ instead.
void ExpectTriple(const Triple& actual, const Triple& expected) {
    for (int e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(actual[e], expected[e]) << "element " << e;
}

Triple Elements(float dryMatter) {
    return {dryMatter * kC, dryMatter * kN, dryMatter * kP};
}

// Works through a TBiomass reference, so the part and root results below depend on the five
// methods being virtual. Litter goes last because it is what the other uses leave of the year's
// growth; keep that order.
void Partition(TBiomass& b) {
    b.CalcHarvest();
    b.CalcLosses();
    b.CalcPrunings();
    b.CalcRetained();
    b.CalcLitter();
}

}  // namespace

TEST(Biomass, BaseClassGivesZerosAndEndYearClearsStanding) {
    TBiomass b;
    b.Standing = 50;
    b.ActualNPP = b.PotentialNPP = 100;
    // Starts from non-zero triples, so the zeros checked after Partition must have been written by
    // the Calc methods and can't be leftovers from construction.
    b.HarvestCNP = b.LitterCNP = {1, 2, 3};
    Partition(b);
    for (const Triple* t : {&b.HarvestCNP, &b.LossCNP, &b.PruningCNP, &b.RetainedCNP, &b.LitterCNP})
        EXPECT_EQ(*t, (Triple{0, 0, 0}));
    // The plain base has no element fractions to apply, so its contents are 0 even with 50
    // standing and 100 of potential growth.
    EXPECT_EQ(b.StandingContent(0), 0.0f);
    EXPECT_EQ(b.PotentialContent(1), 0.0f);
    EXPECT_EQ(b.GetPotentialPrunings(), (Triple{0, 0, 0}));
    b.EndYear();
    EXPECT_EQ(b.Standing, 0.0f);
}

TEST(PlantPart, LoadParamsCopiesTheWholePartRecordInItsOrder) {
    TParameterStore store = StoreWith(0, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    store.PartPars[0][2].CutYrRules[1] = 0.5f;  // harvest
    store.PartPars[0][2].CutYrRules[2] = 0.2f;  // burnt
    store.PartPars[0][2].CutYrRules[3] = 0.1f;  // standing
    TPlantPart part(store, 2);
    // The constructor takes only the store and the part index. Parameters stay at zero until
    // LoadParams is called, so each test that needs fractions or shares calls it first.
    EXPECT_EQ(part.Pars, (std::array<float, 10>{}));
    EXPECT_EQ(part.PartIndex, 2);
    part.LoadParams(0, 2);
    // Pars doesn't follow the CutYrRules order at its end: after harvest (0.5) comes standing
    // (0.1) and then burnt (0.2), while the record holds burnt at index 2 and standing at index 3.
    // Distinct values make any swap show up.
    EXPECT_EQ(part.Pars, (std::array<float, 10>{kC, kN, kP, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.1f, 0.2f}));
    EXPECT_EQ(part.RetainedFrac(), 0.1f);
    EXPECT_EQ(part.HarvestFrac(), 0.2f);
    EXPECT_EQ(part.LossesFrac(), 0.3f);
    EXPECT_EQ(part.PruningsFrac(), 0.4f);
}

// One year's growth of 1000 kg split by the four shares; the rest is litter.
TEST(PlantPart, PartitionOfTheYearsGrowth) {
    struct Case {
        const char* name;
        Shares shares;
        float litterDM;  // dry matter expected in the litter
    };
    // Litter is 1000 x (1 - sum of shares), with a floor at 0. The mixed shares add up to 0.75 and
    // leave 250. The last row adds up to 1.4, which would give -400 without the floor; its four
    // uses still keep their full sizes and are not scaled down.
    const Case cases[] = {
        {"all shares 0: everything is litter", {0, 0, 0, 0}, 1000},
        {"all retained: no litter", {1, 0, 0, 0}, 0},
        {"mixed shares", {0.15f, 0.2f, 0.1f, 0.3f}, 250},
        {"shares above 1: litter stays at 0", {0.5f, 0.4f, 0.3f, 0.2f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TParameterStore store = StoreWith(1, 0, c.shares);
        TPlantPart part(store, 0);
        part.LoadParams(1, 0);
        // Standing biomass must not enter the split: the expected uses are fractions of the 1000
        // grown, and the 200 matters only in the EndYear check.
        part.Standing = 200;
        part.ActualNPP = 1000;
        Partition(part);

        ExpectTriple(part.HarvestCNP, Elements(1000 * c.shares.Harvest));
        ExpectTriple(part.LossCNP, Elements(1000 * c.shares.Losses));
        ExpectTriple(part.PruningCNP, Elements(1000 * c.shares.Prunings));
        ExpectTriple(part.RetainedCNP, Elements(1000 * c.shares.Retained));
        // Litter is a difference of nearly equal floats, so rounding can leave a tiny remainder
        // where 0 is expected. An absolute tolerance accepts that, while the separate check still
        // refuses anything below zero.
        for (int e = 0; e < 3; ++e) {
            EXPECT_GE(part.LitterCNP[e], 0.0f);
            EXPECT_NEAR(part.LitterCNP[e], Elements(c.litterDM)[e], 1e-4f);
        }
        EXPECT_FLOAT_EQ(part.HarvestDM(), 1000 * c.shares.Harvest);
        EXPECT_FLOAT_EQ(part.LossesDM(), 1000 * c.shares.Losses);
        EXPECT_FLOAT_EQ(part.PruningsDM(), 1000 * c.shares.Prunings);
        EXPECT_FLOAT_EQ(part.RetainedDM(), 1000 * c.shares.Retained);
        EXPECT_NEAR(part.LitterDM(), c.litterDM, 1e-3f);

        part.EndYear();
        // EndYear adds the retained growth to what already stood: with the mixed shares, 200 + 150
        // = 350.
        EXPECT_FLOAT_EQ(part.Standing, 200 + 1000 * c.shares.Retained);
    }
}

// With shares up to 1 no element is created or lost: the five uses add up
// to the growth's elements.
TEST(PlantPart, FiveUsesBalanceTheGrowthWhenSharesAreAtMostOne) {
    // The first and third sets add up to 1 and leave practically no litter. The second adds up to
    // 0.55, so litter has to carry the remaining 45 percent for the balance to hold.
    const Shares shareSets[] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.33f, 0.0f, 0.17f, 0.05f}, {0.7f, 0.1f, 0.1f, 0.1f}};
    for (const Shares& s : shareSets) {
        const TParameterStore store = StoreWith(0, 1, s);
        TPlantPart part(store, 1);
        part.LoadParams(0, 1);
        part.ActualNPP = 3456.7f;
        Partition(part);
        for (int e = 0; e < 3; ++e) {
            // Summing in double keeps the test's own additions from adding float rounding to the
            // error being measured.
            const double sum = double(part.HarvestCNP[e]) + part.LossCNP[e] + part.PruningCNP[e] +
                               part.RetainedCNP[e] + part.LitterCNP[e];
            EXPECT_NEAR(sum, 3456.7 * kFrac[e], 1e-5 * 3456.7 * kFrac[e]);
        }
    }
}

TEST(PlantPart, PotentialPruningsAndContentsFollowThePotentialGrowth) {
    const TParameterStore store = StoreWith(0, 0, {0, 0, 0, 0.25f});
    TPlantPart part(store, 0);
    part.LoadParams(0, 0);
    part.PotentialNPP = 800;
    part.Standing = 300;
    // Potential prunings come straight from PotentialNPP, 800 x 0.25 = 200, without any Calc call.
    // The actual prunings stay at zero because ActualNPP was never set and CalcPrunings never ran.
    ExpectTriple(part.GetPotentialPrunings(), Elements(200));
    EXPECT_EQ(part.GetPrunings(), (Triple{0, 0, 0}));
    for (int e = 0; e < 3; ++e) {
        EXPECT_FLOAT_EQ(part.PotentialContent(e), 800 * kFrac[e]);
        EXPECT_FLOAT_EQ(part.StandingContent(e), 300 * kFrac[e]);
    }
}

TEST(PlantPart, CutSplitsStandingByTheCutRules) {
    TParameterStore store = StoreWith(0, 1, {});
    store.PartPars[0][1].CutYrRules[1] = 0.5f;  // harvest
    store.PartPars[0][1].CutYrRules[2] = 0.2f;  // burnt
    store.PartPars[0][1].CutYrRules[3] = 0.1f;  // left standing
    TPlantPart part(store, 1);
    part.LoadParams(0, 1);
    part.Standing = 1000;
    part.Cut();
    EXPECT_FLOAT_EQ(part.CutHarvest, 500);
    EXPECT_FLOAT_EQ(part.CutBurnt, 200);
    EXPECT_FLOAT_EQ(part.Standing, 100);
    // The residue has no rule of its own; it is what the three rules leave: 1000 - 500 - 200 - 100
    // = 200.
    EXPECT_FLOAT_EQ(part.CutResidue, 200);
    ExpectTriple(part.GetCutResidue(), Elements(200));
    ExpectTriple(part.GetCutBurnt(), Elements(200));

    // Clearing forgets only the amounts recorded by the cut. The 100 left standing is real biomass
    // and has to survive.
    part.ClearCutRecords();
    EXPECT_EQ(part.CutHarvest, 0.0f);
    EXPECT_EQ(part.CutBurnt, 0.0f);
    EXPECT_EQ(part.CutResidue, 0.0f);
    EXPECT_FLOAT_EQ(part.Standing, 100);
}

TEST(PlantPart, CropCutTurnsAllStandingIntoResidue) {
    const TParameterStore store = StoreWith(1, 0, {0.5f, 0.5f, 0, 0});
    TPlantPart part(store, 0);
    part.LoadParams(1, 0);
    part.Standing = 800;
    // StoreWith sets no cut rules, so the whole 800 ends up as residue. The yearly shares of 0.5
    // retained and 0.5 harvested play no part in a cut.
    part.Cut();
    EXPECT_EQ(part.Standing, 0.0f);
    EXPECT_EQ(part.CutHarvest, 0.0f);
    EXPECT_EQ(part.CutBurnt, 0.0f);
    EXPECT_FLOAT_EQ(part.CutResidue, 800);
}

TEST(PlantPart, ResetClearsStateButKeepsParameters) {
    TParameterStore store = StoreWith(0, 0, {0.4f, 0.3f, 0.1f, 0.1f});
    store.PartPars[0][0].CutYrRules[1] = 0.5f;
    TPlantPart part(store, 0);
    part.LoadParams(0, 0);
    part.Standing = 500;
    part.ActualNPP = part.PotentialNPP = 900;
    Partition(part);
    part.Cut();
    // Taken by value, so the comparison after Reset is against the parameters as they were before
    // it.
    const auto pars = part.Pars;

    part.Reset();
    EXPECT_EQ(part.Pars, pars);
    EXPECT_EQ(part.ActualNPP, 0.0f);
    EXPECT_EQ(part.PotentialNPP, 0.0f);
    EXPECT_EQ(part.CutHarvest, 0.0f);
    EXPECT_EQ(part.CutResidue, 0.0f);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(part.StandingContent(e), 0.0f);
    EXPECT_EQ(part.HarvestDM(), 0.0f);
    EXPECT_EQ(part.LossesDM(), 0.0f);
    EXPECT_EQ(part.PruningsDM(), 0.0f);
    EXPECT_EQ(part.RetainedDM(), 0.0f);
    EXPECT_EQ(part.LitterDM(), 0.0f);
}

TEST(Root, CoarseRootsStandAndFineRootsTurnOver) {
    // Shares the root must ignore.
    TParameterStore store = StoreWith(0, 3, {0.9f, 0.5f, 0.4f, 0.3f});
    store.PlantPars[0].CoarseRoots = 0.3f;
    TRoot root(store);
    EXPECT_EQ(root.PartIndex, 3);
    // Until LoadParams runs the root holds a built-in coarse fraction of 0.75. Loading replaces it
    // with CoarseRoots, which comes from the plant record and not from the part record.
    EXPECT_EQ(root.CoarseFrac, 0.75f);
    root.LoadParams(0, 3);
    EXPECT_EQ(root.CoarseFrac, 0.3f);

    root.Standing = 50;
    root.ActualNPP = 1000;
    root.PotentialNPP = 1000;
    Partition(root);
    EXPECT_EQ(root.HarvestCNP, (Triple{0, 0, 0}));
    EXPECT_EQ(root.LossCNP, (Triple{0, 0, 0}));
    EXPECT_EQ(root.PruningCNP, (Triple{0, 0, 0}));
    // Only the coarse fraction splits root growth: 1000 x 0.3 is retained and the other 700
    // becomes litter.
    ExpectTriple(root.RetainedCNP, Elements(300));
    ExpectTriple(root.LitterCNP, Elements(700));
    EXPECT_EQ(root.GetPotentialPrunings(), (Triple{0, 0, 0}));
    root.EndYear();
    EXPECT_FLOAT_EQ(root.Standing, 350);

    // Reset keeps the loaded 0.3 and doesn't fall back to the initial 0.75, so parameters need no
    // reloading afterwards.
    root.Reset();
    EXPECT_EQ(root.CoarseFrac, 0.3f);
}

TEST(Root, CoarseFractionAboveOneGivesNegativeLitter) {
    TParameterStore store = StoreWith(1, 3, {});
    store.PlantPars[1].CoarseRoots = 1.2f;
    TRoot root(store);
    root.LoadParams(1, 3);
    root.ActualNPP = 1000;
    root.CalcRetained();
    root.CalcLitter();
    // Root litter has no floor at 0, unlike that of TPlantPart. Retained is 1200 and litter -200,
    // so the two still add up to the 1000 grown.
    ExpectTriple(root.LitterCNP, Elements(-200));
}
