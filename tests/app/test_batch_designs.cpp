// The batch designs on the farm model: linked cells in every design, the
// plan's links, Latin hypercube, Sobol and truncated sampling through the
// runner, Saltelli's design, rank correlations, and scenarios crossed with
// samples, each also the same for any number of threads and any shards.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

#include "SessionFixture.h"
#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/BatchSampling.h"
#include "app/batch/BatchSummary.h"
#include "io/Workbook.h"

using namespace pkavra;
using pkavra::test::ProgramFolder;
using pkavra::test::ReadText;
namespace fs = std::filesystem;

namespace {

// Writes small TOML plans as strings, parses each against a fresh program folder, and checks how
// the plan is refused or what its runs give. A bad plan ends at parsing with a PlanError. A good
// one goes to a BatchRunner, and the tests then look at its rows, at its drawn values alone, or at
// the model's store after a run. The last tests go further, through the summary sheets and the
// runs.csv files of whole, sharded and merged jobs. This block opens its own [[output]] table, so
// it goes last in a plan: a key added after it would belong to the output.
const std::string kOutputs = R"(
[[output]]
column = "SoilC.Total"
reduce = "final"
name = "soil_C"
)";

// Parses the text straight from memory; the path gives messages the file name that some cases
// expect, as in "plan.toml:3:". It also places the plan in the folder where a test writes
// both.csv, which its plan names without a folder.
BatchPlan Plan(const ProgramFolder& p, const std::string& text) { return ParseBatchPlan(text, p.dir / "plan.toml"); }

// Collects the rows in the order in which the runner hands them over. Tests index the result by
// run, also with two threads, so the callback must come in run order, and one call at a time
// because push_back has no lock here.
std::vector<BatchRow> AllRows(const BatchRunner& runner, int threads = 1) {
    std::vector<BatchRow> rows;
    BatchOptions options;
    options.Threads = threads;
    runner.Run(options, [&](const BatchRow& r) { rows.push_back(r); });
    return rows;
}

// Row and column count from 1, as in a plan's cell names: LandUse[2,3] is row 2, column 3. A cell
// with a single index, such as Humus[2], is row 2, column 1.
double Cell(const TParameterStore& s, const char* range, int row, int col) { return StoreCellValue(s, range, row, col); }

