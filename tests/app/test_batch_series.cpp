// Batches over time and over interruptions: series outputs (series.csv and
// the summary's band), the provenance beside the results, and resuming a
// stopped batch into the files an uninterrupted one writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <tuple>
#include <sstream>

#include "SessionFixture.h"
#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchProvenance.h"
#include "app/batch/BatchRandom.h"
#include "app/batch/BatchSeries.h"
#include "io/CsvTable.h"
#include "io/Sha256.h"
#include "io/Workbook.h"

using namespace pkavra;
using pkavra::test::ProgramFolder;
using pkavra::test::ReadText;
using pkavra::test::WriteText;
namespace fs = std::filesystem;

namespace {

// A Monte Carlo plan of 20-year runs whose decomposition rate refuses some
// runs (a normal distribution reaching below 0), with a final and an at:10
// output and the same quantities as series.
const char* kSeriesPlan = R"toml([base]
years = 20
[design]
type = "monte-carlo"
seed = 11
samples = 400
[[parameter]]
name = "Decomp[1,2]"
distribution = "normal"
mean = 0.1
sd = 0.06
[[output]]
column = "SoilC.Total"
name = "soilC"
[[output]]
column = "Harvest.CropGrain"
reduce = "at:10"
name = "grain10"
[[output]]
column = "SoilC.Total"
reduce = "series"
name = "soil C, total"
[[output]]
column = "Harvest.CropGrain"
reduce = "series"
)toml";

// One plan in a program folder of its own, and the batches run from it. Run reads the plan file
// anew at each call, so a test can rewrite plan between two calls and the second batch sees the
// change; that is how the tests below alter a plan behind a stopped batch or a set of shards.
struct Batch {
    ProgramFolder p;
    // Built from p.dir, so p must stay declared before it: members are initialised in the order of
    // their declaration.
    fs::path plan = p.dir / "plan.toml";
    explicit Batch(const std::string& text = kSeriesPlan) { WriteText(plan, text); }

    // Runs the plan into out and returns the report. A stopAfter above 0 raises the stop flag once
    // that many runs are reported done; at 0 no Progress is set and the batch runs to its end.
    // Runs under way on other threads may still be counted after the flag is raised, so callers
    // compare with the report's Runs, not with stopAfter.
    BatchJobReport Run(const fs::path& out, int threads = 1, std::int64_t stopAfter = 0, bool resume = false,
                       int shard = 1, int shards = 1, const std::string& program = "pkavra-run test") const {
        // The options hold only the address of this flag, and the Progress lambda refers to it and
        // to stopAfter; both live until RunBatch has returned.
        std::atomic<bool> stop{false};
        BatchJobOptions o;
        o.Threads = threads;
        o.ResultsFolder = out;
        o.Resume = resume;
        o.Program = program;
        o.ShardIndex = shard;
        o.ShardCount = shards;
        o.Stop = &stop;
        // Or-ing with the old value keeps the flag up once raised, whatever count a later report
        // brings.
        if (stopAfter > 0) o.Progress = [&](std::int64_t done, std::int64_t) { stop = stop || done >= stopAfter; };
        return RunBatch(ReadBatchPlan(plan), p.Files(), o);
    }
};

// The percentile linear between the sorted values, worked here apart from the program's.
double SortedPercentile(std::vector<double> v, double p) {
    // Sorts the function's own copy: the caller's values keep their order, which the P-square test
    // needs after calling this. There must be at least one value.
    std::sort(v.begin(), v.end());
    // The place counts from 0 among the sorted values: 21 values at p = 0.05 give h = 20 * 0.05 =
    // 1, the second least; 400 values give 19.95, so 0.95 of the way from v[19] to v[20].
    const double h = (static_cast<double>(v.size()) - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(h);
    // The second branch serves the last place, as with a single value or p = 1, where v[lo + 1]
    // would lie past the end.
    return lo + 1 < v.size() ? v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]) : v[lo];
}

// kSeriesPlan with its [design] and parameter replaced by `design`.
std::string WithDesign(const std::string& design) {
    // Cuts from [design] up to the first [[output]], so [base] and the four outputs stay. The text
    // put in must end with a line break, or [[output]] would be joined to its last line.
    const std::string plan = kSeriesPlan;
    const std::size_t from = plan.find("[design]"), to = plan.find("[[output]]");
    return plan.substr(0, from) + design + plan.substr(to);
}

// Two parameters, so each of the 32 points takes 2 + 2 = 4 runs, 128 in all. The normal rate is
// the one of kSeriesPlan.
const std::string kSobolDesign = R"toml([design]
type = "sobol"
seed = 3
samples = 32
[[parameter]]
name = "Decomp[1,2]"
distribution = "normal"
mean = 0.1
sd = 0.06
[[parameter]]
name = "Humus[3]"
distribution = "uniform"
min = 0.001
max = 0.01
)toml";

