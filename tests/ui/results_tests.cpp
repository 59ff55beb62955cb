// The results window: its charts hold exactly the output tables' values, runs
// overlay and can be removed, and charts and data save as PNG and CSV.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "FakePrompts.h"
#include "TestSettings.h"
#include "io/OutputColumns.h"
#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "io/UOutputTables.h"
#include "tests/app/RunSeriesCases.h"
#include "ui/FResults.h"

using namespace pkavra;

namespace {

// A finished run on the built-in defaults, of the default site or another one.
struct FinishedRun {
    // The session travels with the run because the observations test still reads its Collector
    // after RunFarm has returned. Holding it by pointer keeps its address the same when the
    // FinishedRun is moved.
    std::unique_ptr<FarmSession> Session;
    // The tables that the charts are compared with, built from the same collector and site info as
    // Series.
    std::vector<OutputSheet> Sheets;
    RunSeries Series;
};

// Runs the model for the given years and takes both views of the result from one collector, so a
// difference between Sheets and what the window draws comes from the series or the window and not
// from a second run. The site choice has to be set before RunYears for the run to be the other
// site's. The label goes into Series alone, not into the sheets.
FinishedRun RunFarm(const QString& folder, int years, const std::string& label, bool otherSite = false) {
    FinishedRun run;
    run.Session = std::make_unique<FarmSession>(ProgramFiles(folder.toStdString()));
    if (otherSite) run.Session->SetSiteChoice(SiteChoice{5, 4, 2, 2, 2, 1, 0});
    run.Session->RunYears(years);
    run.Series = MakeRunSeries(run.Session->Collector(), run.Session->Store().SiteInfo, label);
    run.Sheets = BuildOutputSheets(run.Session->Collector(), run.Session->Store().SiteInfo);
    return run;
}

// Finds a series by its full name, "<run label>: <line name>", and stops at the first match. The
// result is null when no series has the name, and also when the first one with it is not a line,
// such as a scatter series.
QLineSeries* SeriesNamed(QChart* chart, const QString& name) {
    for (QAbstractSeries* s : chart->series())
        if (s->name() == name) return qobject_cast<QLineSeries*>(s);
    return nullptr;
}

// The CIE76 distance of two sRGB colours (D65 white), the difference a
// reader sees: about 2 is just noticeable, 10 and more is plain.
double LabDistance(const QColor& a, const QColor& b) {
    // Turns a colour into L, a, b in three steps: undo the sRGB curve, mix the channels into x, y,
    // z relative to the white point, then apply the cube root scale. White gives x, y and z of
    // about 1, so L = 116 - 16 = 100 with a and b near 0. Black gives f = 16/116 and L = 0, so the
    // two lie about 100 apart.
    auto lab = [](const QColor& c) {
        // The sRGB curve is a straight line near black and a power above it. A channel of 0.5
        // becomes (0.555 / 1.055)^2.4, about 0.214.
        auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        const double r = linear(c.redF()), g = linear(c.greenF()), bl = linear(c.blueF());
        const double x = (0.4124 * r + 0.3576 * g + 0.1805 * bl) / 0.95047;
        const double y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double z = (0.0193 * r + 0.1192 * g + 0.9505 * bl) / 1.08883;
        // The straight part replaces the cube root near zero, where the root is too steep. Both
        // branches meet at t = 216/24389: the root gives 6/29 and the line (8 + 16) / 116, which
        // is the same number.
        auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    const auto p = lab(a), q = lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// Gives the first axis of that direction, or null when there is none or it is not a value axis. On
// a chart with two vertical axes the second is not reached this way, so tests that need a line's
// own scale go through attachedAxes instead.
QValueAxis* Axis(QChart* chart, Qt::Orientation o) {
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

}  // namespace

// Qt Test runs the private slots as test functions, with init before and cleanup after each
// function and each data row. Every test thus starts with an empty window, while the settings and
// the folder are shared by the whole class.
class ResultsTests : public QObject {
    Q_OBJECT

private slots:
    // The prompts come first because the form is built on a reference to them.
    void init() {
        prompts = std::make_unique<test::FakePrompts>();
        form = std::make_unique<TResultsForm>(*prompts);
    }
    void cleanup() {
        // The form goes before the prompts, since it was given a reference to them and may still
        // use it while it is destroyed.
        form.reset();
        prompts.reset();
    }

    // Looks at the window before a run is added: the charts exist but nothing can be removed or
    // saved yet.
    void WindowHasItsChartsAndControls() {
        QCOMPARE(form->windowTitle(), QString("Pkavra results"));
        QStringList titles;
        // The length is passed along because the title is given as data and size, which need not
        // end in a null character.
        for (auto t : ResultChartTitles) titles << QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
        // Compares the order of the charts as well as their titles.
        QCOMPARE(form->ChartTitles(), titles);
        for (const QString& t : titles) {
            QVERIFY(form->Chart(t));
            QCOMPARE(form->Chart(t)->title(), t);
            QCOMPARE(form->ChartView(t)->chart(), form->Chart(t));
        }
        // An unknown title has to give null, not a chart made on demand.
        QVERIFY(!form->Chart("Rainfall"));
        QVERIFY(form->findChild<QListWidget*>("List_Runs"));
        QVERIFY(!form->findChild<QPushButton*>("Btn_Remove")->isEnabled());
        QVERIFY(!form->findChild<QPushButton*>("Btn_SaveCsv")->isEnabled());
        // The save buttons are counted by the prefix of their object names, so a chart without its
        // own button fails here.
        QCOMPARE(form->findChildren<QPushButton*>(QRegularExpression("^Btn_SavePng_")).size(), titles.size());
    }

    // Observations of a run are points in its colour on the chart of their
    // quantity, with the statistics beside it; another run adds none.
    void ObservationsArePointsInTheRunsColourWithTheirFitBesideTheChart() {
        FinishedRun run = RunFarm(dir.path(), 10, "observed");
        std::vector<Observation> observations;
        // Four values of soil carbon, the last in year 15 of a run of 10 years, and one of a
        // quantity that no chart shows alone. Three points should therefore remain, all on the
        // soil carbon chart.
        for (auto [year, quantity, value] : {std::tuple{0, "SoilC.Total", 55000.0}, {5, "SoilC.Total", 54000.0},
                                             {10, "SoilC.Total", 53000.0}, {15, "SoilC.Total", 52000.0},
                                             {5, "Harvest.CropGrain", 1000.0}}) {
            Observation o;
            o.Year = year;
            o.Quantity = quantity;
            o.Value = value;
            observations.push_back(o);
        }
        // The fit needs the collector of the finished run, so the run is kept in a variable here
        // and not passed on as a temporary.
        const ObservedFit fit = FitRun(observations, run.Session->Collector());
        form->AddRun(run.Series, fit);
        // This FinishedRun dies at the end of the statement, so the rest of the test also relies
        // on the form holding nothing that points into it.
        form->AddRun(RunFarm(dir.path(), 10, "plain").Series);

        QChart* soil = form->Chart("Soil organic carbon");
        std::vector<QScatterSeries*> scatters;
        for (QAbstractSeries* s : soil->series())
            if (auto* scatter = qobject_cast<QScatterSeries*>(s)) scatters.push_back(scatter);
        QCOMPARE(scatters.size(), std::size_t{1});
        // The colour belongs to the run's number and not to its row in the list. Rows move up when
        // a run is removed, while the number stays with the run.
        QCOMPARE(scatters[0]->color(), RunColour(form->RunNumber(0)));
        // Year 15 lies after the run.
        QCOMPARE(scatters[0]->points(), (QList<QPointF>{{0, 55000}, {5, 54000}, {10, 53000}}));
        // Points on the same vertical axis as the first line's scale can be read against the
        // lines. On an axis of their own they could look like a fit that is not there.
        QVERIFY(scatters[0]->attachedAxes().contains(Axis(soil, Qt::Vertical)));
        // No chart has a line of the grain harvest alone.
        for (const QString& title : form->ChartTitles()) {
            if (title == "Soil organic carbon") continue;
            for (QAbstractSeries* s : form->Chart(title)->series()) QVERIFY2(!qobject_cast<QScatterSeries*>(s), qPrintable(title));
            QVERIFY2(form->FitText(title).isEmpty(), qPrintable(title));
        }

        // Index 0 is expected to be soil carbon. N tells it apart: carbon has the three
        // observations of years 0, 5 and 10 inside the run, and the grain has one.
        const FitStatistics& soilFit = fit.Statistics[0];
        QCOMPARE(soilFit.N, 3);
        const QString text = form->FitText("Soil organic carbon");
        // A bias of some thousands kg C/ha reads in whole units, as the axis shows them.
        QVERIFY(std::abs(soilFit.Bias) >= 1000);
        // The comma after the number is part of the search, so a bias of 1234 is not found inside
        // 12345.
        QVERIFY2(text.contains(QString("n 3, bias %1,").arg(std::lround(soilFit.Bias))), qPrintable(text));
        QVERIFY2(text.contains(QString("NSE %1").arg(QString::asprintf("%.2f", soilFit.Nse))), qPrintable(text));
        // name() gives the colour as #rrggbb, so the statistics carry the same colour as the run's
        // points.
        QVERIFY2(text.contains(RunColour(form->RunNumber(0)).name()), qPrintable(text));
        // The form is not shown in this test, so isVisible would be false for its children.
        // isVisibleTo asks whether the label would be seen if the form were.
        QVERIFY(form->findChild<QLabel*>("Fit_SoilOrganicCarbon")->isVisibleTo(form.get()));

        // The run without observations moves up to row 0. The points and the statistics must go
        // with the run that owned them, and the label must hide again.
        form->RemoveRun(0);
        for (QAbstractSeries* s : soil->series()) QVERIFY(!qobject_cast<QScatterSeries*>(s));
        QVERIFY(form->FitText("Soil organic carbon").isEmpty());
        QVERIFY(!form->findChild<QLabel*>("Fit_SoilOrganicCarbon")->isVisibleTo(form.get()));
    }

    // The lengths range from the shortest run tested, with the years 0 and 1, to one of a hundred
    // years.
    void SeriesHoldTheOutputTablesValues_data() {
        QTest::addColumn<int>("years");
        QTest::newRow("1 year") << 1;
        QTest::newRow("30 years") << 30;
        QTest::newRow("100 years") << 100;
    }
    // Builds the expected points of each line from the output tables and compares them one by one
    // with the series in the chart.
    void SeriesHoldTheOutputTablesValues() {
        QFETCH(int, years);
        const FinishedRun run = RunFarm(dir.path(), years, "defaults");
        form->AddRun(run.Series);
        QCOMPARE(form->RunCount(), 1);
        for (const testing::LineCase& c : testing::LineCases()) {
            const QString where = QString::fromStdString(c.Chart + " / " + c.Legend);
            QChart* chart = form->Chart(QString::fromStdString(c.Chart));
            QVERIFY2(chart, qPrintable(where));
            // The prefix is the label given to RunFarm above; the two have to change together.
            QLineSeries* series = SeriesNamed(chart, QString::fromStdString("defaults: " + c.Name));
            QVERIFY2(series, qPrintable(where));
            QList<QPointF> expected;
            // Year 0 counts, so a run of 1 year can give two points. A year for which the table
            // has no value gives no point, rather than a zero.
            for (int y = 0; y <= years; ++y)
                if (const auto v = testing::TableValue(run.Sheets, c, y)) expected << QPointF(y, *v);
            // QCOMPARE leaves the test on a mismatch, which keeps the loop below from reading past
            // the end of the shorter list.
            QCOMPARE(series->points().size(), expected.size());
            for (qsizetype i = 0; i < expected.size(); ++i) {
                // Exact: the window shows the tables' numbers, not approximations of them.
                QVERIFY2(series->points()[i].x() == expected[i].x(), qPrintable(where));
                QVERIFY2(series->points()[i].y() == expected[i].y(), qPrintable(where + " year " +
                                                                                 QString::number(expected[i].x())));
            }
        }
    }

    // Two runs of different length and site share the axes: the time axis has to follow the
    // longest run present, and the value axes must hold the points of both.
    void AxesCoverEveryValueAndFollowTheRuns() {
        const FinishedRun longRun = RunFarm(dir.path(), 40, "long");
        const FinishedRun shortRun = RunFarm(dir.path(), 12, "short", true);
        form->AddRun(longRun.Series);
        form->AddRun(shortRun.Series);
        for (const QString& title : form->ChartTitles()) {
            QChart* chart = form->Chart(title);
            QCOMPARE(Axis(chart, Qt::Horizontal)->min(), 0.0);
            QCOMPARE(Axis(chart, Qt::Horizontal)->max(), 40.0);
            // Kept per axis because a chart can have two vertical ones of different units. A new
            // entry starts at 0, so an axis whose values are all zero is left out of the size
            // check below.
            std::map<QValueAxis*, double> highs;
            for (QAbstractSeries* s : chart->series()) {
                QValueAxis* values = nullptr;
                for (QAbstractAxis* a : s->attachedAxes())
                    if (a->orientation() == Qt::Vertical) values = qobject_cast<QValueAxis*>(a);
                QVERIFY2(values, qPrintable(title));
                // Neither run was added with a fit, so the series are lines and the cast holds.
                for (const QPointF& p : qobject_cast<QLineSeries*>(s)->points()) {
                    QVERIFY2(p.y() >= values->min() && p.y() <= values->max(), qPrintable(title));
                    // The highest value on the axis is what its upper end is judged by: with a
                    // highest value of 100 the axis may reach up to 250.
                    highs[values] = std::max(highs[values], p.y());
                }
            }
            // The axis is not wildly larger than the data.
            for (const auto& [values, high] : highs)
                if (high > 0) QVERIFY2(values->max() <= 2.5 * high, qPrintable(title));
        }
        // With the 40-year run gone, the 12-year run is the longest left and the time axes have to
        // shrink to it.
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

        // Returns the names in the order in which the series stand in the chart, so the comparison
        // below also checks that order.
        auto namesIn = [&](const QString& title) {
            QStringList names;
            for (QAbstractSeries* s : form->Chart(title)->series()) names << s->name();
            return names;
        };
        for (const RunChart& chart : a.Series.Charts) {
            const QString title = QString::fromStdString(chart.Title);
            // Built run by run and, within a run, line by line: the lines of a come first, then
            // those of b. The line names are taken from a for both runs, as the two are expected
            // to have the same lines.
            QStringList expected;
            for (const FinishedRun* run : {&a, &b})
                for (const SeriesLine& line : chart.Lines)
                    expected << QString::fromStdString(run->Series.Label + ": " + line.Name);
            QCOMPARE(namesIn(title), expected);
        }
        // The key below a chart names its line styles once, by their short
        // names; the series carries the column's heading.
        auto keyOf = [&](const char* name) { return form->findChild<QLabel*>(name)->accessibleName(); };
        // The key is read by its accessible name, which gives the line styles in words.
        QCOMPARE(keyOf("Key_SoilOrganicCarbon"), QString("Labile solid, Humus dashed, Total dotted"));
        QCOMPARE(keyOf("Key_MineralPhosphorus"),
                 QString("Pool solid, Inputs (right) dashed, Removals (right) dotted"));
        // Erosion has one line per run, so there are no line styles to tell apart and the key
        // stays empty.
        QCOMPARE(keyOf("Key_Erosion"), QString());
        // The two runs differ, and each series shows its own run's values.
        QChart* carbon = form->Chart("Soil organic carbon");
        QVERIFY(SeriesNamed(carbon, "a.xlsx, 20 years, 10:00:00: Total organic C")->points() !=
                SeriesNamed(carbon, "b.xlsx, 20 years, 10:05:00: Total organic C")->points());

        // The first run out, by the list and the button.
        list->setCurrentRow(0);
        // The button acts on the current row of the list, which is why a row is chosen before the
        // click.
        QTest::mouseClick(form->findChild<QPushButton*>("Btn_Remove"), Qt::LeftButton);
        QCOMPARE(form->RunCount(), 1);
        QCOMPARE(list->count(), 1);
        // Run b has moved up to index 0.
        QCOMPARE(form->Run(0).Label, b.Series.Label);
        for (const RunChart& chart : b.Series.Charts) {
            const QString title = QString::fromStdString(chart.Title);
            QCOMPARE(form->Chart(title)->series().size(), static_cast<qsizetype>(chart.Lines.size()));
            for (const QString& name : namesIn(title)) QVERIFY(name.startsWith("b.xlsx"));
        }
        form->RemoveRun(5);  // out of range: nothing
        QCOMPARE(form->RunCount(), 1);
        // With the last run gone the charts must be empty and saving data must be switched off
        // again, as in a new window.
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
        // A path queued here answers one request for a file to save. With the queue empty the
        // request counts as cancelled, which the end of this test uses.
        prompts->SaveFiles.push_back(file);
        QTest::mouseClick(form->findChild<QPushButton*>("Btn_SavePng_StandingBiomass"), Qt::LeftButton);
        QVERIFY(prompts->Messages.empty());
        QVERIFY(QFile::exists(file + ".png"));
        const QImage image(file + ".png");
        QVERIFY(!image.isNull());
        QVERIFY(image.width() >= 250 && image.height() >= 180);
        // Samples one pixel in nine. A blank picture would give a single colour; lines, text and
        // their smoothed edges give many.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 20u, "the picture holds a drawn chart");

        // Cancelled: nothing saved.
        QVERIFY(!form->SaveChartPng("Harvest"));
        QVERIFY(!QFile::exists(dir.filePath("Harvest.png")));
    }

    // The label of the first run holds a comma on purpose, so that the quoting of the CSV fields
    // is tested too.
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
        // Opened without the text flag, so line ends are compared as they were written.
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::string text = f.readAll().toStdString();
        QCOMPARE(text, RunSeriesCsv({a.Series, b.Series}));
        // A value of each run, as the table has it.
        const auto& depth = testing::LineCases().back();
        for (const FinishedRun* run : {&a, &b}) {
            // The last year of the run: 15 for the first and 8 for the second.
            const int year = run->Series.Years.back();
            const double v = *testing::TableValue(run->Sheets, depth, year);
            char number[32];
            // Writes the shortest digits that read back as the same float. The float nearest 0.1,
            // held as a double, is 0.100000001490116..., and comes out here as 0.1. to_chars sets
            // no null at the end, so the text is cut at r.ptr.
            const auto r = std::to_chars(number, number + sizeof number, static_cast<float>(v));
            const std::string label = run == &a ? "\"first, run\"" : "second";
            // The fields in order are run label, chart, line, unit, year and value.
            const std::string record =
                label + ",Soil depth,Soil depth,cm," + std::to_string(year) + "," + std::string(number, r.ptr) + "\n";
            QVERIFY2(text.find(record) != std::string::npos, record.c_str());
        }
    }

    // The folder in the path does not exist, which makes writing fail without relying on the
    // permissions of the account that runs the tests.
    void AFileThatCannotBeWrittenIsReported() {
        form->AddRun(RunFarm(dir.path(), 3, "x").Series);
        prompts->SaveFiles.push_back(dir.filePath("no such folder/runs.csv"));
        QVERIFY(!form->SaveCsv());
        // One failed save gives one message, and it names the file.
        QCOMPARE(prompts->Messages.size(), std::size_t(1));
        QCOMPARE(prompts->Messages.back().Kind, QString("error"));
        QVERIFY(prompts->LastText().contains("runs.csv"));
        prompts->SaveFiles.push_back(dir.filePath("no such folder/chart.png"));
        QVERIFY(!form->SaveChartPng("Erosion"));
        QCOMPARE(prompts->Messages.size(), std::size_t(2));
        // A failed save must not create the folder either.
        QVERIFY(!QFile::exists(dir.filePath("no such folder")));
    }

    void EachValueAxisCarriesOneUnitOfTheColumnTable() {
        const FinishedRun run = RunFarm(dir.path(), 10, "r");
        form->AddRun(run.Series);
        for (const RunChart& chart : run.Series.Charts) {
            const QString title = QString::fromStdString(chart.Title);
            std::map<std::string, QAbstractAxis*> axisOfUnit;
            for (const SeriesLine& line : chart.Lines) {
                // A line can be the sum of several columns, joined by " + ", and its first part
                // stands for the unit. Without a " + " find gives npos and substr keeps the whole
                // name.
                const std::string first = line.Quantity.substr(0, line.Quantity.find(" + "));
                const OutputColumn* column = FindQuantity(first);
                QVERIFY2(column, first.c_str());
                QLineSeries* series = SeriesNamed(form->Chart(title), QString::fromStdString("r: " + line.Name));
                QVERIFY2(series, qPrintable(title));
                QAbstractAxis* values = nullptr;
                for (QAbstractAxis* a : series->attachedAxes())
                    if (a->orientation() == Qt::Vertical) values = a;
                QVERIFY2(values, qPrintable(title));
                // The axis is titled by the column's own unit, and by it alone.
                QCOMPARE(values->titleText(), QString::fromUtf8(column->Unit.data(), column->Unit.size()));
                // Lines of one unit share an axis; lines of two units never do.
                auto [at, added] = axisOfUnit.emplace(std::string(column->Unit), values);
                // emplace does not overwrite, so for a second line of the same unit the entry
                // still holds the first line's axis, which must be this one. The loop below then
                // checks that the other units' axes are different ones.
                QVERIFY2(at->second == values, qPrintable(title));
                for (const auto& [unit, axis] : axisOfUnit)
                    if (unit != column->Unit) QVERIFY2(axis != values, qPrintable(title + " mixes units on one axis"));
            }
        }
        // The mineral phosphorus pool and its yearly flows: two axes.
        QCOMPARE(form->Chart("Mineral phosphorus")->axes(Qt::Vertical).size(), 2);
        // The mineral nitrogen records have no pool column to draw.
        for (const OutputColumn& column : OutputColumnsOf(OutputSheetId::MinN))
            QVERIFY2(column.Unit != "kg N/ha", "MinN has a pool column now: chart it");
    }

    // Adds one run forty times under different labels, which tests the colours and the list
    // without running the model forty times.
    void ManyRunsKeepTheirOwnColoursAndAShortLegend() {
        const FinishedRun run = RunFarm(dir.path(), 3, "r");
        constexpr int runs = 40;
        for (int i = 0; i < runs; ++i) {
            RunSeries copy = run.Series;
            copy.Label = "run " + std::to_string(i + 1);
            form->AddRun(copy);
        }
        // Each run's colour, as its lines are drawn.
        std::vector<QColor> colours;
        // Erosion has one line per run, so the colours come out in the order of the runs:
        // colours[i] is that of run i + 1.
        for (QAbstractSeries* s : form->Chart("Erosion")->series())
            colours.push_back(qobject_cast<QLineSeries*>(s)->pen().color());
        QCOMPARE(static_cast<int>(colours.size()), runs);
        std::set<QRgb> distinct;
        for (const QColor& c : colours) distinct.insert(c.rgb());
        QCOMPARE(static_cast<int>(distinct.size()), runs);
        // The first twenty can be told apart at a glance (CIE76 distance).
        double closest = 1e9;
        // Compares the 190 pairs of the first twenty colours and keeps the smallest distance. The
        // limit of 12 lies a little above what counts as a plain difference.
        for (int i = 0; i < 20; ++i)
            for (int j = i + 1; j < 20; ++j) closest = std::min(closest, LabDistance(colours[i], colours[j]));
        QVERIFY2(closest >= 12, qPrintable(QString("two of the first 20 runs' colours %1 apart").arg(closest)));

        // No legend entry per run, to be cut: the charts' keys name line styles.
        for (const QString& title : form->ChartTitles()) {
            QLegend* legend = form->Chart(title)->legend();
            QVERIFY2(!legend->isVisible() || legend->markers().size() <= 3, qPrintable(title));
        }
        // The list is the key: every run with its colour.
        auto* list = form->findChild<QListWidget*>("List_Runs");
        QCOMPARE(list->count(), runs);
        // Pixel (7, 7) lies in the middle of a 14 x 14 icon, away from an edge that might be drawn
        // differently.
        QCOMPARE(list->item(runs - 1)->icon().pixmap(14, 14).toImage().pixel(7, 7), colours.back().rgb());
    }

    void AnIdenticalRunIsNamedAsSuch() {
        const FinishedRun a = RunFarm(dir.path(), 5, "a");
        const FinishedRun b = RunFarm(dir.path(), 5, "b", true);
        // The same values under another label: the form has to compare the numbers, not the names.
        RunSeries again = a.Series;
        again.Label = "a again";
        form->AddRun(a.Series);
        form->AddRun(b.Series);
        form->AddRun(again);
        auto* list = form->findChild<QListWidget*>("List_Runs");
        QVERIFY(!list->item(0)->text().contains("same values"));
        QVERIFY(!list->item(1)->text().contains("same values"));
        QVERIFY2(list->item(2)->text().contains("same values as run 1"), qPrintable(list->item(2)->text()));
        // Without run 1 the copy has nothing left to equal, so its remark must go. It now stands
        // at index 1, behind b.
        form->RemoveRun(0);
        QVERIFY2(!list->item(1)->text().contains("same"), qPrintable(list->item(1)->text()));
        // A longer run of the same input repeats the shorter one's years first.
        form->AddRun(RunFarm(dir.path(), 8, "a, 8 years").Series);
        // Numbers are not given out again. Runs 1, 2 and 3 were added and 1 removed, so the new
        // run is 4, at index 2 behind runs 2 and 3.
        QCOMPARE(list->item(2)->text(), QString("4  a, 8 years\n(years 0 to 5 the same as run 3, drawn over it)"));
        // The other site's: the same as its own earlier run, not as run 3.
        form->AddRun(RunFarm(dir.path(), 8, "b, 8 years", true).Series);
        // The list now holds runs 2, 3, 4 and 5.
        QCOMPARE(list->item(3)->text(), QString("5  b, 8 years\n(years 0 to 5 the same as run 2, drawn over it)"));
    }

    void DeleteRemovesTheSelectedRun() {
        for (const char* label : {"a", "b", "c"}) form->AddRun(RunFarm(dir.path(), 2, label).Series);
        auto* list = form->findChild<QListWidget*>("List_Runs");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        list->setFocus();
        list->setCurrentRow(1);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(form->RunCount(), 2);
        QCOMPARE(form->Run(0).Label, std::string("a"));
        QCOMPARE(form->Run(1).Label, std::string("c"));
        // The next run is selected: Delete goes on.
        QCOMPARE(list->currentRow(), 1);
        // Removes c, the last row, so the selection has to fall back to a in row 0 for the next
        // key press to find a run.
        QTest::keyClick(list, Qt::Key_Delete);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(form->RunCount(), 0);
        for (const QString& title : form->ChartTitles()) QVERIFY(form->Chart(title)->series().isEmpty());
    }

    void WindowFitsTheScreenAndRemembersItsPlace() {
        // The settings are shared with the tests before this one, which may have left a stored
        // place. Clearing them makes the window choose its own.
        settings.Clear();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QRect area = form->screen()->availableGeometry();
        // The frame with its title bar has to fit, not just the inner area.
        QVERIFY2(area.contains(form->frameGeometry()),
                 qPrintable(QString("%1x%2 on %3x%4").arg(form->width()).arg(form->height()).arg(area.width()).arg(area.height())));
        // Three quarters of the screen at a small offset: on an area of 1920 x 1080 this is 1440 x
        // 810, moved by 30 and 20, which still lies inside.
        const QRect chosen(area.left() + 30, area.top() + 20, area.width() * 3 / 4, area.height() * 3 / 4);
        form->setGeometry(chosen);
        // The place has to be stored by the time the window is closed, since the next form reads
        // it from the settings.
        form->close();

        TResultsForm again(*prompts);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry(), chosen);
    }

    void OpensBesideTheMainWindowWithoutTakingTheFocus() {
        settings.Clear();
        QMainWindow main;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The main window takes a quarter of the width at the left edge, which leaves room for the
        // results beside it.
        main.setGeometry(area.left(), area.top(), area.width() / 4, area.height() / 3);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY2(!form->frameGeometry().intersects(main.frameGeometry()), "the results cover the main window");
        QVERIFY(area.contains(form->frameGeometry()));
        QVERIFY(form->testAttribute(Qt::WA_ShowWithoutActivating));
    }

    void PicturesHaveTheSizeAndResolutionChosen() {
        const FinishedRun run = RunFarm(dir.path(), 30, "defaults");
        form->AddRun(run.Series);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* sizes = form->findChild<QComboBox*>("Combo_PictureSize");
        QVERIFY(sizes);
        QCOMPARE(sizes->count(), static_cast<int>(PictureSizes().size()));
        QCOMPARE(sizes->currentIndex(), 0);  // paper, 1600 x 1000 at 300 dpi
        struct Case {
            int Index;
            QSize Pixels;
            int Dpi;
        };
        // Index 0 and index 4 have the same pixels but another resolution, so a picture that
        // ignored the dpi setting would fail on one of them. The indexes follow the order of
        // PictureSizes().
        const Case cases[] = {{0, QSize(1600, 1000), 300}, {1, QSize(1000, 700), 300}, {4, QSize(1600, 1000), 150}};
        for (const Case& c : cases) {
            const QString where = QString("size %1").arg(c.Index);
            sizes->setCurrentIndex(c.Index);
            const QString file = dir.filePath(QString("carbon%1.png").arg(c.Index));
            prompts->SaveFiles.push_back(file);
            QVERIFY2(form->SaveChartPng("Soil organic carbon"), qPrintable(where));
            const QImage image(file);
            QCOMPARE(image.size(), c.Pixels);
            // 1 inch = 0.0254 m.
            QCOMPARE(image.dotsPerMeterX(), static_cast<int>(std::lround(c.Dpi / 0.0254)));
            // PNG stores whole dots per metre: 300 dpi gives 11811 and 150 dpi gives 5906.
            QCOMPARE(image.dotsPerMeterY(), static_cast<int>(std::lround(c.Dpi / 0.0254)));
            // The run's lines are drawn in its colour, across the picture.
            const QRgb colour = RunColour(1).rgb();
            // Starts with the two ends crossed, so a picture without a pixel of the colour gives a
            // negative width and fails the check below.
            int left = image.width(), right = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixel(x, y) == colour) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            QVERIFY2(right - left > image.width() / 2, qPrintable(where));
        }
        // As on screen: the chart's own size.
        sizes->setCurrentIndex(static_cast<int>(PictureSizes().size()) - 1);
        prompts->SaveFiles.push_back(dir.filePath("screen.png"));
        QVERIFY(form->SaveChartPng("Erosion"));
        QCOMPARE(QImage(dir.filePath("screen.png")).size(),
                 form->ChartView("Erosion")->size() * form->ChartView("Erosion")->devicePixelRatio());
    }

private:
    // Declared before the form and so destroyed after it, which keeps the user's own settings out
    // of use for as long as a form exists.
    test::TemporarySettings settings;  // the window remembers its place
    // One folder for the whole class, so tests that write files need names that do not clash.
    QTemporaryDir dir;
    // Declared before the form for the same reason as in cleanup: members are destroyed in reverse
    // order.
    std::unique_ptr<test::FakePrompts> prompts;
    std::unique_ptr<TResultsForm> form;
};

// Supplies main with a QApplication and runs the slots. The moc file has to be included because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ResultsTests)
#include "results_tests.moc"
