// The speed of a calibration: 3 parameters of the example farm fitted to 20
// observations of two quantities (soil carbon and the crop's growth, every
// second year for 20 years, made by the model with 2 % seeded noise), with
// the plan's default search (8 starts, BOBYQA), on 1 and 2 threads. The goal
// is a fit within a second on a 2-core machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/FarmSession.h"
#include "app/batch/BatchRandom.h"
#include "app/calibration/Calibrator.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";

struct Truth {
    const char* Name;
    double Lo, Hi, Value;
};
constexpr Truth kParams[] = {
    {"Decomp[1,2]", 0.01, 0.2, 0.06}, {"Decomp[2,2]", 0.0005, 0.01, 0.003}, {"BaseNPP[2,2]", 4000, 20000, 12000}};

CalibrationProblem Problem() {
    FarmSession s{ProgramFiles(kBin)};
    s.OpenInput(kBin / "Input Template.xlsx");
    CalibrationProblem p;
    p.Base = s.Store();
    std::vector<double> truth;
    for (const Truth& t : kParams) {
        p.Params.push_back({ParseParamAddress(t.Name), t.Lo, t.Hi, std::nullopt, 0});
        truth.push_back(t.Value);
    }
    for (const char* q : {"SoilC.Total", "Growth.CropTotal"})
        for (int year = 2; year <= 20; year += 2) {
            Observation o;
            o.Year = year, o.Quantity = q, o.Value = 1;
            p.Observations.push_back(o);
        }
    const Calibrator maker(p);
    const auto model = maker.NewModel();
    const std::vector<double> made = maker.Simulate(truth, *model).Values;
    RandomStream random = RandomStream::For(3, 0);
    for (std::size_t i = 0; i < made.size(); ++i)
        p.Observations[i].Value = made[i] * (1 + 0.02 * random.StandardNormal());
    return p;
}

void BM_CalibrateThreeParameters(benchmark::State& state) {
    const Calibrator calibrator(Problem());
    CalibrationOptions options;
    options.Threads = static_cast<int>(state.range(0));
    std::int64_t runs = 0;
    for (auto _ : state) runs += calibrator.Run(options).Runs;
    state.counters["runs per fit"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CalibrateThreeParameters)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
