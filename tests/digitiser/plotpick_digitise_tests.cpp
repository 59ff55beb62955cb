// Digitises charts of known geometry through the window, as a user would:
// open the picture, mark and calibrate the axes, click the chart's points,
// save, and compare the data file with the values the chart was drawn from.

#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

struct TChartPoint {
    QPoint pixel;
    double x, y;
};

struct TChart {
    QString name;
    Byte xType, yType;
    TReference origin, top, right;
    QList<TChartPoint> points;
};

constexpr QSize ChartSize(480, 360);
constexpr QPoint OriginPixel(60, 320);
constexpr int TopRow = 20;
constexpr int RightColumn = 420;

// Linear axes: X 0..10 over columns 60..420, Y 0..100 over rows 320..20;
// the points are y = x^2.
TChart LinearChart() {
    TChart chart{"Squares", LinearAxis, LinearAxis, {OriginPixel, "0", "0"}, {{60, TopRow}, "", "100"},
                 {{RightColumn, 320}, "10", ""}, {}};
    for (int x = 1; x <= 9; ++x) {
        chart.points.push_back({{60 + 36 * x, 320 - 3 * x * x}, double(x), double(x * x)});
    }
    return chart;
}

// Logarithmic axes: X 1..1000 over columns 60..420 (120 pixels a decade),
// Y 0.01..100 over rows 320..20 (75 pixels a decade); the points lie on
// y = 0.1 x^0.8, at x = 10^(k/4).
TChart PowerLawChart() {
    TChart chart{"Power law", Log10Axis, LogEAxis, {OriginPixel, "1", "0.01"}, {{60, TopRow}, "", "1E2"},
                 {{RightColumn, 320}, "1000", ""}, {}};
    for (int k = 0; k <= 12; ++k) {
        chart.points.push_back({{60 + 30 * k, 245 - 15 * k}, std::pow(10.0, k / 4.0), 0.1 * std::pow(10.0, 0.2 * k)});
    }
    return chart;
}

struct TDataSet {
    QByteArray name;
    QList<QPair<double, double>> points;
};

// Reads the data sets of a data file, checking the layout of every line.
QList<TDataSet> ReadDataFile(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || !lines.takeLast().isEmpty()) {
        qWarning("the file does not end with a line end");
        return {};
    }
    QList<TDataSet> sets;
    for (QByteArray line : lines) {
        if (!line.endsWith('\r')) {
            qWarning("a line does not end with CR LF");
            return {};
        }
        line.chop(1);
        if (line.startsWith('"')) {
            sets.push_back({line.mid(1, line.size() - 2), {}});
        } else if (line.size() == 48 && line.mid(23, 2) == ", " && !sets.isEmpty()) {
            sets.back().points.push_back({std::strtod(line.left(23).constData(), nullptr),
                                          std::strtod(line.mid(25).constData(), nullptr)});
        } else {
            qWarning("unexpected line: %s", line.constData());
            return {};
        }
    }
    return sets;
}

bool Close(double Got, double Want) { return std::abs(Got - Want) <= 1e-12 * std::max(1.0, std::abs(Want)); }

}  // namespace

class TestDigitise : public QObject {
    Q_OBJECT

    std::unique_ptr<TFakePrompts> user;
    std::unique_ptr<TForm1> form;
    QTemporaryDir dir;

    // Opens the chart's picture, names the set, sets the axis types,
    // calibrates and clicks every point at the given zoom step.
    void Digitise(const TChart& Chart, int ZoomSteps) {
        QList<QPoint> dots;
        for (const TChartPoint& p : Chart.points) {
            dots << p.pixel;
        }
        const QString picture = dir.filePath(Chart.name + ".png");
        QVERIFY(DrawChart(ChartSize, OriginPixel, TopRow, RightColumn, dots).save(picture));
        user->openNames.push_back(picture);
        form->Open1Click();
        QCOMPARE(form->Picture().size(), ChartSize);

        user->inputs.push_back(Chart.name);
        form->setName1Click();
        user->onExecute = [&Chart](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(Chart.xType);
            static_cast<TAxisDialog&>(dialog).SetYAxis(Chart.yType);
            return true;
        };
        form->Axistype1Click();
        form->ActualSize1Click();
        for (int i = 0; i < ZoomSteps; ++i) {
            form->ZoomIn1Click();
        }
        Calibrate(*form, Chart.origin, Chart.top, Chart.right);
        QCOMPARE(Text(*form, "ReadyPanel"), QStringLiteral("ready"));
        for (const TChartPoint& p : Chart.points) {
            // The loaded picture shows the chart's dot where the point was drawn.
            QCOMPARE(form->Picture().pixel(p.pixel), QColor(Qt::darkMagenta).rgb());
            Click(*form, p.pixel.x(), p.pixel.y());
        }
        QCOMPARE(form->GetConverter().Count, Chart.points.size());
        QVERIFY(user->Texts().filter("!").isEmpty());  // no complaint on the way
    }

    void Compare(const TDataSet& Set, const TChart& Chart) {
        QCOMPARE(Set.name, Chart.name.toUtf8());
        QCOMPARE(Set.points.size(), Chart.points.size());
        for (qsizetype i = 0; i < Set.points.size(); ++i) {
            const TChartPoint& want = Chart.points[i];
            QVERIFY2(Close(Set.points[i].first, want.x) && Close(Set.points[i].second, want.y),
                     qPrintable(QString("point %1: got (%2, %3), drawn at (%4, %5)")
                                    .arg(i)
                                    .arg(Set.points[i].first, 0, 'g', 17)
                                    .arg(Set.points[i].second, 0, 'g', 17)
                                    .arg(want.x, 0, 'g', 17)
                                    .arg(want.y, 0, 'g', 17)));
        }
    }

private slots:
    void init() {
        QApplication::setQuitOnLastWindowClosed(false);
        user = std::make_unique<TFakePrompts>();
        form = std::make_unique<TForm1>(*user);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() {
        form->hide();
        form.reset();
        user.reset();
    }

    void linearAndLogChartsGiveTheirValues() {
        const QString file = dir.filePath("charts.DAT");
        const TChart linear = LinearChart();
        Digitise(linear, 0);
        user->saveNames.push_back(file);
        form->Save1Click();
        QCOMPARE(user->Texts().last(), QStringLiteral("Data was saved and cleared"));

        const TChart log = PowerLawChart();
        Digitise(log, 2);  // at 200 %
        QCOMPARE(form->Zoom(), 2.0);
        user->saveNames.push_back(file);
        user->choices.push_back(TAnswer::No);  // append
        form->Save1Click();
        QVERIFY(form->IsSaved());

        const QList<TDataSet> sets = ReadDataFile(file);
        QCOMPARE(sets.size(), 2);
        Compare(sets[0], linear);
        Compare(sets[1], log);
    }

    // The same clicks give the same numbers at every zoom.
    void zoomDoesNotChangeTheValues() {
        const TChart log = PowerLawChart();
        QList<QByteArray> files;
        for (int steps : {0, 1, 3, 8}) {
            Digitise(log, steps);
            const QString file = dir.filePath(QString("zoom%1.DAT").arg(steps));
            user->saveNames.push_back(file);
            form->Save1Click();
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            files << saved.readAll();
        }
        QVERIFY(files[0].size() > 100);
        for (const QByteArray& f : files) {
            QCOMPARE(f, files[0]);
        }
    }
};

QTEST_MAIN(TestDigitise)
#include "plotpick_digitise_tests.moc"
