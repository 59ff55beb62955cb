// The farm-level flows between the areas: transfers, additions, root sharing,
// erosion, cutting and burning, delayed residues.
#include <gtest/gtest.h>

#include "FarmFixture.h"
#include "model/UFunc.h"

using namespace pkavra;
using pkavra::testing::Farm;

TEST(FarmAccounting, ZeroTreeFractionLeavesTheTreeAreaWithoutInputs) {
    Farm farm;
    farm.Period(1).LandUse2 = 0.0f;
    farm.Period(1).LandUse3 = 1.0f;
    farm.Period(1).AddFrac[2] = 0.5f;  // half of the addition is meant for the tree area
    farm.Period(1).AddFracRest[2] = 0.5f;
    farm.Period(1).AddFrac[4] = 0.5f;
    farm.Period(1).AddFracRest[4] = 0.5f;
    farm.Run(5);
    for (int y = 1; y <= 5; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(farm.Tree().Organic(y).AdditionsIn(0), 0.0f);
        EXPECT_EQ(farm.Tree().Organic(y).MaterialIn(0), 0.0f);
        EXPECT_EQ(farm.Tree().Mineral(y).FertiliserIn(0), 0.0f);
        EXPECT_EQ(farm.Collector.FarmYears(y).TreeErodibility, 0.0f);
        EXPECT_GT(farm.Collector.FarmYears(y).CropErodibility, 0.0f);
        EXPECT_EQ(farm.Collector.FarmYears(y).TreeEroded[0], farm.Tree().Organic(y).Eroded(0));
    }
    // Without trees the farm erodes at the crop area's rate.
    TFarmMgr& m = *farm.Mgr;
    const float crop = static_cast<float>(static_cast<double>(m.CropArea().CoverFactor()) *
                                          static_cast<float>(static_cast<double>(m.CropArea().Erodibility()) *
                                                             farm.Store.ErosionPars.ErosionFact1 *
                                                             farm.Store.ErosionPars.ErosionFact3) *
                                          1000.0);
    EXPECT_FLOAT_EQ(m.CalcErosion(1.0f), crop);
}

TEST(FarmAccounting, AdditionsGoToTheAreasByTheirShares) {
    struct Case {
        float cropShare;
        bool treeGets, cropGets;
    };
    for (const Case c : {Case{0.0f, true, false}, Case{1.0f, false, true}, Case{0.25f, true, true}}) {
        SCOPED_TRACE(c.cropShare);
        Farm farm;
        farm.Period(1).AddFrac[2] = c.cropShare;
        farm.Period(1).AddFracRest[2] = 1.0f - c.cropShare;
        farm.Run(1);
        const double oxid = farm.Store.CyclePars.Oxid[3];
        // 1000 units of material at 0.5 carbon, per ha of the area, less oxidation.
        const double treeC = 1000.0 * 0.5 * (1.0 - c.cropShare) / 0.3 * (1.0 - oxid);
        const double cropC = 1000.0 * 0.5 * c.cropShare / 0.7 * (1.0 - oxid);
        EXPECT_NEAR(farm.Tree().Organic(1).AdditionsIn(0), treeC, 1e-3);
        EXPECT_NEAR(farm.Crop().Organic(1).AdditionsIn(0), cropC, 1e-3);
        EXPECT_EQ(farm.Tree().Organic(1).AdditionsIn(0) > 0, c.treeGets);
        EXPECT_EQ(farm.Crop().Organic(1).AdditionsIn(0) > 0, c.cropGets);
    }
}

TEST(FarmAccounting, TransfersMoveTheTreePruningsToTheCropArea) {
    Farm farm;
    farm.Store.FarmPars.Transfers[1] = 1.0f;
    farm.Run(2);
    TFarmMgr& m = *farm.Mgr;
    const Triple prunings = m.TreeArea().GetPrunings();
    ASSERT_GT(prunings[0], 0.0f);
    EXPECT_EQ(m.TreeArea().TransferInput(0), 0.0f);
    // The crop area gets the tree's prunings per ha of crop area, plus its own.
    const float own = m.CropArea().GetPrunings()[0];
    EXPECT_FLOAT_EQ(m.CropArea().TransferInput(0), prunings[0] * 0.3f / 0.7f + own);
}

