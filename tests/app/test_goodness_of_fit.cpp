// The measures of agreement against small tables worked by hand, and the
// pairing of observations with a run's values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/GoodnessOfFit.h"

namespace pkavra {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void ExpectSame(double actual, double expected, const char* name) {
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << name << " = " << actual << ", expected NaN";
    else
        EXPECT_NEAR(actual, expected, 1e-12) << name;
}

struct Worked {
    const char* what;
    std::vector<double> observed, simulated;
    double bias, rmse, relRmse, nse, r2, d;
};

// Each row worked on paper: e = P − O, SSE = Σe², SSo = Σ(O − Ō)²,
// Willmott's denominator Σ(|P − Ō| + |O − Ō|)².
TEST(FitStatistics, MatchTablesWorkedByHand) {
    const std::vector<Worked> cases = {
        // e = 1, 0, 2; SSE 5; Ō 4, SSo 8; P̄ 5, SSp 14, Σ(O−Ō)(P−P̄) = 10;
        // denominator 3² + 0² + 6² = 45.
        {"three points", {2, 4, 6}, {3, 4, 8}, 1, std::sqrt(5.0 / 3), std::sqrt(5.0 / 3) / 4, 1 - 5.0 / 8,
         100.0 / 112, 1 - 5.0 / 45},
        // One point: no spread of O, so no NSE and no R²; d = 1 − 4/(2 + 0)² = 0.
        {"n = 1", {10}, {12}, 2, 2, 0.2, NaN, NaN, 0},
        // A constant observation series: NSE and R² are undefined; d = 1 − 5/(1² + 0² + 2²).
        {"constant observations", {5, 5, 5}, {4, 5, 7}, 1.0 / 3, std::sqrt(5.0 / 3), std::sqrt(5.0 / 3) / 5, NaN,
         NaN, 0},
        // 0.1 three times sums to 0.30000000000000004: still constant.
        {"constant observations of a sum that rounds", {0.1, 0.1, 0.1}, {0.1, 0.1, 0.1}, 0, 0, 0, NaN, NaN, NaN},
        {"a perfect match", {1, 2, 3}, {1, 2, 3}, 0, 0, 0, 1, 1, 1},
        // Reversed: r = −1, so R² = 1 although NSE = 1 − 8/2 = −3; d = 1 − 8/(2² + 0² + 2²) = 0.
        {"reversed", {1, 2, 3}, {3, 2, 1}, 0, std::sqrt(8.0 / 3), std::sqrt(8.0 / 3) / 2, -3, 1, 0},
        // Ō = 0: no relative RMSE; P constant: no R².
        {"observations about zero", {-1, 1}, {0, 0}, 0, 1, NaN, 0, NaN, 0},
        {"none", {}, {}, NaN, NaN, NaN, NaN, NaN, NaN},
    };
    for (const Worked& c : cases) {
        SCOPED_TRACE(c.what);
        const FitStatistics s = FitStatisticsOf("SoilC.Total", c.observed, c.simulated);
        EXPECT_EQ(s.Quantity, "SoilC.Total");
        EXPECT_EQ(s.N, static_cast<int>(c.observed.size()));
        ExpectSame(s.Bias, c.bias, "bias");
        ExpectSame(s.Rmse, c.rmse, "RMSE");
        ExpectSame(s.RelRmse, c.relRmse, "relative RMSE");
        ExpectSame(s.Nse, c.nse, "NSE");
        ExpectSame(s.R2, c.r2, "R2");
        ExpectSame(s.D, c.d, "d");
    }
}

TEST(FitStatistics, ListsOfDifferentLengthsAreRefused) {
    EXPECT_THROW(FitStatisticsOf("SoilC.Total", {1, 2}, {1}), std::invalid_argument);
}

ObservedPoint Point(const char* quantity, double observed, double simulated) {
    ObservedPoint p;
    p.Obs.Quantity = quantity;
    p.Obs.Value = observed;
    p.Simulated = simulated;
    return p;
}

TEST(FitByQuantity, GroupsInOrderOfFirstAppearanceAndLeavesOutPointsWithoutASimulatedValue) {
    const std::vector<ObservedPoint> points = {
        Point("SoilC.Total", 2, 3),       Point("Harvest.CropGrain", 10, 12), Point("SoilC.Total", 4, 4),
        Point("SoilC.Total", 100, NaN),   Point("SoilC.Total", 6, 8),          Point("OrgN.Total", 1, NaN),
    };
    const std::vector<FitStatistics> fit = FitByQuantity(points);
    ASSERT_EQ(fit.size(), 3u);
    EXPECT_EQ(fit[0].Quantity, "SoilC.Total");
    EXPECT_EQ(fit[0].N, 3);
    EXPECT_NEAR(fit[0].Nse, 1 - 5.0 / 8, 1e-12);  // the three-point table above
    EXPECT_EQ(fit[1].Quantity, "Harvest.CropGrain");
    EXPECT_EQ(fit[1].N, 1);
    EXPECT_EQ(fit[1].Bias, 2);
    EXPECT_EQ(fit[2].Quantity, "OrgN.Total");
    EXPECT_EQ(fit[2].N, 0);
    EXPECT_TRUE(std::isnan(fit[2].Rmse));
    EXPECT_EQ(points[1].Residual(), 2);
}

// A run of three years recorded by hand: the crop area is half the farm; its
// grain harvest is 1000·y kg DM/ha, so the farm's is 500·y; the soil's
// labile and humus C are 100·(y+1) and 200·(y+1) in the tree area and
// 300·(y+1) and 400·(y+1) in the crop area, so the farm's total organic C
// is ½·300·(y+1) + ½·700·(y+1) = 500·(y+1), from year 0 on.
TDataCollector ThreeYears() {
    TDataCollector data;
    for (int y = 0; y <= 3; ++y) {
        const auto k = static_cast<float>(y + 1);
        for (int a = 0; a < 2; ++a) {
            TOutData& area = data.AreaData(a);
            area.SetAreaFraction(y, 0.5f);
            area.SetHarvest(y, {0, a == 1 ? 1000.0f * static_cast<float>(y) : 0.0f, 0});
            const float labile = a == 0 ? 100 * k : 300 * k, humus = a == 0 ? 200 * k : 400 * k;
            area.SetSoilOrganic(y, {labile, 0, 0, humus, 0, 0}, {0, 0});
            area.SetCycleYear(y, 0, {}, {});  // which makes y the area's last year
        }
    }
    data.Aggregate();
    return data;
}

Observation Seen(const char* quantity, int year, double value) {
    Observation o;
    o.Quantity = quantity;
    o.Year = year;
    o.Value = value;
    return o;
}

TEST(PairWithRun, TakesTheValueOfTheObservationsYearOnSheetsWithAndWithoutAYearZero) {
    const TDataCollector data = ThreeYears();
    ASSERT_EQ(data.LastYear(), 3);
    struct Case {
        Observation obs;
        double simulated;
    };
    const std::vector<Case> cases = {
        {Seen("SoilC.Total", 0, 450), 500},      {Seen("SoilC.Total", 2, 1600), 1500},
        {Seen("SoilC.Total", 3, 2000), 2000},    {Seen("Harvest.CropGrain", 1, 480), 500},
        {Seen("Harvest.CropGrain", 3, 1400), 1500},
        {Seen("Harvest.CropGrain", 0, 1), NaN},  // the harvest sheet starts in year 1
        {Seen("SoilC.Total", 4, 1), NaN},        // after the run
        {Seen("SoilC.Humified", 0, 1), NaN},     // a flow: empty in year 0
    };
    std::vector<Observation> observations;
    for (const Case& c : cases) observations.push_back(c.obs);
    const std::vector<ObservedPoint> points = PairWithRun(observations, data);
    ASSERT_EQ(points.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].obs.Quantity + " in year " + std::to_string(cases[i].obs.Year));
        EXPECT_EQ(points[i].Obs.Value, cases[i].obs.Value);
        ExpectSame(points[i].Simulated, cases[i].simulated, "simulated");
    }
    EXPECT_EQ(points[1].Residual(), -100);
}

TEST(PairWithRun, AnUnknownQuantityIsAnError) {
    const TDataCollector data = ThreeYears();
    EXPECT_THROW(PairWithRun({Seen("SoilC.Totl", 1, 1)}, data), ObservationError);
    EXPECT_THROW(PairWithRun({Seen("SoilC.Year", 1, 1)}, data), ObservationError);
}

}  // namespace
}  // namespace pkavra