// The scenarios differ in one land use only, 0 against 0.3, which is enough for their soil carbon
// to part by year 20. It is appended to other plan texts, so it begins with its own table heading.
const std::string kTwoScenarios = R"toml([[scenario]]
name = "crop only"
set = { "LandUse[2,2]" = 0 }
[[scenario]]
name = "agroforestry"
set = { "LandUse[2,2]" = 0.3 }
)toml";

// The plans whose batches are resumed and merged: plain Monte Carlo, a Latin
// hypercube, a Sobol design, and two scenarios crossed with Sobol's samples.
struct PlanCase {
    const char* Name;
    std::string Text;
    // Must equal the runs the plan really makes: the resume test checks the report against it and
    // works out its stopping points from it.
    std::int64_t Runs;
};

// 16 points of 4 runs, crossed with 2 scenarios, make 128 runs.
std::string CrossedSobol() {
    std::string design = kSobolDesign;
    // 12 is the length of "samples = 32". Should that text change in kSobolDesign, find gives npos
    // and replace throws, so the plan cannot quietly keep its old size.
    design.replace(design.find("samples = 32"), 12, "samples = 16");
    return WithDesign(design + kTwoScenarios);
}

std::vector<PlanCase> PlansOfEveryDesign() {
    // Works on a copy of kSeriesPlan; the replaced "samples = 400" is 13 characters long, and the
    // new text adds a second key on a line of its own.
    std::string lhs = kSeriesPlan;
    lhs.replace(lhs.find("samples = 400"), 13, "samples = 200\nsampling = \"latin-hypercube\"");
    return {{"monte-carlo", kSeriesPlan, 400},
            {"latin-hypercube", lhs, 200},
            {"sobol", WithDesign(kSobolDesign), 32 * 4},
            {"crossed", CrossedSobol(), 16 * 4 * 2}};
}

// Every cell of the summary's sheets but Batch (whose date and resumptions
// belong to the batch as made), as read back.
std::vector<std::pair<std::string, CellArray>> SummaryCells(const fs::path& file) {
    // Reads the same fixed block, A1:Z400, from each sheet, so two summaries can be compared cell
    // by cell whatever their filled size. Cells outside that block are not compared.
    Workbook book(file);
    std::vector<std::pair<std::string, CellArray>> cells;
    for (const std::string& name : book.sheetNames())
        if (name != "Batch") cells.emplace_back(name, book.sheet(name).range("A1:Z400").value());
    return cells;
}

// Compares the sheets' names, order and cells with those of SummaryCells. The ASSERTs end this
// helper only; the calling test goes on.
void ExpectSameSummary(const fs::path& file, const std::vector<std::pair<std::string, CellArray>>& expected) {
    const auto cells = SummaryCells(file);
    ASSERT_EQ(cells.size(), expected.size()) << file;
    for (std::size_t s = 0; s < cells.size(); ++s) {
        ASSERT_EQ(cells[s].first, expected[s].first);
        // Counts every differing cell of the sheet but reports the first three, since one shifted
        // row would otherwise flood the log.
        int differing = 0;
        for (int row = 1; row <= cells[s].second.rows(); ++row)
            for (int col = 1; col <= cells[s].second.columns(); ++col)
                if (!(cells[s].second(row, col) == expected[s].second(row, col)) && ++differing <= 3)
                    ADD_FAILURE() << file << ", sheet " << cells[s].first << ", row " << row << ", column " << col;
    }
}

}  // namespace

// --- the plan ---------------------------------------------------------------------------------

TEST(BatchSeriesPlan, SeriesOutputsAreKeptApartFromTheRunsColumns) {
    const BatchPlan plan = ParseBatchPlan(kSeriesPlan, "plan.toml");
    ASSERT_EQ(plan.Outputs.size(), 2u);
    ASSERT_EQ(plan.Series.size(), 2u);
    EXPECT_EQ(plan.Series[0].Name, "soil C, total");
    // This output has no name in the plan, so its name is made from the column and the reduction.
    EXPECT_EQ(plan.Series[1].Name, "Harvest: Crop grain series");
    EXPECT_EQ(plan.Series[1].Reduce, Reduction::Series);
    // The text is kept byte for byte; the provenance test relies on this when it compares the
    // copied plan.toml and its digest.
    EXPECT_EQ(plan.Text, kSeriesPlan);
    try {
        ParseBatchPlan("[design]\ntype = \"grid\"\n[[parameter]]\nname = \"SoilDepth\"\nvalues = [1]\n"
                       "[[output]]\ncolumn = \"SoilC.Total\"\nreduce = \"serie\"\n",
                       "plan.toml");
        // Reached only when nothing was thrown; without it the test would pass with the misspelt
        // reduction accepted.
        ADD_FAILURE() << "a misspelt reduction was taken";
    } catch (const PlanError& e) {
        const std::string expected = "plan.toml:6: reduce must be final, at:YEAR (0 to 100), mean, sum, min, max or series";
        EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
    }
}