// The new keys of a plan, wrongly given, refuse it with one line naming the place.
TEST(BatchPlansOfSamples, BadPlansAreRefusedWithOneClearLine) {
    // Ends inside its [[parameter]] table, so that a case can append one more key to it, as the
    // "truncate = 1" case does.
    const std::string depth = "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\nmax = 90\n";
    const std::string humus = "[[parameter]]\nname = \"Humus[3]\"\ndistribution = \"uniform\"\nmin = 0.001\nmax = 0.01\n";
    // Leaves the [design] table open: keys such as sampling or bootstrap must be added before the
    // first [[parameter]], or they would count as keys of that parameter.
    const std::string mc = "[design]\ntype = \"monte-carlo\"\nsamples = 8\n";
    // Message is only the telling part of the expected text, as it is searched for within the
    // whole message. In the case of impossible correlations each value is allowed by itself, but
    // 0.9, 0.9 and -0.9 give a matrix with determinant 1 - 3 * 0.81 - 2 * 0.729 = -2.888, and no
    // correlation matrix has a negative one.
    const struct {
        const char* Name;
        std::string Text;
        const char* Message;
    } cases[] = {
        {"sampling of a grid", "[design]\ntype = \"grid\"\nsampling = \"sobol\"\n", "plan.toml:3: \"sampling\" belongs to a monte-carlo design"},
        {"unknown sampling", mc + "sampling = \"lhs\"\n" + depth, "sampling must be \"random\", \"latin-hypercube\" or \"sobol\", not \"lhs\""},
        {"bootstrap of monte-carlo", mc + "bootstrap = 10\n" + depth, "\"bootstrap\" belongs to a sobol design"},
        {"confidence of 1", "[design]\ntype = \"sobol\"\nsamples = 8\nconfidence = 1\n" + depth, "\"confidence\" must lie from 0.5 to below 1"},
        {"one sobol point", "[design]\ntype = \"sobol\"\nsamples = 1\n" + depth, "a sobol design needs samples = N, at least 2"},
        {"beta without alpha", mc + "[[parameter]]\nname = \"Humus[1]\"\ndistribution = \"beta\"\nbeta = 2\n", "Humus[1]: a beta distribution needs alpha"},
        {"beta upside down", mc + "[[parameter]]\nname = \"Humus[1]\"\ndistribution = \"beta\"\nalpha = 2\nbeta = 2\nmin = 1\nmax = 0\n",
         "a beta distribution needs min < max"},
        {"truncated normal without limits", mc + "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"truncated-normal\"\nmean = 80\nsd = 9\n",
         "a truncated-normal distribution needs min, max or both"},
        {"truncate not a flag", mc + depth + "truncate = 1\n", "\"truncate\" must be true or false"},
        {"truncated to nothing", mc + "[[parameter]]\nname = \"Humus[3]\"\ndistribution = \"uniform\"\nmin = 2\nmax = 3\ntruncate = true\n",
         "lies wholly outside the limits 0 to 1, so there is nothing to draw within them"},
        {"correlation of one parameter", mc + depth + humus + "[[correlation]]\nparameters = [\"SoilDepth\", \"SoilDepth\"]\nrank = 0.2\n",
         "a [[correlation]] needs two different parameters"},
        {"correlation of a cell not varied", mc + depth + "[[correlation]]\nparameters = [\"SoilDepth\", \"Humus[1]\"]\nrank = 0.2\n",
         "Humus[1] is not one of the plan's varied parameters"},
        {"correlation of 1", mc + depth + humus + "[[correlation]]\nparameters = [\"SoilDepth\", \"Humus[3]\"]\nrank = 1\n",
         "rank = r, between -1 and 1 (excluded)"},
        {"impossible correlations", mc + depth + humus +
             "[[parameter]]\nname = \"Humus[1]\"\ndistribution = \"uniform\"\nmin = 0.5\nmax = 0.7\n"
             "[[correlation]]\nparameters = [\"SoilDepth\", \"Humus[3]\"]\nrank = 0.9\n"
             "[[correlation]]\nparameters = [\"SoilDepth\", \"Humus[1]\"]\nrank = 0.9\n"
             "[[correlation]]\nparameters = [\"Humus[3]\", \"Humus[1]\"]\nrank = -0.9\n",
         "the rank correlations together are impossible"},
        {"scenarios with a grid", "[design]\ntype = \"grid\"\n[[parameter]]\nname = \"SoilDepth\"\nvalues = [50]\n[[scenario]]\nname = \"a\"\n",
         "[[scenario]] belongs to a scenarios design, or crosses a monte-carlo or sobol design"},
    };
    ProgramFolder p;
    // A case that is not refused is noted with ADD_FAILURE, which does not leave the test, so one
    // run reports every case that fails this way; SCOPED_TRACE puts the case's name on each
    // failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            Plan(p, c.Text + kOutputs);
            ADD_FAILURE() << "not refused";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    // A count that is not a power of 2 gives a warning and still parses. The two plans differ only
    // in samples, 1000 against 1024 = 2^10, so the warning can come from nothing else.
    EXPECT_EQ(Plan(p, "[design]\ntype = \"sobol\"\nsamples = 1000\n" + depth + kOutputs).Warnings.size(), 1u) << "not a power of 2";
    EXPECT_TRUE(Plan(p, "[design]\ntype = \"sobol\"\nsamples = 1024\n" + depth + kOutputs).Warnings.empty());
}

