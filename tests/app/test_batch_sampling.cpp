// Sampling designs and Sobol indices, tested on their own, without the farm
// model: Sobol's sequence against its published first points, scrambling and
// Latin hypercubes against the strata they promise, truncated and beta draws
// against their distribution functions (Kolmogorov–Smirnov), Iman–Conover
// against the rank correlation asked for, and the indices of Jansen's
// estimators against functions whose indices are known exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <vector>

#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRandom.h"
#include "app/batch/BatchSampling.h"
#include "app/batch/BatchSobol.h"

namespace {

using namespace pkavra;

// The first eight points of Sobol's sequence in four dimensions with Joe and
// Kuo's direction numbers (new-joe-kuo-6.21201: dimension 2 has s = 1,
// m = 1; dimension 3 s = 2, a = 1, m = 1, 3; dimension 4 s = 3, a = 1,
// m = 1, 3, 1), in Gray-code order from the origin: the published first
// points, worked again by hand from those numbers.
TEST(SobolSequence, FirstPointsAreThePublishedOnes) {
    const double published[8][4] = {
        {0, 0, 0, 0},
        {0.5, 0.5, 0.5, 0.5},
        {0.75, 0.25, 0.25, 0.25},
        {0.25, 0.75, 0.75, 0.75},
        {0.375, 0.375, 0.625, 0.875},
        {0.875, 0.875, 0.125, 0.375},
        {0.625, 0.125, 0.875, 0.625},
        {0.125, 0.625, 0.375, 0.125},
    };
    const SobolSequence s(4);
    std::vector<std::uint64_t> bits(4);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE("point " + std::to_string(n));
        s.Bits(static_cast<std::uint64_t>(n), bits);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(std::ldexp(static_cast<double>(bits[static_cast<std::size_t>(c)]), -64), published[n][c]) << "dimension " << c + 1;
    }
}

// Every 2^m points from 0 put one point into each of the 2^m intervals of
// every coordinate, scrambled or not; scrambling moves the points, and two
// seeds move them differently.
TEST(SobolSequence, ScrambledPointsKeepTheStrata) {
    constexpr int kDims = 12, kM = 10, kN = 1 << kM;
    const SobolSequence plain(kDims), a(kDims, 7), b(kDims, 8);
    std::vector<double> u(kDims), v(kDims), w(kDims);
    std::vector<std::set<int>> strata(kDims);
    int moved = 0, differ = 0;
    for (int n = 0; n < kN; ++n) {
        a.Point(static_cast<std::uint64_t>(n), u);
        b.Point(static_cast<std::uint64_t>(n), v);
        plain.Point(static_cast<std::uint64_t>(n), w);
        for (int c = 0; c < kDims; ++c) {
            const double x = u[static_cast<std::size_t>(c)];
            ASSERT_GT(x, 0.0);
            ASSERT_LT(x, 1.0);
            strata[static_cast<std::size_t>(c)].insert(static_cast<int>(x * kN));
            moved += std::fabs(x - w[static_cast<std::size_t>(c)]) > 1e-9;
            differ += x != v[static_cast<std::size_t>(c)];
        }
    }
    for (int c = 0; c < kDims; ++c) EXPECT_EQ(strata[static_cast<std::size_t>(c)].size(), static_cast<std::size_t>(kN)) << "dimension " << c + 1;
    EXPECT_GT(moved, kN * kDims * 9 / 10);
    EXPECT_GT(differ, kN * kDims * 9 / 10);
    // The same seed gives the same points.
    const SobolSequence again(kDims, 7);
    std::vector<double> x(kDims);
    again.Point(kN - 1, x);
    a.Point(kN - 1, u);
    EXPECT_EQ(x, u);
}

