// Whole-run invariants over many parameter sets: the organic pools change by
// exactly what the year's records say entered and left them, no record is
// ever NaN or infinite, and without inputs the pools only decay. Between the
// areas: what one area hands over arrives in the other, mixing the soils at a
// change of the fractions keeps the farm's pools, and the farm's mineral
// nitrogen and phosphorus change by the recorded inputs less the removals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "FarmFixture.h"
#include "model/UFunc.h"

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
// Without `mixing` all periods share their fractions, so that no soils are
// mixed and the organic balance of each area holds in every year; with it
// each period has fractions of its own.
void Randomise(Farm& farm, Perturber& r, bool mixing = false) {
    TParameterStore& s = farm.Store;
    float f0 = r.Coin(0.1) ? 0.0f : r.Uniform(0.05f, 0.6f);
    s.FarmPars.NPeriods = r.Int(1, 3);
    for (int p = 1; p <= s.FarmPars.NPeriods; ++p) {
        period_rec& per = s.Periods[p];
        per = farm.Period(1);
        if (mixing && p > 1) f0 = r.Coin(0.1) ? 0.0f : r.Uniform(0.05f, 0.6f);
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

namespace {

// The farm total of an amount per hectare of area: each area's amount times
// its fraction of the farm.
double FarmTotal(const TFarmMgr& mgr, const std::function<double(const TAreaMgr&)>& amount) {
    return mgr.GetAreaFraction()[0] * amount(mgr.TreeArea()) + mgr.GetAreaFraction()[1] * amount(mgr.CropArea());
}

// What a stepped run checks: matter handed from one place to another, the
// soils mixed at a change of the fractions, the mineral pools' yearly balance.
enum class Check { Exchange, Mixing, Mineral };

// The checks of one kind made in a run. Each names the step, the year and
// the element; the tolerance allows for the rounding to single precision of
// each stored amount, the largest of which is `scale`.
class Checks {
public:
    explicit Checks(Check kind) : kind_(kind) {}

    void Expect(Check kind, const std::string& step, int year, int element, double sent, double arrived,
                double scale = 0) {
        if (kind != kind_) return;
        ++checks_;
        scale = std::max({scale, std::abs(sent), std::abs(arrived)});
        if (std::abs(sent - arrived) <= 4e-6 * scale + 1e-6) return;
        if (failures_.tellp() < 2000)
            failures_ << step << ", year " << year << ", element " << element << ": sent " << sent << ", arrived "
                      << arrived << "\n";
        ++failed_;
    }
    void Skip() { ++skipped_; }

    int Count() const { return checks_; }
    int Failed() const { return failed_; }
    int Skipped() const { return skipped_; }
    std::string Failures() const { return failures_.str(); }

private:
    Check kind_;
    int checks_ = 0;
    int failed_ = 0;
    int skipped_ = 0;
    std::ostringstream failures_;
};

// The residues an area holds, counting those that wait to be released.
double AboveHeld(const TAreaMgr& a, int K) { return double(a.GetAboveResidue()[K]) + a.GetDelayedAbove()[K]; }
double RootHeld(const TAreaMgr& a, int K) { return double(a.GetRootResidue()[K]) + a.GetDelayedRoot()[K]; }

struct HeldResidues {
    std::array<double, 3> above{}, roots{};
    explicit HeldResidues(const TFarmMgr& mgr) {
        for (int K = 0; K < 3; ++K) {
            above[K] = FarmTotal(mgr, [K](const TAreaMgr& a) { return AboveHeld(a, K); });
            roots[K] = FarmTotal(mgr, [K](const TAreaMgr& a) { return RootHeld(a, K); });
        }
    }
};

// The plants' above-ground and root residues (litter, or a cut's residues)
// reach the soils of the two areas, wherever they fall; only the share of
// each plant's roots below the soil (DeepRootFrac) leaves the farm.
void ExpectResiduesArrive(Checks& checks, const std::string& step, int year, const TFarmMgr& mgr,
                          const HeldResidues& before, const std::array<Triple, 2>& above,
                          const std::array<Triple, 2>& roots) {
    const HeldResidues after(mgr);
    const TAreaMgr* areas[2] = {&mgr.TreeArea(), &mgr.CropArea()};
    for (int K = 0; K < 3; ++K) {
        double sentAbove = 0, sentRoots = 0;
        for (int i = 0; i < 2; ++i) {
            const double f = mgr.GetAreaFraction()[i];
            sentAbove += f * above[i][K];
            sentRoots += f * (1.0 - areas[i]->DeepRootFrac()) * roots[i][K];
        }
        // Added to what the areas already hold, each amount is rounded at
        // the size of the sum.
        checks.Expect(Check::Exchange, step + " above ground", year, K, sentAbove, after.above[K] - before.above[K],
                      after.above[K] + before.above[K]);
        checks.Expect(Check::Exchange, step + " roots", year, K, sentRoots, after.roots[K] - before.roots[K],
                      after.roots[K] + before.roots[K]);
    }
}

// Prunings: the farm's collected material is the transfer inputs of the two
// areas together, however much of it moves to the crop area.
void ExpectTransfersArrive(Checks& checks, int year, const TFarmMgr& mgr) {
    for (int K = 0; K < 3; ++K) {
        const double sent = mgr.GetAreaFraction()[0] * mgr.GetMaterialMatrix()[0][K] +
                            mgr.GetAreaFraction()[1] * mgr.GetMaterialMatrix()[1][K];
        checks.Expect(Check::Exchange, "transferred prunings", year, K, sent,
                      FarmTotal(mgr, [K](const TAreaMgr& a) { return double(a.TransferInput(K)); }));
    }
}

// The farm's soil: organic labile and humus pools (C, N, P), mineral N and
// P, and the depth, each area's weighted by its fraction.
std::array<double, 9> WeightedSoil(const TFarmMgr& mgr, const Pair& fractions) {
    std::array<double, 9> out{};
    const TAreaMgr* areas[2] = {&mgr.TreeArea(), &mgr.CropArea()};
    for (int i = 0; i < 2; ++i) {
        const auto pools = areas[i]->GetOrganicPools();
        for (int j = 0; j < 6; ++j) out[j] += fractions[i] * pools[j];
        for (int j = 0; j < 2; ++j) out[6 + j] += fractions[i] * areas[i]->GetMineral()[j];
        out[8] += fractions[i] * areas[i]->SoilDepth();
    }
    return out;
}

// The year's net change of an area's mineral pool by its cycle's flows, all
// of them: the recorded ones and those no sheet shows (the additions'
// release, the second nitrogen losses). The soil's uptake comes on top.
double CycleNetChange(const TAreaMgr& a, int n) {
    const TMineralCycle& cycle = n == 0 ? static_cast<const TMineralCycle&>(a.GetNitrogenCycle())
                                        : static_cast<const TMineralCycle&>(a.GetPhosphorusCycle());
    double net = 0;
    for (float v : cycle.Flows()) net += v;
    for (float v : cycle.Losses()) net -= v;
    return net;
}

// Whether an area's mineral pool was held at zero in a step of the year
// (the soil floors it when more would leave than it holds), or was left
// below zero by the uptake (and so floored by the next addition), by area
// and element.
using Floored = std::array<std::array<bool, 2>, 2>;

void NoteFloored(const TFarmMgr& mgr, Floored& floored) {
    const TAreaMgr* areas[2] = {&mgr.TreeArea(), &mgr.CropArea()};
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < 2; ++n)
            if (areas[i]->GetMineral()[n] <= 0.0f) floored[i][n] = true;
}

// One year through the farm manager's public steps, in the order of
// TFarmMgr::YearStep, checking each step in which matter moves between the
// areas or from the plants to the soils. Returns the mineral pools floored.
Floored CheckedYearStep(TFarmMgr& mgr, int year, Checks& checks) {
    Floored floored{};
    TAreaMgr& tree = mgr.TreeArea();
    TAreaMgr& crop = mgr.CropArea();
    tree.ApplySoilFeedback();
    crop.ApplySoilFeedback();
    mgr.CollectTreeMaterial();
    mgr.TransferMaterial();
    ExpectTransfersArrive(checks, year, mgr);
    mgr.DistributeOrganic();
    mgr.DistributeFertiliser();
    mgr.UpdateRootPresence();
    tree.RunCycles();
    crop.RunCycles();
    NoteFloored(mgr, floored);
    mgr.ShareNutrients();
    tree.UpdatePlant();
    crop.UpdatePlant();

    // Uptake: what the plants take is what the soils lose, whichever soil
    // the tree's roots take it from.
    const auto mineral = [](int n) { return [n](const TAreaMgr& a) { return double(a.GetMineral()[n]); }; };
    const double mineralBefore[2] = {FarmTotal(mgr, mineral(0)), FarmTotal(mgr, mineral(1))};
    mgr.ShareUptake();
    NoteFloored(mgr, floored);
    for (int n = 0; n < 2; ++n)
        checks.Expect(Check::Exchange, "uptake", year, n + 1,
                      FarmTotal(mgr, [n](const TAreaMgr& a) { return double(a.GetPlantUptake()[n]); }),
                      mineralBefore[n] - FarmTotal(mgr, mineral(n)), mineralBefore[n]);

    mgr.ApplyErosion();
    tree.PartitionGrowth();
    crop.PartitionGrowth();

    std::array<Triple, 2> above{}, roots{};
    tree.GetLitter(above[0], roots[0]);
    crop.GetLitter(above[1], roots[1]);
    const HeldResidues beforeLitter(mgr);
    mgr.ReturnLitter();
    ExpectResiduesArrive(checks, "litter", year, mgr, beforeLitter, above, roots);

    tree.EndPlantYear();
    crop.EndPlantYear();
    mgr.CollectPlantMaterial();
    mgr.TransferMaterial();
    ExpectTransfersArrive(checks, year, mgr);
    if (mgr.IsCutYear()) {
        const HeldResidues beforeCut(mgr);
        mgr.CutPlants();
        NoteFloored(mgr, floored);
        tree.GetCutResidues(above[0], roots[0]);
        crop.GetCutResidues(above[1], roots[1]);
        ExpectResiduesArrive(checks, "cut residues", year, mgr, beforeCut, above, roots);
    }
    tree.CloseCycles();
    crop.CloseCycles();
    NoteFloored(mgr, floored);
    return floored;
}

// A whole run as TFarmMgr::Run makes it, through CheckedYearStep. At each
// change of the fractions the mixed soils hold what the farm's soils held;
// each year each area's mineral pools change by their cycle's flows less the
// uptake from their soil.
void CheckedRun(Farm& farm, int years, Checks& checks) {
    TFarmMgr& mgr = *farm.Mgr;
    mgr.PrepareRun();
    mgr.RecordYear(0);
    int year = 0;
    while (year < years) {
        for (int p = 1; p <= farm.Store.FarmPars.NPeriods && year < years; ++p) {
            const Pair old = mgr.GetAreaFraction();
            mgr.SetPeriod(p);
            if (year > 1 && !PairEqual(old, mgr.GetAreaFraction())) {
                const auto before = WeightedSoil(mgr, old);
                mgr.MixSoils(old);
                const auto after = WeightedSoil(mgr, mgr.GetAreaFraction());
                for (int j = 0; j < 9; ++j)
                    checks.Expect(Check::Mixing, "mixed soil (pool " + std::to_string(j) + ")", year, j, before[j],
                                  after[j]);
            }
            for (int y = 0; y < mgr.GetPeriodYears() && year < years; ++y) {
                const TAreaMgr* areas[2] = {&mgr.TreeArea(), &mgr.CropArea()};
                std::array<Pair, 2> start{};
                for (int i = 0; i < 2; ++i) start[i] = areas[i]->GetMineral();
                const Floored floored = CheckedYearStep(mgr, year + 1, checks);
                std::array<Pair, 2> net{};
                for (int i = 0; i < 2; ++i)
                    for (int n = 0; n < 2; ++n) net[i][n] = static_cast<float>(CycleNetChange(*areas[i], n));
                mgr.RecordYear(++year);
                for (int i = 0; i < 2; ++i) {
                    const MineralYear& record = farm.Collector.AreaData(i).Mineral(year);
                    for (int n = 0; n < 2; ++n) {
                        // A pool that ran empty was held at zero: more left it
                        // than it had.
                        if (floored[i][n]) {
                            checks.Skip();
                            continue;
                        }
                        checks.Expect(Check::Mineral, i == 0 ? "tree soil's mineral pool" : "crop soil's mineral pool",
                                      year, n + 1, double(net[i][n]) - record.Uptake(n),
                                      double(record.MineralPool(n)) - start[i][n],
                                      std::abs(start[i][n]) + std::abs(record.MineralPool(n)) + record.Uptake(n));
                    }
                }
            }
            if (year < years) farm.Store.SoilPars.SoilDepth = mgr.CropArea().SoilDepth();
        }
    }
    farm.Collector.Aggregate();
}

bool SameRecords(const TOutData& a, const TOutData& b, int years) {
    for (int y = 0; y <= years; ++y) {
        if (a.Organic(y).Values != b.Organic(y).Values || a.Mineral(y).Values != b.Mineral(y).Values ||
            a.Standing(y).Values != b.Standing(y).Values || a.SoilProperties(y).Values != b.SoilProperties(y).Values)
            return false;
    }
    return true;
}

// Random land uses with changing fractions, transfers, tree roots reaching
// into the crop area and cuts, run step by step with one kind of check.
// Returns the checks made; each seed's failures are reported.
struct CheckedRuns {
    int checks = 0, skipped = 0, mixed = 0, cuts = 0;
};

CheckedRuns RunChecked(Check kind, unsigned seeds) {
    CheckedRuns total;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE(seed);
        Perturber r(seed);
        Farm farm;
        Randomise(farm, r, true);
        EXPECT_TRUE(farm.Mgr->CheckParameters().empty());
        const int years = r.Int(5, 60);

        Checks checks(kind);
        CheckedRun(farm, years, checks);
        EXPECT_EQ(checks.Failed(), 0) << checks.Failures();
        total.checks += checks.Count();
        total.skipped += checks.Skipped();
        for (int p = 2; p <= farm.Store.FarmPars.NPeriods; ++p)
            if (farm.Period(p).LandUse2 != farm.Period(p - 1).LandUse2) ++total.mixed;
        for (int p = 1; p <= farm.Store.FarmPars.NPeriods; ++p) total.cuts += farm.Period(p).LandUse4;

        // The steps are those of TFarmMgr::Run: the same records.
        Farm plain;
        Perturber again(seed);
        Randomise(plain, again, true);
        plain.Run(years);
        for (int a = 0; a < 2; ++a)
            EXPECT_TRUE(SameRecords(farm.Collector.AreaData(a), plain.Collector.AreaData(a), years))
                << "the checked year no longer follows TFarmMgr::YearStep (area " << a << ")";
    }
    return total;
}

}  // namespace

