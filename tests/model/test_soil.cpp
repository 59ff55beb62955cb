/*
 * Pins down the arithmetic of TSoil on small soils whose results can be worked out by hand. The
 * fixture fills a parameter store with one layer; tests of layer-based pools adjust that store and
 * then call Prepared, which sets the period parameters and loads the pools. Tests of movements
 * between pools mostly build a bare TSoil and set its pools directly. Elements are numbered 0, 1,
 * 2 for C, N, P, whereas a mineral Pair holds N at 0 and P at 1.
 */
#include <gtest/gtest.h>

#include "model/USoilObj.h"

using namespace pkavra;

namespace {

struct LayerValues {
    float Bottom;
    float BulkDensity;
    Triple Content;  // C, N, P fractions
    float MineralP;  // mg/kg
    float ReserveP;  // mg/kg
};

// Bottom is a depth below the surface, not a thickness. Bulk density goes to row 7, although it
// comes second in LayerValues.
void PutLayer(TParameterStore& s, int L, const LayerValues& x) {
    s.SoilPars.Layers(1, L) = x.Bottom;
    s.SoilPars.Layers(2, L) = x.Content[0];
    s.SoilPars.Layers(3, L) = x.Content[1];
    s.SoilPars.Layers(4, L) = x.Content[2];
    s.SoilPars.Layers(5, L) = x.MineralP;
    s.SoilPars.Layers(6, L) = x.ReserveP;
    s.SoilPars.Layers(7, L) = x.BulkDensity;
}

// One 20 cm layer, bulk density 1.2, 1.5 % C, 0.15 % N, 0.05 % P.
class SoilTest : public ::testing::Test {
protected:
    SoilTest() {
        s.SoilPars.NLayers = 1;
        s.SoilPars.SoilDepth = 20;
        s.SoilPars.Humus[1] = 0.6f;
        s.SoilPars.Humus[3] = 0.02f;
        PutLayer(s, 1, {20, 1.2f, {0.015f, 0.0015f, 0.0005f}, 5, 100});
    }
    // A test must change the store before this call for Reset to build the pools from the new
    // values. Area counts from 0, while the store's decomposition columns count from 1.
    TSoil Prepared(int Area = 1) {
        TSoil soil(s);
        soil.SetPeriodParams(Area);
        soil.Reset();
        return soil;
    }
    // GoogleTest builds a new fixture for each test, so a test can overwrite this store without
    // affecting another.
    TParameterStore s;
};

}  // namespace

// Mass is thickness x bulk density x fraction x 100000, here 20 x 1.2 x 0.015 x 100000 = 36000 of
// C. Humus[1] = 0.6 puts 21600 of it into humus and leaves 14400 labile.
TEST_F(SoilTest, OneLayerSplitsItsOrganicMatterByTheHumusShare) {
    TSoil soil = Prepared();
    EXPECT_FLOAT_EQ(soil.Layers[1].ElementMass(0), 36000.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[0], 14400.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[0], 21600.0f);
    // N and P split in the same proportion: 3600 and 1200 in all.
    EXPECT_FLOAT_EQ(soil.LabilePool[1], 1440.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[1], 2160.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[2], 480.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[2], 720.0f);
    EXPECT_FLOAT_EQ(soil.OrganicTotal(0), 36000.0f);
    EXPECT_FLOAT_EQ(soil.CRatio(1), 10.0f);
    EXPECT_FLOAT_EQ(soil.CRatio(2), 30.0f);
}

// The factor from mg/kg is 0.1: 20 x 1.0 x 5 x 0.1 = 10 for mineral P and 20 x 1.0 x 40 x 0.1 = 80
// for the reserve.
TEST_F(SoilTest, PhosphorusConcentrationsBecomeKilogramsPerHectare) {
    PutLayer(s, 1, {20, 1.0f, {0.01f, 0.001f, 0.0005f}, 5, 40});
    TSoil soil = Prepared();
    EXPECT_FLOAT_EQ(soil.Layers[1].MineralPMass(), 10.0f);
    EXPECT_FLOAT_EQ(soil.InitialMineralP(), 10.0f);
    EXPECT_FLOAT_EQ(soil.MineralPool(2), 10.0f);
    EXPECT_FLOAT_EQ(soil.ReserveP, 80.0f);
    // The two conversions of mg/kg agree.
    PutLayer(s, 1, {20, 1.3f, {0.01f, 0.001f, 0.0005f}, 7, 7});
    // Load brings the changed store values into the existing soil. With both concentrations at 7,
    // the masses match only if both use the same factor.
    soil.Layers[1].Load(1);
    EXPECT_FLOAT_EQ(soil.Layers[1].MineralPMass(), soil.Layers[1].ReservePMass());
}

