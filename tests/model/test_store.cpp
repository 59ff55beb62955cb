/*
 * Checks the parameter store's defaults, its reset functions and the layout of its records as flat
 * blocks. The reset tests first overwrite fields and then compare them with the defaults, so a
 * field the reset skips shows up. The layout tests give fields distinct values, so a swapped
 * position shows in the block. Most store arrays used here count from 1, but BaseNPP and the plant
 * and part indices count from 0.
 */
#include <gtest/gtest.h>

#include "model/UGlobalDef.h"

using namespace pkavra;

TEST(ParameterStore, SiteInfoStartsWithItsDefaultTexts) {
    TParameterStore s;
    const char* expected[13] = {"none",        "No title",           "No source",       "No country",
                                "No location", "No land-use system", "No tree species", "No crop species",
                                "No soil class", "Unknown",          "No date",         "No date",
                                ""};
    for (int r = 1; r <= 13; ++r) EXPECT_EQ(s.SiteInfo.Gral[r], expected[r - 1]) << "Gral[" << r << "]";
    s.SiteInfo.Env[3] = "Free";
    s.ResetSiteInfo();
    for (int r = 1; r <= 7; ++r) EXPECT_TRUE(s.SiteInfo.Env[r].empty());
}

TEST(ParameterStore, ResetPeriodsRestoresEveryPeriodButKeepsBaseNPP) {
    TParameterStore s;
    for (int p = 1; p <= MaxPeriods; ++p) {
        auto& per = s.Periods[p];
        per.LandUse1 = 7;
        per.LandUse2 = 0.1f;
        per.LandUse4 = per.LandUse5 = per.LandUse6 = true;
        per.AddFrac[2] = 0.3f;
        per.AddFracRest[2] = 0.7f;
        per.Harvest[1][2] = 0.5f;
        per.Retained[0][3] = 0.2f;
        // The value differs by period, so the check below also notices a BaseNPP copied from
        // another period.
        per.BaseNPP = {1000.0f + p, 2000.0f};
    }
    s.ResetPeriods();
    for (int p = 1; p <= MaxPeriods; ++p) {
        const auto& per = s.Periods[p];
        EXPECT_EQ(per.LandUse1, 0);
        EXPECT_EQ(per.LandUse2, 0.4f);
        EXPECT_EQ(per.LandUse3, 0.6f);
        EXPECT_FALSE(per.LandUse4 || per.LandUse5 || per.LandUse6);
        EXPECT_EQ(per.AddFrac[1], 0.0f);
        // Entries 2 and 4 are shares, which reset to 1 with their AddFracRest counterparts at 0;
        // entries 1 and 3 reset to 0.
        EXPECT_EQ(per.AddFrac[2], 1.0f);
        EXPECT_EQ(per.AddFrac[3], 0.0f);
        EXPECT_EQ(per.AddFrac[4], 1.0f);
        EXPECT_EQ(per.AddFracRest[2], 0.0f);
        EXPECT_EQ(per.AddFracRest[4], 0.0f);
        EXPECT_EQ(per.Harvest[1][2], 0.0f);
        EXPECT_EQ(per.Retained[0][3], 0.0f);
        EXPECT_EQ(per.BaseNPP[0], 1000.0f + p);
    }
}

TEST(ParameterStore, ResetFarmPars) {
    farm_rec r;
    r.FertAds[1] = 3;
    r.Transfers[2] = 1;
    r.InitBiomass[4] = 9;
    r.NPeriods = 4;
    TParameterStore::ResetFarmPars(r);
    EXPECT_EQ(r.OrgAds[1], 0.5f);
    EXPECT_EQ(r.OrgAds[2], 10.0f);
    EXPECT_EQ(r.OrgAds[3], 100.0f);
    EXPECT_EQ(r.FertAds[1], 0.0f);
    EXPECT_EQ(r.Transfers[2], 0.0f);
    EXPECT_EQ(r.InitBiomass[4], 0.0f);
    EXPECT_EQ(r.NPeriods, 1);
}

TEST(ParameterStore, MineralRecordsKeepTheirWorkbookNames) {
    TParameterStore s;
    s.NLoss(2, 1) = 21;
    s.NLoss(1, 1) = 11;
    s.NLoss(1, 2) = 12;
    s.NLoss(2, 2) = 22;
    // NLoss(2, 1) comes before NLoss(1, 1) in the block. The first four numbers are defaults this
    // test leaves alone.
    EXPECT_EQ(s.NCyclePars.AsBlock(), (std::array<float, 8>{0, 0, 0, 1, 21, 11, 12, 22}));
    s.PGains(1) = 0.5f;
    s.PGains(2) = 3;
    s.PLoss(1) = 0.1f;
    s.PLoss(2) = 0.3f;
    // PGains(2) sits third, ahead of PGains(1) in fifth place, so the block does not follow the
    // index order.
    EXPECT_EQ(s.PCyclePars.AsBlock(), (std::array<float, 8>{0, 0, 3, 2, 0.5f, 0.1f, 0.3f, 0}));
}

TEST(ParameterStore, RecordBlocksFollowTheRecordOrder) {
    part_rec part;
    part.CFrac = 1;
    part.NutFrac = {{2, 3}};
    part.RetainedFrac = 4;
    part.HarvestFrac = 5;
    part.LossesFrac = 6;
    part.PruningsFrac = 7;
    // The third rule precedes the second in the block, hence 8, 10, 9 here for a block ending in
    // 8, 9, 10.
    part.CutYrRules = {{8, 10, 9}};
    EXPECT_EQ(part.AsBlock(), (std::array<float, 10>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    soil_rec soil;
    // Layers takes the row first and the layer second, the reverse of LayerRecs[2].Row[6].
    soil.Layers(6, 2) = 300;
    EXPECT_EQ(soil.LayerRecs[2].Row[6], 300.0f);
}
