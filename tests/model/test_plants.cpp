// Plants and trees: parameters, growth, nutrient limitation, partition, cutting.
#include <gtest/gtest.h>

#include "model/UPlantObj.h"

using namespace pkavra;

namespace {

constexpr float kC = 0.5f;
constexpr float kN = 0.01f;
constexpr float kP = 0.002f;

// Tree (type 0): base growth 10000 shared 0.4/0.2/0.15/0.25; at growth factor
// 1 the potential demand is 100 N and 20 P. Crop (type 1): the same parts,
// no fixation and no deep roots.
TParameterStore MakeStore() {
    TParameterStore store;
    for (int t = 0; t < 2; ++t) {
        plant_rec& p = store.PlantPars[t];
        p.PotNPP = 10000;
        // Apportion counts from 1 while parts count from 0: entries 1 to 3 feed parts 0 to 2. The
        // root, part 3, takes its share from RootNPPprop. Together the four shares make 1.
        p.Apportion[1] = 0.4f;
        p.Apportion[2] = 0.2f;
        p.Apportion[3] = 0.15f;
        p.RootNPPprop = 0.25f;
        p.CoarseRoots = 0.3f;
        // GainParam(1) reads this third nitrogen entry and GainParam(2) reads PGainPlt. The first
        // two NGainPlt entries serve fixation instead.
        p.NGainPlt[3] = 7;
        p.PGainPlt = 3;
        p.Feedbacks[1] = 0.11f;
        p.Feedbacks[2] = 0.22f;
        p.LeachClimate = 0.9f;
        p.CoverScale = 0.5f;
        for (int k = 0; k < 4; ++k) {
            part_rec& r = store.PartPars[t][k];
            r.CFrac = kC;
            r.NutFrac[1] = kN;
            r.NutFrac[2] = kP;
        }
    }
    plant_rec& tree = store.PlantPars[0];
    // Fixation is the product of these two entries times the potential nitrogen demand: 0.5 x 0.4
    // x 100 = 20.
    tree.NGainPlt[1] = 0.5f;
    tree.NGainPlt[2] = 0.4f;
    // The first entry is the deep root fraction, which lowers the demand on the soil; the second
    // is the crop zone root fraction.
    tree.TreeRoots[1] = 0.25f;
    tree.TreeRoots[2] = 0.6f;
    return store;
}

void SetShares(TParameterStore& store, int t, int k, float retained, float harvest, float losses, float prunings) {
    part_rec& r = store.PartPars[t][k];
    r.RetainedFrac = retained;
    r.HarvestFrac = harvest;
    r.LossesFrac = losses;
    r.PruningsFrac = prunings;
}

// Sets rules for plant type 0 only. TTree loads its parameters while being constructed, so call
// this and SetShares before creating the tree.
void SetCutRules(TParameterStore& store, int k, float harvest, float burnt, float standing) {
    part_rec& r = store.PartPars[0][k];
    r.CutYrRules[1] = harvest;
    r.CutYrRules[2] = burnt;
    r.CutYrRules[3] = standing;
}

// Splits the ActualNPP of the parts, so UpdateGrowth has to come first; before it there is no
// actual growth to divide.
void Partition(TPlant& plant) {
    plant.CalcHarvest();
    plant.CalcLosses();
    plant.CalcPrunings();
    plant.CalcRetained();
    plant.CalcLitter();
}

void ExpectTriple(const Triple& actual, const Triple& expected) {
    for (int e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(actual[e], expected[e]) << "element " << e;
}

// The member pointer selects which triple to add up, so one helper serves all five uses. Passing 3
// for nParts leaves out the root, which is the last part.
Triple SumOverParts(const TPlant& plant, Triple TBiomass::*field, int nParts) {
    Triple sum{};
    for (int k = 0; k < nParts; ++k)
        for (int e = 0; e < 3; ++e) sum[e] += (plant.Part(k).*field)[e];
    return sum;
}

}  // namespace

TEST(Plant, CropStartsWithoutParametersAndTreeLoadsItsOwn) {
    const TParameterStore store = MakeStore();
    TPlant crop(store);
    EXPECT_EQ(crop.Pars, (std::array<float, 16>{}));
    EXPECT_EQ(crop.Part(0).Pars[0], 0.0f);

    // Unlike TPlant, which waits for SetPeriodParams, TTree loads type 0 in its constructor, for
    // itself and its four parts.
    TTree tree(store);
    EXPECT_EQ(tree.Pars, store.PlantPars[0].AsBlock());
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(tree.Part(k).PartIndex, k);
        EXPECT_EQ(tree.Part(k).Pars, store.PartPars[0][k].AsBlock());
    }
    // The cast to a reference throws if part 3 is not a TRoot, so this checks the type too. A
    // value of 0.3 instead of the root's initial 0.75 shows that its own loading ran.
    EXPECT_EQ(dynamic_cast<const TRoot&>(tree.Part(3)).CoarseFrac, 0.3f);
}

