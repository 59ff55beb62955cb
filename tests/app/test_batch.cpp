// Batches: the random numbers and distributions, Morris screening on a toy
// function with known effects, plans that must be refused, and batches of the
// model checked against single runs, across threads and across shards.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <tuple>
#include <numeric>
#include <set>
#include <sstream>
#include <thread>

#include "SessionFixture.h"
#include "app/batch/BatchJob.h"
#include "app/batch/BatchMorris.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRandom.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/BatchSummary.h"
#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/Sha256.h"
#include "io/UOutputTables.h"

using namespace pkavra;
using pkavra::test::ProgramFolder;
using pkavra::test::ReadText;
using pkavra::test::WriteText;
namespace fs = std::filesystem;

namespace {

// --- random numbers -------------------------------------------------------------------

TEST(BatchRandom, StreamsDependOnSeedAndIndexOnly) {
    // The same seed and index must give the same sequence, while a change of either one must give
    // another. This is what lets a run be computed on any thread or shard with the same result.
    RandomStream a = RandomStream::For(7, 3), b = RandomStream::For(7, 3);
    RandomStream c = RandomStream::For(7, 4), d = RandomStream::For(8, 3);
    int sameAsNeighbour = 0, sameAsOtherSeed = 0;
    for (int i = 0; i < 100; ++i) {
        const std::uint64_t x = a.NextBits();
        EXPECT_EQ(x, b.NextBits());
        // The comparison adds 1 for an equal draw. All four streams advance once per pass, so draw
        // i is held against draw i; two unrelated 64-bit sequences would hardly agree even once in
        // 100 draws.
        sameAsNeighbour += x == c.NextBits();
        sameAsOtherSeed += x == d.NextBits();
    }
    EXPECT_EQ(sameAsNeighbour, 0);
    EXPECT_EQ(sameAsOtherSeed, 0);
}

TEST(BatchRandom, NormalQuantileMatchesKnownValues) {
    // Values of the standard normal table.
    EXPECT_NEAR(NormalQuantile(0.975), 1.959963984540054, 1e-12);
    EXPECT_NEAR(NormalQuantile(0.5), 0.0, 1e-15);
    EXPECT_NEAR(NormalQuantile(0.001), -3.090232306167813, 1e-12);
    // The far tail gets a looser tolerance than the values near the centre.
    EXPECT_NEAR(NormalQuantile(1e-10), -6.361340902404056, 1e-9);
    // The normal distribution is symmetric about 0, so the quantiles of p and 1 - p differ only in
    // sign. This checks the upper half against the lower without further table values.
    for (double p : {0.01, 0.2, 0.4}) EXPECT_NEAR(NormalQuantile(p), -NormalQuantile(1 - p), 1e-12);
}

// The three numbers in a Distribution mean different things by kind: min and max for the uniform,
// mean and sd for the normal, mu and sigma of the logarithm for the lognormal, and min, mode and
// max for the triangular.
struct MomentCase {
    const char* name;
    Distribution dist;
    double mean, variance, lo, hi;  // the distribution's moments and support
};

TEST(BatchRandom, SampleMomentsMatchEachDistribution) {
    // The expected moments follow from the closed formulas. The uniform on 2 to 5 has variance 3 x
    // 3 / 12 = 0.75; the triangle 1, 2, 6 has mean 9 / 3 = 3 and variance 21 / 18.
    const MomentCase cases[] = {
        {"uniform", {Distribution::Kind::Uniform, 2, 5, 0}, 3.5, 0.75, 2, 5},
        {"normal", {Distribution::Kind::Normal, 10, 2, 0}, 10, 4, -INFINITY, INFINITY},
        {"lognormal", {Distribution::Kind::LogNormal, 1, 0.5, 0}, std::exp(1.125),
         (std::exp(0.25) - 1) * std::exp(2.25), 0, INFINITY},
        {"triangular", {Distribution::Kind::Triangular, 1, 2, 6}, 3.0, (1 + 4 + 36 - 2 - 6 - 12) / 18.0, 1, 6},
    };
    constexpr int n = 200000;
    for (const MomentCase& c : cases) {
        double sum = 0, squares = 0;
        bool inside = true;
        for (int i = 0; i < n; ++i) {
            // Each draw comes from a stream of its own with the next index, not from one long
            // stream. The moments therefore come out right only if the first values of
            // neighbouring streams behave like independent draws.
            RandomStream r = RandomStream::For(99, static_cast<std::uint64_t>(i));
            const double x = c.dist.Sample(r);
            sum += x, squares += x * x;
            inside = inside && x >= c.lo && x <= c.hi;
        }
        // The variance is the mean of the squares less the square of the mean; with 200000 draws,
        // dividing by n or by n - 1 makes no difference at the tolerance used.
        const double mean = sum / n, variance = squares / n - mean * mean;
        // Four standard errors of the mean: for the uniform case 4 x sqrt(0.75 / 200000), about
        // 0.0077. The seed is fixed, so a pass or a failure repeats.
        EXPECT_NEAR(mean, c.mean, 4 * std::sqrt(c.variance / n)) << c.name;
        EXPECT_NEAR(variance, c.variance, 0.02 * c.variance) << c.name;
        EXPECT_TRUE(inside) << c.name;
    }
}

// --- Morris ----------------------------------------------------------------------------------

// The elementary effects straight from their definition, for the toy functions.
std::vector<MorrisEffect> EffectsByDefinition(const std::vector<MorrisPoint>& x, const std::function<double(const MorrisPoint&)>& f,
                                              int k) {
    // One list of effects per factor. The points come as trajectories of k + 1 in a row, so the
    // outer loop jumps by k + 1 and the inner one stops a point early, which keeps a step from
    // joining the end of one trajectory to the start of the next.
    std::vector<std::vector<double>> ee(static_cast<std::size_t>(k));
    for (std::size_t t = 0; t < x.size(); t += static_cast<std::size_t>(k) + 1)
        for (std::size_t j = t; j < t + static_cast<std::size_t>(k); ++j)
            for (int i = 0; i < k; ++i)
                if (x[j][static_cast<std::size_t>(i)] != x[j + 1][static_cast<std::size_t>(i)])
                    ee[static_cast<std::size_t>(i)].push_back((f(x[j + 1]) - f(x[j])) /
                                                              (x[j + 1][static_cast<std::size_t>(i)] - x[j][static_cast<std::size_t>(i)]));
    std::vector<MorrisEffect> out;
    for (const auto& e : ee) {
        MorrisEffect m;
        m.Effects = static_cast<int>(e.size());
        // Mu averages the signed effects and MuStar their sizes: effects of 2 and -2 give 0 and 2,
        // so MuStar still shows a factor whose effects cancel out.
        for (double v : e) m.Mu += v / e.size(), m.MuStar += std::fabs(v) / e.size();
        // This needs the finished Mu, hence a second loop. Sigma is the sample standard deviation,
        // divided by n - 1, so a factor needs two effects at least; with one the division is 0 /
        // 0.
        for (double v : e) m.Sigma += (v - m.Mu) * (v - m.Mu) / (e.size() - 1);
        m.Sigma = std::sqrt(m.Sigma);
        out.push_back(m);
    }
    return out;
}

TEST(BatchMorris, TrajectoriesMoveOneFactorByDeltaOnTheGrid) {
    for (int levels : {2, 4, 6}) {
        const int k = 5, r = 12;
        // Delta is half the number of levels, counted in grid steps of 1 / (levels - 1). With 4
        // levels the grid is 0, 1/3, 2/3, 1 and delta is 4 / 6 = 2/3, two steps; with 2 levels it
        // is 1, and with 6 it is 0.6.
        const double delta = levels / (2.0 * (levels - 1));
        const auto x = MorrisTrajectories(k, r, levels, 3, false, 0);
        ASSERT_EQ(x.size(), static_cast<std::size_t>(r * (k + 1)));
        // A trajectory is k + 1 = 6 points in a row; its five steps must each change one factor,
        // and a different one each time.
        for (std::size_t t = 0; t < x.size(); t += k + 1) {
            std::vector<int> moved(k, 0);
            for (std::size_t j = t; j < t + k; ++j) {
                int changes = 0;
                for (int i = 0; i < k; ++i) {
                    const double d = x[j + 1][i] - x[j][i];
                    // An exact comparison: a factor that stays put must keep the very same value,
                    // because a rounding difference would count here as a second move in the step.
                    if (d == 0) continue;
                    ++changes, ++moved[i];
                    EXPECT_NEAR(std::fabs(d), delta, 1e-12);
                }
                EXPECT_EQ(changes, 1);
            }
            for (int i = 0; i < k; ++i) EXPECT_EQ(moved[i], 1) << "each factor moves once per trajectory";
            for (std::size_t j = t; j <= t + k; ++j)
                for (double v : x[j]) {
                    // The small margin allows for rounding in the sums that make a coordinate,
                    // such as 1/3 + 2/3; the grid itself ends at 0 and 1.
                    EXPECT_GE(v, -1e-12);
                    EXPECT_LE(v, 1 + 1e-12);
                    // Multiplied by levels - 1, a point of the grid becomes a whole number: with 4
                    // levels, 2/3 becomes 2.
                    const double level = v * (levels - 1);
                    EXPECT_NEAR(level, std::round(level), 1e-9) << "on the grid";
                }
        }
    }
}

TEST(BatchMorris, LinearFunctionGivesItsCoefficientsExactly) {
    // f = 3 x0 - 2 x1 + 0 x2 + 0.5 x3: every effect of x_i is a_i.
    const double a[] = {3, -2, 0, 0.5};
    // Twenty trajectories over four factors give 20 x 5 = 100 points, and each factor moves once
    // in each trajectory, hence the 20 effects expected below.
    const auto x = MorrisTrajectories(4, 20, 4, 11, false, 0);
    std::vector<double> y;
    for (const MorrisPoint& p : x) y.push_back(a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3] * p[3]);
    const auto e = MorrisEffects(x, y, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(e[i].Mu, a[i], 1e-12);
        EXPECT_NEAR(e[i].MuStar, std::fabs(a[i]), 1e-12);
        // A linear function has the same slope wherever a step is taken, so the effects of a
        // factor do not vary.
        EXPECT_NEAR(e[i].Sigma, 0.0, 1e-12);
        EXPECT_EQ(e[i].Effects, 20);
    }
}

