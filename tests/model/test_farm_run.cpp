// The farm manager's run loop: periods, rotation, soil depth hand-over,
// mixing of soils, records, validation.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "FarmFixture.h"

using namespace pkavra;
using pkavra::testing::Farm;

namespace {

// Carbon of the organic addition that reaches the crop area's labile pool:
// the addition's carbon, its crop share, per ha of the crop area, less oxidation.
float CropAdditionCarbon(const TOutData& crop, int year) { return crop.Organic(year).AdditionsIn(0); }

}  // namespace

TEST(FarmRun, ZeroOrNegativeYearsRecordNothing) {
    for (int n : {0, -3}) {
        Farm farm;
        farm.Mgr->PrepareRun();
        EXPECT_EQ(farm.Mgr->Run(n), TFarmMgr::RunStatus::Completed);
        EXPECT_EQ(farm.Tree().AreaFraction(0), 0.0f) << n;
        EXPECT_EQ(farm.Tree().Standing(0).SoilC(), 0.0f) << n;
        EXPECT_EQ(farm.Collector.FarmYears(0).TreeDepth, 0.0f) << n;
    }
}

TEST(FarmRun, OneYearRecordsYearsZeroAndOne) {
    Farm farm;
    farm.Run(1);
    EXPECT_EQ(farm.Tree().LastYear(), 1);
    EXPECT_EQ(farm.Crop().LastYear(), 1);
    EXPECT_GT(farm.Crop().Standing(0).SoilC(), 0.0f);
    EXPECT_GT(farm.Crop().PartGrowth(1)[1], 0.0f);
    EXPECT_EQ(farm.Crop().PartGrowth(2)[1], 0.0f);
}

// Two periods of 3 and 2 years repeat as a rotation: a 12-year run uses
// 1,1,1,2,2,1,1,1,2,2,1,1 and hands the crop soil's depth over after the
// years 3, 5, 8 and 10 only.
TEST(FarmRun, PeriodsRepeatAsARotation) {
    Farm farm;
    farm.Store.FarmPars.NPeriods = 2;
    farm.Period(1).LandUse1 = 3;
    farm.Period(2) = farm.Period(1);
    farm.Period(2).LandUse1 = 2;
    farm.Period(2).AddFrac[1] = 2000.0f;
    farm.Run(12);

    const int expected[12] = {1, 1, 1, 2, 2, 1, 1, 1, 2, 2, 1, 1};
    const float one = CropAdditionCarbon(farm.Crop(), 1);
    ASSERT_GT(one, 0.0f);
    for (int y = 1; y <= 12; ++y) {
        SCOPED_TRACE(y);
        EXPECT_FLOAT_EQ(CropAdditionCarbon(farm.Crop(), y), one * static_cast<float>(expected[y - 1]));
    }
    // The last hand-over was after year 10; the crop soil has eroded since.
    const float depth10 = farm.Crop().SoilProperties(10).Depth();
    EXPECT_EQ(farm.Store.SoilPars.SoilDepth, depth10);
    EXPECT_LT(farm.Crop().SoilProperties(12).Depth(), depth10);
}

TEST(FarmRun, RunEndingWithAPeriodSkipsTheHandOver) {
    Farm farm;
    farm.Store.FarmPars.NPeriods = 2;
    farm.Period(1).LandUse1 = 3;
    farm.Period(2) = farm.Period(1);
    farm.Period(2).LandUse1 = 2;
    farm.Run(10);
    EXPECT_EQ(farm.Store.SoilPars.SoilDepth, farm.Crop().SoilProperties(8).Depth());
    EXPECT_NE(farm.Store.SoilPars.SoilDepth, farm.Crop().SoilProperties(10).Depth());
}

// Runs the periods step by step, mixing the soils exactly when asked to, so
// that the run loop's choice can be compared with both possibilities.
void RunByHand(Farm& farm, int firstYears, int totalYears, bool mix) {
    TFarmMgr& m = *farm.Mgr;
    m.PrepareRun();
    m.RecordYear(0);
    int year = 0;
    m.SetPeriod(1);
    for (int y = 0; y < firstYears; ++y) {
        m.YearStep();
        m.RecordYear(++year);
    }
    farm.Store.SoilPars.SoilDepth = m.CropArea().SoilDepth();
    const Pair old = m.GetAreaFraction();
    m.SetPeriod(2);
    if (mix) m.MixSoils(old);
    while (year < totalYears) {
        m.YearStep();
        m.RecordYear(++year);
    }
}