TEST(Plant, SetPeriodParamsReloadsFromTheStore) {
    TParameterStore store = MakeStore();
    TPlant crop(store);
    crop.SetPeriodParams(1);
    EXPECT_EQ(crop.Pars, store.PlantPars[1].AsBlock());
    EXPECT_EQ(crop.DeepRootFrac(), 0.0f);
    EXPECT_EQ(crop.CropZoneRootFrac(), 0.0f);

    store.PlantPars[1].PotNPP = 4321;
    store.PartPars[1][2].RetainedFrac = 0.7f;
    EXPECT_EQ(crop.Pars[0], 10000.0f);  // a copy, not a view
    // The plant still reads from the store it was built with, so an edit there takes effect at the
    // next SetPeriodParams and not before. The store must therefore outlive the plant.
    crop.SetPeriodParams(1);
    EXPECT_EQ(crop.Pars[0], 4321.0f);
    EXPECT_EQ(crop.Part(2).RetainedFrac(), 0.7f);
}

TEST(Plant, NamedQueriesReadTheirParameters) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    EXPECT_EQ(tree.DeepRootFrac(), 0.25f);
    EXPECT_EQ(tree.CropZoneRootFrac(), 0.6f);
    EXPECT_EQ(tree.CarbonFeedback(), 0.11f);
    EXPECT_EQ(tree.DepthFeedback(), 0.22f);
    EXPECT_EQ(tree.LeachClimate(), 0.9f);
    EXPECT_EQ(tree.CoverScale(), 0.5f);
    EXPECT_EQ(tree.GainParam(1), 7.0f);
    EXPECT_EQ(tree.GainParam(2), 3.0f);
    // Base root growth is PotNPP x RootNPPprop, 10000 x 0.25, and needs no growth factor to be
    // set.
    EXPECT_FLOAT_EQ(tree.BaseRootNPP(), 2500);
}

TEST(Plant, GrowthFactorSetsPotentialGrowthOfPlantAndParts) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    tree.SetGrowthFactor(0.8f);
    EXPECT_FLOAT_EQ(tree.PotentialNPP, 8000);
    const float alloc[4] = {0.4f, 0.2f, 0.15f, 0.25f};
    // The potential growth of 8000 is passed on to the parts as 3200, 1600, 1200 and 2000.
    // Contents follow from it: 8000 x 0.01 = 80 N and 8000 x 0.002 = 16 P.
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(tree.Part(k).PotentialNPP, 8000 * alloc[k]);
    EXPECT_FLOAT_EQ(tree.RootPotentialNPP(), 2000);
    EXPECT_FLOAT_EQ(tree.PotentialContent(1), 80);
    EXPECT_FLOAT_EQ(tree.PotentialContent(2), 16);
}