TEST(BatchMorris, NonlinearFunctionMatchesTheDefinition) {
    // Interactions and curvature give effects that vary, so sigma > 0.
    const auto f = [](const MorrisPoint& p) { return p[0] * p[1] + p[2] * p[2] - 4 * std::sin(p[1]) + 0 * p[3]; };
    // Picking spread-out trajectories changes which points are used, not how effects are computed,
    // so both kinds of design must agree with the definition.
    for (bool optimised : {false, true}) {
        const auto x = MorrisTrajectories(4, 15, 6, 5, optimised, 60);
        std::vector<double> y;
        for (const MorrisPoint& p : x) y.push_back(f(p));
        const auto got = MorrisEffects(x, y, 4);
        const auto want = EffectsByDefinition(x, f, 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(got[i].Mu, want[i].Mu, 1e-12);
            EXPECT_NEAR(got[i].MuStar, want[i].MuStar, 1e-12);
            EXPECT_NEAR(got[i].Sigma, want[i].Sigma, 1e-12);
        }
        // Since the effect of x0 equals x1, its sigma is the scatter of x1 over the grid from 0 to
        // 1. A value near 0 would mean that the interaction was lost.
        EXPECT_GT(got[0].Sigma, 0.1);
        EXPECT_EQ(got[3].MuStar, 0.0);  // inert
    }
}

TEST(BatchMorris, OptimisedTrajectoriesSpreadFurther) {
    // The spread is the sum of the distances between the points of two trajectories, over the
    // pairs of different trajectories. Starting b one trajectory after a counts a pair once: 10
    // trajectories make 45 pairs of 7 x 7 distances.
    auto spread = [](const std::vector<MorrisPoint>& x, int k) {
        const std::size_t n = static_cast<std::size_t>(k) + 1;
        double sum = 0;
        for (std::size_t a = 0; a < x.size(); a += n)
            for (std::size_t b = a + n; b < x.size(); b += n)
                for (std::size_t i = a; i < a + n; ++i)
                    for (std::size_t j = b; j < b + n; ++j) {
                        double d2 = 0;
                        for (int c = 0; c < k; ++c) d2 += (x[i][c] - x[j][c]) * (x[i][c] - x[j][c]);
                        sum += std::sqrt(d2);
                    }
        return sum;
    };
    // Both designs use the same seed and size. The second picks its 10 trajectories out of 100
    // candidates, and must end up further apart than the 10 drawn directly.
    const auto plain = MorrisTrajectories(6, 10, 4, 21, false, 0);
    const auto best = MorrisTrajectories(6, 10, 4, 21, true, 100);
    EXPECT_GT(spread(best, 6), spread(plain, 6));
}

TEST(BatchMorris, StepsWithoutOutputsGiveNoEffect) {
    const auto x = MorrisTrajectories(2, 3, 4, 1, false, 0);
    std::vector<double> y(x.size(), 1.0);
    // Three trajectories of two factors make 6 steps. The first point belongs to one step only, so
    // losing its output costs one effect and leaves 5; the step from the second to the third point
    // still counts.
    y[0] = std::nan("");  // the first run was refused
    const auto e = MorrisEffects(x, y, 2);
    EXPECT_EQ(e[0].Effects + e[1].Effects, 5);
}

// --- statistics ------------------------------------------------------------------------------

// Picking the best spread of many candidates keeps no table of their
// distances (6000 candidates would take 288 MB), and stops when asked.
TEST(BatchMorris, PickingTrajectoriesKeepsNoTableAndStopsWhenAsked) {
    // The memory is measured in a child process because ru_maxrss is a peak that does not fall: a
    // large allocation by an earlier test in the same process could hide the growth looked for
    // here.
    const pid_t child = ::fork();
    if (child == 0) {
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        // Picks 1000 trajectories out of 6000 candidates. A table of distances between all pairs
        // would take 6000 x 6000 x 8 bytes, the 288 MB named above, well over the limit of 64 MiB.
        const auto x = MorrisTrajectories(2, 1000, 4, 1, true, 6000);
        ::getrusage(RUSAGE_SELF, &after);
        const long grownKiB = after.ru_maxrss - before.ru_maxrss;
        // A failed expectation in the child would not reach the parent's test results, so the
        // child prints to stderr and reports through its exit status. It leaves with _exit, which
        // skips the exit handlers and stream buffers inherited from the parent.
        if (grownKiB > 64 * 1024) std::fprintf(stderr, "the design took %ld MiB\n", grownKiB / 1024);
        ::_exit(x.size() == 1000 * 3 && grownKiB <= 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status, so WIFEXITED is checked first; a crash then
    // fails the test as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    // The thread is declared after the flag it sets. Locals are destroyed in reverse order and a
    // jthread joins when destroyed, so the flag outlives the thread.
    std::jthread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop = true;
    });
    const auto stopped = MorrisTrajectories(4, 20, 4, 1, true, 10000, &stop);  // minutes without the stop
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A stopped pick gives an empty design, not a part of one, so a caller can tell the two apart
    // by the size.
    EXPECT_TRUE(stopped.empty());
    EXPECT_LT(seconds, 5.0);
    // Without a stop, the same as ever: the design of the optimised test below.
    EXPECT_EQ(MorrisTrajectories(6, 10, 4, 21, true, 100, &stop).empty(), true);
    // The asking thread has already set the flag by now, since the pick above ended because of it.
    // With the flag cleared, passing the pointer must not change the design compared with passing
    // none.
    stop = false;
    EXPECT_EQ(MorrisTrajectories(6, 10, 4, 21, true, 100, &stop), MorrisTrajectories(6, 10, 4, 21, true, 100));
}

TEST(BatchStatistics, PercentilesInterpolateBetweenSortedValues) {
    // Unsorted on purpose, with a NaN as a refused run would leave. The NaN counts neither in
    // Count nor in the ranks: the remaining five values put P5 at rank 4 x 0.05 = 0.2, so 1 + 0.2
    // x (2 - 1) = 1.2.
    std::vector<double> v{5, 1, 4, 2, 3, std::nan("")};
    const OutputStatistics s = Statistics(v);
    EXPECT_EQ(s.Count, 5);
    EXPECT_DOUBLE_EQ(s.Mean, 3);
    // The sample standard deviation: the squared distances from 3 add up to 10, divided by n - 1 =
    // 4.
    EXPECT_DOUBLE_EQ(s.Sd, std::sqrt(2.5));
    EXPECT_DOUBLE_EQ(s.P5, 1.2);
    EXPECT_DOUBLE_EQ(s.P25, 2);
    EXPECT_DOUBLE_EQ(s.P50, 3);
    EXPECT_DOUBLE_EQ(s.P95, 4.8);
    EXPECT_DOUBLE_EQ(s.Min, 1);
    EXPECT_DOUBLE_EQ(s.Max, 5);
}

