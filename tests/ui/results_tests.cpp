// The results window: its charts hold exactly the output tables' values, runs
// overlay and can be removed, and charts and data save as PNG and CSV.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <set>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FakePrompts.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "io/UOutputTables.h"
#include "tests/app/RunSeriesCases.h"
#include "ui/FResults.h"

using namespace pkavra;

namespace {

// A finished run on the built-in defaults, of the default site or another one.
struct FinishedRun {
    std::unique_ptr<FarmSession> Session;
    std::vector<OutputSheet> Sheets;
    RunSeries Series;
};

FinishedRun RunFarm(const QString& folder, int years, const std::string& label, bool otherSite = false) {
    FinishedRun run;
    run.Session = std::make_unique<FarmSession>(ProgramFiles(folder.toStdString()));
    if (otherSite) run.Session->SetSiteChoice(SiteChoice{5, 4, 2, 2, 2, 1, 0});
    run.Session->RunYears(years);
    run.Series = MakeRunSeries(run.Session->Collector(), run.Session->Store().SiteInfo, label);
    run.Sheets = BuildOutputSheets(run.Session->Collector(), run.Session->Store().SiteInfo);
    return run;
}

QLineSeries* SeriesNamed(QChart* chart, const QString& name) {
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    return nullptr;
}

QValueAxis* Axis(QChart* chart, Qt::Orientation o) {
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

}  // namespace

class ResultsTests : public QObject {
    Q_OBJECT

private slots:
    void init() {
        prompts = std::make_unique<test::FakePrompts>();
        form = std::make_unique<TResultsForm>(*prompts);
    }
    void cleanup() {
        form.reset();
        prompts.reset();
    }

    void WindowHasItsChartsAndControls() {
        QCOMPARE(form->windowTitle(), QString("Pkavra results"));
        QStringList titles;
        for (auto t : ResultChartTitles) titles << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        QCOMPARE(form->ChartTitles(), titles);
        for (const QString& t : titles) {
            QVERIFY(form->Chart(t));
            QCOMPARE(form->Chart(t)->title(), t);
            QCOMPARE(form->ChartView(t)->chart(), form->Chart(t));
        }
        QVERIFY(!form->Chart("Rainfall"));
        QVERIFY(form->findChild<QListWidget*>("List_Runs"));
        QVERIFY(!form->findChild<QPushButton*>("Btn_Remove")->isEnabled());
        QVERIFY(!form->findChild<QPushButton*>("Btn_SaveCsv")->isEnabled());
        QCOMPARE(form->findChildren<QPushButton*>(QRegularExpression("^Btn_SavePng_")).size(), titles.size());
    }

    void SeriesHoldTheOutputTablesValues_data() {
        QTest::addColumn<int>("years");
        QTest::newRow("1 year") << 1;
        QTest::newRow("30 years") << 30;
        QTest::newRow("100 years") << 100;
    }
    void SeriesHoldTheOutputTablesValues() {
        QFETCH(int, years);
        const FinishedRun run = RunFarm(dir.path(), years, "defaults");
        form->AddRun(run.Series);
        QCOMPARE(form->RunCount(), 1);
        for (const testing::LineCase& c : testing::LineCases()) {
            const QString where = QString::fromStdString(c.Chart + " / " + c.Legend);
            QChart* chart = form->Chart(QString::fromStdString(c.Chart));
            QVERIFY2(chart, qPrintable(where));
            QLineSeries* series = SeriesNamed(chart, QString::fromStdString("defaults: " + c.Name));
            QVERIFY2(series, qPrintable(where));
            QList<QPointF> expected;
            for (int y = 0; y <= years; ++y)
                if (const auto v = testing::TableValue(run.Sheets, c, y)) expected << QPointF(y, *v);
            QCOMPARE(series->points().size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                // Exact: the window shows the tables' numbers, not approximations of them.
                QVERIFY2(series->points()[i].x() == expected[i].x(), qPrintable(where));
                QVERIFY2(series->points()[i].y() == expected[i].y(), qPrintable(where + " year " +
                                                                                 QString::number(expected[i].x())));
            }
        }
    }

