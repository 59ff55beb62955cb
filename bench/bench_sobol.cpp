// A Sobol analysis as a modeller runs it: 10 parameters, N = 4096 points of
// Saltelli's design (49 152 runs of 100 years), five outputs, on 2 threads;
// the goal is at most 5 s for the whole command (runs, runs.csv, the indices
// with 1000 bootstrap replicates each, summary.xlsx). The parts apart: the
// runs alone, and the indices from the runs' outputs.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/BatchSummary.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";
const fs::path kPlan = fs::path(PKAVRA_SOURCE_DIR) / "docs" / "examples" / "sobol.toml";

void BM_SobolAnalysis(benchmark::State& state) {
    const BatchPlan plan = ReadBatchPlan(kPlan);
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-sobol";
    BatchJobOptions options;
    options.Threads = 2;
    options.ResultsFolder = out;
    std::int64_t runs = 0;
    for (auto _ : state) runs += RunBatch(plan, ProgramFiles(kBin), options).Runs;
    state.SetItemsProcessed(runs);
    fs::remove_all(out);
}
BENCHMARK(BM_SobolAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The runs handed over in order and dropped.
void BM_SobolRuns(benchmark::State& state) {
    const BatchPlan plan = ReadBatchPlan(kPlan);
    const BatchRunner runner(plan, ProgramFiles(kBin));
    BatchOptions options;
    options.Threads = 2;
    std::int64_t runs = 0;
    for (auto _ : state) runner.Run(options, [&](const BatchRow& row) { runs += row.State == BatchRow::Status::Ok; });
    state.SetItemsProcessed(runs);
}
BENCHMARK(BM_SobolRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The summary's sheets (the indices and their bootstrap) from the outputs of 49 152 runs.
void BM_SobolIndicesOfTheRuns(benchmark::State& state) {
    const BatchPlan plan = ReadBatchPlan(kPlan);
    const BatchRunner runner(plan, ProgramFiles(kBin));
    BatchSummary summary(plan, runner.ParamNames(), runner.MorrisPoints());
    BatchRow row;
    row.Params.assign(plan.Params.size(), 0.0);
    for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
        row.Run = run;
        row.Outputs.clear();
        for (std::size_t o = 0; o < plan.Outputs.size(); ++o)  // any output with some variance
            row.Outputs.push_back(static_cast<double>((run * 7919 + static_cast<std::int64_t>(o) * 104729) % 1000));
        summary.Add(row);
    }
    for (auto _ : state) benchmark::DoNotOptimize(summary.Sheets(runner.RunCount()));
}
BENCHMARK(BM_SobolIndicesOfTheRuns)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