// --- the band ---------------------------------------------------------------------------------

TEST(BatchSeriesBands, ExactBandsMatchHandWorkedPercentiles) {
    const BatchPlan plan = ParseBatchPlan(kSeriesPlan, "plan.toml");
    SeriesBands bands(plan);
    // Year 3 of the first series takes 1, 2, ..., 21 in a shuffled order,
    // year 4 a single value, year 5 none (NaN is no value).
    for (int v : {7, 21, 1, 14, 3, 9, 18, 2, 11, 20, 5, 16, 4, 13, 8, 19, 6, 12, 10, 15, 17}) bands.Add(0, 3, v);
    bands.Add(0, 4, 2.5);
    bands.Add(0, 5, std::nan(""));
    const SeriesBands::Band b = bands.At(0, 3);
    EXPECT_EQ(b.Count, 21);
    // 1 to 21 add up to 231, and 231 / 21 = 11.
    EXPECT_DOUBLE_EQ(b.Mean, 11);
    EXPECT_DOUBLE_EQ(b.P5, 2);    // at 0.05 * 20 = 1 place above the least
    EXPECT_DOUBLE_EQ(b.P95, 20);  // 19 places above
    EXPECT_TRUE(b.Exact);
    EXPECT_EQ(bands.At(0, 4).P95, 2.5);
    EXPECT_EQ(bands.At(0, 5).Count, 0);
    // A year without values has NaN percentiles, not 0, which could be taken for a result.
    EXPECT_TRUE(std::isnan(bands.At(0, 5).P5));
}

