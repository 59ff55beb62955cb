// Throughput of batches: 100-year Monte Carlo runs per second with five
// outputs, the model's runs and the batch machinery (sampling, checks,
// output tables, hand-over in order), with and without writing the rows.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRunner.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";
const fs::path kPlan = fs::path(PKAVRA_SOURCE_DIR) / "docs" / "examples" / "monte-carlo.toml";

BatchPlan PlanWith(std::int64_t samples) {
    BatchPlan plan = ReadBatchPlan(kPlan);
    plan.Samples = samples;
    return plan;
}

// Runs handed over in order and dropped: what the batch adds to the model.
void BM_BatchMonteCarlo(benchmark::State& state) {
    const BatchPlan plan = PlanWith(4000);
    const BatchRunner runner(plan, ProgramFiles(kBin));
    BatchOptions options;
    options.Threads = static_cast<int>(state.range(0));
    std::int64_t runs = 0;
    for (auto _ : state) runner.Run(options, [&](const BatchRow& row) { runs += row.State == BatchRow::Status::Ok; });
    state.SetItemsProcessed(runs);
}
BENCHMARK(BM_BatchMonteCarlo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command: the rows into runs.csv and the summary workbook.
void BM_BatchMonteCarloToFiles(benchmark::State& state) {
    const BatchPlan plan = PlanWith(4000);
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-batch";
    BatchJobOptions options;
    options.Threads = 2;
    options.ResultsFolder = out;
    std::int64_t runs = 0;
    for (auto _ : state) runs += RunBatch(plan, ProgramFiles(kBin), options).Runs;
    state.SetItemsProcessed(runs);
    fs::remove_all(out);
}
BENCHMARK(BM_BatchMonteCarloToFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