TEST(Plant, AllocationIsNotNormalised) {
    TParameterStore store = MakeStore();
    store.PlantPars[1].Apportion[1] = 0.3f;  // shares now add up to 0.9
    TPlant crop(store);
    crop.SetPeriodParams(1);
    crop.SetGrowthFactor(1);
    // Ample supply keeps NutFactor at 1, so the gap between plant and parts can come only from the
    // shares.
    crop.SetAvailableNutrients({1000, 1000});
    crop.UpdateGrowth();
    EXPECT_FLOAT_EQ(crop.ActualNPP, 10000);
    const auto growth = crop.GetPartGrowth();
    // The parts get 3000 + 2000 + 1500 + 2500 = 9000, while the plant itself still reports 10000.
    // Shares must add up to 1 in the parameters for the two to agree.
    EXPECT_FLOAT_EQ(growth[0] + growth[1] + growth[2] + growth[3], 9000);
}

TEST(Plant, DemandLessFixationAndDeepRoots) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    tree.SetGrowthFactor(1);  // potential demand 100 N, 20 P
    tree.SetAvailableNutrients({1000, 1000});
    tree.UpdateGrowth();
    EXPECT_FLOAT_EQ(tree.NFixed, 20);
    Pair demand, supply;
    tree.GetDemandSupply(demand, supply);
    // Fixation comes off before the deep root share: (100 - 20) x (1 - 0.25) = 60. The other order
    // would give 55. Phosphorus has no fixation, only the deep root reduction.
    EXPECT_FLOAT_EQ(demand[0], 60);
    EXPECT_FLOAT_EQ(demand[1], 15);  // three quarters of 20
    EXPECT_EQ(supply, (Pair{1000, 1000}));
}

TEST(Plant, FixationDoesNotDependOnSupply) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    tree.SetGrowthFactor(1);
    tree.SetAvailableNutrients({0, 0});
    tree.UpdateGrowth();
    // Fixation is worked out from potential demand, so it stays at 20 even when the empty supply
    // stops growth altogether.
    EXPECT_FLOAT_EQ(tree.NFixed, 20);
    EXPECT_EQ(tree.ActualNPP, 0.0f);
}

// Tree demand (60 N, 15 P) against several supplies.
TEST(Plant, ScarcerNutrientLimitsGrowthAndBothUptakes) {
    struct Case {
        const char* name;
        Pair supply;
        float factor;
    };
    const Case cases[] = {
        {"ample supply", {100, 100}, 1.0f},
        {"supply equal to demand", {60, 15}, 1.0f},
        {"half the nitrogen, ample phosphorus", {30, 100}, 0.5f},
        {"ample nitrogen, a fifth of the phosphorus", {100, 3}, 0.2f},
        {"no phosphorus", {100, 0}, 0.0f},
    };
    const TParameterStore store = MakeStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for each case keeps the growth and uptake of one supply from reaching the
        // next.
        TTree tree(store);
        tree.SetGrowthFactor(1);
        tree.SetAvailableNutrients(c.supply);
        tree.UpdateGrowth();
        // The factor is the smaller of the two supply to demand ratios, capped at 1. With 30 N it
        // is min(30/60, 100/15) = 0.5; with 3 P it is 3/15 = 0.2.
        EXPECT_FLOAT_EQ(tree.NutFactor, c.factor);
        EXPECT_FLOAT_EQ(tree.ActualNPP, 10000 * c.factor);
        const Pair uptake = tree.GetUptake();
        // Both uptakes shrink by the same factor, so the nutrient in good supply is not used up:
        // at 0.2 the tree takes 12 N although 100 are on offer.
        EXPECT_FLOAT_EQ(uptake[0], 60 * c.factor);
        EXPECT_FLOAT_EQ(uptake[1], 15 * c.factor);
        const auto growth = tree.GetPartGrowth();
        EXPECT_FLOAT_EQ(growth[0], 4000 * c.factor);
        EXPECT_FLOAT_EQ(growth[3], 2500 * c.factor);
        // With no growth the ratio of base to actual growth has no finite value. The result has to
        // be 0 here, not the cap of 1 that a very small growth would reach.
        if (c.factor == 0.0f) {
            EXPECT_EQ(tree.CoverFactor(), 0.0f);
        }
    }
}