TEST(FarmRun, SoilsAreMixedWhenTheFractionsChangeAfterTheFirstYear) {
    struct Case {
        int firstYears;
        bool mixes;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
        SCOPED_TRACE(c.firstYears);
        auto setUp = [&c](Farm& f) {
            f.Store.FarmPars.NPeriods = 2;
            f.Period(1).LandUse1 = c.firstYears;
            f.Period(2) = f.Period(1);
            f.Period(2).LandUse1 = 10;
            f.Period(2).LandUse2 = 0.5f;
            f.Period(2).LandUse3 = 0.5f;
        };
        Farm byLoop, mixed, unmixed;
        setUp(byLoop);
        setUp(mixed);
        setUp(unmixed);
        byLoop.Run(c.firstYears + 2);
        RunByHand(mixed, c.firstYears, c.firstYears + 2, true);
        RunByHand(unmixed, c.firstYears, c.firstYears + 2, false);
        const int y = c.firstYears + 2;
        const float loop = byLoop.Tree().Standing(y).SoilC();
        EXPECT_NE(mixed.Tree().Standing(y).SoilC(), unmixed.Tree().Standing(y).SoilC());
        EXPECT_EQ(loop, (c.mixes ? mixed : unmixed).Tree().Standing(y).SoilC());
    }
}

TEST(FarmRun, MixingGivesBothSoilsTheOldFractionWeightedSum) {
    Farm farm;
    farm.Run(5);
    TFarmMgr& m = *farm.Mgr;
    const auto tree = m.TreeArea().GetOrganicPools();
    const auto crop = m.CropArea().GetOrganicPools();
    const Pair treeMin = m.TreeArea().GetMineral(), cropMin = m.CropArea().GetMineral();
    const float treeDepth = m.TreeArea().SoilDepth(), cropDepth = m.CropArea().SoilDepth();
    ASSERT_NE(tree[0], crop[0]);

    m.MixSoils({0.4f, 0.6f});
    for (const TAreaMgr* a : {&m.TreeArea(), &m.CropArea()}) {
        const auto pools = a->GetOrganicPools();
        for (int j = 0; j < 6; ++j) EXPECT_FLOAT_EQ(pools[j], 0.4f * tree[j] + 0.6f * crop[j]) << j;
        EXPECT_FLOAT_EQ(a->GetMineral()[1], 0.4f * treeMin[1] + 0.6f * cropMin[1]);
        EXPECT_FLOAT_EQ(a->SoilDepth(), 0.4f * treeDepth + 0.6f * cropDepth);
    }
}

TEST(FarmRun, EqualFractionsAcrossPeriodsAndTheWrapCauseNoMixing) {
    Farm rotating, single;
    rotating.Store.FarmPars.NPeriods = 2;
    rotating.Period(1).LandUse1 = 2;
    rotating.Period(2) = rotating.Period(1);
    single.Period(1).LandUse1 = 2;  // one period repeating: never mixed
    rotating.Run(9);
    single.Run(9);
    for (int y = 0; y <= 9; ++y) {
        EXPECT_EQ(rotating.Tree().Standing(y).SoilC(), single.Tree().Standing(y).SoilC()) << y;
        EXPECT_EQ(rotating.Crop().Mineral(y).MineralPool(0), single.Crop().Mineral(y).MineralPool(0)) << y;
    }
}