TEST(FarmAccounting, TreeRootsShareTheCropSoil) {
    struct Case {
        const char* what;
        float cropZone;
        float cropBaseNPP;
        float expectedS;  // < 0: strictly between 0 and 1
    };
    const Case cases[] = {
        {"no crop roots: the tree sees all of the crop soil", 0.1f, 0.0f, 1.0f},
        {"no reach: each plant sees its own soil", 0.0f, 9000.0f, 0.0f},
        {"both: a share", 0.1f, 9000.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Farm farm;
        farm.Store.PlantPars[0].TreeRoots[2] = c.cropZone;
        farm.Period(1).BaseNPP[1] = c.cropBaseNPP;
        farm.Mgr->PrepareRun();
        farm.Mgr->Run(1);
        TFarmMgr& m = *farm.Mgr;
        const float S = m.GetRootShare(0, 1);
        if (c.expectedS >= 0)
            EXPECT_EQ(S, c.expectedS);
        else
            EXPECT_TRUE(S > 0.0f && S < 1.0f) << S;
        EXPECT_EQ(m.GetRootShare(0, 0), 1.0f);
        EXPECT_EQ(m.GetRootShare(1, 0), 0.0f);
        EXPECT_FLOAT_EQ(m.GetRootShare(1, 1), 1.0f - S);
        if (c.expectedS == 1.0f) {
            EXPECT_EQ(farm.Crop().NutrientBalance(1).Supply[0], 0.0f);
        }
    }
}

// A weight ErAdjust[1] of the farm's erosion follows the tree area's rate as
// long as the tree area covers more than 0.001 of the farm.
TEST(FarmAccounting, ErosionWeightFollowsTheTreeFractionThreshold) {
    struct Case {
        float f0;
        bool weighted;
    };
    for (const Case c : {Case{0.0009f, false}, Case{0.001f, true}, Case{0.002f, true}, Case{0.0f, false}}) {
        SCOPED_TRACE(c.f0);
        Farm farm;
        farm.Period(1).LandUse2 = c.f0;
        farm.Period(1).LandUse3 = 1.0f - c.f0;
        farm.Run(3);
        TFarmMgr& m = *farm.Mgr;
        const erosion_rec& er = farm.Store.ErosionPars;
        float R[2], total = 0.0f;
        for (int i = 0; i < 2; ++i) {
            const TAreaMgr& a = i == 0 ? m.TreeArea() : m.CropArea();
            const float E = static_cast<float>(static_cast<double>(a.Erodibility()) * er.ErosionFact1 *
                                               er.ErosionFact3);
            R[i] = static_cast<float>(static_cast<double>(a.CoverFactor()) * E * 1000.0);
            total = static_cast<float>(total + static_cast<double>(R[i]) * m.GetAreaFraction()[i]);
        }
        const float W = c.weighted ? er.ErAdjust[1] : 0.0f;
        const float expected = static_cast<float>(static_cast<double>(R[0]) * W + (1.0 - W) * total);
        EXPECT_FLOAT_EQ(m.CalcErosion(1.0f), expected);
        EXPECT_FLOAT_EQ(m.CalcErosion(2.5f), expected * 2.5f);
        EXPECT_EQ(m.CalcErosion(2.5f), m.CalcErosion(2.5f));
    }
}

TEST(FarmAccounting, ErosionControlScalesTheErosion) {
    Farm plain, controlled;
    controlled.Period(1).LandUse6 = true;
    controlled.Store.ErosionPars.ErAdjust[2] = 0.25f;
    plain.Run(1);
    controlled.Run(1);
    EXPECT_FLOAT_EQ(controlled.Collector.FarmYears(1).FarmErosion, plain.Collector.FarmYears(1).FarmErosion * 0.25f);
    EXPECT_EQ(controlled.Collector.FarmYears(1).ControlFactor, 0.25f);
    EXPECT_EQ(plain.Collector.FarmYears(1).ControlFactor, 1.0f);
}

TEST(FarmAccounting, DelayedResiduesReleaseByHalves) {
    Farm farm;
    TAreaMgr& a = farm.Mgr->CropArea();
    a.Reset();
    a.AddDelayedResidues({8.0f, 0.0f, 0.0f}, {0.0f, 4.0f, 0.0f});
    for (float expected : {4.0f, 2.0f, 1.0f, 0.5f}) {
        a.ReleaseDelayedResidues();
        EXPECT_EQ(a.GetAboveResidue()[0], expected);
        EXPECT_EQ(a.GetRootResidue()[1], expected / 2.0f);
        EXPECT_EQ(a.GetDelayedAbove()[0], expected);
        a.CloseCycles();  // empties the year's residue inputs
    }
    a.AddDelayedResidues({-10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(a.GetDelayedAbove()[0], 0.0f);
}

// A cut year: each tree part keeps 10 %, half is harvested, a fifth burnt;
// the crop has no cut shares and leaves all of its standing biomass as residue.
TEST(FarmAccounting, CutAndBurnYears) {
    Farm farm;
    farm.Period(1).LandUse4 = true;
    farm.Period(1).LandUse5 = true;
    for (int k = 0; k < 4; ++k) {
        farm.Store.PartPars[0][k].CutYrRules[1] = 0.5f;
        farm.Store.PartPars[0][k].CutYrRules[2] = 0.2f;
        farm.Store.PartPars[0][k].CutYrRules[3] = 0.1f;
    }
    farm.Run(1);
    const TOutData& tree = farm.Tree();
    const period_rec& p = farm.Period(1);
    // Part 0 had 200 kg standing and retains nothing of its growth; part 2 had
    // 500 kg and retains 60 % of its growth.
    const auto growth = tree.PartGrowth(1);
    EXPECT_NEAR(tree.PartHarvest(1)[0], growth[0] * p.Harvest[0][0] + 0.5f * 200.0f, 1e-2);
    EXPECT_NEAR(tree.PartHarvest(1)[2], 0.5f * (500.0f + growth[2] * 0.6f), 1e-2);
    const float beforeCut = 200.0f + 500.0f + growth[2] * 0.6f + 300.0f + growth[3] * 0.75f;
    EXPECT_NEAR(tree.Standing(1).PlantStanding(), 0.1f * beforeCut, 1e-2);
    EXPECT_EQ(farm.Crop().Standing(1).PlantStanding(), 0.0f);

    // Burnt above-ground nitrogen of the tree, per ha of farm, comes back to
    // both areas as ash.
    const auto& parts = farm.Store.PartPars[0];
    const double burntN = 0.2 * (200.0 * parts[0].NutFrac[1] + 500.0 * parts[2].NutFrac[1] +
                                 growth[2] * 0.6 * parts[2].NutFrac[1]);
    const double ashN = burntN * 0.3 * farm.Store.AreaPars.AshNut[1];
    EXPECT_NEAR(farm.Crop().Mineral(1).AshIn(0), ashN, 1e-4);
    EXPECT_NEAR(farm.Tree().Mineral(1).AshIn(0), ashN, 1e-4);
    // Half of the cut residue waits for later years.
    EXPECT_GT(farm.Mgr->TreeArea().GetDelayedAbove()[0], 0.0f);
}

TEST(FarmAccounting, ACutWithNothingBurntAddsNoAsh) {
    Farm farm;
    farm.Period(1).LandUse4 = true;
    farm.Period(1).LandUse5 = true;
    farm.Run(2);
    EXPECT_EQ(farm.Crop().Mineral(1).AshIn(0), 0.0f);
    EXPECT_EQ(farm.Tree().Mineral(2).AshIn(1), 0.0f);
}