TEST(Plant, NoDemandMeansNoLimitation) {
    TParameterStore store = MakeStore();
    // Without nitrogen or phosphorus in the parts both demands are 0. Supply is 0 as well, so a
    // plain ratio would be 0/0; the factor must stay at 1 and growth at its potential.
    for (auto& r : store.PartPars[1]) r.NutFrac[1] = r.NutFrac[2] = 0;
    TPlant crop(store);
    crop.SetPeriodParams(1);
    crop.SetGrowthFactor(1);
    crop.SetAvailableNutrients({0, 0});
    crop.UpdateGrowth();
    EXPECT_EQ(crop.NutFactor, 1.0f);
    EXPECT_FLOAT_EQ(crop.ActualNPP, 10000);
    EXPECT_EQ(crop.GetUptake(), (Pair{0, 0}));
}

TEST(Plant, FixationAboveDemandGivesNegativeNitrogenUptake) {
    TParameterStore store = MakeStore();
    store.PlantPars[1].NGainPlt[1] = 2;
    store.PlantPars[1].NGainPlt[2] = 0.75f;  // fixes 1.5 times the demand
    TPlant crop(store);
    crop.SetPeriodParams(1);
    crop.SetGrowthFactor(1);
    crop.SetAvailableNutrients({0, 10});  // half the phosphorus
    crop.UpdateGrowth();
    EXPECT_FLOAT_EQ(crop.NFixed, 150);
    // 100 needed less 150 fixed leaves -50, and the crop has no deep roots to scale it. A negative
    // demand can't limit growth, so phosphorus alone sets the factor: 10/20 = 0.5.
    EXPECT_FLOAT_EQ(crop.NutDemand[0], -50);
    EXPECT_FLOAT_EQ(crop.NutFactor, 0.5f);
    // The negative demand is scaled like any other, -50 x 0.5 = -25, so callers must expect uptake
    // below zero.
    EXPECT_FLOAT_EQ(crop.NutUptake[0], -25);
    EXPECT_FLOAT_EQ(crop.NutUptake[1], 10);
}

TEST(Plant, CoverFactorIsBaseOverActualGrowthScaledAndCapped) {
    TParameterStore store = MakeStore();
    store.PlantPars[1].PotNPP = 1000;
    TPlant crop(store);
    crop.SetPeriodParams(1);
    // The supply is far above any demand here, so actual growth equals PotNPP times the growth
    // factor.
    crop.SetAvailableNutrients({1e6f, 1e6f});
    crop.SetGrowthFactor(2);
    crop.UpdateGrowth();
    EXPECT_FLOAT_EQ(crop.ActualNPP, 2000);
    // CoverScale x base / actual growth is 0.5 x 1000 / 2000 = 0.25. At a growth of 250 the same
    // formula gives 2, which is capped at 1.
    EXPECT_FLOAT_EQ(crop.CoverFactor(), 0.25f);
    crop.SetGrowthFactor(0.25f);
    crop.UpdateGrowth();
    EXPECT_FLOAT_EQ(crop.ActualNPP, 250);
    EXPECT_EQ(crop.CoverFactor(), 1.0f);
}

TEST(Plant, InitialBiomassReachesStandingOnlyAtEndYear) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    tree.SetInitialBiomass({100, 200, 300, 400});
    // The plant's own Standing is a total refreshed at the end of the year, while StandingContent
    // and RootStanding read the parts and see the initial biomass at once.
    EXPECT_EQ(tree.Standing, 0.0f);
    EXPECT_FLOAT_EQ(tree.StandingContent(0), 1000 * kC);
    EXPECT_FLOAT_EQ(tree.StandingContent(1), 1000 * kN);
    EXPECT_FLOAT_EQ(tree.RootStanding(), 400);
    tree.EndYear();  // no growth this year: nothing retained
    EXPECT_FLOAT_EQ(tree.Standing, 1000);
}