// Varying a period's tree fraction sets its crop fraction to 1 - tree in
// every design: no run is refused for the rule, and the two add up to 1.
TEST(BatchLinks, TreeAndCropFractionsAlwaysAddUpToOne) {
    // Only the name line, without its [[parameter]] header, so that each case can add the keys its
    // own design needs.
    const std::string tree = "name = \"LandUse[2,2]\"\n";
    const std::string crop = "name = \"LandUse[2,3]\"\n";
    const struct {
        const char* Name;
        std::string Text;
        const char* Varied;  // the varied cell's range column
    } cases[] = {
        {"grid", "[design]\ntype = \"grid\"\n[[parameter]]\n" + tree + "values = [0, 0.25, 0.5, 0.9, 1]\n", "tree"},
        {"monte-carlo", "[design]\ntype = \"monte-carlo\"\nsamples = 20\n[[parameter]]\n" + tree +
                            "distribution = \"uniform\"\nmin = 0\nmax = 1\n", "tree"},
        {"latin hypercube of the crop", "[design]\ntype = \"monte-carlo\"\nsampling = \"latin-hypercube\"\nsamples = 20\n[[parameter]]\n" + crop +
                            "distribution = \"beta\"\nalpha = 2\nbeta = 2\n", "crop"},
        {"morris", "[design]\ntype = \"morris\"\ntrajectories = 3\n[[parameter]]\n" + tree + "min = 0.1\nmax = 0.6\n"
                   "[[parameter]]\nname = \"SoilDepth\"\nmin = 50\nmax = 150\n", "tree"},
        {"sobol", "[design]\ntype = \"sobol\"\nsamples = 8\n[[parameter]]\n" + tree +
                      "distribution = \"uniform\"\nmin = 0\nmax = 1\n[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\nmax = 150\n", "tree"},
        {"scenarios", "[design]\ntype = \"scenarios\"\n[[scenario]]\nname = \"trees\"\nset = { \"LandUse[2,2]\" = 0.7 }\n"
                      "[[scenario]]\nname = \"crops\"\nset = { \"LandUse[2,3]\" = 0.95 }\n[[scenario]]\nname = \"base\"\n", "either"},
    };
    ProgramFolder p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const BatchPlan plan = Plan(p, c.Text + kOutputs);
        const BatchRunner runner(plan, p.Files());
        // One model serves all runs of a case, so each run must also undo what the run before it
        // set. In the scenarios case, "base" follows "crops"; a tree fraction left over from there
        // would be 0.05 again and leave only two different values.
        const auto model = runner.NewModel();
        std::set<float> trees;
        // Runs are numbered from 1 up to and including RunCount, unlike the sample numbers given
        // to SampleValues, which start at 0.
        for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
            const BatchRow row = runner.RunOne(run, *model);
            ASSERT_EQ(row.State, BatchRow::Status::Ok) << row.Reason;
            // Both cells are read from the store, since a cell set by the rule is not among the
            // row's parameters. With the tree fraction at 0.25 the crop cell must hold 0.75.
            const double t = Cell(model->Store, "LandUse", 2, 2), k = Cell(model->Store, "LandUse", 2, 3);
            EXPECT_NEAR(t + k, 1.0, 1e-6) << "run " << run;
            // Kept as float, so that differences below float precision do not pass for different
            // fractions.
            trees.insert(static_cast<float>(t));
        }
        // Three is the most that the scenarios case can give: 0.7, then 1 - 0.95 = 0.05, then the
        // base's own fraction.
        EXPECT_GE(trees.size(), 3u) << "the fraction varied";
    }
    // Without the link every varied value but the base's was refused; the
    // plan that varies both cells of the rule is refused at once.
    const std::string both = "[design]\ntype = \"grid\"\n[[parameter]]\n" + tree + "values = [0.3]\n[[parameter]]\n" + crop +
                             "values = [0.7]\n" + kOutputs;
    // The values 0.3 and 0.7 do add up to 1; the plan is refused because two sources would set the
    // same cell, whatever the numbers are.
    try {
        Plan(p, both);
        FAIL() << "not refused";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("LandUse[2,3] is set by the rule from LandUse[2,2] (the tree and crop areas make up the farm) and by the design"), std::string::npos)
            << e.what();
    }
}