// Litter, roots and prunings that one area hands to the other arrive there,
// the plants' uptake is what their soils lose, and nothing appears or goes
// missing on the way.
TEST(FarmBalance, WhatOneAreaSendsArrivesInTheOther) {
    const CheckedRuns runs = RunChecked(Check::Exchange, 60);
    EXPECT_GT(runs.checks, 10000);
    EXPECT_GT(runs.cuts, 10);  // cut years were among them
}

// Mixing the two soils at a change of the fractions keeps the farm's organic
// and mineral pools and its soil depth (each area's weighted by its fraction).
TEST(FarmBalance, MixingKeepsTheAreaWeightedPools) {
    const CheckedRuns runs = RunChecked(Check::Mixing, 60);
    EXPECT_GT(runs.mixed, 10);
    EXPECT_GT(runs.checks, 9 * 10);
}

// Each year each area's available mineral nitrogen and phosphorus change by
// the inputs less the removals of its cycles and its soil's uptake. (The
// "MinN" and "MinP" sheets leave out the additions' release and the second
// nitrogen losses, so their sums alone do not close the balance.)
TEST(FarmBalance, MineralPoolsChangeByInputsLessRemovals) {
    const CheckedRuns runs = RunChecked(Check::Mineral, 60);
    EXPECT_GT(runs.checks, 10 * runs.skipped);  // the floored pools stay the exception
    EXPECT_GT(runs.checks, 2000);
}