// Each percentile against values worked by hand: the rank is (n - 1) p, read
// between the two sorted values around it. Unevenly spaced values tell every
// percentile from its neighbours (P75 at 0.70 gives 12, not 14, below).
TEST(BatchStatistics, EveryPercentileMatchesHandWorkedValues) {
    struct Case {
        std::vector<double> Values;
        double P5, P25, P50, P75, P95;
    };
    // In the first case P75 has rank 5 x 0.75 = 3.75 and lies between 8 and 16: 8 + 0.75 x 8 = 14.
    // The single value has rank 0 for each percentile and no neighbour above it, so the
    // interpolation must not need one.
    const Case cases[] = {
        {{32, 1, 16, 2, 8, 4}, 1.25, 2.5, 6, 14, 28},  // ranks 0.25, 1.25, 2.5, 3.75, 4.75
        {{40, 10, 30, 20}, 11.5, 17.5, 25, 32.5, 38.5},  // ranks 0.15, 0.75, 1.5, 2.25, 2.85
        {{100, 0}, 5, 25, 50, 75, 95},
        {{7}, 7, 7, 7, 7, 7},
        {{-3, -1, std::nan(""), -2}, -2.9, -2.5, -2, -1.5, -1.1},  // NaN left out
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.Values;
        SCOPED_TRACE(::testing::PrintToString(c.Values));
        const OutputStatistics s = Statistics(v);
        EXPECT_NEAR(s.P5, c.P5, 1e-12);
        EXPECT_NEAR(s.P25, c.P25, 1e-12);
        EXPECT_NEAR(s.P50, c.P50, 1e-12);
        EXPECT_NEAR(s.P75, c.P75, 1e-12);
        EXPECT_NEAR(s.P95, c.P95, 1e-12);
    }
}

// --- plans -----------------------------------------------------------------------------------

const char* kOutputs = R"(
[[output]]
sheet = "SoilC"
column = "Total organic C"
reduce = "final"
)";

// One faulty plan with the message expected for it. The message is searched for as a part of the
// error's text, so a case can leave out the words around it.
struct BadPlan {
    const char* name;
    std::string text;
    const char* message;  // a part of the one line the user sees
};