// A run whose cells break a rule is refused with the rule's message, also
// where only the rules are checked again (the base's other cells were checked).
TEST(BatchLinks, RunsBreakingARuleAreStillRefused) {
    ProgramFolder p;
    // The first scenario sets both fractions, so neither is derived from the other and 0.5 + 0.6 =
    // 1.1 breaks the rule. In the second, 0.95 gives a total of 1.05, so the other shares take
    // 0.1; the third sits exactly at the limit with 0.9 + 0.1 = 1, and its crop fraction follows
    // as 0.6.
    const BatchPlan plan = Plan(p, R"([design]
type = "scenarios"
[[scenario]]
name = "both fractions, too much"
set = { "LandUse[2,2]" = 0.5, "LandUse[2,3]" = 0.6 }
[[scenario]]
name = "harvest and losses over the growth"
set = { "Harvest[2,2]" = 0.95 }
[[scenario]]
name = "within"
set = { "Harvest[2,2]" = 0.9, "LandUse[2,2]" = 0.4 }
)" + kOutputs);
    const BatchRunner runner(plan, p.Files());
    const std::vector<BatchRow> rows = AllRows(runner);
    // A refused run still gives a row, with its reason, so rows and scenarios stay in step.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].State, BatchRow::Status::Refused);
    EXPECT_NE(rows[0].Reason.find("the tree and crop fractions of period 2 add up to 1.1"), std::string::npos) << rows[0].Reason;
    EXPECT_EQ(rows[1].State, BatchRow::Status::Refused);
    EXPECT_NE(rows[1].Reason.find("harvest, losses, prunings and retained growth take 1.05"), std::string::npos) << rows[1].Reason;
    EXPECT_EQ(rows[2].State, BatchRow::Status::Ok) << rows[2].Reason;
    // A runs file that gives both fractions keeps both, as it always did.
    std::ofstream(p.dir / "both.csv") << "\"LandUse[2,2]\",\"LandUse[2,3]\"\n0.3,0.7\n0.3,0.8\n";
    // The stream above is a temporary that closes at the end of its statement, so the file is
    // complete before the plan is parsed. Its header quotes the cell names because they contain
    // commas.
    const BatchPlan fromFile = Plan(p, "[design]\ntype = \"runs\"\nfile = \"both.csv\"\n" + kOutputs);
    const std::vector<BatchRow> given = AllRows(BatchRunner(fromFile, p.Files()));
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[0].State, BatchRow::Status::Ok) << given[0].Reason;
    EXPECT_EQ(given[1].State, BatchRow::Status::Refused);
}

// A plan's link sets its cell from others in every run; Humus[2] follows
// Humus[1] by itself.
TEST(BatchLinks, PlanLinksSetTheirCellsInEveryRun) {
    ProgramFolder p;
    // The link keeps the shares moderate over the whole range of the harvest: 0.2 gives losses of
    // 0.35, and 0.6 gives 0.15, so the two together stay between 0.55 and 0.75 and no run should
    // be refused.
    const BatchPlan plan = Plan(p, R"([design]
type = "monte-carlo"
samples = 30
[[parameter]]
name = "Harvest[2,2]"
distribution = "uniform"
min = 0.2
max = 0.6
[[parameter]]
name = "Losses[2,2]"
link = "(0.9 - Harvest[2,2]) / 2"
[[parameter]]
name = "Humus[1]"
distribution = "uniform"
min = 0.5
max = 0.8
)" + kOutputs);
    // The linked entry goes to Links and takes no place in Params, so Params[0] is Harvest[2,2]
    // and Params[1] is Humus[1], although a table stands between them. The rule for Humus[2] is
    // not counted among the plan's links either.
    ASSERT_EQ(plan.Params.size(), 2u);
    ASSERT_EQ(plan.Links.size(), 1u);
    const BatchRunner runner(plan, p.Files());
    const auto model = runner.NewModel();
    for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
        const BatchRow row = runner.RunOne(run, *model);
        ASSERT_EQ(row.State, BatchRow::Status::Ok) << row.Reason;
        // Both sides are rounded to float before the comparison, so that only float precision is
        // asked of the stored cell.
        EXPECT_FLOAT_EQ(static_cast<float>(Cell(model->Store, "Losses", 2, 2)), static_cast<float>((0.9 - row.Params[0]) / 2));
        EXPECT_FLOAT_EQ(static_cast<float>(Cell(model->Store, "Humus", 2, 1)), static_cast<float>(1 - row.Params[1]));
    }
}

