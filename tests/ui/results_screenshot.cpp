// Saves a picture of the results window (not a test):
//   pkavra_results_screenshot window.png [--runs N] [--chart chart.png] ["Input Template.xlsx"]
// The first run is the built-in defaults' (or the given input workbook's),
// 60 years; the second one of another site class, 40 years; further runs
// (N in all, 2 when not given) alternate the two with other numbers of
// years. --chart also saves the mineral phosphorus chart as the window saves
// it, at the first picture size offered.

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <string>

#include "FakePrompts.h"
#include "TestSettings.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "ui/FResults.h"

using namespace pkavra;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: pkavra_results_screenshot window.png [--runs N] [--chart chart.png] [--size WxH] [input.xlsx]");
        return 2;
    }
    int runs = 2;
    QString chart;
    QSize size;
    std::string input;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--size" && i + 1 < argc) {
            const QStringList wh = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char('x'));
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (arg == "--chart" && i + 1 < argc) {
            chart = QString::fromLocal8Bit(argv[++i]);
        } else {
            input = arg;
        }
    }
    const test::TemporarySettings settings;  // the window's place stays the user's
    QTemporaryDir dir;
    test::FakePrompts prompts;
    TResultsForm form(prompts);
    const auto now = std::chrono::system_clock::now();

    for (int r = 0; r < runs; ++r) {
        const bool other = r % 2 == 1;
        const int years = r == 0 ? 60 : r == 1 ? 40 : 20 + (r * 7) % 80;
        FarmSession session(ProgramFiles(dir.path().toStdString()));
        std::string name = other ? "other site" : "defaults";
        if (other) {
            session.SetSiteChoice(SiteChoice{5, 4, 2, 2, 2, 1, 0});
        } else if (!input.empty()) {
            session.OpenInput(input);
            name = std::filesystem::path(input).filename().string();
        }
        session.RunYears(years);
        form.AddRun(MakeRunSeries(session.Collector(), session.Store().SiteInfo,
                                  MakeRunLabel(name, years, now + std::chrono::seconds(75 * r))),
                    session.Fit());
    }

    form.show();
    if (size.isValid()) form.resize(size);  // after show: showing restores the saved size
    QTest::qWait(200);
    if (!chart.isEmpty()) {
        prompts.SaveFiles.push_back(chart);
        if (!form.SaveChartPng(QStringLiteral("Mineral phosphorus"))) return 1;
    }
    return form.grab().save(argv[1]) ? 0 : 1;
}