    void AxesCoverEveryValueAndFollowTheRuns() {
        const FinishedRun longRun = RunFarm(dir.path(), 40, "long");
        const FinishedRun shortRun = RunFarm(dir.path(), 12, "short", true);
        form->AddRun(longRun.Series);
        form->AddRun(shortRun.Series);
        for (const QString& title : form->ChartTitles()) {
            QChart* chart = form->Chart(title);
            QCOMPARE(Axis(chart, Qt::Horizontal)->min(), 0.0);
            QCOMPARE(Axis(chart, Qt::Horizontal)->max(), 40.0);
            QValueAxis* values = Axis(chart, Qt::Vertical);
            QCOMPARE(values->titleText(), QString::fromStdString(longRun.Series.Chart(title.toStdString()).Unit));
            double high = 0;
            for (QAbstractSeries* s : chart->series()) {
                for (const QPointF& p : qobject_cast<QLineSeries*>(s)->points()) {
                    QVERIFY2(p.y() >= values->min() && p.y() <= values->max(), qPrintable(title));
                    high = std::max(high, p.y());
                }
            }
            // The axis is not wildly larger than the data.
            if (high > 0) QVERIFY2(values->max() <= 2.5 * high, qPrintable(title));
        }
        form->RemoveRun(0);
        for (const QString& title : form->ChartTitles())
            QCOMPARE(Axis(form->Chart(title), Qt::Horizontal)->max(), 12.0);
    }

    void RunsOverlayAndRemoveWithTheirSeries() {
        const FinishedRun a = RunFarm(dir.path(), 20, "a.xlsx, 20 years, 10:00:00");
        const FinishedRun b = RunFarm(dir.path(), 20, "b.xlsx, 20 years, 10:05:00", true);
        form->AddRun(a.Series);
        form->AddRun(b.Series);
        QCOMPARE(form->RunCount(), 2);
        auto* list = form->findChild<QListWidget*>("List_Runs");
        QCOMPARE(list->count(), 2);
        QVERIFY(list->item(0)->text().contains("a.xlsx, 20 years, 10:00:00"));
        QVERIFY(list->item(1)->text().contains("b.xlsx, 20 years, 10:05:00"));

        auto namesIn = [&](const QString& title) {
            QStringList names;
            for (QAbstractSeries* s : form->Chart(title)->series()) names << s->name();
            return names;
        };
        for (const RunChart& chart : a.Series.Charts) {
            const QString title = QString::fromStdString(chart.Title);
            QStringList expected;
            for (const FinishedRun* run : {&a, &b})
                for (const SeriesLine& line : chart.Lines)
                    expected << QString::fromStdString(run->Series.Label + ": " + line.Name);
            QCOMPARE(namesIn(title), expected);
        }
        // The legend names a line by its run's number and, where a chart has
        // several lines, its short name; the series carries the column's heading.
        auto legendOf = [&](const QString& title) {
            QStringList labels;
            for (QLegendMarker* marker : form->Chart(title)->legend()->markers()) labels << marker->label();
            return labels;
        };
        QCOMPARE(legendOf("Soil organic carbon"),
                 QStringList({"1 Labile", "1 Humus", "1 Total", "2 Labile", "2 Humus", "2 Total"}));
        QCOMPARE(legendOf("Erosion"), QStringList({"1", "2"}));
        // The two runs differ, and each series shows its own run's values.
        QChart* carbon = form->Chart("Soil organic carbon");
        QVERIFY(SeriesNamed(carbon, "a.xlsx, 20 years, 10:00:00: Total organic C")->points() !=
                SeriesNamed(carbon, "b.xlsx, 20 years, 10:05:00: Total organic C")->points());

        // The first run out, by the list and the button.
        list->setCurrentRow(0);
        QTest::mouseClick(form->findChild<QPushButton*>("Btn_Remove"), Qt::LeftButton);
        QCOMPARE(form->RunCount(), 1);
        QCOMPARE(list->count(), 1);
        QCOMPARE(form->Run(0).Label, b.Series.Label);
        for (const RunChart& chart : b.Series.Charts) {
            const QString title = QString::fromStdString(chart.Title);
            QCOMPARE(form->Chart(title)->series().size(), static_cast<qsizetype>(chart.Lines.size()));
            for (const QString& name : namesIn(title)) QVERIFY(name.startsWith("b.xlsx"));
        }
        form->RemoveRun(5);  // out of range: nothing
        QCOMPARE(form->RunCount(), 1);
        form->RemoveRun(0);
        QCOMPARE(form->RunCount(), 0);
        for (const QString& title : form->ChartTitles()) QVERIFY(form->Chart(title)->series().isEmpty());
        QVERIFY(!form->findChild<QPushButton*>("Btn_SaveCsv")->isEnabled());
    }