TEST(BatchLinks, BadLinksAreRefusedWithTheirLine) {
    const std::string head = "[design]\ntype = \"monte-carlo\"\nsamples = 3\n[[parameter]]\nname = \"SoilDepth\"\n"
                             "distribution = \"uniform\"\nmin = 50\nmax = 90\n[[parameter]]\nname = \"Losses[2,2]\"\n";
    const struct {
        const char* Link;
        const char* Message;
    } cases[] = {
        {"1 - ", "plan.toml:11: Losses[2,2]: the link \"1 - \" ends where a number, a cell or \"(\" was due"},
        {"2 * (SoilDepth", "misses a \")\""},
        {"exp(SoilDepth)", "calls \"exp\", but a link has no functions"},
        {"Soil[1]", "\"Soil\" is not a parameter range"},
        {"SoilDepth ; 1", "has \";\" where an operator"},
        {"((((((((((((((((((1))))))))))))))))))", "nests deeper than 16 levels"},
        {"Harvest[9,1]", "\"Harvest[9,1]\" lies outside Harvest"},
    };
    ProgramFolder p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        try {
            Plan(p, head + "link = \"" + c.Link + "\"\n" + kOutputs);
            ADD_FAILURE() << "not refused";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
    try {
        // The open table gets a distribution first, then a second table for the same cell gives it
        // a link. Each is valid alone, so the refusal must come from comparing the two.
        Plan(p, head + "distribution = \"uniform\"\nmin = 0\nmax = 0.1\n[[parameter]]\nname = \"Losses[2,2]\"\nlink = \"0.1\"\n" + kOutputs);
        ADD_FAILURE() << "a varied cell linked as well";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("Losses[2,2] is set by the design and by its link"), std::string::npos) << e.what();
    }
}

// Latin hypercube and Sobol sampling through the runner: each parameter's
// values take each of the N strata of its distribution once.
TEST(BatchSampling, EachStratumOfEachDistributionIsTakenOnce) {
    const std::string params = R"(
[[parameter]]
name = "SoilDepth"
distribution = "normal"
mean = 100
sd = 10
[[parameter]]
name = "Decomp[1,2]"
distribution = "triangular"
min = 0.02
mode = 0.04
max = 0.08
)";
    ProgramFolder p;
    for (const char* sampling : {"latin-hypercube", "sobol"}) {
        SCOPED_TRACE(sampling);
        // The count 64 is a power of 2, which lets a Sobol sequence fill each of the 64 strata
        // once, just as a Latin hypercube does with any count.
        const BatchPlan plan =
            Plan(p, std::string("[design]\ntype = \"monte-carlo\"\nsamples = 64\nseed = 3\nsampling = \"") + sampling + "\"\n" + params + kOutputs);
        const BatchRunner runner(plan, p.Files());
        std::vector<double> values(2);
        std::vector<std::set<int>> strata(2);
        // Draws the values without running the model. Cdf turns a value back into its probability,
        // and 64 times that, rounded down, is its stratum: a SoilDepth of 100, the mean, gives 0.5
        // and stratum 32, and a Decomp at its mode gives 1/3 and stratum 21. As there are 64
        // draws, 64 different strata mean that none is taken twice.
        for (std::int64_t s = 0; s < 64; ++s) {
            runner.SampleValues(s, values);
            for (std::size_t c = 0; c < 2; ++c)
                strata[c].insert(static_cast<int>(std::floor(64 * plan.Params[c].Dist.Cdf(values[c]))));
        }
        EXPECT_EQ(strata[0].size(), 64u);
        EXPECT_EQ(strata[1].size(), 64u);
    }
}

