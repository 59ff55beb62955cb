// The results window alone: the charts of a finished 100-year run of the
// example drawn in a new window, and a sixth run added to a window of five.
// (From "Run" to the charts, through the main window: bench_window.cpp.)
#include <benchmark/benchmark.h>

#include <QPixmap>

#include <filesystem>

#include "../tests/ui/FakePrompts.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "ui/FResults.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";

// Adds the finished run of `session` to a new window and draws it.
void ShowCharts(FarmSession& session, TPrompts& prompts) {
    TResultsForm form(prompts);
    form.AddRun(MakeRunSeries(session.Collector(), session.Store().SiteInfo, "Input Template.xlsx, 100 years"));
    form.show();
    const QPixmap picture = form.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
}

// The charts alone, from a finished run.
void BM_ChartsOfFinishedRun100Years(benchmark::State& state) {
    test::FakePrompts prompts;
    FarmSession session{ProgramFiles(kBin)};
    session.OpenInput(kBin / "Input Template.xlsx");
    session.RunYears(100);
    for (auto _ : state) ShowCharts(session, prompts);
}
BENCHMARK(BM_ChartsOfFinishedRun100Years)->Unit(benchmark::kMillisecond);

// Adding a run to a window that shows five already, and drawing it.
void BM_SixthRunAdded(benchmark::State& state) {
    test::FakePrompts prompts;
    FarmSession session{ProgramFiles(kBin)};
    session.OpenInput(kBin / "Input Template.xlsx");
    session.RunYears(100);
    const RunSeries run = MakeRunSeries(session.Collector(), session.Store().SiteInfo, "run");
    TResultsForm form(prompts);
    form.show();
    for (int i = 0; i < 5; ++i) form.AddRun(run);
    for (auto _ : state) {
        form.AddRun(run);
        benchmark::DoNotOptimize(form.grab().cacheKey());
        state.PauseTiming();
        form.RemoveRun(form.RunCount() - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SixthRunAdded)->Unit(benchmark::kMillisecond);

}  // namespace