TEST(LatinHypercube, EachStratumIsHitOncePerParameter) {
    for (const std::int64_t n : {1, 2, 7, 1000}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        const int k = 5;
        const LatinHypercube h(n, k, 42);
        std::vector<std::vector<int>> hits(k, std::vector<int>(static_cast<std::size_t>(n), 0));
        std::vector<double> u(k);
        for (std::int64_t i = 0; i < n; ++i) {
            h.Point(i, u);
            for (int c = 0; c < k; ++c) {
                const double x = u[static_cast<std::size_t>(c)];
                ASSERT_GT(x, 0.0);
                ASSERT_LT(x, 1.0);
                ++hits[static_cast<std::size_t>(c)][static_cast<std::size_t>(std::floor(x * static_cast<double>(n)))];
            }
        }
        for (int c = 0; c < k; ++c)
            for (const int count : hits[static_cast<std::size_t>(c)]) ASSERT_EQ(count, 1) << "parameter " << c;
    }
    // Parameters get different permutations.
    const LatinHypercube h(1000, 2, 42);
    std::vector<double> u(2);
    int same = 0;
    for (std::int64_t i = 0; i < 1000; ++i) {
        h.Point(i, u);
        same += std::floor(u[0] * 1000) == std::floor(u[1] * 1000);
    }
    EXPECT_LT(same, 20);
}

// The Kolmogorov–Smirnov distance between draws and a distribution function.
template <class Cdf>
double KsDistance(std::vector<double> x, Cdf cdf) {
    std::sort(x.begin(), x.end());
    const double n = static_cast<double>(x.size());
    double d = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double f = cdf(x[i]);
        d = std::max({d, f - static_cast<double>(i) / n, static_cast<double>(i + 1) / n - f});
    }
    return d;
}

double Phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

// Truncated draws lie within their limits, every one, and follow the
// truncated distribution (KS at n = 200 000: the 0.1 % critical distance is
// 1.95 / sqrt(n) = 0.0044); the reference functions are written out here.
TEST(Distribution, TruncatedDrawsStayWithinAndFollowTheDistribution) {
    struct Case {
        const char* Name;
        Distribution Dist;
        double (*Reference)(double);  // the truncated distribution function
    };
    const auto normal = [] {
        Distribution d{Distribution::Kind::Normal, 0.3, 0.2, 0};
        d.Lo = 0, d.Hi = 1;
        return d;
    }();
    const auto tail = [] {  // the upper tail only, 4 to 6 sd above the mean
        Distribution d{Distribution::Kind::Normal, 10, 1, 0};
        d.Lo = 14, d.Hi = 16;
        return d;
    }();
    const auto lognormal = [] {
        Distribution d{Distribution::Kind::LogNormal, 0, 1, 0};
        d.TruncateTo({0.5, 2, true, false});
        return d;
    }();
    const Distribution beta{Distribution::Kind::Beta, 2, 5, 10, 20};
    const Case cases[] = {
        {"normal on [0, 1]", normal,
         [](double x) { return (Phi((x - 0.3) / 0.2) - Phi(-1.5)) / (Phi(3.5) - Phi(-1.5)); }},
        {"normal's far tail", tail, [](double x) { return (std::erfc((x - 10) / std::numbers::sqrt2) - std::erfc(4 / std::numbers::sqrt2)) / (std::erfc(6 / std::numbers::sqrt2) - std::erfc(4 / std::numbers::sqrt2)); }},
        {"lognormal on (0.5, 2]", lognormal,
         [](double x) { return (Phi(std::log(x)) - Phi(std::log(0.5))) / (Phi(std::log(2.0)) - Phi(std::log(0.5))); }},
        // Beta(2, 5): F(t) = 1 - (1 - t)^5 (1 + 5t) on t = (x - 10) / 10.
        {"beta(2, 5) on [10, 20]", beta,
         [](double x) { const double t = (x - 10) / 10; return 1 - std::pow(1 - t, 5) * (1 + 5 * t); }},
    };
    constexpr int kN = 200000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<double> x;
        x.reserve(kN);
        const double lo = c.Dist.Type == Distribution::Kind::Beta ? 10 : c.Dist.Lo;
        const double hi = c.Dist.Type == Distribution::Kind::Beta ? 20 : c.Dist.Hi;
        for (int i = 0; i < kN; ++i) {
            RandomStream r = RandomStream::For(99, static_cast<std::uint64_t>(i));
            const double v = c.Dist.Sample(r);
            ASSERT_TRUE(v >= lo && v <= hi) << v;
            x.push_back(v);
        }
        EXPECT_LT(KsDistance(x, c.Reference), 1.95 / std::sqrt(kN));
    }
    // An open limit is never drawn, even from a distribution piled up against it.
    Distribution steep{Distribution::Kind::Normal, -50, 1, 0};
    steep.TruncateTo({0, 1, true, false});
    EXPECT_GT(steep.FromUnit(1e-300), 0.0);
    EXPECT_GT(steep.FromUnit(0.5), 0.0);
}