// A whole year: the plant's triples and reports are the sums of its parts.
TEST(Plant, YearOfGrowthSumsItsParts) {
    TParameterStore store = MakeStore();
    // Part 0 leaves 0.15 of its growth as litter, part 1 leaves 0.5 and part 2 leaves 0.1. These
    // remainders appear in the litter and residue checks below.
    SetShares(store, 0, 0, 0.2f, 0.3f, 0.1f, 0.25f);
    SetShares(store, 0, 1, 0.0f, 0.5f, 0.0f, 0.0f);
    SetShares(store, 0, 2, 0.6f, 0.0f, 0.2f, 0.1f);
    SetShares(store, 0, 3, 0.5f, 0.5f, 0.5f, 0.5f);  // ignored by the root
    TTree tree(store);
    tree.SetInitialBiomass({1000, 0, 500, 2000});
    tree.SetGrowthFactor(1);
    // Taken before UpdateGrowth on purpose: potential prunings rest on growth without nutrient
    // limitation, so they are twice what the halved growth gives later.
    const Triple potPrunings = tree.GetPotentialPrunings();
    // Potential prunings of part 0: 4000 x 0.25; of part 2: 1500 x 0.1.
    EXPECT_FLOAT_EQ(potPrunings[0], 1150 * kC);
    tree.SetAvailableNutrients({30, 100});  // NutFactor 0.5
    tree.UpdateGrowth();
    Partition(tree);

    ExpectTriple(tree.HarvestCNP, SumOverParts(tree, &TBiomass::HarvestCNP, 4));
    ExpectTriple(tree.LossCNP, SumOverParts(tree, &TBiomass::LossCNP, 4));
    ExpectTriple(tree.PruningCNP, SumOverParts(tree, &TBiomass::PruningCNP, 3));
    ExpectTriple(tree.RetainedCNP, SumOverParts(tree, &TBiomass::RetainedCNP, 4));
    ExpectTriple(tree.LitterCNP, SumOverParts(tree, &TBiomass::LitterCNP, 4));
    EXPECT_EQ(tree.GetPrunings(), tree.PruningCNP);
    // Actual growth 5000: parts 2000, 1000, 750 and a root of 1250.
    EXPECT_FLOAT_EQ(tree.PruningsDM(), 2000 * 0.25f + 750 * 0.1f);
    EXPECT_FLOAT_EQ(tree.HarvestDM(), 2000 * 0.3f + 1000 * 0.5f);
    EXPECT_FLOAT_EQ(tree.LossesDM(), 2000 * 0.1f + 750 * 0.2f);
    // The root's term uses its coarse fraction of 0.3, not the retained share of 0.5 set for part
    // 3 above.
    EXPECT_FLOAT_EQ(tree.RetainedDM(), 2000 * 0.2f + 750 * 0.6f + 1250 * 0.3f);
    EXPECT_FLOAT_EQ(tree.LitterDM(), 2000 * 0.15f + 1000 * 0.5f + 750 * 0.1f + 1250 * 0.7f);

    Triple above, roots;
    tree.GetLitter(above, roots);
    ExpectTriple(above, SumOverParts(tree, &TBiomass::LitterCNP, 3));
    ExpectTriple(roots, tree.Part(3).LitterCNP);
    EXPECT_FLOAT_EQ(roots[0], 1250 * 0.7f * kC);

    const auto harvests = tree.GetPartHarvests();
    EXPECT_FLOAT_EQ(harvests[0], 600);
    EXPECT_FLOAT_EQ(harvests[1], 500);
    EXPECT_EQ(harvests[2], 0.0f);
    const auto residues = tree.GetPartResidues();
    // A part's residue is its litter plus its prunings, so for part 0 it is 2000 x 0.4 = 800.
    // Harvest and losses are not in it.
    EXPECT_FLOAT_EQ(residues[0], 2000 * (0.15f + 0.25f));
    EXPECT_FLOAT_EQ(residues[1], 500);
    EXPECT_FLOAT_EQ(residues[2], 750 * (0.1f + 0.1f));
    EXPECT_FLOAT_EQ(residues[3], 1250 * 0.7f);

    tree.EndYear();
    // Each part adds its retained growth to its initial biomass: 1000 + 400, 500 + 450 and 2000 +
    // 375. Part 1 retains nothing and stays at 0, so the plant holds 4725.
    EXPECT_FLOAT_EQ(tree.Part(0).Standing, 1400);
    EXPECT_FLOAT_EQ(tree.Part(2).Standing, 950);
    EXPECT_FLOAT_EQ(tree.RootStanding(), 2375);
    EXPECT_FLOAT_EQ(tree.Standing, 1400 + 0 + 950 + 2375);
}