TEST(BatchPlans, BadPlansAreRefusedWithOneClearLine) {
    const std::string mc = "[design]\ntype = \"monte-carlo\"\nsamples = 10\n";
    const BadPlan cases[] = {
        {"unknown parameter", mc + "[[parameter]]\nname = \"BaseNPQ[1,2]\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n" + kOutputs,
         "plan.toml:4: \"BaseNPQ\" is not a parameter range"},
        {"index outside", mc + "[[parameter]]\nname = \"BaseNPP[6,2]\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n" + kOutputs,
         "\"BaseNPP[6,2]\" lies outside BaseNPP, which has 5 rows and 2 columns"},
        {"impossible distribution", mc + "[[parameter]]\nname = \"BaseNPP[1,2]\"\ndistribution = \"normal\"\nmean = 1\nsd = -2\n" + kOutputs,
         "BaseNPP[1,2]: a normal distribution needs sd > 0"},
        {"triangle upside down", mc + "[[parameter]]\nname = \"BaseNPP[1,2]\"\ndistribution = \"triangular\"\nmin = 5\nmode = 1\nmax = 9\n" + kOutputs,
         "min <= mode <= max"},
        {"zero samples", "[design]\ntype = \"monte-carlo\"\nsamples = 0\n", "needs samples = N, at least 1"},
        {"unreadable runs file", std::string("[design]\ntype = \"runs\"\nfile = \"missing.csv\"\n") + kOutputs,
         "the runs file cannot be read"},
        {"unknown key", mc + "sample = 4\n", "unknown key \"sample\" in [design]"},
        {"unknown column", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n"
                                "[[output]]\nsheet = \"SoilC\"\ncolumn = \"Organic X\"\n",
         "the sheet SoilC has no column \"Organic X\""},
        {"no outputs", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n", "names no [[output]]"},
        {"not TOML", "[design\n", "plan.toml:1:"},
        {"a bad reduction", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n"
                                 "[[output]]\nsheet = \"SoilC\"\ncolumn = \"Total organic C\"\nreduce = \"at:101\"\n",
         "reduce must be final, at:YEAR (0 to 100)"},
        {"values all outside the limits", mc + "[[parameter]]\nname = \"Decomp[1,2]\"\ndistribution = \"uniform\"\nmin = 2\nmax = 3\n" + kOutputs,
         "Decomp[1,2]: the uniform distribution lies wholly outside the limits 0 to 1"},
        // runs.csv has one column of each heading.
        {"an output named status", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n"
                                        "[[output]]\ncolumn = \"SoilC.Total\"\nname = \"status\"\n",
         "plan.toml:9: the output's name \"status\" is already a column of runs.csv"},
        {"an output named reason", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n"
                                        "[[output]]\ncolumn = \"SoilC.Total\"\nname = \"reason\"\n",
         "plan.toml:9: the output's name \"reason\" is already a column"},
        {"an output named run", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n" +
                                     kOutputs + "[[output]]\ncolumn = \"SoilC.Total\"\nname = \"run\"\n",
         "plan.toml:14: the output's name \"run\" is already a column"},
        {"an output named as a varied parameter", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\n"
                                                       "min = 1\nmax = 2\n[[output]]\ncolumn = \"SoilC.Total\"\nname = \"SoilDepth\"\n",
         "the output's name \"SoilDepth\" is already a column"},
        {"an output named scenario", "[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"a\"\n"
                                     "[[output]]\ncolumn = \"SoilC.Total\"\nname = \"scenario\"\n",
         "plan.toml:5: the output's name \"scenario\" is already a column of runs.csv (run, status, reason, scenario"},
        {"an output named as a scenario's parameter", "[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"a\"\n"
                                                      "[scenario.set]\n\"BaseNPP[1,2]\" = 9000\n"
                                                      "[[output]]\ncolumn = \"SoilC.Total\"\nname = \"BaseNPP[1,2]\"\n",
         "plan.toml:7: the output's name \"BaseNPP[1,2]\" is already a column"},
        {"an output with an empty name", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\n"
                                              "max = 2\n[[output]]\ncolumn = \"SoilC.Total\"\nname = \"\"\n",
         "plan.toml:9: an output's name = \"\" is empty"},
        {"year 0 where the sheet has none", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 1\nmax = 2\n"
                                 "[[output]]\nsheet = \"Growth\"\ncolumn = \"Tree leaves\"\nreduce = \"at:0\"\n",
         "the sheet Growth has no row for year 0; at:YEAR takes 1 to 100 there"},
    };
    for (const BadPlan& c : cases) {
        try {
            // The path has a folder, yet the messages expected above begin with the bare file
            // name. The text is passed in directly, so no plan file has to exist.
            ParseBatchPlan(c.text, "dir/plan.toml");
            // ADD_FAILURE records the failure and goes on, so one accepted plan does not hide the
            // result of the cases after it.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PlanError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
            // The user sees the error as one line, so a message with a line break fails even when
            // it has the right words.
            EXPECT_EQ(what.find('\n'), std::string::npos) << c.name;
        }
    }
}

// An output names its column by its quantity name (the sheet may then be
// left out), or on its sheet by its heading with or without the unit, or by
// the heading it had before its unit said "/yr". The numbered plant parts of
// earlier versions' headings meant other parts than the input workbook's
// numbers ("Crop part 2" was the grain, the input's part 1): they are refused
// with the column's name now.
TEST(BatchPlans, OutputsByQuantityNameHeadingOrFormerHeading) {
    const std::string head = "[design]\ntype = \"monte-carlo\"\nsamples = 2\n[[parameter]]\nname = \"SoilDepth\"\n"
                             "distribution = \"uniform\"\nmin = 50\nmax = 60\n[[output]]\n";
    const auto output = [&](const std::string& sheet, const std::string& column) {
        // An empty sheet leaves the whole key out, which is not the same plan as a sheet = ""
        // line.
        return head + (sheet.empty() ? "" : "sheet = \"" + sheet + "\"\n") + "column = \"" + column + "\"\n";
    };
    struct Accepted {
        const char* sheet;
        const char* column;
        const char* name;  // the output's name in runs.csv
        int tableColumn;
    };
    // The first three cases write one column in three ways and must agree on both the name and the
    // table column. No plan here gives a name or a reduction, so the name is made of the sheet,
    // the heading without its unit, and "final".
    const Accepted accepted[] = {
        {"", "SoilC.Total", "SoilC: Total organic C final", 3},
        {"SoilC", "Total organic C", "SoilC: Total organic C final", 3},
        {"SoilC", "Total organic C (kg C/ha)", "SoilC: Total organic C final", 3},
        {"", "Harvest.CropGrain", "Harvest: Crop grain final", 5},
        {"Harvest", "Crop grain (kg DM/ha/yr)", "Harvest: Crop grain final", 5},
        {"Growth", "Tree above ground (kg DM/ha)", "Growth: Tree above ground final", 4},
        {"MinN", "N lost", "MinN: N lost (loss process 1) final", 7},
        {"Erosion", "Tree eroded P (kg/ha)", "Erosion: Tree eroded P final", 11},
    };
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(std::string(c.sheet) + " / " + c.column);
        const BatchPlan plan = ParseBatchPlan(output(c.sheet, c.column), "plan.toml");
        ASSERT_EQ(plan.Outputs.size(), 1u);
        EXPECT_EQ(plan.Outputs[0].Name, c.name);
        EXPECT_EQ(plan.Outputs[0].Column, c.tableColumn);
    }
    // A former part number is refused with both the heading and the quantity name that replace it,
    // so the user can correct the plan from the message alone.
    const BadPlan refused[] = {
        {"a tree part by number", output("Growth", "Tree part 1"),
         "plan.toml:11: the column \"Tree part 1\" is now \"Tree leaves\" (Growth.TreeLeaves)"},
        {"the grain by number", output("Harvest", "Crop part 2"),
         "the column \"Crop part 2\" is now \"Crop grain\" (Harvest.CropGrain)"},
        {"a part by number with its unit", output("Resid", "Tree part 3 (kg DM/ha)"),
         "the column \"Tree part 3 (kg DM/ha)\" is now \"Tree wood\" (Resid.TreeWood)"},
        {"a quantity of another sheet", output("Growth", "SoilC.Total"),
         "the column \"SoilC.Total\" is on the sheet SoilC, not Growth"},
        {"a heading without its sheet", output("", "Total organic C"), "needs its sheet"},
        {"no such quantity", output("", "SoilC.Totl"), "no quantity \"SoilC.Totl\""},
        {"the year", output("", "SoilC.Year"), "the year (SoilC.Year) is not an output"},
        {"no column", head + "sheet = \"SoilC\"\n", "needs column = \"SHEET.NAME\""},
        {"the Info sheet", output("Info", "Title"), "an output's sheet must be one of Growth, Resid,"},
    };
    for (const BadPlan& c : refused) {
        try {
            ParseBatchPlan(c.text, "plan.toml");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A grid's runs are counted without overflow and bounded as Monte Carlo's
// samples are: 2^40.
TEST(BatchPlans, GridsAreCountedWithoutOverflowAndBounded) {
    // Builds parameters from their numbers of values alone; the values are all 1.0, because the
    // count depends on the sizes and not on what they hold.
    const auto grid = [](std::vector<std::size_t> sizes) {
        std::vector<VariedParam> params;
        for (std::size_t n : sizes) {
            VariedParam p;
            p.Values.assign(n, 1.0);
            params.push_back(std::move(p));
        }
        return GridRunCount(params);
    };
    // A product over no parameters is 1: a single run with nothing varied.
    EXPECT_EQ(grid({}), 1);
    EXPECT_EQ(grid({4, 3}), 12);
    // 1024 to the fourth power is exactly 2^40, which is still allowed; one more value in the last
    // parameter goes over. The limit is inclusive.
    EXPECT_EQ(grid({1024, 1024, 1024, 1024}), kMaxRuns);
    EXPECT_EQ(grid({1024, 1024, 1024, 1025}), std::nullopt);
    // The product wraps round to 0 in 64 bits, so a check made after multiplying would take this
    // grid for a tiny one. The bound has to be tested before each multiplication can overflow.
    EXPECT_EQ(grid(std::vector<std::size_t>(8, 256)), std::nullopt);   // 2^64: 0 in 64 bits
    EXPECT_EQ(grid(std::vector<std::size_t>(10, 100)), std::nullopt);  // 10^20: 7.8 x 10^18 in 64 bits
    // 2^60 fits in 64 bits without overflow, so this one is refused by the limit alone.
    EXPECT_EQ(grid({1u << 20, 1u << 20, 1u << 20}), std::nullopt);

    const auto plan = [](int parameters, int values) {
        std::string text = "[design]\ntype = \"grid\"\n";
        for (int i = 0; i < parameters; ++i) {
            // Spreads the parameters over the cells of Harvest, six to a row: i = 0 to 5 gives
            // [1,1] to [1,6] and i = 6 gives [2,1]. No cell is named twice.
            text += "[[parameter]]\nname = \"Harvest[" + std::to_string(1 + i / 6) + "," + std::to_string(1 + i % 6) +
                    "]\"\nvalues = [";
            for (int v = 0; v < values; ++v) {
                if (v) text += ", ";
                // std::to_string writes six decimals, so steps of 0.0001 stay distinct: 0.500000,
                // 0.500100 and so on.
                text += std::to_string(0.5 + v * 1e-4);
            }
            text += "]\n";
        }
        return text + kOutputs;
    };
    for (const auto& [parameters, values, runs] : {std::tuple{8, 256, "256 x 256 x 256 x 256 x 256 x 256 x 256 x 256"},
                                                   std::tuple{10, 100, "100 x 100 x 100 x 100 x 100 x 100 x 100 x 100 x 100 x 100"}}) {
        try {
            ParseBatchPlan(plan(parameters, values), "plan.toml");
            ADD_FAILURE() << runs << ": accepted";
        } catch (const PlanError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("plan.toml:1: the grid makes ") + runs +
                                                 " runs, more than 1099511627776 (2^40), the most a plan may make; "
                                                 "give fewer values");
        }
    }
    // The runner's count agrees with the plan's for a small grid: two parameters of three values
    // make 9 runs.
    EXPECT_EQ(BatchRunner(ParseBatchPlan(plan(2, 3), "plan.toml"), ProgramFiles(pkavra::test::kBuiltTemplates)).RunCount(), 9);
}

// A Morris design picks its trajectories before the first run: the default
// number of candidates is bounded, and so are its points.
TEST(BatchPlans, MorrisDesignsAreBounded) {
    const auto plan = [](int trajectories, int parameters, const std::string& more) {
        std::string text = "[design]\ntype = \"morris\"\noptimised = true\ntrajectories = " + std::to_string(trajectories) + "\n" + more;
        for (int i = 0; i < parameters; ++i)
            text += "[[parameter]]\nname = \"Harvest[" + std::to_string(1 + i / 6) + "," + std::to_string(1 + i % 6) +
                    "]\"\nmin = 0.1\nmax = 0.2\n";
        return ParseBatchPlan(text + kOutputs, "plan.toml");
    };
    // Without a candidates key there are ten candidates per trajectory up to 1000 in all, but no
    // fewer than the trajectories asked for: 50 gives 500, 1000 stays at 1000 and 5000 gives 5000.
    // A number given in the plan is taken as it is, even above 1000.
    const struct {
        int trajectories;
        const char* more;
        int candidates;
    } cases[] = {{10, "", 100}, {50, "", 500}, {100, "", 1000}, {1000, "", 1000}, {5000, "", 5000}, {1000, "candidates = 4000\n", 4000}};
    for (const auto& c : cases) EXPECT_EQ(plan(c.trajectories, 2, c.more).Candidates, c.candidates) << c.trajectories;
    EXPECT_NO_THROW(plan(100000, 25, ""));  // 100000 x 26 points of 25 coordinates: 65 million
    try {
        // One parameter more than the accepted design adds both a point to each trajectory and a
        // coordinate to each point: 100000 x 27 x 26 = 70.2 million, above 67108864. At 8 bytes
        // each that limit is the 512 MiB in the message.
        plan(100000, 26, "");
        ADD_FAILURE() << "accepted";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("a morris design of 100000 trajectories over 26 parameters keeps more than "
                                             "67108864 coordinates (512 MiB) of its points; use fewer trajectories"),
                  std::string::npos)
            << e.what();
    }
}

// Values that reach outside a cell's hard limits are warned about with the
// share of runs they will refuse: the distribution's mass outside, or the
// count of grid values.
TEST(BatchPlans, ValuesReachingOutsideTheLimitsAreWarnedAbout) {
    struct Case {
        const char* design;
        const char* parameter;
        const char* warning;
    };
    // The shares follow from the mass beyond the limits 0 and 1. For the lognormal, ln 1 = 0 lies
    // (0 + 0.5) / 0.5 = 1 sigma above mu, which leaves 16 % over the limit; the triangle 0, 1, 2
    // has half its area above 1.
    const Case cases[] = {
        {"type = \"monte-carlo\"\nsamples = 5", "distribution = \"normal\"\nmean = 0.5\nsd = 0.3",
         "the normal distribution reaches outside the limits 0 to 1 (yearly fraction of the labile pool decomposed); "
         "about 9.6 % of the runs will be refused"},  // 2 x Phi(-5/3)
        {"type = \"monte-carlo\"\nsamples = 5", "distribution = \"lognormal\"\nmu = -0.5\nsigma = 0.5",
         "about 16 % of the runs"},  // 1 - Phi(1)
        {"type = \"monte-carlo\"\nsamples = 5", "distribution = \"triangular\"\nmin = 0\nmode = 1\nmax = 2",
         "about 50 % of the runs"},
        {"type = \"grid\"", "values = [0.2, 0.4, 1.2]", "one of the values reaches outside"},
        {"type = \"morris\"", "min = 0.5\nmax = 1.5", "the range from min to max reaches outside the limits 0 to 1"},
    };
    for (const Case& c : cases) {
        // The cases all vary the same cell, whose limits are 0 to 1, so a difference between the
        // warnings comes from the design and the values alone.
        const std::string text = std::string("[design]\n") + c.design + "\n[[parameter]]\nname = \"Decomp[1,2]\"\n" +
                                 c.parameter + "\n" + kOutputs;
        const BatchPlan plan = ParseBatchPlan(text, "plan.toml");
        ASSERT_EQ(plan.Warnings.size(), 1u) << c.parameter;
        EXPECT_NE(plan.Warnings[0].find(c.warning), std::string::npos) << plan.Warnings[0];
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // warning begins with the file name.
        EXPECT_EQ(plan.Warnings[0].rfind("plan.toml:", 0), 0u) << plan.Warnings[0];  // the file and line
    }
    // A range that reaches both limits exactly is still inside, since the limits belong to the
    // allowed values.
    const std::string inside = "[design]\ntype = \"monte-carlo\"\nsamples = 5\n[[parameter]]\nname = \"Decomp[1,2]\"\n"
                               "distribution = \"uniform\"\nmin = 0\nmax = 1\n" + std::string(kOutputs);
    EXPECT_TRUE(ParseBatchPlan(inside, "plan.toml").Warnings.empty());

    // A single scenario with a bad value gives a warning and not an error: the plan still parses,
    // and the scenario is named so that the user can find it.
    const std::string scenarios = "[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"fine\"\n"
                                  "[[scenario]]\nname = \"typo\"\nset = { \"Decomp[1,2]\" = 40 }\n" + std::string(kOutputs);
    const BatchPlan plan = ParseBatchPlan(scenarios, "plan.toml");
    ASSERT_EQ(plan.Warnings.size(), 1u);
    EXPECT_NE(plan.Warnings[0].find("scenario \"typo\": Decomp[1,2] = 40 is outside the limits 0 to 1"), std::string::npos)
        << plan.Warnings[0];
}

TEST(BatchPlans, RunsFileProblemsNameTheLine) {
    ProgramFolder p;
    WriteText(p.dir / "runs.csv", "\"BaseNPP[1,2]\",SoilDepth\n9000,100\n9500,x\n");
    // The runs file is named without a folder and is found beside the plan, although the plan
    // itself is only passed as text and is not written to disk.
    const std::string plan = std::string("[design]\ntype = \"runs\"\nfile = \"runs.csv\"\n") + kOutputs;
    try {
        ParseBatchPlan(plan, p.dir / "plan.toml");
        FAIL() << "accepted";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("runs.csv, line 3: SoilDepth is \"x\", not a number"), std::string::npos) << e.what();
    }
    WriteText(p.dir / "runs.csv", "\"BaseNPP[1,2]\",Nonsense\n9000,100\n");
    EXPECT_THROW(ParseBatchPlan(plan, p.dir / "plan.toml"), PlanError);
    // Names with a comma written without quotes: the cause, not the field counts.
    WriteText(p.dir / "runs.csv", "\xEF\xBB\xBF" "BaseNPP[1,2],SoilDepth\r\n9000,100\r\n");
    // Without quotes the heading line splits into "BaseNPP[1", "2]" and "SoilDepth", three fields
    // against two in the row. The byte order mark is a string literal of its own because the B and
    // a of BaseNPP are hex digits and would be read as part of the last escape.
    try {
        ParseBatchPlan(plan, p.dir / "plan.toml");
        FAIL() << "accepted";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("runs.csv, line 1: the heading \"BaseNPP[1...\" is cut at the comma"),
                  std::string::npos)
            << e.what();
    }
}