TEST(FarmRun, YearZeroRecordsTheInitialSoil) {
    Farm farm;
    farm.Run(3);
    const soil_rec& soil = farm.Store.SoilPars;
    for (int e = 0; e < 3; ++e) {
        double total = 0.0, top = 0.0;
        for (int L = 1; L <= soil.NLayers; ++L) {
            total += (soil.Layers(1, L) - top) * soil.Layers(7, L) * soil.Layers(2 + e, L) * 100000.0;
            top = soil.Layers(1, L);
        }
        for (const TOutData* area : {&farm.Tree(), &farm.Crop()}) {
            EXPECT_NEAR(area->Organic(0).LabilePool(e), (1.0 - soil.Humus[1]) * total, 1e-6 * total) << e;
            EXPECT_NEAR(area->Organic(0).HumusPool(e), soil.Humus[1] * total, 1e-6 * total) << e;
        }
    }
    EXPECT_EQ(farm.Crop().Mineral(0).MineralPool(0), 0.0f);
    EXPECT_GT(farm.Crop().Mineral(0).MineralPool(1), 0.0f);
    EXPECT_FLOAT_EQ(farm.Tree().SoilProperties(0).Depth(), 100.0f);
    // The tree starts from its initial biomass, the crop from nothing.
    EXPECT_FLOAT_EQ(farm.Tree().Standing(0).PlantC(), 0.5f * (200.0f + 500.0f + 300.0f));
    EXPECT_EQ(farm.Crop().Standing(0).PlantC(), 0.0f);
}

TEST(FarmRun, ASecondIdenticalRunGivesTheSameRecords) {
    Farm farm;
    farm.Store.FarmPars.Transfers[1] = 0.5f;
    farm.Run(20);
    TDataCollector first = farm.Collector;
    farm.Run(20);
    for (int y = 0; y <= 20; ++y) {
        SCOPED_TRACE(y);
        for (int a = 0; a < 2; ++a) {
            EXPECT_EQ(first.AreaData(a).Organic(y).Values, farm.Collector.AreaData(a).Organic(y).Values);
            EXPECT_EQ(first.AreaData(a).Mineral(y).Values, farm.Collector.AreaData(a).Mineral(y).Values);
        }
        EXPECT_EQ(first.FarmYears(y).FarmErosion, farm.Collector.FarmYears(y).FarmErosion);
    }
}

TEST(FarmRun, ALandUseWithoutYearsEndsTheRun) {
    Farm farm;
    farm.Store.FarmPars.NPeriods = 2;
    farm.Period(1).LandUse1 = 0;
    farm.Period(2).LandUse1 = 0;
    farm.Mgr->PrepareRun();
    EXPECT_EQ(farm.Mgr->Run(10), TFarmMgr::RunStatus::NoYears);
    EXPECT_EQ(farm.Tree().LastYear(), 0);
    const auto problems = farm.Mgr->CheckParameters();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("LandUse"), std::string::npos);
}

TEST(FarmRun, CheckParametersNamesEachUnusableParameter) {
    struct Case {
        const char* name;
        void (*spoil)(TParameterStore&);
    };
    const Case cases[] = {
        {"NPeriods", [](TParameterStore& s) { s.FarmPars.NPeriods = 6; }},
        {"NPeriods", [](TParameterStore& s) { s.FarmPars.NPeriods = 0; }},
        {"NLayers", [](TParameterStore& s) { s.SoilPars.NLayers = 0; }},
        {"NLayers", [](TParameterStore& s) { s.SoilPars.NLayers = 7; }},
        {"SoilDepth", [](TParameterStore& s) { s.SoilPars.SoilDepth = 0; }},
        {"OrgAds[2]", [](TParameterStore& s) { s.FarmPars.OrgAds[2] = 0; }},
        {"OrgAds[3]", [](TParameterStore& s) { s.FarmPars.OrgAds[3] = 0; }},
        {"CFrac", [](TParameterStore& s) { s.PartPars[1][0].CFrac = 0; }},
        {"CarbonFeedbackRef", [](TParameterStore& s) { s.AreaPars.CarbonFeedbackRef = 0; }},
        {"DepthFeedbackRef", [](TParameterStore& s) { s.AreaPars.DepthFeedbackRef = 0; }},
        {"carbon", [](TParameterStore& s) { s.SoilPars.Layers(2, 1) = s.SoilPars.Layers(2, 2) = 0; }},
        {"nitrogen", [](TParameterStore& s) { s.SoilPars.Layers(3, 1) = s.SoilPars.Layers(3, 2) = 0; }},
        {"phosphorus", [](TParameterStore& s) { s.SoilPars.Layers(4, 1) = s.SoilPars.Layers(4, 2) = 0; }},
        {"bulk density", [](TParameterStore& s) { s.SoilPars.Layers(7, 1) = 0; }},
    };
    for (const Case& c : cases) {
        Farm farm;
        EXPECT_TRUE(farm.Mgr->CheckParameters().empty());
        c.spoil(farm.Store);
        const auto problems = farm.Mgr->CheckParameters();
        ASSERT_FALSE(problems.empty()) << c.name;
        EXPECT_NE(problems[0].find(c.name), std::string::npos) << problems[0];
    }
}

