// The whole job of pkavra-run on the example: read the input workbook, run
// 100 years, write the output workbook and save it; and the same job writing
// into an output workbook that holds an earlier run, as the window's second
// "Run" does.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "model/UFarmMgr.h"
#include "io/UInputRec.h"
#include "model/UOutputRec.h"
#include "io/UOutputWriter.h"
#include "io/Workbook.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";

// Reads the example, runs 100 years and writes the results from `source` into `target`.
void RunJob(const fs::path& source, const fs::path& target) {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm(store, collector);
    ReadInputWorkbook(kBin / "Input Template.xlsx", store);
    farm.PrepareRun();
    farm.Run(100);
    Workbook book(source);
    TOutputWriter writer(collector, store.SiteInfo);
    writer.SetWorkbook(book);
    std::string failed;
    writer.WriteAll(failed);
    book.saveAs(target);
}

void BM_ExampleJob100Years(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-results.xlsx";
    for (auto _ : state) RunJob(kBin / "Output Template.xlsx", out);
    fs::remove(out);
}
BENCHMARK(BM_ExampleJob100Years)->Unit(benchmark::kMillisecond);

void BM_ExampleJob100YearsIntoEarlierResults(benchmark::State& state) {
    const fs::path earlier = fs::temp_directory_path() / "pkavra-bench-earlier.xlsx";
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-again.xlsx";
    RunJob(kBin / "Output Template.xlsx", earlier);
    for (auto _ : state) RunJob(earlier, out);
    fs::remove(earlier);
    fs::remove(out);
}
BENCHMARK(BM_ExampleJob100YearsIntoEarlierResults)->Unit(benchmark::kMillisecond);

}  // namespace
