// Whole-run invariants over many parameter sets: the organic pools change by
// exactly what the year's records say entered and left them, no record is
// ever NaN or infinite, and without inputs the pools only decay.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "FarmFixture.h"

using namespace pkavra;
using pkavra::testing::Farm;

namespace {

class Perturber {
public:
    explicit Perturber(unsigned seed) : rng_(seed) {}
    float Scale(float v, float lo = 0.5f, float hi = 1.5f) {
        return v * std::uniform_real_distribution<float>(lo, hi)(rng_);
    }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
    bool Coin(double p = 0.5) { return std::bernoulli_distribution(p)(rng_); }
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

private:
    std::mt19937 rng_;
};

// A random but valid land use and parameter set around the hedgerow farm.
// Mixing is avoided (all periods share their fractions) so that the organic
// balance holds in every year.
void Randomise(Farm& farm, Perturber& r) {
    TParameterStore& s = farm.Store;
    const float f0 = r.Coin(0.1) ? 0.0f : r.Uniform(0.05f, 0.6f);
    s.FarmPars.NPeriods = r.Int(1, 3);
    for (int p = 1; p <= s.FarmPars.NPeriods; ++p) {
        period_rec& per = s.Periods[p];
        per = farm.Period(1);
        per.LandUse1 = r.Int(1, 8);
        per.LandUse2 = f0;
        per.LandUse3 = 1.0f - f0;
        per.LandUse4 = r.Coin(0.2);
        per.LandUse5 = r.Coin(0.5);
        per.LandUse6 = r.Coin(0.3);
        per.BaseNPP = {r.Scale(8000.0f, 0.0f, 2.0f), r.Scale(8000.0f, 0.0f, 2.0f)};
        per.AddFrac[1] = r.Coin() ? r.Scale(2000.0f, 0.0f, 1.0f) : 0.0f;
        per.AddFrac[2] = r.Uniform(0.0f, 1.0f);
        per.AddFracRest[2] = 1.0f - per.AddFrac[2];
        per.AddFrac[3] = r.Coin() ? r.Scale(100.0f, 0.0f, 1.0f) : 0.0f;
        per.AddFrac[4] = r.Uniform(0.0f, 1.0f);
        per.AddFracRest[4] = 1.0f - per.AddFrac[4];
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k) {
                per.Harvest[t][k] = r.Uniform(0.0f, 0.4f);
                per.Losses[t][k] = r.Uniform(0.0f, 0.2f);
                per.Prunings[t][k] = r.Uniform(0.0f, 0.3f);
                per.Retained[t][k] = r.Uniform(0.0f, 0.3f);
                // Together the four shares can take at most the whole growth.
                const float sum = per.Harvest[t][k] + per.Losses[t][k] + per.Prunings[t][k] + per.Retained[t][k];
                if (sum > 1.0f)
                    for (float* share : {&per.Harvest[t][k], &per.Losses[t][k], &per.Prunings[t][k],
                                         &per.Retained[t][k]})
                        *share /= sum * 1.00001f;
            }
    }
    for (int k = 0; k < 4; ++k) {
        s.PartPars[0][k].CutYrRules[1] = r.Uniform(0.0f, 0.5f);
        s.PartPars[0][k].CutYrRules[2] = r.Uniform(0.0f, 0.3f);
        s.PartPars[0][k].CutYrRules[3] = r.Uniform(0.0f, 0.2f);
    }
    s.FarmPars.Transfers[1] = r.Uniform(0.0f, 1.0f);
    s.FarmPars.Transfers[2] = r.Uniform(0.0f, 1.0f);
    s.FarmPars.InitBiomass = {{r.Scale(500.0f, 0.0f, 2.0f), 0.0f, r.Scale(2000.0f, 0.0f, 2.0f), r.Scale(500.0f, 0.0f, 2.0f)}};
    for (int i = 1; i <= 3; ++i) s.CyclePars.Oxid[i] = r.Uniform(0.3f, 0.95f);
    s.SoilPars.Humus[1] = r.Uniform(0.3f, 0.9f);
    s.SoilPars.Humus[3] = r.Scale(s.SoilPars.Humus[3], 0.0f, 4.0f);
    s.SoilPars.NGains1 = r.Scale(s.SoilPars.NGains1, 0.0f, 2.0f);
    s.ErosionPars.ErosionFact1 = r.Scale(s.ErosionPars.ErosionFact1, 0.0f, 2.0f);
    s.ErosionPars.ErEnrich = {{r.Uniform(1.0f, 3.0f), r.Uniform(1.0f, 3.0f), r.Uniform(1.0f, 3.0f)}};
    s.PlantPars[0].TreeRoots[1] = r.Uniform(0.0f, 0.5f);
    s.PlantPars[0].TreeRoots[2] = r.Uniform(0.0f, 0.5f);
    s.AreaPars.NGains2 = r.Uniform(0.0f, 1.0f);
}

bool AllFinite(const TOutData& d, int last) {
    for (int y = 0; y <= last; ++y) {
        for (float v : d.Organic(y).Values)
            if (!std::isfinite(v)) return false;
        for (float v : d.Mineral(y).Values)
            if (!std::isfinite(v)) return false;
        for (float v : d.SoilProperties(y).Values)
            if (!std::isfinite(v)) return false;
        for (float v : d.Standing(y).Values)
            if (!std::isfinite(v)) return false;
        for (float v : d.PartGrowth(y))
            if (!std::isfinite(v)) return false;
        for (float v : d.PartResidues(y))
            if (!std::isfinite(v)) return false;
        const auto& nb = d.NutrientBalance(y);
        for (float v : {nb.Demand[0], nb.Demand[1], nb.Supply[0], nb.Supply[1]})
            if (!std::isfinite(v)) return false;
    }
    return true;
}

}  // namespace