// A normal distribution reaching over a limit: without truncate some runs
// are refused (and the plan warns); with it none are, and none is warned.
TEST(BatchSampling, TruncatedDrawsAreNeverRefused) {
    // Ends inside the parameter's table, so that the truncate line can simply be appended for the
    // second pass.
    const std::string plan = R"([design]
type = "monte-carlo"
samples = 400
[[parameter]]
name = "Humus[3]"
distribution = "normal"
mean = 0.01
sd = 0.01
)";
    ProgramFolder p;
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "truncated" : "not truncated");
        const BatchPlan b = Plan(p, plan + (truncate ? "truncate = true\n" : "") + kOutputs);
        EXPECT_EQ(b.Warnings.empty(), truncate);
        const BatchRunner runner(b, p.Files());
        int refused = 0;
        for (const BatchRow& row : AllRows(runner, 2)) refused += row.State == BatchRow::Status::Refused;
        // Zero lies one standard deviation below the mean, so about 63 of the 400 draws are
        // expected there. The bound of 40 is some three standard deviations lower, which leaves
        // room for another random stream.
        if (truncate) EXPECT_EQ(refused, 0);
        else EXPECT_GT(refused, 40);  // about 16 % below 0
    }
}

// Saltelli's design: A_B^i is A with B's value of parameter i.
TEST(BatchSobolDesign, RunsAreTheMatricesOfSaltelli) {
    ProgramFolder p;
    const BatchPlan plan = Plan(p, R"([design]
type = "sobol"
samples = 16
[[parameter]]
name = "SoilDepth"
distribution = "uniform"
min = 50
max = 150
[[parameter]]
name = "Decomp[1,2]"
distribution = "uniform"
min = 0.02
max = 0.06
[[parameter]]
name = "Humus[3]"
distribution = "uniform"
min = 0.002
max = 0.01
)" + kOutputs);
    const BatchRunner runner(plan, p.Files());
    // Each of the N = 16 points takes one run of A, one of B and one mixed run per parameter: 16 *
    // (3 + 2) = 80.
    ASSERT_EQ(runner.RunCount(), 16 * 5);
    const std::vector<BatchRow> rows = AllRows(runner, 2);
    // A point's five runs stand together: A at 5j, B at 5j + 1, then the mixed runs. For j = 2, A
    // is row 10, B is row 11, and row 13 is A with only B's Decomp[1,2].
    for (std::size_t j = 0; j < 16; ++j) {
        const auto& a = rows[j * 5].Params;
        const auto& b = rows[j * 5 + 1].Params;
        // The check of the mixed runs below proves something only if A and B differ in every
        // column; with equal values, a swap of the wrong column would go unseen.
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NE(a[c], b[c]);
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(rows[j * 5 + 2 + i].Params[c], c == i ? b[c] : a[c]);
    }
}

// Scenarios crossed with samples: each sample's runs follow one another, one
// per scenario, on the same parameter values, which are those the plan
// without scenarios draws; the summary gives each scenario's statistics and
// the paired differences to the first.
TEST(BatchCrossed, ScenariosShareTheirSamples) {
    // Both plans below start from this same text with its fixed seed, so their draws can be
    // compared value by value.
    const std::string design = R"([design]
type = "monte-carlo"
samples = 12
seed = 77
sampling = "latin-hypercube"
[[parameter]]
name = "Decomp[1,2]"
distribution = "uniform"
min = 0.02
max = 0.06
[[parameter]]
name = "BaseNPP[2,2]"
distribution = "normal"
mean = 9000
sd = 1500
truncate = true
)";
    const std::string scenarios = R"(