// Creation applies the default land use and the default site, then works out
// each area's default leaching and scales the phosphorus reserve gain by the
// tree area's soil reserve.
TEST(FarmCreation, DefaultLandUseSiteAndDerivedValues) {
    TParameterStore s;
    TDataCollector c;
    TFarmMgr farm(s, c);
    EXPECT_EQ(s.FarmPars.NPeriods, 1);
    EXPECT_EQ(s.Periods[1].LandUse1, 5);
    EXPECT_EQ(s.Periods[1].LandUse2, 0.4f);
    EXPECT_EQ(s.Periods[1].LandUse3, 0.6f);
    EXPECT_EQ(s.Periods[1].AddFrac[2], 1.0f);
    EXPECT_EQ(s.Periods[2].LandUse1, 0);
    EXPECT_EQ(s.FarmPars.OrgAds[2], 25.0f);
    EXPECT_EQ(s.FarmPars.OrgAds[3], 250.0f);
    EXPECT_EQ(s.FarmPars.Transfers[1], 1.0f);
    EXPECT_EQ(s.FarmPars.FertAds[2], 0.2f);
    EXPECT_EQ(farm.GetFarmSettings().OrgAds[2], 25.0f);
    EXPECT_EQ(farm.GetAreaFraction()[1], 0.6f);

    // Leaching: climate factor (tree 0.025, crop 0.1) x soil factor 1; N fertiliser
    // twice the rate; phosphorus a fifth of nitrogen.
    const auto& cy = s.CyclePars;
    EXPECT_FLOAT_EQ(cy.NLeaching[1][0], 0.025f);
    EXPECT_FLOAT_EQ(cy.NLeaching[2][0], 0.05f);
    EXPECT_FLOAT_EQ(cy.PLeaching[1][0], 0.005f);
    EXPECT_FLOAT_EQ(cy.NLeaching[1][1], 0.1f);
    EXPECT_FLOAT_EQ(cy.PLeaching[2][1], 0.04f);
    // Reserve P of the default soil: 20 cm x 1.3 x 200 mg/kg + 80 cm x 1.5 x 100 mg/kg,
    // times 0.1, is 1720 kg/ha; the default gain is 1/860 of a unit of it.
    EXPECT_FLOAT_EQ(farm.TreeArea().SoilReserve(), 1720.0f);
    EXPECT_FLOAT_EQ(s.PGains(1), 2.0f);

    // A new classification leaves the land use alone.
    s.Periods[1].LandUse1 = 9;
    farm.SetSiteChoice({4, 3, 2, 1, 2, 3, 2});
    EXPECT_EQ(s.Periods[1].LandUse1, 9);
    EXPECT_EQ(s.SiteInfo.Env[1], "Highland humid");
    EXPECT_EQ(farm.GetSiteChoice().Climate, 4);
    // Highland humid: reserve gain 1.5/860 per unit of the (now larger) reserve.
    EXPECT_FLOAT_EQ(s.PGains(1), static_cast<float>(1.5f / 860.0f) * farm.TreeArea().SoilReserve());

    // A refused classification leaves both the stored choice and the store alone.
    const SiteChoice before = farm.GetSiteChoice();
    const float potNpp = s.PlantPars[1].PotNPP;
    EXPECT_THROW(farm.SetSiteChoice({8, 3, 2, 1, 2, 3, 2}), std::invalid_argument);
    EXPECT_THROW(farm.SetSiteChoice({4, 3, 2, 1, 2, 3, -1}), std::invalid_argument);
    EXPECT_EQ(farm.GetSiteChoice(), before);
    EXPECT_EQ(s.PlantPars[1].PotNPP, potNpp);
    EXPECT_EQ(s.SiteInfo.Env[1], "Highland humid");
}