// Beyond the budget the percentiles are P-square estimates: near the exact
// ones of the same values, for distributions of different shapes, and the
// same for the same values in the same order.
TEST(BatchSeriesBands, EstimatesBeyondTheBudgetStayNearTheExactPercentiles) {
    const BatchPlan plan = ParseBatchPlan(kSeriesPlan, "plan.toml");
    struct Case {
        const char* name;
        Distribution dist;
    } cases[] = {{"uniform", {Distribution::Kind::Uniform, 0, 1}},
                 {"normal", {Distribution::Kind::Normal, 50, 10}},
                 {"lognormal", {Distribution::Kind::LogNormal, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two bands with the same small budget are fed the same values, so that the second shows
        // the estimate to be repeatable. All values go to one cell, year 7 of the second series,
        // which alone uses up the budget.
        SeriesBands small(plan, 1000), again(plan, 1000);
        std::vector<double> all;
        for (std::uint64_t i = 0; i < 50000; ++i) {
            // Each draw comes from its own stream, fixed by 99 and i, so the values are the same
            // at every run and the narrow tolerances below can hold.
            RandomStream r = RandomStream::For(99, i);
            const double v = c.dist.Sample(r);
            all.push_back(v);
            small.Add(1, 7, v);
            again.Add(1, 7, v);
        }
        const SeriesBands::Band b = small.At(1, 7);
        EXPECT_FALSE(b.Exact);
        EXPECT_EQ(b.Count, 50000);
        const double p5 = SortedPercentile(all, 0.05), p95 = SortedPercentile(all, 0.95);
        // Scales the tolerance to each distribution: the uniform's spread is about 0.9, which
        // allows 0.0018, the normal's about 33, which allows 0.066.
        const double spread = p95 - p5;
        // Within 0.2 % of the 5-95 % spread (the draws are fixed: about 0.1 % here).
        EXPECT_NEAR(b.P5, p5, 0.002 * spread);
        EXPECT_NEAR(b.P95, p95, 0.002 * spread);
        EXPECT_EQ(b.P5, again.At(1, 7).P5);
        // Exactly the estimate started from the sorted values when the budget
        // ran out (at its 8401st value: 100 for each of 2 × 21 cells, twice).
        std::vector<double> first(all.begin(), all.begin() + 8401);
        // Sorted because the estimate starts from ordered values; all itself must stay in the
        // order drawn, as the remaining values are added in that order.
        std::sort(first.begin(), first.end());
        // Rebuilds the estimate outside SeriesBands: the first 8401 values as the start, the other
        // 41 599 one at a time. The same steps in the same order give the same bits, hence
        // EXPECT_EQ below.
        StreamingQuantile low(0.05, first), high(0.95, first);
        for (std::size_t i = 8401; i < all.size(); ++i) low.Add(all[i]), high.Add(all[i]);
        EXPECT_EQ(b.P5, low.Value());
        EXPECT_EQ(b.P95, high.Value());
        // The mean is taken over all 50 000 values, also beyond the budget; only rounding may set
        // it apart from the plain sum.
        EXPECT_NEAR(b.Mean, std::accumulate(all.begin(), all.end(), 0.0) / 50000, 1e-9 * spread);
    }
}

// --- series.csv and the summary ------------------------------------------------------------------

TEST(BatchSeriesFiles, EachRunsYearsMatchItsOwnOutputsAndTheSummaryBand) {
    Batch b;
    const BatchJobReport r = b.Run(b.p.dir / "out", 2);
    // Without a refused run the branch for them in the loop below would never be tried, and the
    // test would pass having shown less.
    ASSERT_GT(r.Refused, 0);
    const CsvTable runs = ReadCsvTable(b.p.dir / "out" / "runs.csv");
    const CsvTable series = ReadCsvTable(b.p.dir / "out" / "series.csv");
    ASSERT_EQ(series.Header, (std::vector<std::string>{"run", "year", "quantity", "value"}));
    // run → quantity → year → value, as written
    std::map<int, std::map<std::string, std::map<int, std::string>>> byRun;
    int previousRun = 0;
    // The rows come in the order of the runs although two threads made them. The values are kept
    // as text, so that they can be compared with runs.csv as written.
    for (const auto& row : series.Rows) {
        const int run = std::stoi(row[0]);
        EXPECT_GE(run, previousRun);
        previousRun = run;
        byRun[run][row[2]][std::stoi(row[1])] = row[3];
    }
    std::map<int, std::vector<double>> soilByYear;
    int ok = 0;
    for (const auto& row : runs.Rows) {
        const int run = std::stoi(row[0]);
        // The columns of runs.csv here: 0 the run, 2 and 3 the two reduced outputs, 4 the status.
        if (row[4] != "ok") {
            // Uses count, since byRun[run] would add an empty entry for the refused run and upset
            // the comparison of sizes after the loop.
            EXPECT_EQ(byRun.count(run), 0u) << "run " << run << " was refused and has no series";
            continue;
        }
        ++ok;
        auto& soil = byRun[run]["soil C, total"];
        auto& grain = byRun[run]["Harvest: Crop grain series"];
        ASSERT_EQ(soil.size(), 21u);   // years 0 to 20: SoilC has the initial state
        ASSERT_EQ(grain.size(), 20u);  // years 1 to 20
        EXPECT_EQ(soil.begin()->first, 0);
        EXPECT_EQ(grain.begin()->first, 1);
        EXPECT_EQ(soil[20], row[2]);   // the final value, written alike
        EXPECT_EQ(grain[10], row[3]);  // at:10
        // Gathers each year's values over the successful runs; the band in the workbook is worked
        // again from these.
        for (const auto& [year, text] : soil) soilByYear[year].push_back(std::stod(text));
    }
    // The loop has an entry for each successful run, so a greater size means that series.csv holds
    // rows of some other run.
    EXPECT_EQ(byRun.size(), static_cast<std::size_t>(ok));

    Workbook book(b.p.dir / "out" / "summary.xlsx");
    Worksheet& sheet = book.sheet("Series");
    // Notes, a blank line, the headings in row 4; then soil C's years 0 to 20.
    for (int year : {0, 1, 10, 20}) {
        SCOPED_TRACE(year);
        const std::vector<double>& v = soilByYear[year];
        // Year 0 stands in row 5, so year 20 stands in row 25.
        const int row = 5 + year;
        EXPECT_EQ(sheet.cell(row, 1).text(), "soil C, total");
        EXPECT_EQ(sheet.cell(row, 2).number(), year);
        EXPECT_EQ(sheet.cell(row, 3).number(), ok);
        EXPECT_NEAR(sheet.cell(row, 4).number(), std::accumulate(v.begin(), v.end(), 0.0) / ok, 1e-9 * v.front());
        // The expected value comes from the text of series.csv, so this also shows that the text
        // holds the numbers at full precision.
        EXPECT_DOUBLE_EQ(sheet.cell(row, 5).number(), SortedPercentile(v, 0.05));
        EXPECT_DOUBLE_EQ(sheet.cell(row, 6).number(), SortedPercentile(v, 0.95));
    }
    EXPECT_LT(sheet.cell(5 + 20, 5).number(), sheet.cell(5 + 20, 6).number());  // the runs differ by year 20
}

// With scenarios, plain or crossed with samples, each scenario has its own
// band (a plain scenario's is its one run): land uses are not mixed.
TEST(BatchSeriesFiles, EachScenarioHasItsOwnBand) {
    // The tail of kSeriesPlan from its first [[output]] on, for the plain case, whose design and
    // base are written out in full.
    const std::string outputs = std::string(kSeriesPlan).substr(std::string(kSeriesPlan).find("[[output]]"));
    std::string crossed = kSeriesPlan;
    crossed.replace(crossed.find("samples = 400"), 13, "samples = 40\nsampling = \"latin-hypercube\"");
    const struct {
        const char* Name;
        std::string Text;
        int Samples;  // runs of each scenario
    } cases[] = {{"plain", "[base]\nyears = 20\n[design]\ntype = \"scenarios\"\n" + kTwoScenarios + outputs, 1},
                 {"crossed", crossed + kTwoScenarios, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Batch b(c.Text);
        b.Run(b.p.dir / "out", 2);
        std::map<int, std::string> scenarioOf;  // run → scenario
        // With scenarios in the plan, column 1 of runs.csv holds the scenario's name; series.csv
        // has only the run, so the two are joined by run number.
        for (const auto& row : ReadCsvTable(b.p.dir / "out" / "runs.csv").Rows) scenarioOf[std::stoi(row[0])] = row[1];
        // scenario → year → soil C of its runs
        std::map<std::string, std::map<int, std::vector<double>>> soil;
        for (const auto& row : ReadCsvTable(b.p.dir / "out" / "series.csv").Rows)
            if (row[2] == "soil C, total")
                soil[scenarioOf[std::stoi(row[0])]][std::stoi(row[1])].push_back(std::stod(row[3]));
        ASSERT_EQ(soil.size(), 2u);
        Workbook book(b.p.dir / "out" / "summary.xlsx");
        Worksheet& sheet = book.sheet("Series");
        // The Scenario column moves the year and all that follows one column to the right of the
        // sheet without scenarios.
        ASSERT_EQ(sheet.cell(4, 2).text(), "Scenario");
        // Soil C's years 0 to 20 of "crop only", then those of "agroforestry".
        for (const auto& [scenario, first] : {std::pair{"crop only", 5}, {"agroforestry", 5 + 21}})
            for (int year : {0, 1, 10, 20}) {
                SCOPED_TRACE(testing::Message() << scenario << ", year " << year);
                const std::vector<double>& v = soil[scenario][year];
                ASSERT_FALSE(v.empty());
                // At most, not equal: a sample whose decomposition rate is refused adds no values,
                // so a crossed scenario can have fewer than 40.
                ASSERT_LE(v.size(), static_cast<std::size_t>(c.Samples));
                // Each scenario fills 21 rows, so agroforestry begins in row 26 and its year 20 is
                // in row 46.
                const int row = first + year;
                EXPECT_EQ(sheet.cell(row, 1).text(), "soil C, total");
                EXPECT_EQ(sheet.cell(row, 2).text(), scenario);
                EXPECT_EQ(sheet.cell(row, 3).number(), year);
                EXPECT_EQ(sheet.cell(row, 4).number(), static_cast<double>(v.size()));
                const double mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
                EXPECT_NEAR(sheet.cell(row, 5).number(), mean, 1e-9 * v.front());
                EXPECT_DOUBLE_EQ(sheet.cell(row, 6).number(), SortedPercentile(v, 0.05));
                EXPECT_DOUBLE_EQ(sheet.cell(row, 7).number(), SortedPercentile(v, 0.95));
            }
        // The land uses differ by year 20, so that a band over both would show.
        EXPECT_NE(sheet.cell(5 + 20, 5).number(), sheet.cell(5 + 21 + 20, 5).number());
        // Crossed: a chart of the band per output and scenario; plain: a line per scenario.
        const BatchPlan plan = ReadBatchPlan(b.plan);
        // The charts follow from the plan alone, so a SeriesBands without a single value shows
        // their layout.
        const SummarySheet made = SeriesBands(plan).Sheet();
        if (c.Samples == 1) {
            ASSERT_EQ(made.Charts.size(), 2u);
            ASSERT_EQ(made.Charts[0].Series.size(), 2u);
            EXPECT_EQ(made.Charts[0].Series[1].Name, "agroforestry");
            // With the data rows counted from 1, crop only takes rows 1 to 21 and agroforestry
            // begins at 22.
            EXPECT_EQ(made.Charts[0].Series[1].Values.FirstRow, 22);
        } else {
            // Two series outputs times two scenarios. The scenarios change first, so the second
            // chart is still soil C, now for agroforestry.
            ASSERT_EQ(made.Charts.size(), 4u);
            EXPECT_EQ(made.Charts[1].Title, "soil C, total (agroforestry)");
            EXPECT_EQ(made.Charts[1].Series.size(), 3u);
        }
    }
}

// --full writes a scenario's one workbook; crossed with samples, a scenario
// has many runs, and the batch is refused before it runs.
TEST(BatchSeriesFiles, FullIsRefusedForScenariosCrossedWithSamples) {
    std::string crossed = kSeriesPlan;
    crossed.replace(crossed.find("samples = 400"), 13, "samples = 5");
    Batch b(crossed + kTwoScenarios);
    BatchJobOptions o;
    o.ResultsFolder = b.p.dir / "out";
    o.Full = true;
    try {
        RunBatch(ReadBatchPlan(b.plan), b.p.Files(), o);
        ADD_FAILURE() << "ran with --full";
    } catch (const PlanError& e) {
        const std::string message = e.what();
        for (const char* part : {"--full writes each scenario's output workbook",
                                 "crosses its 2 scenarios with 5 monte-carlo runs each", "run it without --full"})
            EXPECT_NE(message.find(part), std::string::npos) << part << " not in " << message;
    }
    // The refusal comes before any result is written: neither the runs nor a scenario's workbook
    // may be there.
    EXPECT_FALSE(fs::exists(b.p.dir / "out" / "runs.csv"));
    EXPECT_FALSE(fs::exists(b.p.dir / "out" / "crop only.xlsx"));
}

// --- provenance ----------------------------------------------------------------------------------

TEST(BatchProvenanceFiles, TheResultsNameThePlanInputsProgramSeedAndDate) {
    Batch b;
    const fs::path input = b.p.dir / "farm.xlsx";
    // The plan names the file without a folder, so it has to lie beside plan.toml; the provenance
    // must still give its absolute path.
    fs::copy_file(b.p.folder / "Input Template.xlsx", input);
    std::string text = kSeriesPlan;
    // Replaces the first 7 characters, "[base]" and its line break, so that input joins the table
    // that already holds years.
    text.replace(0, 7, "[base]\ninput = \"farm.xlsx\"\n");
    WriteText(b.plan, text);
    b.Run(b.p.dir / "out");
    EXPECT_EQ(ReadText(b.p.dir / "out" / "plan.toml"), text);
    const BatchProvenance p = ReadProvenance(b.p.dir / "out" / "provenance.csv");
    Sha256 planDigest, inputDigest;
    planDigest.add(text);
    inputDigest.add(ReadText(input));
    EXPECT_EQ(p.Program, "pkavra-run test");
    EXPECT_EQ(p.PlanSha256, planDigest.hex());
    ASSERT_EQ(p.Inputs.size(), 1u);
    EXPECT_EQ(p.Inputs[0].What, "base input");
    EXPECT_EQ(fs::path(p.Inputs[0].File), fs::absolute(input).lexically_normal());
    EXPECT_EQ(p.Inputs[0].Sha256, inputDigest.hex());
    EXPECT_EQ(p.Seed, 11u);
    EXPECT_EQ(p.Date.size(), 20u);  // 2026-12-15T22:40:05Z
    Workbook book(b.p.dir / "out" / "summary.xlsx");
    std::string notes;
    // Joins the rows with line breaks, so that the searches below can ask for whole lines. The
    // plan's digest is followed by a space instead, as its line goes on.
    for (int row = 1; row <= 12; ++row) notes += book.sheet("Batch").cell(row, 1).text() + "\n";
    for (const std::string& shown : std::vector<std::string>{
             "\nProgram: pkavra-run test\n", "\nStarted: " + p.Date + "\n", "\nPlan SHA-256: " + p.PlanSha256 + " ",
             "\nInput, base input: " + p.Inputs[0].File + ", SHA-256 " + p.Inputs[0].Sha256 + "\n"})
        EXPECT_NE(notes.find(shown), std::string::npos) << shown << " not in\n" << notes;
}

TEST(BatchProvenanceFiles, DifferencesNameWhatChangedButNeverTheDate) {
    // The record that each case copies and changes in one place, so that one difference, or none,
    // is expected.
    BatchProvenance a{"pkavra-run 1", "/p/plan.toml", "aa", {{"base input", "/p/farm.xlsx", "11"}},
                      5, "2026-01-01T00:00:00Z", {}};
    struct Case {
        const char* name;
        void (*change)(BatchProvenance&);
        const char* expected;  // the start of the one difference; empty: none
    } cases[] = {
        {"date", [](BatchProvenance& p) { p.Date = "2027-01-01T00:00:00Z"; }, ""},
        {"plan's path", [](BatchProvenance& p) { p.Plan = "/elsewhere/plan.toml"; }, ""},
        {"program", [](BatchProvenance& p) { p.Program = "pkavra-run 2"; }, "the program (pkavra-run 1, now pkavra-run 2)"},
        {"plan", [](BatchProvenance& p) { p.PlanSha256 = "ab"; }, "the plan"},
        {"seed", [](BatchProvenance& p) { p.Seed = 6; }, "the seed (5, now 6)"},
        {"input", [](BatchProvenance& p) { p.Inputs[0].Sha256 = "12"; }, "the base input /p/farm.xlsx"},
        {"input added", [](BatchProvenance& p) { p.Inputs.push_back({"runs file", "/p/r.csv", "1"}); }, "the runs file"},
        {"input gone", [](BatchProvenance& p) { p.Inputs.clear(); }, "the base input (none now)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BatchProvenance b = a;
        c.change(b);
        const std::vector<std::string> d = ProvenanceDifferences(a, b);
        if (std::string(c.expected).empty()) {
            EXPECT_TRUE(d.empty());
            continue;
        }
        ASSERT_EQ(d.size(), 1u);
        // Compares the beginning only, since a message may go on after the name of what changed.
        EXPECT_TRUE(d[0].starts_with(c.expected)) << d[0];
    }
    // And back from its file.
    const fs::path file = fs::temp_directory_path() / "pkavra-provenance-test.csv";
    // Filled in just before writing, so that the list of resumptions is tried in the file too.
    // Dates are no difference to ProvenanceDifferences, so Date and Resumed are compared on their
    // own below.
    a.Resumed = {"2026-01-02T00:00:00Z"};
    WriteText(file, ProvenanceCsv(a));
    const BatchProvenance back = ReadProvenance(file);
    fs::remove(file);
    EXPECT_TRUE(ProvenanceDifferences(a, back).empty());
    EXPECT_EQ(back.Date, a.Date);
    EXPECT_EQ(back.Resumed, a.Resumed);
}

// --- resuming and merging ------------------------------------------------------------------------

// A batch stopped part-way (on any number of threads) and resumed (on any
// number) ends with the files of a batch never stopped, byte for byte, and
// the same summary; and so does a shard. For every design of samples.
TEST(BatchResume, AResumedBatchWritesTheFilesOfAnUninterruptedOne) {
    for (const PlanCase& plan : PlansOfEveryDesign()) {
        SCOPED_TRACE(plan.Name);
        Batch b(plan.Text);
        // The reference is made on one thread without a stop; each case below must arrive at the
        // same bytes.
        b.Run(b.p.dir / "whole", 1);
        const std::string runs = ReadText(b.p.dir / "whole" / "runs.csv");
        const std::string series = ReadText(b.p.dir / "whole" / "series.csv");
        const auto summary = SummaryCells(b.p.dir / "whole" / "summary.xlsx");
        const std::int64_t n = plan.Runs;
        // For 400 runs the stops come after 1, 150, 350 and 250. They must differ from each other,
        // as the folder's name is made from them, and leave runs over to resume.
        struct Case {
            int stopThreads, resumeThreads;
            std::int64_t stopAfter;
        } cases[] = {{1, 2, 1}, {2, 1, n * 3 / 8}, {2, 2, n * 7 / 8}, {1, 1, n * 5 / 8}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.stopThreads << " then " << c.resumeThreads
                                            << " threads, stopped after " << c.stopAfter);
            const fs::path out = b.p.dir / ("out" + std::to_string(c.stopAfter));
            const BatchJobReport stopped = b.Run(out, c.stopThreads, c.stopAfter);
            // Guards the case itself: a batch that had finished before the stop took effect would
            // leave nothing to resume.
            ASSERT_TRUE(stopped.Interrupted);
            ASSERT_TRUE(fs::exists(out / "series-partial.csv"));
            const BatchJobReport resumed = b.Run(out, c.resumeThreads, 0, true);
            EXPECT_FALSE(resumed.Interrupted);
            // The resumed batch takes over all the runs the stopped one had counted, and its own
            // Runs counts them in.
            EXPECT_EQ(resumed.Resumed, stopped.Runs);
            EXPECT_EQ(resumed.Runs, n);
            EXPECT_EQ(ReadText(out / "runs.csv"), runs);
            EXPECT_EQ(ReadText(out / "series.csv"), series);
            EXPECT_FALSE(fs::exists(out / "runs-partial.csv"));
            EXPECT_FALSE(fs::exists(out / "series-partial.csv"));
            EXPECT_EQ(ReadProvenance(out / "provenance.csv").Resumed.size(), 1u);
            ExpectSameSummary(out / "summary.xlsx", summary);
        }
        // A shard, stopped and resumed twice over.
        b.Run(b.p.dir / "shard", 2, 0, false, 2, 3);
        const std::string shardRuns = ReadText(b.p.dir / "shard" / "runs-shard-2-of-3.csv");
        const std::string shardSeries = ReadText(b.p.dir / "shard" / "series-shard-2-of-3.csv");
        // Of 400 runs the shard has about 133, and the stops are set at 40 and 90. Even added up
        // they stay below a third of the batch, so the second run too is stopped before its end,
        // and two resumptions are recorded.
        b.Run(b.p.dir / "shard2", 2, n / 10, false, 2, 3);
        b.Run(b.p.dir / "shard2", 1, n * 9 / 40, true, 2, 3);
        b.Run(b.p.dir / "shard2", 2, 0, true, 2, 3);
        EXPECT_EQ(ReadText(b.p.dir / "shard2" / "runs-shard-2-of-3.csv"), shardRuns);
        EXPECT_EQ(ReadText(b.p.dir / "shard2" / "series-shard-2-of-3.csv"), shardSeries);
        EXPECT_EQ(ReadProvenance(b.p.dir / "shard2" / "provenance-shard-2-of-3.csv").Resumed.size(), 2u);
    }
}

// Nothing to resume: the batch runs from its first run.
TEST(BatchResume, WithoutPartialFilesTheBatchStartsAtTheBeginning) {
    Batch b;
    const BatchJobReport r = b.Run(b.p.dir / "out", 2, 0, true);
    EXPECT_EQ(r.Resumed, 0);
    EXPECT_EQ(r.Runs, 400);
    b.Run(b.p.dir / "plain", 1);
    // Asking to resume with nothing there must leave no trace in the results: they equal those of
    // a plain batch.
    EXPECT_EQ(ReadText(b.p.dir / "out" / "series.csv"), ReadText(b.p.dir / "plain" / "series.csv"));
}

// What changed since the batch was stopped refuses to resume it, and leaves
// the partial files as they were.
TEST(BatchResume, ABatchMadeDifferentlyIsNotResumed) {
    struct Case {
        const char* name;
        const char* program;
        const char* planAppended;
        bool changeInput;
        const char* message;
    } cases[] = {{"program", "pkavra-run other", "", false, "the program (pkavra-run test, now pkavra-run other)"},
                 {"plan", "pkavra-run test", "# a comment\n", false, "the plan"},
                 {"input", "pkavra-run test", "", true, "the base input (the example)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch b;
        const fs::path out = b.p.dir / "out";
        // The batch must really have been stopped, or there would be no partial files for the
        // refusal to protect.
        ASSERT_TRUE(b.Run(out, 2, 100).Interrupted);
        const std::string partial = ReadText(out / "runs-partial.csv");
        // Rewrites the plan in every case; with nothing appended the bytes, and so the digest, are
        // unchanged. A comment line alone counts as another plan, since the digest is of the text.
        WriteText(b.plan, std::string(kSeriesPlan) + c.planAppended);
        if (c.changeInput) {
            // The plan names no input, so the batch starts from the example in the program folder;
            // a changed soil depth gives that file another digest.
            Workbook book(b.p.folder / "Input Template.xlsx");
            book.sheet("Soil").range("SoilDepth").setValue(CellValue(60.0));
            book.save();
        }
        try {
            b.Run(out, 1, 0, true, 1, 1, c.program);
            ADD_FAILURE() << "resumed";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("since then ") + c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadText(out / "runs-partial.csv"), partial);
        EXPECT_FALSE(fs::exists(out / "runs.csv"));
    }
}

TEST(BatchMerge, ShardsMergeIntoTheSeriesOfOneBatchAndMustHaveOneProvenance) {
    for (const PlanCase& c : PlansOfEveryDesign()) {
        SCOPED_TRACE(c.Name);
        Batch b(c.Text);
        b.Run(b.p.dir / "whole", 2);
        // All three shards write into one folder; their file names carry the shard's number, so
        // they do not overwrite one another.
        for (int s = 1; s <= 3; ++s) b.Run(b.p.dir / "shards", 1, 0, false, s, 3);
        MergeBatch(ReadBatchPlan(b.plan), b.p.Files(), {}, b.p.dir / "shards");
        for (const char* name : {"runs.csv", "series.csv", "plan.toml"})
            EXPECT_EQ(ReadText(b.p.dir / "shards" / name), ReadText(b.p.dir / "whole" / name)) << name;
        ExpectSameSummary(b.p.dir / "shards" / "summary.xlsx", SummaryCells(b.p.dir / "whole" / "summary.xlsx"));
        EXPECT_TRUE(ProvenanceDifferences(ReadProvenance(b.p.dir / "whole" / "provenance.csv"),
                                          ReadProvenance(b.p.dir / "shards" / "provenance.csv"))
                        .empty());
    }
    Batch b;
    for (int s = 1; s <= 3; ++s) b.Run(b.p.dir / "shards", 1, 0, false, s, 3);
    const BatchPlan plan = ReadBatchPlan(b.plan);
    // This merge must succeed: it shows that the refusals below come from what is changed after
    // it.
    MergeBatch(plan, b.p.Files(), {}, b.p.dir / "shards");

    // Shard 2 again, by another program: the shards no longer belong together.
    fs::remove(b.p.dir / "shards" / "runs.csv");
    // Overwrites shard 2 with equal results under another program's name, so that only the
    // provenance tells the shards apart.
    b.Run(b.p.dir / "shards", 1, 0, false, 2, 3, "pkavra-run other");
    try {
        MergeBatch(plan, b.p.Files(), {}, b.p.dir / "shards");
        ADD_FAILURE() << "merged";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("were made differently: the program"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(b.p.dir / "shards" / "runs.csv"));
    // A shard without its provenance.
    b.Run(b.p.dir / "shards", 1, 0, false, 2, 3);
    // Shard 2 has just been made again by the first program, so the missing provenance is the one
    // thing left to refuse.
    fs::remove(b.p.dir / "shards" / "provenance-shard-3-of-3.csv");
    EXPECT_THROW(MergeBatch(plan, b.p.Files(), {}, b.p.dir / "shards"), PlanError);
    // A plan changed since the shards ran.
    b.Run(b.p.dir / "shards", 1, 0, false, 3, 3);
    // Shard 3, run again, has its provenance back, which leaves the changed text as the only
    // difference. The plan must be read anew for the merge, since the plan object above still
    // holds the old text.
    WriteText(b.plan, std::string(kSeriesPlan) + "# changed\n");
    EXPECT_THROW(MergeBatch(ReadBatchPlan(b.plan), b.p.Files(), {}, b.p.dir / "shards"), PlanError);
}
