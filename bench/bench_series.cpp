// Series outputs streamed: the example Monte Carlo batch (100-year runs, five
// outputs) into its files on two threads, without series outputs and with
// one or four of them on the sheets its outputs already read (soil C, farm
// erosion, crop harvest, N leached), so that the difference is what the
// series add: series.csv, its digest in the manifest, and the bands.
//
// Each case reports its runs a second and its peak resident memory (the
// high-water mark, reset before the case): flat in the number of runs when
// the peak does not grow from 50 000 runs to 100 000 (both past the bands'
// budget of exact values, SeriesBands::kExactValues).
//
//   build/bin/pkavra_bench --benchmark_filter=BatchSeries
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";
const fs::path kPlan = fs::path(PKAVRA_SOURCE_DIR) / "docs" / "examples" / "monte-carlo.toml";

// The kernel's high-water mark of the process's resident memory, in MiB;
// `reset` starts it again from the memory resident now.
double PeakResidentMiB(bool reset = false) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

// The process's processor time so far, all threads, in seconds: the cost of
// a case also on a machine busy with other work.
double ProcessorSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The example plan with `series` of its outputs' columns as series too.
BatchPlan PlanWith(std::int64_t samples, int series) {
    BatchPlan plan = ReadBatchPlan(kPlan);
    plan.Samples = samples;
    for (std::size_t o : {0u, 2u, 3u, 4u}) {
        if (static_cast<int>(plan.Series.size()) >= series) break;
        PlanOutput s = plan.Outputs[o];
        s.Reduce = Reduction::Series;
        s.Name = s.Quantity;
        plan.Series.push_back(s);
    }
    return plan;
}

void BM_BatchSeries(benchmark::State& state) {
    const BatchPlan plan = PlanWith(state.range(0), static_cast<int>(state.range(1)));
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-series";
    BatchJobOptions options;
    options.Threads = 2;
    options.ResultsFolder = out;
    std::int64_t runs = 0;
    const double before = PeakResidentMiB(true);
    const double cpu = ProcessorSeconds();
    for (auto _ : state) runs += RunBatch(plan, ProgramFiles(kBin), options).Runs;
    state.SetItemsProcessed(runs);
    state.counters["cpu_us_per_run"] = (ProcessorSeconds() - cpu) / static_cast<double>(runs) * 1e6;
    state.counters["peak_MiB"] = PeakResidentMiB();
    state.counters["start_MiB"] = before;
    std::error_code ec;
    const std::uintmax_t bytes = fs::file_size(out / "series.csv", ec);
    state.counters["series_MB"] = ec ? 0.0 : static_cast<double>(bytes) / 1e6;
    fs::remove_all(out);
}
BENCHMARK(BM_BatchSeries)
    ->ArgNames({"runs", "series"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({100000, 4})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({50000, 4})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