[[scenario]]
name = "crop only"
set = { "LandUse[2,2]" = 0 }
[[scenario]]
name = "agroforestry"
set = { "LandUse[2,2]" = 0.3 }
)";
    ProgramFolder p;
    const BatchPlan crossed = Plan(p, design + scenarios + kOutputs);
    ASSERT_EQ(crossed.Crossed, DesignKind::MonteCarlo);
    const BatchRunner runner(crossed, p.Files());
    ASSERT_EQ(runner.RunCount(), 24);
    // The scenarios' cell comes after the varied parameters and appears once, though both
    // scenarios set it. The checks on Params[2] rely on this order.
    ASSERT_EQ(runner.ParamNames(), (std::vector<std::string>{"Decomp[1,2]", "BaseNPP[2,2]", "LandUse[2,2]"}));
    const std::vector<BatchRow> rows = AllRows(runner, 2);
    const BatchPlan alone = Plan(p, design + kOutputs);
    const std::vector<BatchRow> samples = AllRows(BatchRunner(alone, p.Files()));
    BatchSummary summary(crossed, runner.ParamNames(), runner.MorrisPoints());
    std::vector<double> differences;
    for (std::size_t s = 0; s < 12; ++s) {
        // The scenario changes fastest: sample 3, counted from 0, has its "crop only" run at row 6
        // and its "agroforestry" run at row 7.
        const BatchRow &crop = rows[2 * s], &agro = rows[2 * s + 1];
        EXPECT_EQ(crop.Scenario, 0);
        EXPECT_EQ(agro.Scenario, 1);
        for (std::size_t c = 0; c < 2; ++c) {
            EXPECT_EQ(crop.Params[c], agro.Params[c]);
            EXPECT_EQ(crop.Params[c], samples[s].Params[c]);
        }
        EXPECT_EQ(crop.Params[2], 0);
        EXPECT_EQ(agro.Params[2], 0.3);
        ASSERT_EQ(crop.State, BatchRow::Status::Ok);
        ASSERT_EQ(agro.State, BatchRow::Status::Ok);
        // The direction matters: the later scenario minus the first, as in the summary's label.
        // The assertions above make sure that both runs have outputs to subtract.
        differences.push_back(agro.Outputs[0] - crop.Outputs[0]);
    }
    for (const BatchRow& r : rows) summary.Add(r);
    const std::vector<SummarySheet> sheets = summary.Sheets(24);
    ASSERT_EQ(sheets.size(), 2u);
    const SummarySheet& s = sheets[1];
    // One row for each of the two scenarios, then one for their paired difference. In these rows
    // cell 1 is the label, cell 2 the count and cell 3 the mean; std::get throws if a cell holds
    // another type.
    ASSERT_EQ(s.Rows.size(), 3u);
    EXPECT_EQ(std::get<std::string>(s.Rows[2][1]), "agroforestry minus crop only");
    const double mean = std::accumulate(differences.begin(), differences.end(), 0.0) / 12;
    // The tolerance has a relative and an absolute part, so that a mean difference close to zero
    // does not demand equality to the last bit.
    EXPECT_NEAR(std::get<double>(s.Rows[2][3]), mean, 1e-9 * std::fabs(mean) + 1e-9);
    EXPECT_EQ(std::get<double>(s.Rows[2][2]), 12.0);
    // A scenario may not set a cell that the samples vary.
    EXPECT_THROW(Plan(p, design + "[[scenario]]\nname = \"x\"\nset = { \"Decomp[1,2]\" = 0.03 }\n" + kOutputs), PlanError);
}