// Untruncated distributions keep the draws they always had: a seed's Monte
// Carlo values stay the same.
TEST(Distribution, UntruncatedDrawsAreUnchanged) {
    const Distribution n{Distribution::Kind::Normal, 5, 2, 0};
    RandomStream a = RandomStream::For(3, 4), b = RandomStream::For(3, 4);
    EXPECT_EQ(n.Sample(a), 5 + 2 * b.StandardNormal());
    EXPECT_EQ(n.FromUnit(0.975), 5 + 2 * NormalQuantile(0.975));
}

TEST(ImanConover, GivesTheRankCorrelationAndKeepsTheValues) {
    constexpr int kN = 2000, kK = 3;
    const std::vector<double> target = {1, 0.7, -0.4, 0.7, 1, 0, -0.4, 0, 1};
    std::vector<double> values(kN * kK);
    const LatinHypercube h(kN, kK, 5);
    std::vector<double> u(kK);
    for (int i = 0; i < kN; ++i) {
        h.Point(i, u);
        for (int c = 0; c < kK; ++c) values[static_cast<std::size_t>(i * kK + c)] = u[static_cast<std::size_t>(c)];
    }
    std::vector<double> before = values;
    ASSERT_TRUE(ImanConover(values, kK, target, 11));
    std::vector<std::vector<double>> col(kK), old(kK);
    for (int i = 0; i < kN; ++i)
        for (int c = 0; c < kK; ++c) {
            col[static_cast<std::size_t>(c)].push_back(values[static_cast<std::size_t>(i * kK + c)]);
            old[static_cast<std::size_t>(c)].push_back(before[static_cast<std::size_t>(i * kK + c)]);
        }
    for (int a = 0; a < kK; ++a) {
        std::vector<double> x = col[static_cast<std::size_t>(a)], y = old[static_cast<std::size_t>(a)];
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        EXPECT_EQ(x, y) << "column " << a << " keeps its values";
        for (int b = 0; b < a; ++b)
            EXPECT_NEAR(RankCorrelation(col[static_cast<std::size_t>(a)], col[static_cast<std::size_t>(b)]),
                        target[static_cast<std::size_t>(a * kK + b)], 0.03)
                << a << ", " << b;
    }
    EXPECT_FALSE(ImanConover(values, 2, {1, 1.2, 1.2, 1}, 11)) << "not positive definite";
}

// The outputs of a function over a Saltelli design on [lo, hi]^k.
template <class F>
std::vector<double> SaltelliOutputs(int k, std::int64_t points, double lo, double hi, F f) {
    const SobolSequence s(2 * k, 2026);
    std::vector<double> u(static_cast<std::size_t>(k)), y;
    for (std::int64_t run = 0; run < SaltelliRuns(points, k); ++run) {
        SaltelliPoint(s, k, run, u);
        for (double& x : u) x = lo + (hi - lo) * x;
        y.push_back(f(u));
    }
    return y;
}

struct Expected {
    double First, Total;
};

void ExpectWithinIntervals(const SobolResult& r, const std::vector<Expected>& exact) {
    ASSERT_EQ(r.Factors.size(), exact.size());
    for (std::size_t i = 0; i < exact.size(); ++i) {
        SCOPED_TRACE("factor " + std::to_string(i + 1));
        const SobolIndex& x = r.Factors[i];
        EXPECT_LE(x.FirstLo, exact[i].First);
        EXPECT_GE(x.FirstHi, exact[i].First);
        EXPECT_LE(x.TotalLo, exact[i].Total);
        EXPECT_GE(x.TotalHi, exact[i].Total);
        EXPECT_LT(x.FirstHi - x.FirstLo, 0.15);
        EXPECT_LT(x.TotalHi - x.TotalLo, 0.15);
    }
}

