// Saves a picture of the results window with two runs overlaid (not a test):
// pkavra_results_screenshot window.png ["Input Template.xlsx"]
// The first run is the built-in defaults' (or the given input workbook's),
// the second one of another site class.

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include "FakePrompts.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "ui/FResults.h"

using namespace pkavra;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: pkavra_results_screenshot window.png [input.xlsx]");
        return 2;
    }
    QTemporaryDir dir;
    test::FakePrompts prompts;
    TResultsForm form(prompts);
    const auto now = std::chrono::system_clock::now();

    FarmSession first(ProgramFiles(dir.path().toStdString()));
    std::string name = "defaults";
    if (argc > 2) {
        first.OpenInput(argv[2]);
        name = std::filesystem::path(argv[2]).filename().string();
    }
    first.RunYears(60);
    form.AddRun(MakeRunSeries(first.Collector(), first.Store().SiteInfo, MakeRunLabel(name, 60, now)));

    FarmSession second(ProgramFiles(dir.path().toStdString()));
    second.SetSiteChoice(SiteChoice{5, 4, 2, 2, 2, 1, 0});
    second.RunYears(40);
    form.AddRun(MakeRunSeries(second.Collector(), second.Store().SiteInfo,
                              MakeRunLabel("other site", 40, now + std::chrono::seconds(75))));

    form.show();
    QTest::qWait(100);
    return form.grab().save(argv[1]) ? 0 : 1;
}