// Rank correlations by Iman and Conover: the samples' rank correlation is
// about the one given, and every value still comes from its distribution.
TEST(BatchSampling, RankCorrelationsAreMade) {
    ProgramFolder p;
    const BatchPlan plan = Plan(p, R"([design]
type = "monte-carlo"
samples = 500
sampling = "latin-hypercube"
[[parameter]]
name = "Decomp[1,2]"
distribution = "uniform"
min = 0.02
max = 0.06
[[parameter]]
name = "Decomp[2,2]"
distribution = "lognormal"
mu = -6.2
sigma = 0.3
[[correlation]]
parameters = ["Decomp[1,2]", "Decomp[2,2]"]
rank = 0.6
)" + kOutputs);
    // The method only changes the order in which a parameter's values are paired with the other's
    // and replaces none of them. That is why the rank correlation and the full set of 500 strata
    // can both be asked for.
    const BatchRunner runner(plan, p.Files());
    std::vector<double> x, y, v(2);
    std::set<int> strata;
    for (std::int64_t s = 0; s < 500; ++s) {
        runner.SampleValues(s, v);
        x.push_back(v[0]), y.push_back(v[1]);
        strata.insert(static_cast<int>(std::floor(500 * plan.Params[0].Dist.Cdf(v[0]))));
    }
    EXPECT_NEAR(RankCorrelation(x, y), 0.6, 0.03);
    EXPECT_EQ(strata.size(), 500u) << "the hypercube's strata are kept";
    // Saltelli's mixed runs exchange one parameter while the others stay, which would break up
    // correlated pairs, so a sobol design refuses a [[correlation]].
    EXPECT_THROW(Plan(p, "[design]\ntype = \"sobol\"\nsamples = 4\n[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\n"
                         "max = 90\n[[parameter]]\nname = \"Humus[3]\"\ndistribution = \"uniform\"\nmin = 0.001\nmax = 0.01\n"
                         "[[correlation]]\nparameters = [\"SoilDepth\", \"Humus[3]\"]\nrank = 0.5\n" + kOutputs),
                 PlanError);
}

// The new designs give the same runs.csv for any thread count and shards.
TEST(BatchCrossed, ThreadsAndShardsGiveTheSameRows) {
    // Between them the plans join features that could depend on the order of work: a linked
    // fraction, truncation and crossed scenarios in the first, and correlated Sobol samples in the
    // second. The first makes 6 * (2 + 2) * 2 = 48 runs and the second 9, so three shards have 16
    // and 3 runs each if split evenly.
    const std::string plans[] = {
        R"([design]
type = "sobol"
samples = 6
seed = 5
[[parameter]]
name = "LandUse[2,2]"
distribution = "uniform"
min = 0.1
max = 0.5
[[parameter]]
name = "Humus[3]"
distribution = "normal"
mean = 0.005
sd = 0.004
truncate = true
[[scenario]]
name = "a"
[[scenario]]
name = "b"
set = { "Decomp[1,2]" = 0.05 }
)",
        R"([design]
type = "monte-carlo"
samples = 9
sampling = "sobol"
[[parameter]]
name = "SoilDepth"
distribution = "uniform"
min = 60
max = 140
[[parameter]]
name = "LandUse[1,3]"
distribution = "beta"
alpha = 4
beta = 2
[[correlation]]
parameters = ["SoilDepth", "LandUse[1,3]"]
rank = -0.5
)"};
    for (const std::string& text : plans) {
        // A new folder for each plan keeps the results of the first out of the merge of the
        // second.
        ProgramFolder p;
        std::ofstream(p.dir / "plan.toml") << text << kOutputs;
        const BatchPlan plan = ReadBatchPlan(p.dir / "plan.toml");
        // Shards count from 1, so 1 of 1 is the whole job.
        const auto run = [&](int threads, int shard, int shards, const char* folder) {
            BatchJobOptions o;
            o.Threads = threads, o.ShardIndex = shard, o.ShardCount = shards, o.ResultsFolder = p.dir / folder;
            RunBatch(plan, p.Files(), o);
        };
        run(1, 1, 1, "one");
        run(2, 1, 1, "two");
        // All three shards write to the same folder, and the merge must wait until the last has
        // finished, as it builds the one runs.csv from what they left there.
        for (int s = 1; s <= 3; ++s) run(2, s, 3, "shards");
        MergeBatch(plan, p.Files(), {}, p.dir / "shards");
        // The files are compared as whole texts, so the order of the rows and the way numbers are
        // written must agree too, not just the values.
        const std::string whole = ReadText(p.dir / "one" / "runs.csv");
        EXPECT_EQ(whole, ReadText(p.dir / "two" / "runs.csv"));
        EXPECT_EQ(whole, ReadText(p.dir / "shards" / "runs.csv"));
        // Equal files alone would also result if every run were refused in the same way, so the
        // text must not contain that word.
        EXPECT_EQ(whole.find("refused"), std::string::npos) << whole;
    }
}

}  // namespace