TEST(BatchPlans, ParameterNamesFollowTheRanges) {
    EXPECT_EQ(ParseParamAddress("BaseNPP[2,1]").Name(), "BaseNPP[2,1]");
    EXPECT_EQ(ParseParamAddress("SoilDepth").Name(), "SoilDepth");
    // The blanks are dropped from the name, so one cell has one spelling wherever names are
    // compared or written as headings.
    EXPECT_EQ(ParseParamAddress("Decomp[ 1 , 2 ]").Name(), "Decomp[1,2]");
    // A range of several cells needs an index and a single cell such as SoilDepth takes none; the
    // last check below refuses the index there. Rows and columns count from 1, so [0,1] is no
    // cell.
    EXPECT_THROW(ParseParamAddress("BaseNPP"), std::invalid_argument);       // which cell?
    EXPECT_THROW(ParseParamAddress("BaseNPP[0,1]"), std::invalid_argument);
    EXPECT_THROW(ParseParamAddress("BaseNPP[1,2"), std::invalid_argument);
    EXPECT_THROW(ParseParamAddress("SoilDepth[2]"), std::invalid_argument);
}

// --- batches of the model ------------------------------------------------------------------------

// Runs a plan written into the test folder; the results in `out`.
BatchJobReport RunPlan(const ProgramFolder& p, const std::string& text, const fs::path& out, int threads = 2,
                       int shard = 1, int shards = 1) {
    // Each call writes the plan to the same file and leaves it there. Tests that need the plan
    // again, as for merging shards, read it back from this path after the last call.
    const fs::path file = p.dir / "plan.toml";
    WriteText(file, text);
    // Read from the file and not parsed from the text, so that a workbook named in the plan is
    // looked for in the test folder.
    const BatchPlan plan = ReadBatchPlan(file);
    BatchJobOptions o;
    o.Threads = threads;
    o.ShardIndex = shard;
    o.ShardCount = shards;
    o.ResultsFolder = out;
    return RunBatch(plan, p.Files(), o);
}