TEST_F(SoilTest, ReInitialisingStartsWithoutMineralNitrogen) {
    TSoil soil = Prepared();
    // Neither these amounts nor the labile pool set below may survive Reset: mineral N returns to
    // 0, while mineral P is worked out again from the layer.
    soil.SetMineral({55, 3});
    soil.LabilePool = {1, 1, 1};
    soil.Reset();
    EXPECT_EQ(soil.MineralPool(1), 0.0f);
    EXPECT_FLOAT_EQ(soil.MineralPool(2), 12.0f);  // 20 x 1.2 x 5 x 0.1
    EXPECT_FLOAT_EQ(soil.LabilePool[0], 14400.0f);
}

TEST_F(SoilTest, SecondLayerStartsAtTheBottomOfTheFirst) {
    s.SoilPars.NLayers = 2;
    PutLayer(s, 1, {15, 1.0f, {0.01f, 0.001f, 0.0001f}, 4, 10});
    PutLayer(s, 2, {40, 1.4f, {0.005f, 0.0005f, 0.0001f}, 2, 10});
    TSoil soil = Prepared();
    EXPECT_EQ(soil.NLayers, 2);
    EXPECT_EQ(soil.Layers[1].Top, 0.0f);
    EXPECT_EQ(soil.Layers[2].Top, 15.0f);
    EXPECT_EQ(soil.Layers[2].Bottom, 40.0f);
    // The thickness is 40 - 15 = 25, which gives 17500 of C; with 15000 from the first layer the
    // total is 32500.
    EXPECT_FLOAT_EQ(soil.Layers[2].ElementMass(0), 25 * 1.4f * 0.005f * 100000);
    const float totalC = 15 * 1.0f * 0.01f * 100000 + 25 * 1.4f * 0.005f * 100000;
    EXPECT_FLOAT_EQ(soil.OrganicTotal(0), totalC);
    EXPECT_FLOAT_EQ(soil.MineralPool(2), 15 * 1.0f * 4 * 0.1f + 25 * 1.4f * 2 * 0.1f);
    EXPECT_FLOAT_EQ(soil.TopLayerConc(0), 0.01f);
}

TEST_F(SoilTest, OnlyTheLayersInUseCount) {
    // This layer is filled but NLayers stays 1, so its C must stay out of the total.
    PutLayer(s, 2, {40, 1.4f, {0.005f, 0.0005f, 0.0001f}, 2, 10});
    TSoil soil = Prepared();
    EXPECT_FLOAT_EQ(soil.OrganicTotal(0), 36000.0f);
}

TEST_F(SoilTest, MoreLayersThanTheStoreHoldsAreCappedAtFive) {
    s.SoilPars.NLayers = 9;
    // Layer 1 comes from the fixture. Bottoms 20 apart give each layer the same 36000 of C, so
    // five layers hold 180000.
    for (int L = 2; L <= MaxLayers; ++L) PutLayer(s, L, {20.0f * L, 1.2f, {0.015f, 0.0015f, 0.0005f}, 5, 100});
    TSoil soil = Prepared();
    EXPECT_EQ(soil.NLayers, MaxLayers);
    EXPECT_FLOAT_EQ(soil.OrganicTotal(0), 5 * 36000.0f);
}

TEST_F(SoilTest, PeriodParametersFollowTheAreaColumn) {
    s.SoilPars.Decomp[1][1] = 0.3f;
    s.SoilPars.Decomp[1][2] = 0.4f;
    s.SoilPars.Decomp[2][1] = 0.01f;
    s.SoilPars.Decomp[2][2] = 0.02f;
    s.SoilPars.LeachSoil = 0.7f;
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        TSoil soil = Prepared(a);
        // A reduced depth shows that SetPeriodParams puts SoilDepth back.
        soil.Depth = 3;
        soil.SetPeriodParams(a);
        EXPECT_EQ(soil.Depth, 20.0f);
        EXPECT_EQ(soil.LeachSoilFactor, 0.7f);
        EXPECT_EQ(soil.DecompRate[0], s.SoilPars.Decomp[1][a + 1]);
        EXPECT_EQ(soil.DecompRate[1], s.SoilPars.Decomp[2][a + 1]);
        // The first argument picks the pool and the second the element: labile C, then humus N.
        // For area 0 that is 14400 x 0.3 = 4320 and 2160 x 0.01 = 21.6.
        EXPECT_FLOAT_EQ(soil.Decomposition(0, 0), 14400.0f * s.SoilPars.Decomp[1][a + 1]);
        EXPECT_FLOAT_EQ(soil.Decomposition(1, 1), 2160.0f * s.SoilPars.Decomp[2][a + 1]);
    }
}

