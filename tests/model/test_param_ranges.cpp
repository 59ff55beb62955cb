// The parameter table's limits: each parameter at its hard limits runs to
// finite results, just outside them is refused naming its cell, random sets
// inside every limit never give a non-finite record, and a run that turns
// non-finite anyway stops and says where.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FarmFixture.h"
#include "model/UParamRanges.h"

namespace pkavra {
namespace {

using testing::Farm;

// True when every recorded value of both areas and the farm is finite.
::testing::AssertionResult RunIsFinite(Farm& farm, int years) {
    farm.Mgr->PrepareRun();
    const TFarmMgr::RunStatus status = farm.Mgr->Run(years);
    if (status == TFarmMgr::RunStatus::NotFinite) {
        const auto& r = farm.Mgr->NonFinite();
        return ::testing::AssertionFailure() << "year " << r.Year << ", " << r.Place << ": " << r.Quantity;
    }
    farm.Collector.Aggregate();
    for (int y = 0; y <= years; ++y)
        if (auto q = farm.Collector.NonFiniteQuantity(y))
            return ::testing::AssertionFailure() << "farm totals, year " << y << ": " << *q;
    return ::testing::AssertionSuccess();
}

bool Mentions(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

// The cell of an entry that the limit tests change: its first cell, but the
// last layer in use for the layers' bottoms (which must deepen downwards).
ParamCell TestCell(const ParamEntry& e, const TParameterStore& s) {
    if (std::string_view(e.Range) == "Layers" && e.Row == 1) return {e.Range, 1, s.SoilPars.NLayers};
    return {e.Range, e.Row, e.Col};
}

// Sets a cell and keeps the rules between cells: the areas make up the farm,
// the partition and cut shares of a part and the parts' growth shares stay
// within 1, the layer above a bottom stays above it.
void SetWithPartners(TParameterStore& s, const ParamCell& c, double v) {
    const std::string_view range = c.Range;
    SetStoreCell(s, range, c.Row, c.Col, v);
    if (range == "NLayers")  // the layers taken into use deepen below the others
        for (int L = 3; L <= MaxLayers; ++L)
            for (int row = 1; row <= 7; ++row)
                s.SoilPars.Layers(row, L) = row == 1 ? s.SoilPars.Layers(1, L - 1) + 20.0f : s.SoilPars.Layers(row, 2);
    if (range == "LandUse" && c.Col == 1 && v < 1) {  // a second period runs the years
        s.FarmPars.NPeriods = 2;
        s.Periods[2] = s.Periods[1];
        s.Periods[2].LandUse1 = 30;
    }
    if (range == "LandUse" && (c.Col == 2 || c.Col == 3)) SetStoreCell(s, range, c.Row, 5 - c.Col, 1.0 - v);
    for (const char* t : {"Harvest", "Losses", "Prunings", "Retained"})
        if (range != t && (range == "Harvest" || range == "Losses" || range == "Prunings" || range == "Retained"))
            SetStoreCell(s, t, c.Row, c.Col, 0.0);
    if (range == "CutYrRules" || range == "Apportion")
        for (int r = 1; r <= 3; ++r)
            if (r != c.Row) SetStoreCell(s, range, r, c.Col, 0.0);
    if (range == "Layers" && c.Row == 1 && c.Col > 1)
        SetStoreCell(s, range, 1, c.Col - 1, std::min(StoreCellValue(s, range, 1, c.Col - 1), v / 2));
}

// A step beyond a bound that the model's float still tells apart from it.
double Beyond(double bound, double direction, ParamKind kind) {
    if (kind == ParamKind::Integer || kind == ParamKind::Flag) return bound + direction;
    return bound + direction * std::max(1e-3, std::fabs(bound) * 1e-3);
}

// Every parameter at and just inside each hard limit runs 100 years to
// finite results; just outside it is refused, naming its cell.
TEST(ParameterRanges, EachParameterAtItsLimitsRunsAndBeyondIsRefused) {
    for (const ParamEntry& e : ParameterTable()) {
        for (const bool upper : {false, true}) {
            Farm farm;
            const ParamCell cell = TestCell(e, farm.Store);
            const double bound = upper ? e.Hard.Hi : e.Hard.Lo;
            const bool open = upper ? e.Hard.HiOpen : e.Hard.LoOpen;
            const double inside = open ? Beyond(bound, upper ? -1 : 1, e.Kind) : bound;
            SCOPED_TRACE(StoreCellName(e.Range, cell.Row, cell.Col) + " = " + FormatCellNumber(inside));

            SetWithPartners(farm.Store, cell, inside);
            EXPECT_TRUE(farm.Mgr->CheckParameters().empty()) << farm.Mgr->CheckParameters()[0];
            EXPECT_TRUE(RunIsFinite(farm, MaxYears));

            // A flag's store keeps yes or no only; its cell is checked as typed.
            if (e.Kind == ParamKind::Flag) continue;
            Farm refused;
            SetWithPartners(refused.Store, cell, open ? bound : Beyond(bound, upper ? 1 : -1, e.Kind));
            const auto problems = refused.Mgr->CheckParameters();
            EXPECT_TRUE(Mentions(problems, StoreCellName(e.Range, cell.Row, cell.Col) + ":"))
                << (problems.empty() ? "nothing refused" : problems[0]);
        }
    }
}

// Values the rules between cells refuse, each naming all of its cells.
TEST(ParameterRanges, RulesBetweenCellsNameTheirCells) {
    struct Case {
        const char* expected;
        void (*spoil)(TParameterStore&);
    };
    const Case cases[] = {
        {"LandUse[1,2], LandUse[1,3]: the tree and crop fractions of period 1 add up to 1.2",
         [](TParameterStore& s) { s.Periods[1].LandUse3 = 0.9f; }},
        {"Harvest[1,5], Losses[1,5], Prunings[1,5], Retained[1,5]",
         [](TParameterStore& s) { s.Periods[1].Losses[1][1] = 0.2f; }},
        {"CutYrRules[1,3], CutYrRules[2,3], CutYrRules[3,3]",
         [](TParameterStore& s) { s.PartPars[0][2].CutYrRules = {{0.5f, 0.3f, 0.3f}}; }},
        {"Apportion[1,1], Apportion[2,1], Apportion[3,1]",
         [](TParameterStore& s) { s.PlantPars[0].Apportion[1] = 0.5f; }},
        {"Layers[1,1], Layers[1,2]: layer 2's bottom (20 cm) must lie below layer 1's (20 cm)",
         [](TParameterStore& s) { s.SoilPars.Layers(1, 2) = 20.0f; }},
        {"none of the 1 periods in use has a year", [](TParameterStore& s) { s.Periods[1].LandUse1 = 0; }},
    };
    for (const Case& c : cases) {
        Farm farm;
        c.spoil(farm.Store);
        EXPECT_TRUE(Mentions(farm.Mgr->CheckParameters(), c.expected)) << c.expected;
    }
}

// The default site and land use pass every check without a warning.
TEST(ParameterRanges, TheDefaultsAreAcceptedWithoutWarnings) {
    Farm farm;
    EXPECT_TRUE(farm.Mgr->CheckParameters().empty());
    EXPECT_TRUE(farm.Mgr->ParameterWarnings().empty()) << farm.Mgr->ParameterWarnings()[0];
}

TEST(ParameterRanges, ImplausibleValuesWarnAndRun) {
    Farm farm;
    farm.Store.SoilPars.Decomp[1][2] = 0.9f;
    EXPECT_TRUE(farm.Mgr->CheckParameters().empty());
    const auto warnings = farm.Mgr->ParameterWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Decomp[1,2]: 0.9 is outside the usual 0 to 0.5 (yearly fraction of the labile pool decomposed)");
}

// The table's two halves agree: every cell of every range lies in exactly one
// entry of its sheet, its field has the type of its kind, no two cells share
// a field, and a count comes before every range whose rows or columns it counts.
TEST(ParameterTable, EveryCellHasOneEntryAndAFieldOfItsOwn) {
    TParameterStore s;
    std::set<const void*> fields;
    int cells = 0;
    for (const ParamRange& range : ParameterRanges()) {
        for (int r = 1; r <= range.Rows; ++r)
            for (int c = 1; c <= range.Cols; ++c) {
                SCOPED_TRACE(StoreCellName(range.Range, r, c));
                int entries = 0;
                for (const ParamEntry& e : ParameterTable())
                    entries += range.Range == std::string_view(e.Range) && r >= e.Row && r < e.Row + e.Rows &&
                               c >= e.Col && c < e.Col + e.Cols;
                ASSERT_EQ(entries, 1);
                const ParamEntry& e = *EntryFor(range.Range, r, c);
                EXPECT_STREQ(e.Sheet, range.Sheet);
                const StoreField f = range.Field(s, r, c);
                EXPECT_EQ((f.Real != nullptr) + (f.Integer != nullptr) + (f.Flag != nullptr), 1);
                EXPECT_EQ(f.Integer != nullptr, e.Kind == ParamKind::Integer);
                EXPECT_EQ(f.Flag != nullptr, e.Kind == ParamKind::Flag);
                const void* at = f.Real;
                if (f.Integer) at = f.Integer;
                if (f.Flag) at = f.Flag;
                EXPECT_TRUE(fields.insert(at).second) << "a field of another cell";
                ++cells;
            }
    }
    int entryCells = 0;
    for (const ParamEntry& e : ParameterTable()) entryCells += e.Rows * e.Cols;
    EXPECT_EQ(cells, entryCells) << "an entry reaches outside its range";

    for (const BlockSpan span : {BlockSpan::Periods, BlockSpan::Layers}) {
        const ParamRange* count = CountRangeOf(span);
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(count->SingleCell());
        EXPECT_EQ(EntryFor(count->Range, 1, 1)->Kind, ParamKind::Integer);
        bool seen = false;
        for (const ParamRange& range : ParameterRanges()) {
            seen = seen || &range == count;
            if (range.Span == span) {
                EXPECT_TRUE(seen) << range.Range << " is read before " << count->Range;
            }
        }
    }
}

// The values that follow from a cell, whichever way it is set, and what the
// defaults writer puts in the cells it derives.
TEST(ParameterTable, DerivedValuesAreDeclaredOnce) {
    TParameterStore s;
    s.PlantPars[1].TreeRoots = {{0.5f, 0.6f}};
    SetStoreCell(s, "TreeRoots", 2, 1, 0.3);
    EXPECT_EQ(s.PlantPars[0].TreeRoots[2], 0.3f);
    EXPECT_EQ(s.PlantPars[1].TreeRoots[2], 0.0f);
    EXPECT_EQ(s.PlantPars[1].TreeRoots[1], 0.5f);  // only the cell's own row
    SetStoreCell(s, "AddFrac", 4, 2, 0.2);
    EXPECT_EQ(s.Periods[4].AddFracRest[2], 0.8f);
    SetStoreCell(s, "AddFrac", 4, 3, 0.7);
    EXPECT_EQ(s.Periods[4].AddFracRest[3], 0.0f);  // the fertiliser amount has no rest

    s.PlantPars[0].PotNPP = 10000;
    s.PlantPars[1].PotNPP = 9000;
    s.SoilPars.Humus = {{0.6f, 0.9f, 0.004f}};
    s.SoilPars.NLayers = 2;
    s.SoilPars.Layers(2, 1) = 0.01f;
    s.SoilPars.Layers(2, 3) = 0.02f;
    const ParamRange& baseNpp = *ParamRangeOf("BaseNPP");
    const ParamRange& humus = *ParamRangeOf("Humus");
    const ParamRange& layers = *ParamRangeOf("Layers");
    EXPECT_EQ(DefaultsCellValue(s, baseNpp, 5, 1), 10000.0);  // every period, whatever NPeriods says
    EXPECT_EQ(DefaultsCellValue(s, baseNpp, 3, 2), 9000.0);
    EXPECT_EQ(DefaultsCellValue(s, humus, 2, 1), 1.0 - static_cast<double>(0.6f));
    EXPECT_EQ(DefaultsCellValue(s, humus, 3, 1), static_cast<double>(0.004f));
    EXPECT_EQ(DefaultsCellValue(s, layers, 2, 1), static_cast<double>(0.01f) * 100.0);  // 0.999999977648258
    EXPECT_EQ(DefaultsCellValue(s, layers, 2, 3), std::nullopt);                        // beyond NLayers
    std::vector<std::string> written;
    for (const ParamRange& r : ParameterRanges())
        if (r.WrittenWithDefaults) written.push_back(r.Range);
    EXPECT_EQ(written, (std::vector<std::string>{"BaseNPP", "SoilDepth", "NLayers", "Layers", "ErosionFact",
                                                 "ErEnrich", "Oxid", "Humus", "Decomp", "NGainPlt", "NGains",
                                                 "NLeaching", "NLoss", "PGainPlt", "PGains", "PLeaching", "PLoss"}));
}

// Store cells read back in workbook units, as the reader converts them.
TEST(ParameterRanges, StoreCellsUseTheWorkbooksUnits) {
    TParameterStore s;
    SetStoreCell(s, "NutFrac", 2, 6, 2.5);  // crop part 1, phosphorus, per cent
    EXPECT_EQ(s.PartPars[1][1].NutFrac[2], 0.025f);
    EXPECT_EQ(StoreCellValue(s, "NutFrac", 2, 6), 2.5);
    SetStoreCell(s, "LandUse", 3, 1, 2.5);  // halves to the even neighbour
    EXPECT_EQ(s.Periods[3].LandUse1, 2);
    SetStoreCell(s, "LandUse", 3, 5, 1.4);
    EXPECT_TRUE(s.Periods[3].LandUse5);
    SetStoreCell(s, "AddFrac", 2, 4, 0.25);
    EXPECT_EQ(s.Periods[2].AddFracRest[4], 0.75f);
    SetStoreCell(s, "CFrac", 1, 2, 0.42);
    for (const part_rec& part : s.PartPars[1]) EXPECT_EQ(part.CFrac, 0.42f);
    SetStoreCell(s, "ErosionFact", 2, 1, 0.3);
    EXPECT_EQ(s.AreaPars.ErosionFact2, 0.3f);
    EXPECT_THROW(SetStoreCell(s, "Decomp", 3, 1, 0.1), std::out_of_range);
    EXPECT_THROW(StoreCellValue(s, "NoSuchRange", 1, 1), std::out_of_range);
}

// A parameter set drawn inside every hard limit, the rules between cells
// kept: uniform within each limit, or log-uniform over the wide ones so
// that small values are drawn as often as large ones.
class LimitSampler {
public:
    explicit LimitSampler(unsigned seed, bool plausible) : rng_(seed), plausible_(plausible) {}

    double Draw(const ParamEntry& e) {
        const Bounds& b = plausible_ ? e.Plausible : e.Hard;
        const double lo = b.Lo, hi = b.Hi;
        if (e.Kind == ParamKind::Integer || e.Kind == ParamKind::Flag)
            return std::uniform_int_distribution<int>(static_cast<int>(lo), static_cast<int>(hi))(rng_);
        double v = hi > 100 && Coin(0.7) ? std::exp(Uniform(std::log(1e-3), std::log(hi))) : Uniform(lo, hi);
        if (Coin(0.05)) v = Coin(0.5) ? lo : hi;  // the limits themselves
        v = std::clamp(v, lo, hi);
        if (b.LoOpen && v <= lo) v = lo + (hi - lo) * 1e-3;
        return v;
    }
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool Coin(double p) { return std::bernoulli_distribution(p)(rng_); }

private:
    std::mt19937 rng_;
    bool plausible_ = false;
};

void DrawParameters(TParameterStore& s, LimitSampler& r) {
    for (const ParamEntry& e : ParameterTable())
        for (int row = e.Row; row < e.Row + e.Rows; ++row)
            for (int col = e.Col; col < e.Col + e.Cols; ++col) SetStoreCell(s, e.Range, row, col, r.Draw(e));
    s.FarmPars.NPeriods = static_cast<int>(r.Uniform(1, MaxPeriods + 0.999));
    s.SoilPars.NLayers = static_cast<int>(r.Uniform(1, MaxLayers + 0.999));
    for (int p = 1; p <= MaxPeriods; ++p) {
        period_rec& per = s.Periods[p];
        per.LandUse1 = std::max(per.LandUse1 % 30, 1);
        per.LandUse3 = static_cast<float>(1.0 - per.LandUse2);
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k) {
                float* shares[] = {&per.Harvest[t][k], &per.Losses[t][k], &per.Prunings[t][k], &per.Retained[t][k]};
                double sum = 0;
                for (float* x : shares) sum += *x;
                if (sum > 1)
                    for (float* x : shares) *x = static_cast<float>(*x / (sum * 1.00001));
            }
    }
    for (int k = 0; k < 4; ++k) {
        auto& rules = s.PartPars[0][k].CutYrRules;
        const double sum = static_cast<double>(rules[1]) + rules[2] + rules[3];
        if (sum > 1)
            for (int i = 1; i <= 3; ++i) rules[i] = static_cast<float>(rules[i] / (sum * 1.00001));
    }
    for (plant_rec& plant : s.PlantPars) {
        const double sum = static_cast<double>(plant.Apportion[1]) + plant.Apportion[2] + plant.Apportion[3];
        if (sum > 1)
            for (int i = 1; i <= 3; ++i) plant.Apportion[i] = static_cast<float>(plant.Apportion[i] / (sum * 1.00001));
    }
    // Bottoms that deepen: each layer a share of the room left below the one above.
    double bottom = 0;
    for (int L = 1; L <= MaxLayers; ++L) {
        bottom += (1000 - bottom) * r.Uniform(0.001, 0.5);
        s.SoilPars.Layers(1, L) = static_cast<float>(bottom);
    }
    s.PlantPars[1].TreeRoots = {};  // the crop has none, as the reader leaves it
}

// Random parameter sets, drawn anywhere inside the hard limits or inside the
// ranges field data support, with the rules between cells kept: a run either
// completes with every record finite, or its guard stops it at a named year
// and quantity, so that no NaN is ever reported as a result. A few extreme
// combinations do grow without bound (a soil eroded to nothing whose labile
// pool keeps tying the inputs' elements at a shrinking C:element ratio); the
// counts pin how rare they are.
TEST(ParameterRanges, RandomSetsRunToFiniteResultsOrStopWithAReason) {
    struct Case {
        bool usual;
        int maxStopped;  // of 400 sets
    };
    for (const Case c : {Case{false, 20}, Case{true, 2}}) {
        int finite = 0, stopped = 0;
        for (unsigned seed = 1; seed <= 400; ++seed) {
            Farm farm;
            LimitSampler r(seed, c.usual);
            DrawParameters(farm.Store, r);
            if (!farm.Mgr->CheckParameters().empty()) continue;  // a soil drawn without organic matter
            farm.Mgr->PrepareRun();
            if (farm.Mgr->Run(MaxYears) == TFarmMgr::RunStatus::Completed) {
                ++finite;
                for (int y = 0; y <= MaxYears; ++y) {
                    ASSERT_FALSE(farm.Collector.AreaData(0).NonFiniteQuantity(y)) << "seed " << seed;
                    ASSERT_FALSE(farm.Collector.AreaData(1).NonFiniteQuantity(y)) << "seed " << seed;
                    ASSERT_FALSE(farm.Collector.NonFiniteFarmQuantity(y)) << "seed " << seed;
                }
            } else {
                ++stopped;
                EXPECT_FALSE(farm.Mgr->NonFinite().Quantity.empty());
            }
        }
        EXPECT_GT(finite, 350) << (c.usual ? "usual values" : "hard limits");
        EXPECT_LE(stopped, c.maxStopped) << (c.usual ? "usual values" : "hard limits");
    }
}

// A run driven past what floats hold stops at the first such year and says
// where; the years before it stay recorded.
TEST(ParameterRanges, ANonFiniteRecordStopsTheRunAndNamesIt) {
    Farm farm;
    farm.Store.SoilPars.Decomp[2][2] = 100;  // a percentage typed as a fraction: the pool flips sign and grows
    farm.Mgr->PrepareRun();
    ASSERT_EQ(farm.Mgr->Run(MaxYears), TFarmMgr::RunStatus::NotFinite);
    const auto& r = farm.Mgr->NonFinite();
    EXPECT_GT(r.Year, 0);
    EXPECT_FALSE(r.Place.empty());
    EXPECT_FALSE(r.Quantity.empty());
    EXPECT_TRUE(farm.Collector.AreaData(0).NonFiniteQuantity(r.Year) ||
                farm.Collector.AreaData(1).NonFiniteQuantity(r.Year) ||
                farm.Collector.NonFiniteFarmQuantity(r.Year));
    for (int y = 0; y < r.Year; ++y) {
        EXPECT_FALSE(farm.Collector.AreaData(0).NonFiniteQuantity(y)) << y;
        EXPECT_FALSE(farm.Collector.AreaData(1).NonFiniteQuantity(y)) << y;
    }
}

TEST(ParameterRanges, NamesOfNonFiniteQuantities) {
    TDataCollector c;
    EXPECT_FALSE(c.AreaData(1).NonFiniteQuantity(3));
    c.AreaData(1).SetSoilOrganic(3, {1, 2, 3, 4, NAN, 6}, {0, 0});
    EXPECT_EQ(c.AreaData(1).NonFiniteQuantity(3), "humus pool N");
    c.AreaData(0).SetGrowth(5, {0, 0, INFINITY, 0});
    EXPECT_EQ(c.AreaData(0).NonFiniteQuantity(5), "growth of part 2");
    FarmYearRecord rec{};
    rec.FarmErosion = NAN;
    c.SetFarmYear(7, rec);
    EXPECT_EQ(c.NonFiniteFarmQuantity(7), "farm erosion");
}

// The yearly check adds a record's values up first: finite values whose sum
// overflows are still all finite.
TEST(ParameterRanges, FiniteValuesWhoseSumOverflowsAreFinite) {
    TDataCollector c;
    c.AreaData(0).SetGrowth(4, {3e38f, 3e38f, 3e38f, 0});
    c.AreaData(0).SetStanding(4, {-3e38f, 0, 0});
    EXPECT_FALSE(c.AreaData(0).NonFiniteQuantity(4));
    FarmYearRecord rec{};
    rec.FarmErosion = rec.TreeDepth = 3e38f;
    c.SetFarmYear(4, rec);
    EXPECT_FALSE(c.NonFiniteFarmQuantity(4));
}

}  // namespace
}  // namespace pkavra