// A workbook that cannot be opened is named with the plan's line that names it.
TEST(BatchPlans, AMissingInputWorkbookIsNamedWithItsPlanLine) {
    ProgramFolder p;
    const struct {
        const char* name;
        std::string text;
        const char* where;  // the plan's line and what it names
        const char* what;   // the workbook and why
    } cases[] = {
        {"the base", std::string("[base]\nyears = 5\ninput = \"missing.xlsx\"\n[design]\ntype = \"scenarios\"\n"
                                 "[[scenario]]\nname = \"a\"\n") + kOutputs,
         "plan.toml:3: the base: Workbook \"", "missing.xlsx\": cannot be opened"},
        {"a scenario", std::string("[base]\nyears = 5\n[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"a\"\n"
                                   "[[scenario]]\nname = \"b\"\ninput = \"gone.xlsx\"\n") + kOutputs,
         "plan.toml:9: scenario \"b\": Workbook \"", "gone.xlsx\": cannot be opened"},
    };
    for (const auto& c : cases) {
        try {
            // Reading the plan and running it both happen in this call, so the test does not fix
            // which of the two notices the missing workbook.
            RunPlan(p, c.text, p.dir / "out");
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// The value of a column of an output sheet in the last year, from a session's
// run of the workbook as the output tables give it.
double FinalValue(FarmSession& s, OutputSheetId sheet, const std::string& heading, int years) {
    // The expected value goes through the same output tables that a user sees. NaN comes back when
    // no row has the year asked for, and as NaN equals nothing, not even itself, the comparison in
    // the test then fails instead of passing by chance.
    const std::vector<OutputSheet> sheets = BuildOutputSheets(s.Collector(), s.Store().SiteInfo);
    for (const OutputSheet& o : sheets)
        if (o.Name == OutputSheetFrame(sheet).Name) {
            const OutputBlock& b = o.Blocks.front();
            // The heading has to be one of the block's, written in full with its unit: the
            // position found is used as the column without a check for a heading that is not
            // there.
            const auto col = std::find(b.Headings.begin(), b.Headings.end(), heading) - b.Headings.begin();
            for (int r = 0; r < b.Table.Rows(); ++r)
                if (!b.Table.IsEmpty(r, 0) && b.Table.Number(r, 0) == years) return b.Table.Number(r, static_cast<int>(col));
        }
    return std::nan("");
}

// The second output names its column by the heading it had before its unit
// became "kg soil/ha/yr", which plans may still use.
const char* kTwoOutputs = R"toml(
[[output]]
sheet = "SoilC"
column = "Total organic C"
name = "soilC"

[[output]]
sheet = "Erosion"
column = "Farm erosion (kg/ha/yr)"
reduce = "at:20"
name = "erosion20"
)toml";

TEST(BatchRuns, GridRunsEqualSingleRunsOfTheSameParameters) {
    ProgramFolder p;
    const std::string plan = std::string("[base]\nyears = 30\n[design]\ntype = \"grid\"\n"
                                         "[[parameter]]\nname = \"BaseNPP[1,2]\"\nvalues = [6000, 12000]\n"
                                         "[[parameter]]\nname = \"Decomp[1,2]\"\nvalues = [0.1, 0.3, 0.5]\n") +
                             kTwoOutputs;
    // Two values times three make six runs. The columns of runs.csv are the run, the two
    // parameters, the two outputs and the status, which the indices into each row below rely on.
    RunPlan(p, plan, p.dir / "out");
    const CsvTable runs = ReadCsvTable(p.dir / "out" / "runs.csv");
    ASSERT_EQ(runs.Rows.size(), 6u);
    for (const auto& row : runs.Rows) {
        // A new session for each row starts from the workbook's own values, so nothing set for the
        // row before is left over.
        FarmSession s(p.Files());
        s.OpenInput(p.folder / "Input Template.xlsx");
        const double npp = std::stod(row[1]), decomp = std::stod(row[2]);
        SetStoreCell(s.Store(), "BaseNPP", 1, 2, npp);
        SetStoreCell(s.Store(), "Decomp", 1, 2, decomp);
        s.RunYears(30);
        // Compared for exact equality, so the batch must compute bit for bit what a single session
        // does, and runs.csv must write enough digits for a number to read back unchanged.
        EXPECT_EQ(std::stod(row[3]), FinalValue(s, OutputSheetId::SoilC, "Total organic C (kg C/ha)", 30)) << row[0];
        EXPECT_EQ(std::stod(row[4]), FinalValue(s, OutputSheetId::Erosion, "Farm erosion (kg soil/ha/yr)", 20)) << row[0];
        EXPECT_EQ(row[5], "ok");
    }
    // The last parameter varies fastest.
    EXPECT_EQ(runs.Rows[0][1] + "," + runs.Rows[0][2], "6000,0.1");
    EXPECT_EQ(runs.Rows[1][1] + "," + runs.Rows[1][2], "6000,0.3");
    EXPECT_EQ(runs.Rows[3][1] + "," + runs.Rows[3][2], "12000,0.1");
}

TEST(BatchRuns, ScenariosEqualRunsOfTheirWorkbooks) {
    ProgramFolder p;
    const fs::path other = p.ExampleInput("other.xlsx");
    {
        // The inner block closes the workbook before the batch opens the same file.
        Workbook book(other);
        book.sheet("Soil").range("SoilDepth").setValue(CellValue(60.0));
        book.save();
    }
    // The three scenarios cover the base as it is, a workbook of its own, and the base with one
    // cell replaced.
    const std::string plan = std::string("[base]\nyears = 25\n[design]\ntype = \"scenarios\"\n"
                                         "[[scenario]]\nname = \"example\"\n"
                                         "[[scenario]]\nname = \"shallow soil\"\ninput = \"other.xlsx\"\n"
                                         "[[scenario]]\nname = \"more growth\"\n[scenario.set]\n\"BaseNPP[1,2]\" = 15000\n") +
                             kTwoOutputs;
    const BatchJobReport report = RunPlan(p, plan, p.dir / "out");
    EXPECT_EQ(report.Runs, 3);
    const CsvTable runs = ReadCsvTable(p.dir / "out" / "runs.csv");
    // A parameter set by only one scenario still gets a column for all of them, so the rows keep
    // the same shape.
    ASSERT_EQ(runs.Header, (std::vector<std::string>{"run", "scenario", "BaseNPP[1,2]", "soilC", "erosion20", "status", "reason"}));
    const fs::path inputs[] = {p.folder / "Input Template.xlsx", other, p.folder / "Input Template.xlsx"};
    for (int i = 0; i < 3; ++i) {
        FarmSession s(p.Files());
        s.OpenInput(inputs[i]);
        // The value is set after the workbook is opened, because it replaces what the workbook
        // gave.
        if (i == 2) SetStoreCell(s.Store(), "BaseNPP", 1, 2, 15000);
        s.RunYears(25);
        EXPECT_EQ(std::stod(runs.Rows[i][3]), FinalValue(s, OutputSheetId::SoilC, "Total organic C (kg C/ha)", 25)) << i;
    }
    EXPECT_EQ(runs.Rows[0][2], "9000");  // the base's value where a scenario keeps it
    // Different carbon for the first two runs shows that the second one really read its own
    // workbook with a soil depth of 60, and did not repeat the base.
    EXPECT_NE(runs.Rows[0][3], runs.Rows[1][3]);
    Workbook summary(p.dir / "out" / "summary.xlsx");
    EXPECT_EQ(summary.sheetNames(), (std::vector<std::string>{"Batch", "Scenarios", "Scenario parameters"}));
}

// A plan shared by several tests. The one about refused sets finds the text "sd = 2000" in it and
// replaces it, so that line has to keep this exact form.
const std::string kMonteCarlo = std::string(R"(
[base]
years = 40
[design]
type = "monte-carlo"
samples = 150
seed = 5
[[parameter]]
name = "BaseNPP[1,2]"
distribution = "normal"
mean = 9000
sd = 2000
[[parameter]]
name = "Decomp[2,2]"
distribution = "uniform"
min = 0.005
max = 0.03
)") + kTwoOutputs;

TEST(BatchRuns, ThreadsAndShardsGiveTheSameRows) {
    ProgramFolder p;
    // The same plan on one and on two threads must give byte-identical files, so the rows are
    // written in the order of the runs and not in the order in which threads finish them.
    RunPlan(p, kMonteCarlo, p.dir / "one", 1);
    RunPlan(p, kMonteCarlo, p.dir / "two", 2);
    const std::string whole = ReadText(p.dir / "one" / "runs.csv");
    EXPECT_EQ(whole, ReadText(p.dir / "two" / "runs.csv"));
    // Shards are numbered from 1, and the three of them share one results folder, where the merge
    // then finds them.
    for (int s = 1; s <= 3; ++s) RunPlan(p, kMonteCarlo, p.dir / "shards", 2, s, 3);
    const BatchPlan plan = ReadBatchPlan(p.dir / "plan.toml");
    MergeBatch(plan, p.Files(), {}, p.dir / "shards");
    EXPECT_EQ(whole, ReadText(p.dir / "shards" / "runs.csv"));
    Workbook a(p.dir / "one" / "summary.xlsx"), b(p.dir / "shards" / "summary.xlsx");
    // The two outputs take rows 5 and 6, with ten statistics in columns D to M. The cells are
    // compared and not the files' bytes, as the question is whether the merge reaches the same
    // numbers.
    const CellArray sa = a.sheet("Statistics").range("D5", "M6").value();
    const CellArray sb = b.sheet("Statistics").range("D5", "M6").value();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 10; ++c) EXPECT_EQ(sa(r, c), sb(r, c)) << r << "," << c;
    // The first statistic is the count, and all 150 runs are in it: a negative growth would need a
    // draw 4.5 standard deviations below the mean.
    EXPECT_EQ(sa(1, 1), CellValue(150.0));
}

TEST(BatchRuns, MergeRefusesAMissingShard) {
    ProgramFolder p;
    // Shards 1 and 3 of 3 are there and the middle one is not, so looking at the first and the
    // last alone would miss the gap.
    RunPlan(p, kMonteCarlo, p.dir / "shards", 2, 1, 3);
    RunPlan(p, kMonteCarlo, p.dir / "shards", 2, 3, 3);
    const BatchPlan plan = ReadBatchPlan(p.dir / "plan.toml");
    EXPECT_THROW(MergeBatch(plan, p.Files(), {}, p.dir / "shards"), PlanError);
    // The refusal comes before anything is written, so no runs.csv is left that could be taken for
    // a complete result.
    EXPECT_FALSE(fs::exists(p.dir / "shards" / "runs.csv"));
}

TEST(BatchRuns, RefusedSetsAreCountedAndLeftOutOfTheStatistics) {
    ProgramFolder p;
    // A growth that is often negative: those sets are refused.
    std::string plan = kMonteCarlo;
    // The 9 is the length of "sd = 2000". With an sd as large as the mean, a growth below 0 is one
    // standard deviation away, which is about 16 % of 150 runs or some 24.
    plan.replace(plan.find("sd = 2000"), 9, "sd = 9000");
    const BatchJobReport report = RunPlan(p, plan, p.dir / "out");
    EXPECT_GT(report.Refused, 20);
    EXPECT_LT(report.Refused, 130);
    ASSERT_FALSE(report.Problems.empty());
    // The problem names the cell and its value; the minus sign after the colon shows that the
    // refused value was a negative one.
    EXPECT_NE(report.Problems[0].find("BaseNPP[1,2]: -"), std::string::npos) << report.Problems[0];
    const CsvTable runs = ReadCsvTable(p.dir / "out" / "runs.csv");
    std::vector<double> ok;
    for (const auto& row : runs.Rows) {
        if (row[5] == "refused") {
            // A refused run keeps its row and its parameters but leaves the outputs empty, so the
            // run numbers have no gaps and the values that caused it can be seen.
            EXPECT_EQ(row[3], "");
            EXPECT_LT(std::stod(row[1]), 0.0);
        } else {
            ok.push_back(std::stod(row[3]));
        }
    }
    Workbook summary(p.dir / "out" / "summary.xlsx");
    // D5 is the count and E5 the mean of the first output. Both must match what the accepted rows
    // of runs.csv give by themselves, so a refused run counted as 0 would show up here.
    const CellArray stats = summary.sheet("Statistics").range("D5", "E5").value();
    EXPECT_EQ(stats(1, 1), CellValue(static_cast<double>(ok.size())));
    EXPECT_NEAR(stats(1, 2).number(), std::accumulate(ok.begin(), ok.end(), 0.0) / ok.size(), 1e-9);
}

TEST(BatchRuns, MorrisRanksAnInertParameterLastWithZeroEffect) {
    ProgramFolder p;
    // Period 5 is not in use (the example has two), so its growth is inert.
    const std::string plan = std::string("[base]\nyears = 30\n[design]\ntype = \"morris\"\ntrajectories = 6\nlevels = 4\nseed = 2\n"
                                         "[[parameter]]\nname = \"BaseNPP[1,2]\"\nmin = 5000\nmax = 12000\n"
                                         "[[parameter]]\nname = \"BaseNPP[5,2]\"\nmin = 5000\nmax = 12000\n"
                                         "[[parameter]]\nname = \"Decomp[2,2]\"\nmin = 0.005\nmax = 0.03\n") +
                             kTwoOutputs;
    const fs::path file = p.dir / "plan.toml";
    WriteText(file, plan);
    const BatchPlan parsed = ReadBatchPlan(file);
    const BatchRunner runner(parsed, p.Files());
    // The summary gets the design's points along with the plan, because an effect needs the
    // difference between two runs and the change of the parameter between them.
    BatchSummary summary(parsed, runner.ParamNames(), runner.MorrisPoints());
    runner.Run({}, [&](const BatchRow& row) { summary.Add(row); });
    // Six trajectories over three parameters, each of 3 + 1 points.
    EXPECT_EQ(summary.Runs(), 6 * 4);
    const auto effects = summary.Morris();
    // The first index is the output and the second the parameter, in the order of the plan.
    // Exactly 0 is right here: two runs that differ only in an unused cell give identical outputs,
    // so their difference has no rounding left in it.
    EXPECT_EQ(effects[0][1].MuStar, 0.0);
    EXPECT_EQ(effects[0][1].Sigma, 0.0);
    EXPECT_GT(effects[0][0].MuStar, 0.0);
    EXPECT_GT(effects[0][2].MuStar, 0.0);
    // The same plan goes through the whole job once more, now to check how the ranking is written
    // to the workbook.
    RunPlan(p, plan, p.dir / "out");
    Workbook book(p.dir / "out" / "summary.xlsx");
    // The first output's block: ranked by mu*, the inert cell last.
    EXPECT_EQ(book.sheet("Morris").range("B7").value()(1, 1), CellValue(std::string("BaseNPP[5,2]")));
    EXPECT_EQ(book.sheet("Morris").range("H7").value()(1, 1), CellValue(3.0));
}

TEST(BatchRuns, FullScenariosWriteEachRunsWorkbook) {
    ProgramFolder p;
    const fs::path file = p.dir / "plan.toml";
    WriteText(file, std::string("[base]\nyears = 20\n[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"a/b\"\n") + kTwoOutputs);
    BatchJobOptions o;
    o.Full = true;
    o.ResultsFolder = p.dir / "out";
    const BatchJobReport r = RunBatch(ReadBatchPlan(file), p.Files(), o);
    // A slash cannot stand in a file name, so the scenario "a/b" is written as a_b.xlsx.
    ASSERT_TRUE(fs::exists(p.dir / "out" / "a_b.xlsx"));
    Workbook book(p.dir / "out" / "a_b.xlsx");
    // Year 0 has a row on this sheet and stands on row 6, so year 10 is on row 16.
    EXPECT_EQ(book.sheet("SoilC").cell(16, 1).number(), 10.0);  // year 10's row
    EXPECT_EQ(r.Files.size(), 6u);  // runs.csv, summary.xlsx, provenance.csv, plan.toml, a_b.xlsx, Manifest.csv
}

// What a folder's manifest says: each file it names, with whether the file
// has the size and digest it gives.
std::map<std::string, bool> ManifestOf(const fs::path& folder) {
    std::map<std::string, bool> files;
    std::ifstream in(folder / kManifestName);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        // A line is name, size and digest. The first and the last comma bound the size, so this
        // reading holds for names without a comma.
        const auto a = line.find(','), b = line.rfind(',');
        const std::string bytes = ReadText(folder / line.substr(0, a));
        Sha256 digest;
        digest.add(bytes);
        // ReadText gives an empty text for a file that cannot be read, which would match an entry
        // of size 0; asking whether the file exists keeps a missing one from counting as correct.
        files[line.substr(0, a)] = fs::exists(folder / line.substr(0, a)) &&
                                   line.substr(a + 1, b - a - 1) == std::to_string(bytes.size()) &&
                                   line.substr(b + 1) == digest.hex();
    }
    return files;
}