TEST_F(SoilTest, MineralPoolsFloorOnlyWhenAdding) {
    TSoil soil(s);
    soil.SetMineral({20, 10});
    // N would fall to 20 - 50 = -30 and is held at 0; P simply rises to 13.
    soil.AddMineral({-50, 3});
    EXPECT_EQ(soil.GetMineral(), (Pair{0, 13}));

    soil.SetMineral({20, 10});
    soil.RemoveUptake({30, 0});
    EXPECT_EQ(soil.GetMineral(), (Pair{-10, 10}));
    // The deficit is carried into the next addition before the floor.
    soil.AddMineral({4, 0});
    EXPECT_EQ(soil.MineralPool(1), 0.0f);
    soil.RemoveUptake({10, 0});
    // Uptake left N at -10, so 25 added gives 15. Flooring before the addition would give 25.
    soil.AddMineral({25, 0});
    EXPECT_EQ(soil.MineralPool(1), 15.0f);
}

// Humus[3] = 0.02 is the share moved: 200 of 10000 C leaves the labile pool and enters humus, so
// their sum is unchanged.
TEST_F(SoilTest, HumifyMovesAShareOfTheLabilePool) {
    TSoil soil(s);
    soil.SetPools({10000, 1000, 100, 5000, 500, 50});
    soil.Humify();
    EXPECT_FLOAT_EQ(soil.GetHumified()[0], 200.0f);
    EXPECT_FLOAT_EQ(soil.GetHumified()[1], 20.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[0], 9800.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[0], 5200.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[2], 52.0f);
}

TEST_F(SoilTest, AddOrganicHumifiesBeforeAdding) {
    TSoil soil(s);
    soil.SetPools({10000, 1000, 100, 5000, 500, 50});
    // The 2 % is taken from the old 10000, giving 10000 - 200 + 1000 = 10800. Adding first would
    // humify 220.
    soil.AddOrganic({1000, 100, 10});
    EXPECT_FLOAT_EQ(soil.HumusPool[0], 5200.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[0], 10800.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[1], 1080.0f);
    EXPECT_FLOAT_EQ(soil.GetHumified()[2], 2.0f);
}

TEST_F(SoilTest, PoolsAreExchangedLabileFirst) {
    TSoil soil(s);
    const std::array<float, 6> p{1, 2, 3, 4, 5, 6};
    soil.SetPools(p);
    EXPECT_EQ(soil.LabilePool, (Triple{1, 2, 3}));
    EXPECT_EQ(soil.HumusPool, (Triple{4, 5, 6}));
    EXPECT_EQ(soil.GetPools(), p);
}

TEST_F(SoilTest, ApplyCycleAddsTheNitrogenGainOnlyToNitrogen) {
    s.SoilPars.NGains1 = 7;
    TSoil soil(s);
    soil.SetPools({1000, 100, 10, 2000, 200, 20});
    soil.ApplyCycle(1, {0, 0}, {0, 0});
    EXPECT_EQ(soil.LabilePool[1], 107.0f);
    EXPECT_EQ(soil.HumusPool[1], 200.0f);

    soil.ApplyCycle(0, {50, 0}, {30, 20});
    // Each pool gains its entry of the first pair and loses that of the second: 1000 + 50 - 30 and
    // 2000 + 0 - 20.
    EXPECT_EQ(soil.LabilePool[0], 1020.0f);
    EXPECT_EQ(soil.HumusPool[0], 1980.0f);
    soil.ApplyCycle(2, {1, 2}, {15, 3});  // no floor
    EXPECT_EQ(soil.LabilePool[2], -4.0f);
    EXPECT_EQ(soil.HumusPool[2], 19.0f);
}

TEST_F(SoilTest, ErosionTakesDepthAndLabileMatterOnly) {
    TSoil soil = Prepared();
    soil.SetMineral({30, 12});
    // 24000 kg/ha over bulk density 1.2: 24000 / 12000 = 2 off the depth.
    soil.Erode({400, 40, 4}, 24000);
    EXPECT_FLOAT_EQ(soil.Depth, 18.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[0], 14000.0f);
    EXPECT_FLOAT_EQ(soil.LabilePool[1], 1400.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[0], 21600.0f);
    EXPECT_EQ(soil.GetMineral(), (Pair{30, 12}));
    // The layers are not eroded.
    EXPECT_FLOAT_EQ(soil.Layers[1].ElementMass(0), 36000.0f);
}

TEST_F(SoilTest, ErosionBeyondWhatIsLeftStopsAtZero) {
    TSoil soil = Prepared();
    // The soil loss alone would take about 83333 off a depth of 20, so depth and labile pools stop
    // at 0 while humus stays whole.
    soil.Erode({1e6f, 1e5f, 1e4f}, 1e9f);
    EXPECT_EQ(soil.Depth, 0.0f);
    EXPECT_EQ(soil.LabilePool, (Triple{0, 0, 0}));
    EXPECT_FLOAT_EQ(soil.HumusPool[0], 21600.0f);
    EXPECT_FLOAT_EQ(soil.HumusPool[2], 720.0f);
}
