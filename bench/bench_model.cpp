// Speed of the model: a 100-year run with its yearly records, and building
// the thirteen output tables from the records.
#include <benchmark/benchmark.h>

#include "model/UFarmMgr.h"
#include "model/UOutputRec.h"
#include "io/UOutputTables.h"

namespace {

using namespace pkavra;

// The default site with a hedgerow land use, so that plants grow, prune,
// transfer and erode every year.
struct BenchFarm {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm{store, collector};

    BenchFarm() {
        store.FarmPars.NPeriods = 2;
        for (int p = 1; p <= 2; ++p) {
            period_rec& r = store.Periods[p];
            r.LandUse1 = p == 1 ? 3 : 27;
            r.LandUse2 = 0.3f;
            r.LandUse3 = 0.7f;
            r.BaseNPP = {10000.0f, 9000.0f};
            r.Prunings[0][0] = 0.8f;
            r.Harvest[0][1] = 1.0f;
            r.Retained[0][2] = 0.6f;
            r.Harvest[1][1] = 0.9f;
            r.AddFrac[1] = 1000.0f;
            r.AddFrac[3] = 50.0f;
        }
        store.FarmPars.InitBiomass = {{200.0f, 0.0f, 500.0f, 300.0f}};
    }
};

// A run hands the crop soil's depth from one period to the next through the
// store, so a run started on the store of an earlier run begins on an eroded
// soil; after a few runs the soil is gone and the run stops in its first
// year. The programs read the input again before every run; here each run
// starts from the soil as it was set up.
void BM_Run100Years(benchmark::State& state) {
    BenchFarm b;
    const soil_rec soil = b.store.SoilPars;
    for (auto _ : state) {
        b.store.SoilPars = soil;
        b.farm.PrepareRun();
        if (b.farm.Run(100) != TFarmMgr::RunStatus::Completed) {
            state.SkipWithError("the run did not complete its 100 years");
            break;
        }
        benchmark::DoNotOptimize(b.collector.AreaData(1).Standing(100));
    }
}
BENCHMARK(BM_Run100Years)->Unit(benchmark::kMicrosecond);

void BM_BuildOutputTables(benchmark::State& state) {
    BenchFarm b;
    b.farm.PrepareRun();
    b.farm.Run(100);
    for (auto _ : state) {
        auto sheets = BuildOutputSheets(b.collector, b.store.SiteInfo);
        benchmark::DoNotOptimize(sheets.data());
    }
}
BENCHMARK(BM_BuildOutputTables)->Unit(benchmark::kMicrosecond);

}  // namespace
