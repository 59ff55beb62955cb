// The whole job of pkavra-run on the example: read the input workbook, run
// 100 years, write the output workbook and save it.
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

void BM_ExampleJob100Years(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / "pkavra-bench-results.xlsx";
    for (auto _ : state) {
        TParameterStore store;
        TDataCollector collector;
        TFarmMgr farm(store, collector);
        ReadInputWorkbook(kBin / "Input Template.xlsx", store);
        farm.PrepareRun();
        farm.Run(100);
        Workbook book(kBin / "Output Template.xlsx");
        TOutputWriter writer(collector, store.SiteInfo);
        writer.SetWorkbook(book);
        std::string failed;
        writer.WriteAll(failed);
        book.saveAs(out);
    }
    fs::remove(out);
}
BENCHMARK(BM_ExampleJob100Years)->Unit(benchmark::kMillisecond);

}  // namespace