    void ChartSavesAsAPicture() {
        const FinishedRun run = RunFarm(dir.path(), 30, "defaults");
        form->AddRun(run.Series);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QString file = dir.filePath("biomass");  // the suffix is added
        prompts->SaveFiles.push_back(file);
        QTest::mouseClick(form->findChild<QPushButton*>("Btn_SavePng_StandingBiomass"), Qt::LeftButton);
        QVERIFY(prompts->Messages.empty());
        QVERIFY(QFile::exists(file + ".png"));
        const QImage image(file + ".png");
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 250 && image.height() >= 180);
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 20u, "the picture holds a drawn chart");

        // Cancelled: nothing saved.
        QVERIFY(!form->SaveChartPng("Harvest"));
        QVERIFY(!QFile::exists(dir.filePath("Harvest.png")));
    }

    void DataSavesAsCsv() {
        const FinishedRun a = RunFarm(dir.path(), 15, "first, run");
        const FinishedRun b = RunFarm(dir.path(), 8, "second", true);
        form->AddRun(a.Series);
        form->AddRun(b.Series);
        const QString file = dir.filePath("runs.csv");
        prompts->SaveFiles.push_back(file);
        QTest::mouseClick(form->findChild<QPushButton*>("Btn_SaveCsv"), Qt::LeftButton);
        QVERIFY(prompts->Messages.empty());
        QCOMPARE(prompts->FileFilters.last(), QString("CSV files (*.csv)"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::string text = f.readAll().toStdString();
        QCOMPARE(text, RunSeriesCsv({a.Series, b.Series}));
        // A value of each run, as the table has it.
        const auto& depth = testing::LineCases().back();
        for (const FinishedRun* run : {&a, &b}) {
            const int year = run->Series.Years.back();
            const double v = *testing::TableValue(run->Sheets, depth, year);
            char number[32];
            const auto r = std::to_chars(number, number + sizeof number, static_cast<float>(v));
            const std::string label = run == &a ? "\"first, run\"" : "second";
            const std::string record =
                label + ",Soil depth,Soil depth,cm," + std::to_string(year) + "," + std::string(number, r.ptr) + "\n";
            QVERIFY2(text.find(record) != std::string::npos, record.c_str());
        }
    }

    void AFileThatCannotBeWrittenIsReported() {
        form->AddRun(RunFarm(dir.path(), 3, "x").Series);
        prompts->SaveFiles.push_back(dir.filePath("no such folder/runs.csv"));
        QVERIFY(!form->SaveCsv());
        QCOMPARE(prompts->Messages.size(), std::size_t(1));
        QCOMPARE(prompts->Messages.back().Kind, QString("error"));
        QVERIFY(prompts->LastText().contains("runs.csv"));
        prompts->SaveFiles.push_back(dir.filePath("no such folder/chart.png"));
        QVERIFY(!form->SaveChartPng("Erosion"));
        QCOMPARE(prompts->Messages.size(), std::size_t(2));
        QVERIFY(!QFile::exists(dir.filePath("no such folder")));
    }

private:
    QTemporaryDir dir;
    std::unique_ptr<test::FakePrompts> prompts;
    std::unique_ptr<TResultsForm> form;
};

QTEST_MAIN(ResultsTests)
#include "results_tests.moc"