TEST(Plant, CutLeavesTheRootOutOfTheBurntMaterial) {
    TParameterStore store = MakeStore();
    for (int k = 0; k < 3; ++k) SetCutRules(store, k, 0.5f, 0.2f, 0.1f);
    SetCutRules(store, 3, 0.0f, 0.3f, 0.6f);
    TTree tree(store);
    tree.SetInitialBiomass({1000, 1000, 1000, 1000});
    tree.CutParts();
    // CutParts refreshes the plant's Standing itself, with no EndYear in between: 100 from each of
    // the three upper parts and 600 from the root.
    EXPECT_FLOAT_EQ(tree.Standing, 100 * 3 + 600);
    const auto cutHarvests = tree.GetCutHarvests();
    for (float h : cutHarvests) EXPECT_FLOAT_EQ(h, 500);

    // Three upper parts burn 200 each. The root's rule burns 300 of its own 1000, but this total
    // doesn't include it.
    ExpectTriple(tree.GetBurnt(), {600 * kC, 600 * kN, 600 * kP});
    Triple above, roots;
    tree.GetCutResidues(above, roots);
    ExpectTriple(above, {600 * kC, 600 * kN, 600 * kP});
    // The root's burnt share still lowers its residue: 1000 x (1 - 0.3 - 0.6) = 100.
    ExpectTriple(roots, {100 * kC, 100 * kN, 100 * kP});
    const auto residues = tree.GetPartResidues();  // no growth: only the cut residue
    EXPECT_FLOAT_EQ(residues[0], 200);
    EXPECT_FLOAT_EQ(residues[3], 100);

    // This empties the cut residues and the burnt amounts, but the 600 of root left standing
    // stays.
    tree.ClearCutRecords();
    tree.GetCutResidues(above, roots);
    EXPECT_EQ(above, (Triple{0, 0, 0}));
    EXPECT_EQ(roots, (Triple{0, 0, 0}));
    EXPECT_EQ(tree.GetBurnt(), (Triple{0, 0, 0}));
    EXPECT_FLOAT_EQ(tree.RootStanding(), 600);
}

TEST(Plant, ResetClearsTheYearButKeepsNutFactorAndParameters) {
    const TParameterStore store = MakeStore();
    TTree tree(store);
    tree.SetInitialBiomass({10, 20, 30, 40});
    tree.SetGrowthFactor(1);
    // Demand is 60 N, so a supply of 30 sets NutFactor to 0.5. Being neither 0 nor 1, the value
    // shows below that Reset left it alone.
    tree.SetAvailableNutrients({30, 100});
    tree.UpdateGrowth();
    Partition(tree);
    // Moves the initial 100 and the root's retained 375 into Standing, so the zero checked after
    // Reset is a real change.
    tree.EndYear();

    tree.Reset();
    EXPECT_FLOAT_EQ(tree.NutFactor, 0.5f);
    EXPECT_EQ(tree.Pars, store.PlantPars[0].AsBlock());
    EXPECT_EQ(tree.NutDemand, (Pair{0, 0}));
    EXPECT_EQ(tree.NutSupply, (Pair{0, 0}));
    EXPECT_EQ(tree.GetUptake(), (Pair{0, 0}));
    EXPECT_EQ(tree.NFixed, 0.0f);
    EXPECT_EQ(tree.Standing, 0.0f);
    EXPECT_EQ(tree.ActualNPP, 0.0f);
    EXPECT_EQ(tree.LitterCNP, (Triple{0, 0, 0}));
    EXPECT_EQ(tree.StandingContent(0), 0.0f);
    // Potential growth is cleared in the parts too, so SetGrowthFactor has to be called again
    // before the next UpdateGrowth.
    EXPECT_EQ(tree.RootPotentialNPP(), 0.0f);
    EXPECT_EQ(tree.GetPartGrowth(), (std::array<float, 4>{}));
}
