// Pkavra's windows on the offscreen platform: from constructing the main
// window to its first frame, and from "Run" on the example (100 years, the
// output workbook written and saved) to the results window drawn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSpinBox>

#include <cstdio>
#include <filesystem>

#include "../tests/ui/FakePrompts.h"
#include "ui/FKavra.h"
#include "ui/FResults.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

// A program folder with the templates, in the system's temporary folder.
struct BenchFolder {
    fs::path folder = fs::temp_directory_path() / "pkavra-ui-bench";
    fs::path input = folder / "example.xlsx";
    BenchFolder() {
        const fs::path bin = fs::path(PKAVRA_BINARY_DIR) / "bin";
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const char* name : {"Input Template.xlsx", "Output Template.xlsx"})
            fs::copy_file(bin / name, folder / name);
        fs::copy_file(bin / "Input Template.xlsx", input);
    }
    ~BenchFolder() { fs::remove_all(folder); }
};

void BM_MainWindowToFirstFrame(benchmark::State& state) {
    BenchFolder files;
    test::FakePrompts prompts;
    for (auto _ : state) {
        TMainForm window(prompts, ProgramFiles(files.folder));
        window.show();
        benchmark::DoNotOptimize(window.grab());  // lays out and paints the whole window
        state.PauseTiming();
        window.hide();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MainWindowToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_RunToCharts100Years(benchmark::State& state) {
    BenchFolder files;
    test::FakePrompts prompts;
    TMainForm window(prompts, ProgramFiles(files.folder));
    window.show();
    prompts.OpenFiles.push_back(QString::fromStdString(files.input.string()));
    window.Btn_OpenInputClick();
    window.findChild<QSpinBox*>(QStringLiteral("se_NYears"))->setValue(100);
    window.Btn_RunClick();  // the first run makes Data/OutputTemp.xlsx
    const bool first = state.range(0) == 0;
    if (first) window.Results().RemoveRun(0);
    for (auto _ : state) {
        window.Btn_RunClick();
        benchmark::DoNotOptimize(window.Results().grab());
        state.PauseTiming();
        window.Results().RemoveRun(first ? 0 : 1);
        state.ResumeTiming();
    }
    if (!prompts.Messages.empty() && prompts.Messages.back().Kind == QStringLiteral("error"))
        state.SkipWithError(prompts.Messages.back().Text.toStdString().c_str());
}
// Argument 0: the run is the first in the results window; 1: a second run of
// the same length is added to the one shown (the axes keep their ranges).
BENCHMARK(BM_RunToCharts100Years)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's note on every shown window would drown the figures.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints"))) std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
