/*
 * Checks that a site classification is turned into the right starting parameters. A SiteChoice
 * goes through Applied, which runs TSiteDefaults::Apply on a fresh store, and the resulting fields
 * are compared with expected values while one or more class codes vary. Further tests check that
 * Apply clears leftovers in a used store but spares land use and farm data, that a code out of
 * range is refused before anything is written, and that the class groups carry the right ranges
 * and names.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/UDefaults.h"

using namespace pkavra;

namespace {

// Starts from a new store on each call, so that no field can keep a value from an earlier case.
TParameterStore Applied(const SiteChoice& c) {
    TParameterStore s;
    TSiteDefaults().Apply(c, s);
    return s;
}

}  // namespace

TEST(SiteDefaults, DefaultClassification) {
    const SiteChoice c;
    // The order is climate, slope, drainage, parent material, texture, reaction, fertility.
    // Climate, slope and reaction are numbered from 1, the other four from 0.
    EXPECT_EQ(c, (SiteChoice{2, 2, 0, 0, 0, 2, 1}));
    const TParameterStore s = Applied(c);

    EXPECT_EQ(s.PlantPars[0].PotNPP, 10000.0f);
    EXPECT_EQ(s.PlantPars[1].PotNPP, 9000.0f);
    EXPECT_EQ(s.ErosionPars.ErosionFact1, 500.0f);
    EXPECT_EQ(s.ErosionPars.ErosionFact3, 0.1f);
    EXPECT_EQ(s.SoilPars.LeachSoil, 1.0f);
    EXPECT_EQ(s.SoilPars.Layers(5, 1), 8.0f);
    EXPECT_EQ(s.SoilPars.Layers(5, 2), 2.0f);
    EXPECT_EQ(s.SoilPars.Layers(6, 1), 200.0f);
    EXPECT_EQ(s.SoilPars.Layers(6, 2), 100.0f);

    const char* env[7] = {"Lowland subhumid", "Gentle", "Free", "Felsic", "Medium textured", "Acid", "Intermediate"};
    for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(s.SiteInfo.Env[i], env[i - 1]) << "Env[" << i << "]";

    // Climate 2 gives 1 % carbon, stored as the fraction 0.01. Rows 3 and 4 hold a tenth and a
    // hundredth of it, and the second layer a quarter of each value, such as 0.01 / 4 = 0.0025.
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 1), 0.01f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(3, 1), 0.001f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(4, 1), 0.0001f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 2), 0.0025f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(3, 2), 0.00025f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(4, 2), 0.000025f);

    // The fields that only the classification sets (and the workbook never
    // restores) hold the default climate's values.
    EXPECT_EQ(s.PlantPars[0].LeachClimate, 0.025f);
    EXPECT_EQ(s.PlantPars[1].LeachClimate, 0.1f);
    EXPECT_EQ(s.PlantPars[0].CoverScale, 0.01f);
    EXPECT_EQ(s.PlantPars[1].CoverScale, 0.4f);
    EXPECT_EQ(s.AreaPars.ErosionFact2, 0.3f);
    EXPECT_EQ(s.CyclePars.Oxid[1], 0.85f);
    EXPECT_EQ(s.CyclePars.Oxid[2], 0.67f);
    EXPECT_EQ(s.CyclePars.Oxid[3], 0.67f);
    EXPECT_EQ(s.PLoss(1), 0.1f);
    EXPECT_EQ(s.PLoss(2), 0.3f);
    // Divided in double and narrowed afterwards, since this exact comparison would fail on a
    // difference in the last bit.
    EXPECT_EQ(s.PGains(1), static_cast<float>(1.0 / 860.0));
    EXPECT_EQ(s.PGains(2), 0.5f);
    EXPECT_EQ(s.NCyclePars.Gains, 6.0f);  // NGains[3]
}

TEST(SiteDefaults, LayerContentsFollowClimateTextureAndFertility) {
    // Highland humid, clayey, high fertility: 4 x 1.5 x 2 = 12 % carbon.
    SiteChoice c;
    c.Climate = 4;
    c.Texture = 2;
    c.SFert = 2;
    const TParameterStore s = Applied(c);
    // The 12 % becomes 0.12, and the proportions of the default case hold: 0.12 / 10 = 0.012 in
    // row 3 and 0.12 / 4 = 0.03 in the second layer.
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 1), 0.12f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(3, 1), 0.012f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(4, 1), 0.0012f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 2), 0.03f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(3, 2), 0.003f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(4, 2), 0.0003f);
    // Acid reaction with high fertility: 8 x 2 mg/kg mineral P, a quarter below.
    EXPECT_EQ(s.SoilPars.Layers(5, 1), 16.0f);
    EXPECT_EQ(s.SoilPars.Layers(5, 2), 4.0f);
}

TEST(SiteDefaults, SoilLeachingFactorIsDrainageTimesTexture) {
    struct Case {
        int drain, texture;
        float leach;
    };
    // With free drainage and medium texture each taken as 1, these figures amount to drainage
    // factors of 1, 0.5 and 0.1 and texture factors of 1, 2 and 0.5. Case {1, 2} is then 0.5 x 0.5
    // = 0.25.
    const Case cases[] = {{2, 2, 0.05f}, {1, 1, 1.0f}, {0, 1, 2.0f}, {1, 2, 0.25f}, {2, 0, 0.1f}};
    for (const Case& k : cases) {
        SCOPED_TRACE("drain " + std::to_string(k.drain) + ", texture " + std::to_string(k.texture));
        SiteChoice c;
        c.Drain = k.drain;
        c.Texture = k.texture;
        EXPECT_FLOAT_EQ(Applied(c).SoilPars.LeachSoil, k.leach);
    }
}

TEST(SiteDefaults, ReactionSetsPhosphorusLossAndMineralP) {
    struct Case {
        int reaction;
        float loss1, loss2, mineralP;
    };
    // Alkaline soils lose phosphorus like acid ones.
    const Case cases[] = {{1, 0.2f, 0.6f, 2}, {2, 0.1f, 0.3f, 8}, {3, 0.05f, 0.15f, 16}, {4, 0.1f, 0.3f, 12}};
    for (const Case& k : cases) {
        SCOPED_TRACE("reaction " + std::to_string(k.reaction));
        SiteChoice c;
        c.Reaction = k.reaction;
        const TParameterStore s = Applied(c);
        // In each class the second rate is three times the first.
        EXPECT_EQ(s.PLoss(1), k.loss1);
        EXPECT_EQ(s.PLoss(2), k.loss2);
        // Acid and alkaline soils share their loss rates, so mineral phosphorus, 8 against 12, is
        // what tells them apart here.
        EXPECT_EQ(s.SoilPars.Layers(5, 1), k.mineralP);
    }
}

TEST(SiteDefaults, ClimateColumns) {
    // Expected values for one climate. tree4 and crop5 are each checked in two places, as the
    // CoverScale of a plant and as an erosion factor, so both copies have to change together.
    // pgain is double so that the division by 860 comes before the narrowing to float.
    struct Column {
        float treeNPP, cropNPP, erosion1, tree4, crop5, decomp11, decomp12, ngains2, carbonPct;
        double pgain;
    };
    // Rows run from climate 1 to 7. Texture and fertility stay at their defaults, which leave
    // carbonPct unscaled.
    const Column table[7] = {
        {20000, 12000, 1000, 0.006f, 0.3f, 0.03f, 0.04f, 0.25f, 2, 2.0},
        {10000, 9000, 500, 0.01f, 0.4f, 0.03f, 0.04f, 0.1f, 1, 1.0},
        {5000, 6000, 200, 0.1f, 0.5f, 0.03f, 0.04f, 0, 0.5f, 0.5},
        {16000, 12000, 800, 0.006f, 0.3f, 0.0225f, 0.03f, 0.25f, 4, 1.5},
        {8000, 9000, 400, 0.01f, 0.4f, 0.0225f, 0.03f, 0.1f, 2, 0.75},
        {4000, 6000, 150, 0.1f, 0.5f, 0.0225f, 0.03f, 0, 1, 0.375},
        {5000, 6000, 100, 0.006f, 0.3f, 0.01f, 0.015f, 0.25f, 1, 0.25},
    };
    for (int climate = 1; climate <= 7; ++climate) {
        SCOPED_TRACE("climate " + std::to_string(climate));
        const Column& k = table[climate - 1];
        SiteChoice c;
        c.Climate = climate;
        const TParameterStore s = Applied(c);
        EXPECT_EQ(s.SiteInfo.Env[1], ClimateNames[static_cast<std::size_t>(climate - 1)]);
        EXPECT_EQ(s.PlantPars[0].PotNPP, k.treeNPP);
        EXPECT_EQ(s.PlantPars[1].PotNPP, k.cropNPP);
        EXPECT_EQ(s.ErosionPars.ErosionFact1, k.erosion1);
        EXPECT_EQ(s.PlantPars[0].CoverScale, k.tree4);
        EXPECT_EQ(s.ErosionPars.ErosionFact4, k.tree4);
        EXPECT_EQ(s.PlantPars[1].CoverScale, k.crop5);
        EXPECT_EQ(s.ErosionPars.ErosionFact5, k.crop5);
        EXPECT_EQ(s.SoilPars.Decomp[1][1], k.decomp11);
        EXPECT_EQ(s.SoilPars.Decomp[1][2], k.decomp12);
        EXPECT_EQ(s.AreaPars.NGains2, k.ngains2);
        EXPECT_EQ(s.PGains(1), static_cast<float>(k.pgain / 860.0));
        EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 1), k.carbonPct / 100.0f);
    }
    // Checks climate 1 against a literal too, so that one result does not rest on repeating the
    // division.
    EXPECT_EQ(Applied(SiteChoice{1, 2, 0, 0, 0, 2, 1}).PGains(1), 0.0023255814f);
}

TEST(SiteDefaults, ApplyOverwritesEveryTableFieldAndNothingElse) {
    TParameterStore s;
    // Leftovers of a workbook read and of an earlier area initialisation.
    s.CyclePars.NLeaching[1][0] = 0.3f;
    s.CyclePars.PLeaching[2][1] = 0.2f;
    s.NCyclePars.AreaValue = {5, 6};
    s.PCyclePars.Rates[4] = 9;
    s.SoilPars.NLayers = 5;
    s.SoilPars.Layers(3, 4) = 0.2f;
    s.SoilPars.Layers(1, 5) = 150;
    s.PlantPars[1].TreeRoots[1] = 0.5f;
    s.PartPars[1][2].CutYrRules[2] = 1;
    s.PartPars[0][3].RetainedFrac = 0.7f;
    s.Periods[1].LandUse1 = 12;
    s.FarmPars.OrgAds[2] = 33;
    s.SiteInfo.Gral[2] = "My farm";

    TSiteDefaults().Apply(SiteChoice{}, s);

    EXPECT_EQ(s.CyclePars.NLeaching[1][0], 0.0f);
    EXPECT_EQ(s.CyclePars.PLeaching[2][1], 0.0f);
    EXPECT_EQ(s.CyclePars.LeachRate1, 1.0f);
    EXPECT_EQ(s.CyclePars.LeachRate2, 2.0f);
    EXPECT_EQ(s.CyclePars.RootLeachMod, 1.0f);
    EXPECT_EQ(s.NCyclePars.AreaValue[0], 0.0f);
    EXPECT_EQ(s.NCyclePars.AreaValue[1], 0.0f);
    EXPECT_EQ(s.NCyclePars.Element, 1);
    EXPECT_EQ(s.PCyclePars.Element, 2);
    EXPECT_EQ(s.PCyclePars.Rates[4], 0.0f);
    EXPECT_EQ(s.NLoss(2, 1), 0.0f);
    EXPECT_EQ(s.NLoss(1, 1), 0.05f);
    EXPECT_EQ(s.NLoss(1, 2), 0.1f);
    EXPECT_EQ(s.NLoss(2, 2), 0.0f);

    EXPECT_EQ(s.SoilPars.NLayers, 2);
    EXPECT_EQ(s.SoilPars.SoilDepth, 100.0f);
    EXPECT_EQ(s.SoilPars.Humus[1], 0.6667f);
    EXPECT_EQ(s.SoilPars.Humus[2], 1.0f);
    EXPECT_EQ(s.SoilPars.Humus[3], 0.005f);
    EXPECT_EQ(s.SoilPars.NGains1, 4.0f);
    EXPECT_EQ(s.SoilPars.Decomp[2][1], 0.002f);
    EXPECT_EQ(s.SoilPars.Decomp[2][2], 0.002f);
    EXPECT_EQ(s.SoilPars.Layers(1, 1), 20.0f);
    EXPECT_EQ(s.SoilPars.Layers(7, 1), 1.3f);
    EXPECT_EQ(s.SoilPars.Layers(1, 2), 100.0f);
    EXPECT_EQ(s.SoilPars.Layers(7, 2), 1.5f);
    // NLayers is back to 2, yet the layers beyond it must be zero as well. Otherwise the leftovers
    // in (3, 4) and (1, 5) would return as soon as the layer count was raised.
    for (int L = 3; L <= 5; ++L)
        for (int row = 1; row <= 7; ++row) EXPECT_EQ(s.SoilPars.Layers(row, L), 0.0f) << row << ", " << L;

    const plant_rec& tree = s.PlantPars[0];
    EXPECT_EQ(tree.Apportion[1], 0.32f);
    EXPECT_EQ(tree.Apportion[3], 0.66f);
    EXPECT_EQ(tree.TreeRoots[1], 0.33f);
    EXPECT_EQ(tree.TreeRoots[2], 0.1f);
    EXPECT_EQ(tree.NGainPlt[3], 5.0f);
    EXPECT_EQ(tree.PGainPlt, 0.5f);
    const plant_rec& crop = s.PlantPars[1];
    EXPECT_EQ(crop.TreeRoots[1], 0.0f);
    EXPECT_FLOAT_EQ(crop.Apportion[1], 2.0f / 3.0f);
    EXPECT_EQ(crop.Feedbacks[1], 4.0f);
    EXPECT_EQ(crop.NGainPlt[3], 1.0f);
    EXPECT_EQ(crop.PGainPlt, 0.1f);

    EXPECT_EQ(s.PartPars[1][2].CutYrRules[2], 0.0f);
    EXPECT_EQ(s.PartPars[0][3].RetainedFrac, 0.0f);
    EXPECT_EQ(s.PartPars[0][0].PruningsFrac, 0.5f);
    EXPECT_EQ(s.PartPars[0][1].HarvestFrac, 1.0f);
    EXPECT_EQ(s.PartPars[0][2].RetainedFrac, 0.5f);
    EXPECT_EQ(s.PartPars[1][1].HarvestFrac, 1.0f);
    EXPECT_EQ(s.PartPars[1][0].NutFrac[1], 0.01f);
    EXPECT_EQ(s.PartPars[1][1].NutFrac[2], 0.005f);
    EXPECT_EQ(s.PartPars[1][3].CFrac, 0.5f);

    EXPECT_EQ(s.AreaPars.CarbonFeedbackRef, 0.1f);
    EXPECT_EQ(s.AreaPars.AshNut[2], 0.75f);
    EXPECT_EQ(s.ErosionPars.ErAdjust[1], 0.8f);
    EXPECT_EQ(s.ErosionPars.ErAdjust[3], 1.0f);
    EXPECT_EQ(s.ErosionPars.ErEnrich[2], 2.0f);

    // Land use, farm settings and the general site texts are not the classification's.
    EXPECT_EQ(s.Periods[1].LandUse1, 12);
    EXPECT_EQ(s.FarmPars.OrgAds[2], 33.0f);
    // Apply does write the Env texts of SiteInfo, but has to leave Gral alone.
    EXPECT_EQ(s.SiteInfo.Gral[2], "My farm");
}

TEST(SiteDefaults, ClassNamesOfTheLastClasses) {
    // Uses the highest code of each class, so a name list that is shifted or one entry short fails
    // here.
    const TParameterStore s = Applied(SiteChoice{7, 4, 2, 2, 2, 4, 2});
    const char* env[7] = {"Temperate", "Steep", "Poor", "Mafic", "Clayey", "Alkaline", "High"};
    for (std::size_t i = 1; i <= 7; ++i) EXPECT_EQ(s.SiteInfo.Env[i], env[i - 1]) << "Env[" << i << "]";
    EXPECT_EQ(s.ErosionPars.ErosionFact3, 0.5f);
    EXPECT_EQ(s.AreaPars.ErosionFact2, 0.1f);
    // The lower layer gets half the upper value, as with 200 and 100 in the default case.
    EXPECT_EQ(s.SoilPars.Layers(6, 1), 600.0f);
    EXPECT_EQ(s.SoilPars.Layers(6, 2), 300.0f);
}

TEST(SiteDefaults, ChoicesOutOfRangeAreRefusedAndLeaveTheStoreAlone) {
    // A pointer to member lets one loop put the bad value into a different field each time.
    struct Case {
        int SiteChoice::*field;
        int value;
        const char* caption;
    };
    // Each value lies one step outside the range of its class.
    const Case bad[] = {{&SiteChoice::Climate, 0, "Climate"},       {&SiteChoice::Climate, 8, "Climate"},
                        {&SiteChoice::Slope, 0, "Slope"},           {&SiteChoice::Slope, 5, "Slope"},
                        {&SiteChoice::Drain, -1, "Drainage"},       {&SiteChoice::Drain, 3, "Drainage"},
                        {&SiteChoice::SMaterial, 3, "Soil Parent Material"},
                        {&SiteChoice::Texture, 3, "Soil Texture"},  {&SiteChoice::Reaction, 0, "Soil Reaction"},
                        {&SiteChoice::Reaction, 5, "Soil Reaction"}, {&SiteChoice::SFert, 3, "Soil Fertility Status"}};
    const TSiteDefaults defaults;
    for (const Case& k : bad) {
        // The other fields keep their valid defaults, so the message has to name the one that was
        // changed.
        SiteChoice c;
        c.*k.field = k.value;
        SCOPED_TRACE(std::string(k.caption) + " = " + std::to_string(k.value));
        EXPECT_FALSE(SiteChoiceInRange(c));
        const std::string message = SiteChoiceRangeError(c);
        EXPECT_NE(message.find(k.caption), std::string::npos) << message;
        EXPECT_NE(message.find(std::to_string(k.value)), std::string::npos) << message;

        TParameterStore s;
        EXPECT_THROW(defaults.Apply(c, s), std::invalid_argument);
        // A fresh store holds 0 and an empty text here. With a bad slope and the default climate,
        // writing before checking would already have stored 10000, so the whole choice must be
        // checked first.
        EXPECT_EQ(s.PlantPars[0].PotNPP, 0.0f);
        EXPECT_TRUE(s.SiteInfo.Env[1].empty());
    }
    EXPECT_TRUE(SiteChoiceInRange(SiteChoice{}));
    EXPECT_TRUE(SiteChoiceInRange(SiteChoice{1, 1, 0, 0, 0, 1, 0}));
    EXPECT_TRUE(SiteChoiceInRange(SiteChoice{7, 4, 2, 2, 2, 4, 2}));
    EXPECT_TRUE(SiteChoiceRangeError(SiteChoice{}).empty());
}

TEST(SiteDefaults, LandUseDefaultsSendAllAdditionsToTheCropArea) {
    const TSiteDefaults defaults;  // LandUse() refers into it, so it must outlive the checks
    const LandUseDefaults& d = defaults.LandUse();
    // Each pair of fractions adds up to 1: the crop area takes the whole addition and the rest
    // none.
    EXPECT_EQ(d.AddFracRest2, 0.0f);
    EXPECT_EQ(d.AddFrac2, 1.0f);
    EXPECT_EQ(d.AddFracRest4, 0.0f);
    EXPECT_EQ(d.AddFrac4, 1.0f);
    EXPECT_EQ(d.FertAds[1], 0.2f);
    EXPECT_EQ(d.FertAds[2], 0.2f);
    EXPECT_EQ(d.OrgAds[1], 0.5f);
    EXPECT_EQ(d.OrgAds[2], 25.0f);
    EXPECT_EQ(d.OrgAds[3], 250.0f);
    EXPECT_EQ(d.Transfers[1], 1.0f);
    EXPECT_EQ(d.Transfers[2], 0.0f);
}

TEST(SiteDefaults, ClassGroupsListTheDialogChoices) {
    struct Case {
        const char* caption;
        int first, last;
        const char* firstName;
        const char* lastName;
    };
    const Case groups[7] = {{"Climate", 1, 7, "Lowland humid", "Temperate"},
                            {"Slope", 1, 4, "Flat", "Steep"},
                            {"Drainage", 0, 2, "Free", "Poor"},
                            {"Soil Parent Material", 0, 2, "Felsic", "Mafic"},
                            {"Soil Texture", 0, 2, "Medium textured", "Clayey"},
                            {"Soil Reaction", 1, 4, "Strongly acid", "Alkaline"},
                            {"Soil Fertility Status", 0, 2, "Low", "High"}};
    for (std::size_t i = 0; i < 7; ++i) {
        const SiteClassGroup& g = SiteClassGroups[i];
        const Case& k = groups[i];
        SCOPED_TRACE(k.caption);
        EXPECT_EQ(g.Caption, k.caption);
        EXPECT_EQ(g.First, k.first);
        EXPECT_EQ(g.Last(), k.last);
        EXPECT_EQ(g.Name(k.first), k.firstName);
        EXPECT_EQ(g.Name(k.last), k.lastName);
        // The cast to void discards a result that is not needed. In groups that start at 0 the
        // lower probe is -1, which must be refused just like the code past the end.
        EXPECT_THROW((void)g.Name(k.last + 1), std::out_of_range);
        EXPECT_THROW((void)g.Name(k.first - 1), std::out_of_range);
    }
    info_rec info;
    // Only fertility, the last field, is out of range. Env[1] must stay empty although the climate
    // is valid, so this function has to check the whole choice before it writes the first text.
    EXPECT_THROW(TSiteDefaults::ApplySiteInfo(SiteChoice{2, 2, 0, 0, 0, 2, 3}, info), std::invalid_argument);
    EXPECT_TRUE(info.Env[1].empty());
}