// A batch stopped part-way keeps the complete results of an earlier batch as
// they were; its own go beside them, named as partial. A complete batch
// replaces the complete results and removes the partial ones.
TEST(BatchRuns, AStoppedBatchKeepsTheCompleteResultsBesideItsPartialOnes) {
    ProgramFolder p;
    const fs::path out = p.dir / "out";
    const fs::path file = p.dir / "plan.toml";
    WriteText(file, "[base]\nyears = 20\n[design]\ntype = \"monte-carlo\"\nseed = 3\nsamples = 40\n[[parameter]]\n"
                    "name = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\nmax = 150\n" +
                        std::string(kTwoOutputs));
    const BatchPlan small = ReadBatchPlan(file);
    BatchJobOptions o;
    o.Threads = 1;
    o.ResultsFolder = out;
    const BatchJobReport first = RunBatch(small, p.Files(), o);
    ASSERT_FALSE(first.Interrupted);
    const std::string runs = ReadText(out / "runs.csv"), summary = ReadText(out / "summary.xlsx");

    BatchPlan large = small;
    // Only the number of samples is changed, in memory. It is large enough that the batch cannot
    // end by itself before the callback asks it to stop.
    large.Samples = 100000;
    std::atomic<bool> stop{false};
    o.Stop = &stop;
    // The callback sets the flag on each report, to false below 300 runs and to true from there
    // on.
    o.Progress = [&](std::int64_t done, std::int64_t) { stop = done >= 300; };
    const BatchJobReport stopped = RunBatch(large, p.Files(), o);
    EXPECT_TRUE(stopped.Interrupted);
    // Runs already under way may still be finished after the flag is set, so the count is bounded
    // from below at 300 and not fixed.
    EXPECT_GE(stopped.Runs, 300);
    EXPECT_LT(stopped.Runs, 100000);
    EXPECT_EQ(ReadText(out / "runs.csv"), runs);
    EXPECT_EQ(ReadText(out / "summary.xlsx"), summary);
    std::vector<std::string> written;
    for (const fs::path& f : stopped.Files) written.push_back(f.filename().string());
    EXPECT_EQ(written, (std::vector<std::string>{"runs-partial.csv", "summary-partial.xlsx", "provenance-partial.csv",
                                                 "plan-partial.toml", "Manifest.csv"}));
    std::ifstream partial(out / "runs-partial.csv");
    // One line per finished run and one for the headings: the partial file has no half-written
    // row, and its rows agree with the number reported.
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(partial), {}, '\n'), stopped.Runs + 1);
    // The one manifest covers both sets, and the earlier files must still match the sizes and
    // digests it gives for them.
    EXPECT_EQ(ManifestOf(out), (std::map<std::string, bool>{{"runs.csv", true},
                                                            {"summary.xlsx", true},
                                                            {"provenance.csv", true},
                                                            {"plan.toml", true},
                                                            {"runs-partial.csv", true},
                                                            {"summary-partial.xlsx", true},
                                                            {"provenance-partial.csv", true},
                                                            {"plan-partial.toml", true}}));

    // Stopped before the first run: nothing is written.
    stop = true;
    // The callback has to go: it would set the flag back to false at a first report below 300
    // runs.
    o.Progress = nullptr;
    const BatchJobReport none = RunBatch(large, p.Files(), o);
    EXPECT_TRUE(none.Interrupted);
    EXPECT_TRUE(none.Files.empty());
    EXPECT_EQ(ReadText(out / "runs.csv"), runs);

    // The options still point at this flag, so it must be cleared before the batch can run to its
    // end.
    stop = false;
    RunBatch(small, p.Files(), o);
    EXPECT_FALSE(fs::exists(out / "runs-partial.csv"));
    EXPECT_FALSE(fs::exists(out / "summary-partial.xlsx"));
    EXPECT_EQ(ManifestOf(out), (std::map<std::string, bool>{
                                   {"runs.csv", true}, {"summary.xlsx", true}, {"provenance.csv", true}, {"plan.toml", true}}));
}