TEST(FarmBalance, OrganicPoolsChangeByTheRecordedFlows) {
    int checkedYears = 0, flooredYears = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(seed);
        Perturber r(seed);
        Farm farm;
        Randomise(farm, r);
        ASSERT_TRUE(farm.Mgr->CheckParameters().empty()) << farm.Mgr->CheckParameters()[0];
        const int years = r.Int(5, 100);
        farm.Run(years);
        for (const TOutData* area : {&farm.Tree(), &farm.Crop()}) {
            ASSERT_TRUE(AllFinite(*area, years));
            for (int y = 1; y <= years; ++y) {
                const OrganicYear& now = area->Organic(y);
                const OrganicYear& before = area->Organic(y - 1);
                for (int e = 0; e < 3; ++e) {
                    // Erosion stops at an empty labile pool: skip the years in
                    // which it may have taken more than the pool held.
                    const double leastBeforeErosion =
                        double(before.LabilePool(e)) - now.LabileDecomp(e) + now.AdditionsIn(e);
                    if (now.Eroded(e) > leastBeforeErosion) {
                        ++flooredYears;
                        continue;
                    }
                    ++checkedYears;
                    const double change = (double(now.LabilePool(e)) + now.HumusPool(e)) -
                                          (double(before.LabilePool(e)) + before.HumusPool(e));
                    const double flows = double(now.MaterialIn(e)) + now.AdditionsIn(e) +
                                         (e == 1 ? now.NGains() : 0.0) - now.LabileDecomp(e) -
                                         now.HumusDecomp(e) - now.Eroded(e);
                    const double scale = std::abs(before.LabilePool(e)) + std::abs(before.HumusPool(e));
                    ASSERT_NEAR(change, flows, 2e-6 * scale + 1e-4) << "year " << y << " element " << e
                        << " labile " << before.LabilePool(e) << " -> " << now.LabilePool(e) << " eroded "
                        << now.Eroded(e) << " material " << now.MaterialIn(e) << " add " << now.AdditionsIn(e)
                        << " decomp " << now.LabileDecomp(e) << " " << now.HumusDecomp(e);
                }
            }
        }
        ASSERT_TRUE(AllFinite(farm.Collector, years));
        for (int y = 0; y <= years; ++y) {
            const FarmYearRecord& f = farm.Collector.FarmYears(y);
            ASSERT_TRUE(std::isfinite(f.FarmErosion) && std::isfinite(f.TreeDepth) && std::isfinite(f.TreeCover));
        }
    }
    // The skipped years must stay the exception, or the check proves little.
    EXPECT_GT(checkedYears, 20 * flooredYears);
}

TEST(FarmBalance, WithoutInputsGainsAndLossesThePoolsOnlyDecay) {
    Farm farm;
    TParameterStore& s = farm.Store;
    period_rec& p = farm.Period(1);
    p.BaseNPP = {0.0f, 0.0f};
    p.AddFrac[1] = p.AddFrac[3] = 0.0f;
    s.FarmPars.InitBiomass = {};
    s.SoilPars.NGains1 = 0.0f;
    s.ErosionPars.ErosionFact1 = 0.0f;
    farm.Run(40);
    for (const TOutData* area : {&farm.Tree(), &farm.Crop()}) {
        for (int y = 1; y <= 40; ++y) {
            for (int e = 0; e < 3; ++e) {
                const OrganicYear& now = area->Organic(y);
                const OrganicYear& before = area->Organic(y - 1);
                EXPECT_LT(now.LabilePool(e) + now.HumusPool(e), before.LabilePool(e) + before.HumusPool(e));
                EXPECT_EQ(now.MaterialIn(e), 0.0f);
                EXPECT_EQ(now.AdditionsIn(e), 0.0f);
                EXPECT_EQ(now.Eroded(e), 0.0f);
            }
        }
    }
}

// All organic matter labile, never humified, plants wholly harvested (they
// cover the soil but return nothing), heavy erosion: the labile pool is eroded
// away and the soil holds no organic matter at all.
TEST(FarmBalance, ASoilErodedToNothingGivesNoNaN) {
    Farm farm;
    TParameterStore& s = farm.Store;
    period_rec& p = farm.Period(1);
    p = period_rec{};
    p.LandUse1 = 30;
    p.BaseNPP = {5000.0f, 5000.0f};
    for (int t = 0; t < 2; ++t) {
        s.PlantPars[t].Apportion = {{0.0f, 1.0f, 0.0f}};
        s.PlantPars[t].RootNPPprop = 0.0f;
        p.Harvest[t][1] = 1.0f;
    }
    s.FarmPars.InitBiomass = {};
    s.SoilPars.Humus[1] = 0.0f;
    s.SoilPars.Humus[3] = 0.0f;
    s.SoilPars.NGains1 = 0.0f;
    s.ErosionPars.ErosionFact1 = 1e6f;
    s.ErosionPars.ErosionFact3 = 1.0f;
    s.ErosionPars.ErEnrich = {{5.0f, 5.0f, 5.0f}};
    ASSERT_TRUE(farm.Mgr->CheckParameters().empty()) << farm.Mgr->CheckParameters()[0];
    farm.Run(10);
    const TOutData& crop = farm.Crop();
    EXPECT_EQ(crop.Organic(10).LabilePool(0), 0.0f);
    EXPECT_EQ(crop.Organic(10).LabilePool(1), 0.0f);
    EXPECT_EQ(crop.Organic(10).CNRatio(), 0.0f);
    EXPECT_TRUE(AllFinite(crop, 10));
    EXPECT_TRUE(AllFinite(farm.Tree(), 10));
}
