// Every value a run records, fingerprinted: the records of all years (0 to
// 100, whether the run reached them or not) of both areas, the farm totals
// and the farm's erosion records, the run's status and where it stopped, the
// erosion the erosion-factor dialog would show afterwards, and the store
// values the run writes back. Each scenario's fingerprint was taken from the
// model as it stood before its yearly loop was restructured for speed; a
// change of a single bit anywhere shows here.
//
// When a change of the model's results is intended, the new fingerprints
// are printed by the failing cases (the `Actual` line of each).
//
// The scenarios are set up so that every compiler builds the same inputs:
// random draws in a fixed order, and no float expression that a compiler may
// fuse into one multiply-add when it folds constants.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "model/UFarmMgr.h"
#include "model/UOutputRec.h"

using namespace pkavra;

namespace {

// FNV-1a over the bit patterns of the values. Every NaN counts as one value:
// which NaN an operation passes on (its sign and payload) depends on the
// order in which a compiler puts the operands of a commutative operation,
// and a run stops at the first NaN anyway.
class Fingerprint {
public:
    void Add(std::uint32_t bits) {
        for (int i = 0; i < 4; ++i) {
            h_ ^= (bits >> (8 * i)) & 0xffu;
            h_ *= 0x100000001b3ull;
        }
    }
    void Add(float v) { Add(std::isnan(v) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v)); }
    void Add(int v) { Add(static_cast<std::uint32_t>(v)); }
    void Add(std::string_view s) {
        Add(static_cast<int>(s.size()));
        for (char c : s) Add(static_cast<std::uint32_t>(static_cast<unsigned char>(c)));
    }
    template <class Range>
    void AddAll(const Range& values) {
        for (float v : values) Add(v);
    }
    std::uint64_t Value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

// Years 0..lastResult; the last year stored only for a run that completed.
void AddStore(Fingerprint& f, const TOutData& d, int lastResult) {
    if (lastResult == MaxYears) f.Add(d.LastYear());
    for (int y = 0; y <= lastResult; ++y) {
        f.Add(d.AreaFraction(y));
        f.AddAll(d.Organic(y).Values);
        f.AddAll(d.Mineral(y).Values);
        f.AddAll(d.SoilProperties(y).Values);
        f.AddAll(d.NutrientBalance(y).Demand);
        f.AddAll(d.NutrientBalance(y).Supply);
        f.AddAll(d.PartGrowth(y));
        f.AddAll(d.PartResidues(y));
        f.AddAll(d.PartHarvest(y));
        f.AddAll(d.Standing(y).Values);
    }
}

void AddFarmYears(Fingerprint& f, const TDataCollector& c, int lastResult) {
    for (int y = 0; y <= lastResult; ++y) {
        const FarmYearRecord& r = c.FarmYears(y);
        for (float v : {r.ErosionFact1, r.TreeErodibility, r.CropErodibility, r.ErosionFact3, r.TreeCover,
                        r.CropCover, r.ControlFactor, r.FarmErosion, r.TreeEroded[0], r.TreeEroded[1],
                        r.TreeEroded[2], r.TreeDepth})
            f.Add(v);
    }
}

// The store values that a run or a site classification writes.
void AddWrittenParameters(Fingerprint& f, const TParameterStore& s) {
    f.Add(s.SoilPars.SoilDepth);
    for (int t = 0; t < 2; ++t) {
        f.AddAll(s.PlantPars[t].AsBlock());
        for (int k = 0; k < 4; ++k) f.AddAll(s.PartPars[t][k].AsBlock());
        for (int r = 1; r <= 2; ++r) {
            f.Add(s.CyclePars.NLeaching[r][t]);
            f.Add(s.CyclePars.PLeaching[r][t]);
        }
    }
    f.AddAll(s.NCyclePars.AsBlock());
    f.AddAll(s.PCyclePars.AsBlock());
}

// --- the farms --------------------------------------------------------------------

struct Model {
    TParameterStore Store;
    TDataCollector Collector;
    TFarmMgr Farm{Store, Collector};
};

// The benchmark's farm: three years establish the hedgerow, 27 prune it.
void Hedgerow(TParameterStore& s) {
    s.FarmPars.NPeriods = 2;
    for (int p = 1; p <= 2; ++p) {
        period_rec& r = s.Periods[p];
        r.LandUse1 = p == 1 ? 3 : 27;
        r.LandUse2 = 0.3f;
        r.LandUse3 = 0.7f;
        r.BaseNPP = {10000.0f, 9000.0f};
        r.Prunings[0][0] = 0.8f;
        r.Harvest[0][1] = 1.0f;
        r.Retained[0][2] = 0.6f;
        r.Harvest[1][1] = 0.9f;
        r.AddFrac[1] = 1000.0f;
        r.AddFrac[3] = 50.0f;
    }
    s.FarmPars.InitBiomass = {{200.0f, 0.0f, 500.0f, 300.0f}};
}

void SetCutRules(TParameterStore& s, int t, float harvest, float burnt, float standing) {
    for (int k = 0; k < 4; ++k) s.PartPars[t][k].CutYrRules = {{harvest, burnt, standing}};
}

// Both plants cut every year of period 2, the cut burnt, with erosion control;
// the tree's litter and prunings partly move to the crop area.
void CutBurnControl(TParameterStore& s) {
    Hedgerow(s);
    period_rec& p = s.Periods[2];
    p.LandUse1 = 4;
    p.LandUse4 = p.LandUse5 = p.LandUse6 = true;
    p.Losses[1][0] = 0.1f;
    p.Losses[0][2] = 0.05f;
    SetCutRules(s, 0, 0.3f, 0.4f, 0.2f);
    SetCutRules(s, 1, 0.5f, 0.1f, 0.0f);
    s.ErosionPars.ErAdjust[2] = 0.4f;
    s.FarmPars.Transfers = {{0.6f, 0.3f}};
}

// Much fertiliser and manure, shared between the areas.
void Fertilised(TParameterStore& s) {
    Hedgerow(s);
    for (int p = 1; p <= 2; ++p) {
        period_rec& r = s.Periods[p];
        r.AddFrac[1] = 4000.0f;
        r.AddFrac[2] = 0.7f;
        r.AddFracRest[2] = 0.3f;
        r.AddFrac[3] = 300.0f;
        r.AddFrac[4] = 0.6f;
        r.AddFracRest[4] = 0.4f;
    }
    s.FarmPars.FertAds = {{0.3f, 0.1f}};
    s.FarmPars.OrgAds = {{0.4f, 15.0f, 150.0f}};
}

// Three periods of their own fractions: the soils are mixed at each change
// except after a first period of one year.
void ChangingFractions(TParameterStore& s) {
    Hedgerow(s);
    s.FarmPars.NPeriods = 3;
    s.Periods[3] = s.Periods[2];
    const float tree[3] = {0.4f, 0.5f, 0.2f};
    const int years[3] = {1, 4, 7};
    for (int p = 1; p <= 3; ++p) {
        s.Periods[p].LandUse1 = years[p - 1];
        s.Periods[p].LandUse2 = tree[p - 1];
        s.Periods[p].LandUse3 = 1.0f - tree[p - 1];
    }
    s.Periods[3].LandUse4 = true;
}

// Areas of fraction 0: a crop-only period and a tree-only period.
void EmptyAreas(TParameterStore& s) {
    Hedgerow(s);
    s.Periods[1].LandUse1 = 6;
    s.Periods[1].LandUse2 = 0.0f;
    s.Periods[1].LandUse3 = 1.0f;
    s.Periods[2].LandUse1 = 5;
    s.Periods[2].LandUse2 = 1.0f;
    s.Periods[2].LandUse3 = 0.0f;
}

// Five periods, one without years, with different growth and partitions;
// the run ends in the middle of a period.
void FivePeriods(TParameterStore& s) {
    Hedgerow(s);
    s.FarmPars.NPeriods = 5;
    const int years[5] = {2, 0, 5, 3, 7};
    for (int p = 1; p <= 5; ++p) {
        period_rec& r = s.Periods[p];
        r = s.Periods[1];
        r.LandUse1 = years[p - 1];
        r.BaseNPP = {6000.0f + 1000.0f * p, 4000.0f + 500.0f * p};
        r.Retained[1][0] = 0.05f * p;
        r.Prunings[0][2] = 0.04f * p;
        r.Losses[0][1] = 0.02f * p;
        r.LandUse6 = p % 2 == 0;
        r.LandUse4 = p == 4;
    }
    SetCutRules(s, 0, 0.2f, 0.0f, 0.5f);
}

// A deeper soil of four layers, feedbacks and deep tree roots.
void FourLayers(TParameterStore& s) {
    Hedgerow(s);
    soil_rec& soil = s.SoilPars;
    soil.NLayers = 4;
    soil.SoilDepth = 120.0f;
    const float bottom[4] = {15.0f, 40.0f, 80.0f, 120.0f};
    const float density[4] = {1.2f, 1.3f, 1.4f, 1.5f};
    for (int L = 1; L <= 4; ++L) {
        soil.Layers(1, L) = bottom[L - 1];
        soil.Layers(2, L) = 0.02f / static_cast<float>(L);
        soil.Layers(3, L) = 0.002f / static_cast<float>(L);
        soil.Layers(4, L) = 0.0003f / static_cast<float>(L);
        soil.Layers(5, L) = 8.0f - static_cast<float>(L);
        soil.Layers(6, L) = 200.0f / static_cast<float>(L);
        soil.Layers(7, L) = density[L - 1];
    }
    s.PlantPars[0].TreeRoots = {{0.25f, 0.3f}};
    s.PlantPars[1].Feedbacks = {{6.0f, 3.0f}};
}

// Erosion strong enough to take the topsoil away within the run.
void HeavyErosion(TParameterStore& s) {
    Hedgerow(s);
    s.ErosionPars.ErosionFact1 = 5e4f;
    s.ErosionPars.ErosionFact3 = 1.0f;
    s.ErosionPars.ErAdjust[3] = 3.0f;
    s.ErosionPars.ErEnrich = {{3.0f, 2.5f, 1.5f}};
}

// A crop that wants far more nitrogen than the soil holds.
void StarvedCrop(TParameterStore& s) {
    Hedgerow(s);
    for (int p = 1; p <= 2; ++p) {
        s.Periods[p].BaseNPP = {40000.0f, 60000.0f};
        s.Periods[p].AddFrac[1] = 0.0f;
        s.Periods[p].AddFrac[3] = 0.0f;
    }
    s.SoilPars.NGains1 = 0.0f;
    s.NCyclePars.Gains = 0.0f;
}

// A soil of no depth: the soil feedback divides by zero in the first year.
void NoSoilDepth(TParameterStore& s) {
    Hedgerow(s);
    s.SoilPars.SoilDepth = 0.0f;
}

void NoYears(TParameterStore& s) {
    Hedgerow(s);
    s.Periods[1].LandUse1 = 0;
    s.Periods[2].LandUse1 = 0;
}

// Deterministic parameter perturbations (SplitMix64), the same on every
// platform, around the hedgerow farm.
class Perturbation {
public:
    explicit Perturbation(std::uint64_t seed) : state_(seed) {}
    float Uniform(float lo, float hi) {
        const double u = static_cast<double>(Next() >> 11) / 9007199254740992.0;
        const double offset = (static_cast<double>(hi) - lo) * u;
        return static_cast<float>(lo + offset);
    }
    bool Coin(float p) { return Uniform(0.0f, 1.0f) < p; }

private:
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

void Perturbed(TParameterStore& s, std::uint64_t seed) {
    Hedgerow(s);
    Perturbation r(seed);
    s.FarmPars.NPeriods = 3;
    for (int p = 1; p <= 3; ++p) {
        period_rec& per = s.Periods[p];
        per = s.Periods[1];
        per.LandUse1 = static_cast<int>(r.Uniform(1.0f, 9.0f));
        per.LandUse2 = r.Uniform(0.05f, 0.6f);
        per.LandUse3 = 1.0f - per.LandUse2;
        per.LandUse4 = r.Coin(0.3f);
        per.LandUse5 = r.Coin(0.5f);
        per.LandUse6 = r.Coin(0.3f);
        per.BaseNPP = {r.Uniform(0.0f, 16000.0f), r.Uniform(0.0f, 16000.0f)};
        per.AddFrac[1] = r.Uniform(0.0f, 2000.0f);
        per.AddFrac[2] = r.Uniform(0.0f, 1.0f);
        per.AddFracRest[2] = 1.0f - per.AddFrac[2];
        per.AddFrac[3] = r.Uniform(0.0f, 100.0f);
        per.AddFrac[4] = r.Uniform(0.0f, 1.0f);
        per.AddFracRest[4] = 1.0f - per.AddFrac[4];
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k) {
                per.Harvest[t][k] = r.Uniform(0.0f, 0.4f);
                per.Losses[t][k] = r.Uniform(0.0f, 0.2f);
                per.Prunings[t][k] = r.Uniform(0.0f, 0.3f);
                per.Retained[t][k] = r.Uniform(0.0f, 0.3f);
            }
    }
    for (int t = 0; t < 2; ++t) {
        const float harvest = r.Uniform(0.0f, 0.5f);
        const float burnt = r.Uniform(0.0f, 0.3f);
        SetCutRules(s, t, harvest, burnt, r.Uniform(0.0f, 0.2f));
    }
    s.FarmPars.Transfers = {{r.Uniform(0.0f, 1.0f), r.Uniform(0.0f, 1.0f)}};
    for (int i = 1; i <= 3; ++i) s.CyclePars.Oxid[i] = r.Uniform(0.3f, 0.95f);
    s.SoilPars.Humus[1] = r.Uniform(0.3f, 0.9f);
    s.SoilPars.Humus[3] = r.Uniform(0.0f, 0.02f);
    s.ErosionPars.ErEnrich = {{r.Uniform(1.0f, 3.0f), r.Uniform(1.0f, 3.0f), r.Uniform(1.0f, 3.0f)}};
    s.PlantPars[0].TreeRoots = {{r.Uniform(0.0f, 0.5f), r.Uniform(0.0f, 0.5f)}};
    s.AreaPars.NGains2 = r.Uniform(0.0f, 1.0f);
}

// --- the scenarios ----------------------------------------------------------------

struct Scenario {
    const char* Name;
    SiteChoice Site;
    void (*LandUse)(TParameterStore&);  // nullptr: the built-in default land use
    int Years;
    int Runs;  // runs one after the other on the same farm and store
    std::uint64_t Expected;
};

template <std::uint64_t Seed>
void PerturbedBy(TParameterStore& s) {
    Perturbed(s, Seed);
}

// The built-in defaults of the default site and of every class of each part
// of the classification (the other parts at their defaults), then the
// benchmark's farm and its variants.
constexpr Scenario kScenarios[] = {
    {"defaults", {}, nullptr, 100, 1, 0x111626fc1c6a1170},
    {"defaults climate 1", {1, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x637c68d32b1943e8},
    {"defaults climate 3", {3, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0xdcad6eea7f46bc73},
    {"defaults climate 4", {4, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0xaae973b1151c3e4f},
    {"defaults climate 5", {5, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x8620e565d1e854f5},
    {"defaults climate 6", {6, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x235b9d9c39f9befe},
    {"defaults climate 7", {7, 2, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x926bb1348259944c},
    {"defaults slope 1", {2, 1, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0xc3fb974c44c510ca},
    {"defaults slope 3", {2, 3, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x82b5984d08bf4031},
    {"defaults slope 4", {2, 4, 0, 0, 0, 2, 1}, nullptr, 100, 1, 0x6c4558ab265f0953},
    {"defaults drainage 1", {2, 2, 1, 0, 0, 2, 1}, nullptr, 100, 1, 0xb5228d7f5d356118},
    {"defaults drainage 2", {2, 2, 2, 0, 0, 2, 1}, nullptr, 100, 1, 0x912143f96ea8f7e0},
    {"defaults material 1", {2, 2, 0, 1, 0, 2, 1}, nullptr, 100, 1, 0x884fb901a9093bd1},
    {"defaults material 2", {2, 2, 0, 2, 0, 2, 1}, nullptr, 100, 1, 0xd43ddf6d2b85842d},
    {"defaults texture 1", {2, 2, 0, 0, 1, 2, 1}, nullptr, 100, 1, 0x40be34511d2588bc},
    {"defaults texture 2", {2, 2, 0, 0, 2, 2, 1}, nullptr, 100, 1, 0x04d810830462f3ce},
    {"defaults reaction 1", {2, 2, 0, 0, 0, 1, 1}, nullptr, 100, 1, 0xfd5c3d3b430e5664},
    {"defaults reaction 3", {2, 2, 0, 0, 0, 3, 1}, nullptr, 100, 1, 0xfd5b79ed7d6d81b3},
    {"defaults reaction 4", {2, 2, 0, 0, 0, 4, 1}, nullptr, 100, 1, 0x5ca7279dccb6e7bc},
    {"defaults fertility 0", {2, 2, 0, 0, 0, 2, 0}, nullptr, 100, 1, 0xf8b7d240b366a1b9},
    {"defaults fertility 2", {2, 2, 0, 0, 0, 2, 2}, nullptr, 100, 1, 0xaa1b1540eeaf79cd},
    {"hedgerow", {}, Hedgerow, 100, 1, 0xaa167ce721dff615},
    {"hedgerow, run twice", {}, Hedgerow, 100, 2, 0x78e28ae90369f7ed},
    {"hedgerow 37 years after 100", {}, Hedgerow, 37, 2, 0x3ef9298e1a221331},
    {"hedgerow 1 year", {}, Hedgerow, 1, 1, 0x72951f80cc674d42},
    {"hedgerow climate 1", {1, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0x8d87d7510942932c},
    {"hedgerow climate 3", {3, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0xca0e2ad917391ed9},
    {"hedgerow climate 4", {4, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0x508c7401914f9dc8},
    {"hedgerow climate 5", {5, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0x3a84466ff781a58c},
    {"hedgerow climate 6", {6, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0xb16503990ce4443d},
    {"hedgerow climate 7", {7, 2, 0, 0, 0, 2, 1}, Hedgerow, 100, 1, 0x89f926c94fd96d1d},
    {"hedgerow site 1111010", {1, 1, 0, 0, 0, 1, 0}, Hedgerow, 100, 1, 0x3fc22caf227016ca},
    {"hedgerow site 4321232", {4, 3, 2, 1, 2, 3, 2}, Hedgerow, 100, 1, 0xc333fc42164b7afd},
    {"hedgerow site 7422242", {7, 4, 2, 2, 2, 4, 2}, Hedgerow, 100, 1, 0xc10031e4e191b4f5},
    {"cut, burn, erosion control", {}, CutBurnControl, 100, 1, 0x9c0ae530c2f6496c},
    {"fertilised", {3, 2, 1, 0, 1, 2, 0}, Fertilised, 100, 1, 0x73c3a48acda9e5f2},
    {"changing fractions", {}, ChangingFractions, 100, 1, 0x9417b02f9164cbbc},
    {"empty areas", {}, EmptyAreas, 100, 1, 0x326a55c511e6cc18},
    {"five periods, 64 years", {5, 3, 0, 2, 2, 3, 1}, FivePeriods, 64, 1, 0x6ba2fea1af644e80},
    {"four layers", {}, FourLayers, 100, 1, 0xc32997215f9aa22b},
    {"heavy erosion", {2, 4, 0, 0, 1, 2, 1}, HeavyErosion, 100, 1, 0x114bc854fb62b6ee},
    {"starved crop", {}, StarvedCrop, 100, 1, 0x5033c0c8bab8ae35},
    {"no soil depth", {}, NoSoilDepth, 100, 1, 0x9799f7373aaa590b},
    {"no years", {}, NoYears, 100, 1, 0xdb4370743e455455},
    {"perturbed 1", {}, PerturbedBy<1>, 100, 1, 0x138449a3fa970192},
    {"perturbed 2", {6, 1, 2, 1, 0, 4, 2}, PerturbedBy<2>, 100, 1, 0x987939fe6ee4a8c9},
    {"perturbed 3", {1, 4, 1, 2, 2, 1, 0}, PerturbedBy<3>, 100, 2, 0xbc536460582dda0c},
    {"perturbed 4", {4, 2, 0, 0, 1, 3, 1}, PerturbedBy<4>, 100, 1, 0x6ac4cf98503a5598},
};

std::uint64_t RunFingerprint(const Scenario& sc) {
    auto m = std::make_unique<Model>();
    m->Farm.SetSiteChoice(sc.Site);
    if (sc.LandUse) sc.LandUse(m->Store);
    Fingerprint f;
    TFarmMgr::RunStatus status{};
    for (int run = 0; run < sc.Runs; ++run) {
        m->Farm.PrepareRun();
        status = m->Farm.Run(sc.Years);
        f.Add(static_cast<int>(status));
        f.Add(m->Farm.NonFinite().Year);
        f.Add(m->Farm.NonFinite().Place);
        f.Add(m->Farm.NonFinite().Quantity);
    }
    // A run that stops on a non-finite number has results up to the year it names.
    const int lastResult = status == TFarmMgr::RunStatus::NotFinite ? m->Farm.NonFinite().Year : MaxYears;
    m->Collector.Aggregate();
    AddStore(f, m->Collector.AreaData(0), lastResult);
    AddStore(f, m->Collector.AreaData(1), lastResult);
    AddStore(f, m->Collector, lastResult);
    AddFarmYears(f, m->Collector, lastResult);
    // The erosion a finished run's soils give; a stopped run's soils are not results.
    if (status != TFarmMgr::RunStatus::NotFinite)
        for (float factor : {1.0f, 0.35f, 2.5f}) f.Add(m->Farm.CalcErosion(factor));
    AddWrittenParameters(f, m->Store);
    return f.Value();
}

}  // namespace

TEST(RunFingerprints, EveryRecordOfEveryScenarioIsUnchanged) {
    for (const Scenario& sc : kScenarios) {
        SCOPED_TRACE(sc.Name);
        const std::uint64_t actual = RunFingerprint(sc);
        char hex[19];
        std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(actual));
        EXPECT_EQ(actual, sc.Expected) << "Actual " << hex;
    }
}