// A Morris design that takes long to pick its trajectories stops when asked,
// before its first run, and writes nothing over earlier results.
TEST(BatchRuns, AMorrisDesignStoppedWhilePickingWritesNothing) {
    ProgramFolder p;
    const fs::path out = p.dir / "out";
    fs::create_directories(out);
    // Stands in for the results of an earlier batch; any write to runs.csv would replace this
    // text.
    WriteText(out / "runs.csv", "earlier\n");
    WriteText(p.dir / "plan.toml", std::string("[base]\nyears = 20\n[design]\ntype = \"morris\"\ntrajectories = 1000\n"
                                               "optimised = true\ncandidates = 10000\n"
                                               "[[parameter]]\nname = \"SoilDepth\"\nmin = 50\nmax = 150\n"
                                               "[[parameter]]\nname = \"Decomp[2,2]\"\nmin = 0.005\nmax = 0.03\n"
                                               "[[parameter]]\nname = \"BaseNPP[1,2]\"\nmin = 5000\nmax = 12000\n"
                                               "[[parameter]]\nname = \"BaseNPP[2,2]\"\nmin = 5000\nmax = 12000\n") +
                                       kTwoOutputs);
    // Reading the plan does not pick the trajectories. That is left to RunBatch, which is why the
    // flag in its options can stop it.
    const BatchPlan plan = ReadBatchPlan(p.dir / "plan.toml");
    std::atomic<bool> stop{false};
    BatchJobOptions o;
    o.ResultsFolder = out;
    o.Stop = &stop;
    // The flag is set from another thread because RunBatch does not return until the picking has
    // ended, and no run has finished by then that could report progress.
    std::jthread asker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
    });
    const auto start = std::chrono::steady_clock::now();
    const BatchJobReport r = RunBatch(plan, p.Files(), o);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);  // else 10 s and more
    EXPECT_TRUE(r.Interrupted);
    // No runs and no files, but marked as interrupted, so the caller can tell this from a batch
    // that had nothing to do.
    EXPECT_EQ(r.Runs, 0);
    EXPECT_TRUE(r.Files.empty());
    EXPECT_EQ(ReadText(out / "runs.csv"), "earlier\n");
}

TEST(BatchRuns, ScenarioWorkbooksHaveReadableNamesOfTheirOwn) {
    // Only the scenarios' names matter for the file names, so the rest of the plan stays at its
    // defaults.
    BatchPlan plan;
    for (const char* name : {"a/b", "a_b", "Ферма", "Тесты", "summary", "A_B", ".hidden", "x:y?<z>|\"w\"\\", "dot.", "tab\there", ""})
        plan.Scenarios.push_back({name, std::nullopt, {}});
    const std::string cyrillic = "Ж";  // two bytes: a name of 300 bytes is cut between characters
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += cyrillic;
    plan.Scenarios.push_back({longName, std::nullopt, {}});
    const std::vector<std::string> names = ScenarioFileNames(plan);
    // Names that become equal are numbered in the order of the plan. "A_B" is the third because
    // upper and lower case count as the same, and "summary" starts at (2) because summary.xlsx is
    // the batch's own file. A dot at the start or the end and an empty name get an underscore.
    const std::vector<std::string> expected = {
        "a_b.xlsx", "a_b (2).xlsx", "Ферма.xlsx", "Тесты.xlsx", "summary (2).xlsx", "A_B (3).xlsx", "_.hidden.xlsx",
        "x_y__z___w__.xlsx", "dot_.xlsx", "tab_here.xlsx", "_.xlsx"};
    ASSERT_EQ(names.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(names[i], expected[i]) << i;
    // The name is cut at 200 bytes. Each letter takes two, so 100 whole letters remain.
    EXPECT_EQ(names.back(), longName.substr(0, 200) + ".xlsx");

    // Written by a batch: one workbook per scenario, each with its own run.
    ProgramFolder p;
    WriteText(p.dir / "plan.toml",
              std::string("[base]\nyears = 20\n[design]\ntype = \"scenarios\"\n") +
                  "[[scenario]]\nname = \"a/b\"\n[scenario.set]\n\"BaseNPP[1,2]\" = 6000\n"
                  "[[scenario]]\nname = \"a_b\"\n[scenario.set]\n\"BaseNPP[1,2]\" = 9000\n"
                  "[[scenario]]\nname = \"Ферма\"\n[scenario.set]\n\"BaseNPP[1,2]\" = 12000\n"
                  "[[scenario]]\nname = \"Тесты\"\n[scenario.set]\n\"BaseNPP[1,2]\" = 15000\n" +
                  kTwoOutputs);
    BatchJobOptions o;
    o.Full = true;
    o.ResultsFolder = p.dir / "out";
    RunBatch(ReadBatchPlan(p.dir / "plan.toml"), p.Files(), o);
    // The four scenarios differ in growth, so their carbon in year 20, on row 26, differs too. A
    // set keeps equal numbers once, and a size of 4 therefore means that each file holds its own
    // run.
    std::set<double> results;
    for (const char* name : {"a_b.xlsx", "a_b (2).xlsx", "Ферма.xlsx", "Тесты.xlsx"})
        results.insert(Workbook(p.dir / "out" / name).sheet("SoilC").cell(26, 5).number());
    EXPECT_EQ(results.size(), 4u);  // none written over another
}

}  // namespace