// Ishigami and Homma's function, a = 7, b = 0.1, on [-pi, pi]^3; its indices
// in closed form (Sobol' and Levitan 1999).
TEST(SobolIndices, IshigamiFunction) {
    const double a = 7, b = 0.1, pi = std::numbers::pi;
    const double v1 = 0.5 * std::pow(1 + b * std::pow(pi, 4) / 5, 2), v2 = a * a / 8,
                 v13 = 8 * b * b * std::pow(pi, 8) / 225, v = v1 + v2 + v13;
    const std::vector<Expected> exact = {{v1 / v, (v1 + v13) / v}, {v2 / v, v2 / v}, {0, v13 / v}};
    EXPECT_NEAR(exact[0].First, 0.314, 5e-4);  // the values usually quoted
    EXPECT_NEAR(exact[2].Total, 0.244, 5e-4);
    const std::vector<double> y = SaltelliOutputs(3, 8192, -pi, pi, [&](const std::vector<double>& x) {
        return std::sin(x[0]) + a * std::pow(std::sin(x[1]), 2) + b * std::pow(x[2], 4) * std::sin(x[0]);
    });
    const SobolResult r = SobolIndices(y, 3, {.Bootstrap = 1000, .Confidence = 0.95, .Seed = 4});
    EXPECT_EQ(r.Points, 8192);
    EXPECT_NEAR(r.Variance, v, 0.02 * v);
    ExpectWithinIntervals(r, exact);
}

// y = sum c_i x_i with independent uniform x_i: S_i = ST_i = c_i^2 / sum c^2.
// A factor without effect has both indices 0; a run that did not run
// (NaN) leaves its point out.
TEST(SobolIndices, LinearModel) {
    const std::vector<double> c = {1, 2, 3, 0};
    double sum = 0;
    for (double x : c) sum += x * x;
    std::vector<Expected> exact;
    for (double x : c) exact.push_back({x * x / sum, x * x / sum});
    std::vector<double> y = SaltelliOutputs(4, 4096, 0, 1, [&](const std::vector<double>& x) {
        return c[0] * x[0] + c[1] * x[1] + c[2] * x[2] + c[3] * x[3];
    });
    y[6 * 7 + 3] = std::nan("");  // point 7's third run
    const SobolResult r = SobolIndices(y, 4, {.Bootstrap = 1000, .Confidence = 0.95, .Seed = 4});
    EXPECT_EQ(r.Points, 4095);
    ExpectWithinIntervals(r, exact);
    // Without an effect the runs A and A_B^4 are equal: the total index is 0 exactly.
    EXPECT_EQ(r.Factors[3].Total, 0.0);
    EXPECT_NEAR(r.Factors[3].First, 0, 0.01);
    // The same seed, the same intervals.
    const SobolResult again = SobolIndices(y, 4, {.Bootstrap = 1000, .Confidence = 0.95, .Seed = 4});
    EXPECT_EQ(again.Factors[1].FirstLo, r.Factors[1].FirstLo);
}

// The summary notes an output whose intervals are too wide for its points.
TEST(SobolIndices, SheetNotesWideIntervals) {
    const auto ishigami = [](const std::vector<double>& x) {
        return std::sin(x[0]) + 7 * std::pow(std::sin(x[1]), 2) + 0.1 * std::pow(x[2], 4) * std::sin(x[0]);
    };
    const double pi = std::numbers::pi;
    const SobolOptions options{.Bootstrap = 200, .Confidence = 0.95, .Seed = 1};
    const std::vector<SobolResult> results = {SobolIndices(SaltelliOutputs(3, 32, -pi, pi, ishigami), 3, options),
                                              SobolIndices(SaltelliOutputs(3, 8192, -pi, pi, ishigami), 3, options)};
    const SummarySheet s = SobolSheet({"few", "many"}, {"", ""}, {"x1", "x2", "x3"}, results, 32, options);
    ASSERT_EQ(s.Rows.size(), 6u);
    EXPECT_EQ(std::get<std::string>(s.Rows[3][1]), "x1");  // ranked by ST: 0.558, 0.442, 0.244
    EXPECT_EQ(std::get<std::string>(s.Rows[4][1]), "x2");
    int wide = 0;
    for (const std::string& n : s.Notes) wide += n.find("too wide") != std::string::npos;
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(s.Notes.back().rfind("few:", 0), 0u);
    EXPECT_EQ(s.Charts.size(), 2u);
}

}  // namespace
