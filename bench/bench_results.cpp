// From a run to its charts: run 100 years on the example input workbook,
// take the run's series, add them to a new results window, show it and paint
// it. The window draws on Qt's offscreen platform, so no display is needed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QtGlobal>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "FakePromptsForBench.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "ui/FResults.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

const fs::path kBin = fs::path(PKAVRA_BINARY_DIR) / "bin";

// The application the windows need, made once, on the offscreen platform.
void EnsureApplication() {
    static std::unique_ptr<QApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform's note on every shown window would drown the figures.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (!text.contains("propagateSizeHints")) fprintf(stderr, "%s\n", qPrintable(text));
        });
        static int argc = 1;
        static char name[] = "pkavra_bench";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
}

// Adds the finished run of `session` to a new window and draws it.
void ShowCharts(FarmSession& session, TPrompts& prompts) {
    TResultsForm form(prompts);
    form.AddRun(MakeRunSeries(session.Collector(), session.Store().SiteInfo, "Input Template.xlsx, 100 years"));
    form.show();
    const QPixmap picture = form.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
}

// The user's wait after "Run": the run itself and the charts.
void BM_RunToCharts100Years(benchmark::State& state) {
    EnsureApplication();
    bench::SilentPrompts prompts;
    FarmSession session{ProgramFiles(kBin)};
    session.OpenInput(kBin / "Input Template.xlsx");
    for (auto _ : state) {
        // As "Run" does: the input read again (from memory unless changed on disk), then the run.
        session.ReadInput();
        session.RunYears(100);
        ShowCharts(session, prompts);
    }
}
BENCHMARK(BM_RunToCharts100Years)->Unit(benchmark::kMillisecond);

// The charts alone, from a finished run.
void BM_ChartsOfFinishedRun100Years(benchmark::State& state) {
    EnsureApplication();
    bench::SilentPrompts prompts;
    FarmSession session{ProgramFiles(kBin)};
    session.OpenInput(kBin / "Input Template.xlsx");
    session.RunYears(100);
    for (auto _ : state) ShowCharts(session, prompts);
}
BENCHMARK(BM_ChartsOfFinishedRun100Years)->Unit(benchmark::kMillisecond);

// Adding a run to a window that shows five already, and drawing it.
void BM_SixthRunAdded(benchmark::State& state) {
    EnsureApplication();
    bench::SilentPrompts prompts;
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
