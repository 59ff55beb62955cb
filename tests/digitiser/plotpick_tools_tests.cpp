// The tools around the conversion, driven as a user would: the point list
// with dragging, arrow keys, deleting and undo; export and copy; the
// magnifier; the three-point calibration of a rotated chart; and curve
// extraction.

#include "ExtractDlg.h"
#include "FakePrompts.h"
#include "Loupe.h"
#include "PdfPage.h"
#include "WindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QTextBrowser>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

// A chart drawn rotated on the picture: chart values map to an upright
// chart (column u, row v) in axis space, which is then turned by Angle
// degrees about Pivot.
struct TRotatedChart {
    Byte xType = LinearAxis, yType = LinearAxis;
    double x0, x1, y0, y1;  // axis ends: x0 at u = 60, x1 at u = 420, y0 at v = 320, y1 at v = 20
    double angle = 2.0;
    QPointF pivot{240, 180};

    static double T(Byte Type, double V) { return Type == LinearAxis ? V : std::log(V); }
    static double Tinv(Byte Type, double V) { return Type == LinearAxis ? V : std::exp(V); }

    QPointF Pixel(double X, double Y) const {
        const double u = 60 + 360 * (T(xType, X) - T(xType, x0)) / (T(xType, x1) - T(xType, x0));
        const double v = 320 - 300 * (T(yType, Y) - T(yType, y0)) / (T(yType, y1) - T(yType, y0));
        const double a = angle * M_PI / 180;
        const QPointF d = QPointF(u, v) - pivot;
        return pivot + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    }
    // The values at a pixel's centre: the inverse of Pixel.
    QPair<double, double> Values(QPointF P) const {
        const double a = -angle * M_PI / 180;
        const QPointF d = P - pivot;
        const QPointF up = pivot + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
        const double tx = T(xType, x0) + (up.x() - 60) / 360 * (T(xType, x1) - T(xType, x0));
        const double ty = T(yType, y0) + (320 - up.y()) / 300 * (T(yType, y1) - T(yType, y0));
        return {Tinv(xType, tx), Tinv(yType, ty)};
    }
};

QString Exact(double V) { return QString::number(V, 'g', 17); }

// Parses a CSV file with Python's csv module; each row's fields joined by
// '|', numbers left as text.
QStringList ParseCsv(const QString& Path) {
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv,sys\n"
                                 "for row in csv.reader(open(sys.argv[1], newline='')):\n"
                                 "    print('|'.join(row))"),
                  Path});
    if (!python.waitForFinished(20000) || python.exitCode() != 0) {
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(python.readAllStandardError())};
    }
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

Q_DECLARE_METATYPE(TRotatedChart)

class TestTools : public QObject, private WindowFixture {
    Q_OBJECT


    TForm1& F() { return *form; }
    QString InDir(const QString& Name) const { return dir->filePath(Name); }

    void Open(const QImage& Picture, const QString& Name) {
        QVERIFY(Picture.save(InDir(Name)));
        user->openNames.push_back(InDir(Name));
        F().Open1Click();
    }

    // On the 200 x 200 start picture: X = (col - 20) / 10, Y = (180 - row) / 2.
    void CalibrateLinear() { Calibrate(F(), {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""}); }

    void Mouse(QEvent::Type Type, QPoint Pixel, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        QMouseEvent event(Type, QPointF(F().ImageView().CentreOf(Pixel)), QPointF(), Button, Buttons, Qt::NoModifier);
        QApplication::sendEvent(&F().ImageView(), &event);
    }

    void SetAxes(Byte X, Byte Y) {
        user->onExecute = [X, Y](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(X);
            static_cast<TAxisDialog&>(dialog).SetYAxis(Y);
            return true;
        };
        F().Axistype1Click();
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init() {
        QLocale::setDefault(QLocale::c());
        QVERIFY(OpenWindow());
    }

    void cleanup() {
        CloseWindow();
        QLocale::setDefault(QLocale::c());
    }

    void thePointListShowsAndSelectsThePoints() {
        CalibrateLinear();
        Click(F(), 100, 100);
        Click(F(), 140, 60);
        auto* table = Child<QTableView>(F(), "PointTable");
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(table->model()->index(1, 0).data().toInt(), 140);
        QCOMPARE(table->model()->index(1, 1).data().toInt(), 60);
        QCOMPARE(table->model()->index(1, 2).data().toString(), QStringLiteral("12"));
        QCOMPARE(table->model()->index(1, 3).data().toString(), QStringLiteral("60"));
        QCOMPARE(F().SelectedPoint(), 1);  // the newest point
        table->setCurrentIndex(table->model()->index(0, 2));
        QCOMPARE(F().SelectedPoint(), 0);
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Delete);
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().GetConverter().Data[0].X, 12.0);
        QCOMPARE(F().PointPixel(0), QPoint(140, 60));
        QVERIFY(MarkAt(F().Picture(), 100, 100, qRgb(255, 255, 255)));
        QVERIFY(MarkAt(F().Picture(), 140, 60, MarkBlue));
    }

    // Dragging a mark and the arrow keys move a point by whole pixels; its
    // values change by exactly that many pixels' worth.
    void draggingAndArrowKeysMoveAPoint() {
        CalibrateLinear();
        Click(F(), 100, 100);
        const ValuePair start = F().GetConverter().Data[0];
        Mouse(QEvent::MouseButtonPress, {101, 99}, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, {102, 98}, Qt::NoButton, Qt::LeftButton);
        // Past the drag distance, then back to where the point goes.
        Mouse(QEvent::MouseMove, {101 + QApplication::startDragDistance(), 99}, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, {104, 97}, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, {104, 97}, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().PointPixel(0), QPoint(104, 97));
        const double xPerPixel = F().GetConverter().XScale;
        const double yPerPixel = F().GetConverter().YScale;
        QCOMPARE(F().GetConverter().Data[0].X, start.X + 4 * xPerPixel);
        QCOMPARE(F().GetConverter().Data[0].Y, start.Y - 3 * yPerPixel);
        QVERIFY(MarkAt(F().Picture(), 104, 97, MarkBlue));
        QCOMPARE(F().Picture().pixel(98, 102), qRgb(255, 255, 255));  // the old place, clear of the new mark

        F().ImageView().setFocus();
        const ValuePair dragged = F().GetConverter().Data[0];
        QTest::keyClick(&F().ImageView(), Qt::Key_Right);
        QCOMPARE(F().GetConverter().Data[0].X, dragged.X + xPerPixel);
        QCOMPARE(F().GetConverter().Data[0].Y, dragged.Y);
        QTest::keyClick(&F().ImageView(), Qt::Key_Up);
        QTest::keyClick(&F().ImageView(), Qt::Key_Up);
        QCOMPARE(F().PointPixel(0), QPoint(105, 95));
        QCOMPARE(F().GetConverter().Data[0].Y, dragged.Y - 2 * yPerPixel);
        QCOMPARE(F().GetConverter().Count, 1);

        // Each move is one step back.
        F().Undo1Click();
        F().Undo1Click();
        F().Undo1Click();
        QCOMPARE(F().PointPixel(0), QPoint(104, 97));
        F().Undo1Click();
        QCOMPARE(F().PointPixel(0), QPoint(100, 100));
        QCOMPARE(F().GetConverter().Data[0].X, start.X);
    }

    // A click on a point's mark selects the point and adds none; the arrow
    // keys then move that point, not the newest.
    void clickingAMarkSelectsItsPoint() {
        CalibrateLinear();
        for (const QPoint p : {QPoint(60, 60), QPoint(100, 100), QPoint(140, 60)}) {
            Click(F(), p.x(), p.y());
        }
        const std::vector<ValuePair> before = F().GetConverter().Points();
        const int steps = F().UndoStack().count();
        Click(F(), 61, 59);  // on the first point's mark
        QCOMPARE(F().GetConverter().Count, 3);
        QCOMPARE(F().SelectedPoint(), 0);
        QCOMPARE(F().UndoStack().count(), steps);
        QCOMPARE(QApplication::focusWidget(), &F().ImageView());
        QTest::keyClick(&F().ImageView(), Qt::Key_Right);
        QTest::keyClick(&F().ImageView(), Qt::Key_Down);
        QCOMPARE(F().PointPixel(0), QPoint(61, 61));
        QCOMPARE(F().PointPixel(2), QPoint(140, 60));
        QCOMPARE(F().GetConverter().Data[2].X, before[2].X);
        QCOMPARE(F().GetConverter().Data[0].X, before[0].X + F().GetConverter().XScale);
        QCOMPARE(Child<QTableView>(F(), "PointTable")->currentIndex().row(), 0);

        // Selected in the list, then its mark clicked: the arrows reach it.
        Child<QTableView>(F(), "PointTable")->setCurrentIndex(
            Child<QTableView>(F(), "PointTable")->model()->index(1, 0));
        Click(F(), 100, 100);
        QTest::keyClick(&F().ImageView(), Qt::Key_Left);
        QCOMPARE(F().PointPixel(1), QPoint(99, 100));
        QCOMPARE(F().GetConverter().Count, 3);
    }

    // A press on a mark moves its point only once the pointer has gone the
    // platform's drag distance on the screen: a click that slips is still a
    // click, at any zoom.
    void aPointMovesOnlyPastTheDragDistance() {
        CalibrateLinear();
        Click(F(), 100, 100);
        const int steps = F().UndoStack().count();
        const int distance = QApplication::startDragDistance();
        QVERIFY(distance >= 2);
        auto drag = [this](QPointF From, QPointF To) {
            TPictureView& view = F().ImageView();
            QMouseEvent press(QEvent::MouseButtonPress, From, QPointF(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &press);
            QMouseEvent move(QEvent::MouseMove, To, QPointF(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, To, QPointF(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &release);
        };
        const QPointF centre(F().ImageView().CentreOf({101, 99}));
        drag(centre, centre + QPointF(1, 0));  // the slip of the issue
        QCOMPARE(F().PointPixel(0), QPoint(100, 100));
        drag(centre, centre + QPointF(0, distance - 1));
        QCOMPARE(F().PointPixel(0), QPoint(100, 100));
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().UndoStack().count(), steps);
        drag(centre, centre + QPointF(distance, 0));
        QCOMPARE(F().PointPixel(0), QPoint(101 + distance, 99));

        // Zoomed in 8 times, one picture pixel is 8 screen pixels.
        for (int i = 0; i < 10 && F().Zoom() < 8.0; ++i) {
            F().ZoomIn1Click();
        }
        QCOMPARE(F().Zoom(), 8.0);
        const QPointF zoomed(F().ImageView().CentreOf(F().PointPixel(0)));
        drag(zoomed, zoomed + QPointF(distance - 1, 0));
        QCOMPARE(F().PointPixel(0), QPoint(101 + distance, 99));
        drag(zoomed, zoomed + QPointF(0, std::max(distance, 16)));
        QCOMPARE(F().PointPixel(0), QPoint(101 + distance, 99 + std::max(distance, 16) / 8));
        QCOMPARE(F().GetConverter().Count, 1);
    }

    // Waiting for the click that takes a curve's colour ends with the
    // picture: on a new one, a click is a click.
    void openingAPictureEndsTakingACurveColour() {
        CalibrateLinear();
        F().findChild<QAction*>("ExtractCurve1")->trigger();
        QVERIFY(F().IsPickingColour());
        int dialogs = 0;
        user->onExecute = [&dialogs](QDialog&) {
            ++dialogs;
            return true;
        };
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        Open(white, "next.png");
        QCOMPARE(F().GetPictureFile(), InDir("next.png"));
        QVERIFY(!F().IsPickingColour());
        QVERIFY(F().statusBar()->currentMessage().isEmpty());
        Click(F(), 50, 50);
        QCOMPARE(dialogs, 0);
        QVERIFY2(user->shown.empty(), qPrintable(user->Texts().join('\n')));
        QVERIFY(MarkAt(F().Picture(), 50, 50, MarkRed));
        QCOMPARE(F().GetLastClick().X, 50);
    }

    // Years in the point list read as years in every language.
    void thePointListShowsNumbersWithoutGroupSeparators() {
        for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                      QLocale(QLocale::German, QLocale::Germany)}) {
            init();
            QLocale::setDefault(locale);
            Calibrate(F(), {{20, 180}, "1990", "0"}, {{20, 20}, "", "80000"}, {{180, 180}, "2030", ""});
            Click(F(), 24, 100);  // X = 1990 + 4 / 4, Y = 80 * 500
            auto* table = Child<QTableView>(F(), "PointTable");
            QCOMPARE(table->model()->index(0, 2).data().toString(), QStringLiteral("1991"));
            QCOMPARE(table->model()->index(0, 3).data().toString(), QStringLiteral("40000"));
            form->hide();
            form.reset();
        }
        init();  // for cleanup
    }

    // Ctrl+O opens a picture, Ctrl+S saves, F1 shows the guide.
    void theUsualKeysReachTheCommands() {
        QImage white(60, 50, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(InDir("keys.png")));
        user->openNames.push_back(InDir("keys.png"));
        QTest::keyClick(&F(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(F().GetPictureFile(), InDir("keys.png"));
        Calibrate(F(), {{5, 45}, "0", "0"}, {{5, 5}, "", "8"}, {{55, 45}, "10", ""});
        Click(F(), 30, 20);
        user->saveNames.push_back(InDir("keys.DAT"));
        QTest::keyClick(&F(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(QFile::exists(InDir("keys.DAT")));
        QVERIFY(F().IsSaved());
        QTest::keyClick(&F(), Qt::Key_F1);
        auto* help = F().findChild<QTextBrowser*>("HelpBrowser");
        QVERIFY(help != nullptr);
        QVERIFY(help->window()->isVisible());
    }

    // Help > Plotpick Guide shows the user guide inside the program, with
    // its headings and its links within the page.
    void theHelpMenuShowsTheGuide() {
        auto* menu = F().findChild<QMenu*>("Help1");
        QVERIFY(menu != nullptr);
        QCOMPARE(menu->title(), QStringLiteral("&Help"));
        QAction* guide = F().findChild<QAction*>("Guide1");
        QVERIFY(menu->actions().contains(guide));
        guide->trigger();
        auto* help = F().findChild<QTextBrowser*>("HelpBrowser");
        QVERIFY(help != nullptr && help->window()->isVisible());
        QCOMPARE(help->window()->windowTitle(), QStringLiteral("Plotpick Guide"));
        const QString text = help->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Plotpick user guide")), qPrintable(text.left(80)));
        for (const char* heading : {"Taking the numbers off a chart", "The data file", "CSV and the clipboard"}) {
            QVERIFY2(text.contains(QLatin1String(heading)), heading);
        }
        QVERIFY(!text.contains(QStringLiteral("**")));  // Markdown shown as formatted text
    }

    // Every change to the data set and the reference points goes back step
    // by step, and forward again to the same end.
    void undoAndRedoRoundTripTheDataSet() {
        struct TSnapshot {
            std::vector<ValuePair> values;
            std::string name;
            int originX, topY, rightX;
            bool operator==(const TSnapshot& O) const {
                if (values.size() != O.values.size() || name != O.name || originX != O.originX || topY != O.topY ||
                    rightX != O.rightX) {
                    return false;
                }
                for (std::size_t i = 0; i < values.size(); ++i) {
                    if (values[i].X != O.values[i].X || values[i].Y != O.values[i].Y) {
                        return false;
                    }
                }
                return true;
            }
        };
        auto snap = [this] {
            const TConvert& c = F().GetConverter();
            return TSnapshot{c.Points(), c.DataName, c.OriginSet ? c.Origin.PixelX : -1, c.TopSet ? c.Top.PixelY : -1,
                             c.RightSet ? c.Right.PixelX : -1};
        };
        QList<TSnapshot> states{snap()};
        const QList<std::function<void()>> steps = {
            [this] { Click(F(), 20, 180); },
            [this] { Press(F(), "OriginButton"); },
            [this] { Click(F(), 20, 20); },
            [this] { Type(F(), "EditYTop", "80"); Press(F(), "TopButton"); },
            [this] { Click(F(), 180, 180); },
            [this] { Type(F(), "EditXRight", "16"); Press(F(), "RightButton"); },
            [this] { Press(F(), "Button1"); Click(F(), 60, 60); },
            [this] { Click(F(), 90, 120); },
            [this] { Click(F(), 150, 30); },
            [this] { F().NudgeSelectedPoint(-1, 0); },
            [this] { F().SelectPoint(0); F().DeleteSelectedPoint(); },
            [this] { user->inputs.push_back("Curve B"); F().setName1Click(); },
            [this] { user->answers.push_back(true); F().Clear1Click(); },
        };
        for (const auto& step : steps) {
            step();
            if (!(snap() == states.back())) {
                states << snap();
            }
        }
        QCOMPARE(states.size(), 11);  // the clicks before "Start" only mark positions
        QCOMPARE(F().UndoStack().count(), 10);
        for (qsizetype i = states.size() - 2; i >= 0; --i) {
            F().Undo1Click();
            QVERIFY2(snap() == states[i], qPrintable(QString("after undo to state %1").arg(i)));
        }
        for (qsizetype i = 1; i < states.size(); ++i) {
            F().findChild<QAction*>("Redo1")->trigger();
            QVERIFY2(snap() == states[i], qPrintable(QString("after redo to state %1").arg(i)));
        }
    }

    void exportedCsvReadsBackToTheSameNumbers() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // a comma locale
        Calibrate(F(), {{20, 180}, "0,001", "-3"}, {{20, 20}, "", "1e6"}, {{180, 180}, "1/3", ""});
        // "1/3" is not a number: the right point is refused; give it properly.
        QVERIFY(!user->Texts().filter("Right X value").isEmpty());
        Type(F(), "EditXRight", "0,3333333333333333");
        Press(F(), "RightButton");
        Press(F(), "Button1");
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));
        user->inputs.push_back("run 1, wet");
        F().setName1Click();
        for (const QPoint p : {QPoint(33, 151), QPoint(77, 19), QPoint(199, 0)}) {
            Click(F(), p.x(), p.y());
        }
        const std::vector<ValuePair> points = F().GetConverter().Points();
        user->saveNames.push_back(InDir("set.csv"));
        F().findChild<QAction*>("ExportCsv1")->trigger();
        const QStringList rows = ParseCsv(InDir("set.csv"));
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0], QStringLiteral("name|x|y"));
        for (std::size_t i = 0; i < points.size(); ++i) {
            const QStringList fields = rows[qsizetype(i) + 1].split(QLatin1Char('|'));
            QCOMPARE(fields.size(), 3);
            QCOMPARE(fields[0], QStringLiteral("run 1, wet"));
            QCOMPARE(QLocale::c().toDouble(fields[1]), points[i].X);
            QCOMPARE(QLocale::c().toDouble(fields[2]), points[i].Y);
        }

        // The point list as tab-separated text, numbers as the locale writes them.
        F().findChild<QAction*>("CopyPoints1")->trigger();
        const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("X\tY"));
        const QStringList cells = lines[1].split(QLatin1Char('\t'));
        QCOMPARE(QLocale().toDouble(cells[0]), points[0].X);
        QCOMPARE(QLocale().toDouble(cells[1]), points[0].Y);

        // A data file of two sets becomes one CSV with the name column.
        user->saveNames.push_back(InDir("two.DAT"));
        F().Save1Click();
        Click(F(), 40, 40);
        user->inputs.push_back("second");
        F().setName1Click();
        user->saveNames.push_back(InDir("two.DAT"));
        F().Save1Click();  // Enter on the question: append
        user->openNames.push_back(InDir("two.DAT"));
        user->saveNames.push_back(InDir("two.csv"));
        F().findChild<QAction*>("ExportDataFile1")->trigger();
        const QStringList all = ParseCsv(InDir("two.csv"));
        QCOMPARE(all.size(), 5);
        QVERIFY2(all[1].startsWith(QStringLiteral("run 1, wet|")), qPrintable(all[1]));
        QVERIFY2(all[4].startsWith(QStringLiteral("second|")), qPrintable(all[4]));
        // The data file keeps 15 digits.
        QVERIFY(std::abs(QLocale::c().toDouble(all[1].split('|')[1]) - points[0].X) <= 1e-14 * std::abs(points[0].X));
    }

    void theTitleNamesThePicture() {
        QImage white(50, 40, QImage::Format_RGB32);
        white.fill(Qt::white);
        Open(white, "chart one.png");
        QCOMPARE(F().windowTitle(), QStringLiteral("chart one.png - Dunby's Data Capture Program"));
    }

    void theMagnifierShowsThePixelsAroundThePointer() {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(70, 50, qRgb(10, 120, 240));
        picture.setPixel(71, 50, qRgb(250, 200, 0));
        Open(picture, "dots.png");
        F().ZoomOut1Click();  // the loupe's enlargement does not depend on the zoom
        Mouse(QEvent::MouseMove, {70, 50}, Qt::NoButton, Qt::NoButton);
        TLoupe& loupe = F().Magnifier();
        QVERIFY(loupe.isVisible());
        QCOMPARE(loupe.Centre(), QPoint(70, 50));
        const QImage shown = loupe.grab().toImage();
        const int middle = 1 + (TLoupe::Span / 2) * TLoupe::Enlargement + TLoupe::Enlargement / 2;
        QCOMPARE(shown.pixel(middle, middle), qRgb(10, 120, 240));
        QCOMPARE(shown.pixel(middle + TLoupe::Enlargement, middle - 2), qRgb(250, 200, 0));
        F().findChild<QAction*>("Magnifier1")->trigger();
        QVERIFY(!loupe.isVisible());
    }

    void threePointCalibrationOfARotatedChart_data() {
        QTest::addColumn<TRotatedChart>("chart");
        QTest::newRow("linear") << TRotatedChart{LinearAxis, LinearAxis, 0, 10, 0, 100};
        QTest::newRow("log-log") << TRotatedChart{Log10Axis, LogEAxis, 1, 1000, 0.01, 100};
        QTest::newRow("log X, turned back") << TRotatedChart{LogEAxis, LinearAxis, 0.1, 100, -5, 5, -2.0};
    }

    // A chart turned by 2 degrees: the reference points are marked at the
    // pixels nearest to the origin and the axes' ends, with the values of
    // those pixels; every click then gives the values of its pixel.
    void threePointCalibrationOfARotatedChart() {
        QFETCH(TRotatedChart, chart);
        QImage picture(480, 360, QImage::Format_RGB32);
        picture.fill(Qt::white);
        Open(picture, "turned.png");
        SetAxes(chart.xType, chart.yType);
        Child<QCheckBox>(F(), "AffineBox")->click();
        const QPoint origin = chart.Pixel(chart.x0, chart.y0).toPoint();
        const QPoint top = chart.Pixel(chart.x0, chart.y1).toPoint();
        const QPoint right = chart.Pixel(chart.x1, chart.y0).toPoint();
        auto mark = [&](QPoint at, const char* editX, const char* editY, const char* button) {
            const auto v = chart.Values(at);
            Click(F(), at.x(), at.y());
            Type(F(), editX, Exact(v.first));
            Type(F(), editY, Exact(v.second));
            Press(F(), button);
        };
        mark(origin, "EditX0", "EditY0", "OriginButton");
        mark(top, "EditXTop", "EditYTop", "TopButton");
        mark(right, "EditXRight", "EditYRight", "RightButton");
        Press(F(), "Button1");
        QVERIFY2(user->shown.empty(), user->shown.empty() ? "" : qPrintable(user->shown.front().text));
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));

        const QList<QPoint> clicks = {{100, 300}, {240, 180}, {400, 40}, {430, 330}, {75, 30}};
        for (const QPoint& p : clicks) {
            Click(F(), p.x(), p.y());
        }
        const std::vector<ValuePair> got = F().GetConverter().Points();
        QCOMPARE(got.size(), std::size_t(clicks.size()));
        for (qsizetype i = 0; i < clicks.size(); ++i) {
            const auto want = chart.Values(clicks[i]);
            auto near = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); };
            QVERIFY2(near(got[std::size_t(i)].X, want.first) && near(got[std::size_t(i)].Y, want.second),
                     qPrintable(QString("click %1: got (%2, %3), want (%4, %5)")
                                    .arg(i)
                                    .arg(got[std::size_t(i)].X, 0, 'g', 17)
                                    .arg(got[std::size_t(i)].Y, 0, 'g', 17)
                                    .arg(want.first, 0, 'g', 17)
                                    .arg(want.second, 0, 'g', 17)));
        }

        // The axes shown run through the chart's own axes, turned with it.
        const std::vector<QLineF>& axes = F().AxisLines();
        QCOMPARE(axes.size(), std::size_t(2));
        auto distance = [](const QLineF& line, QPointF p) {
            const QPointF d = line.p2() - line.p1();
            return std::abs(d.x() * (p.y() - line.p1().y()) - d.y() * (p.x() - line.p1().x())) /
                   std::hypot(d.x(), d.y());
        };
        const QPointF half(0.5, 0.5);
        QVERIFY(distance(axes[0], chart.Pixel(chart.x1, chart.y0) + half) < 1.0);
        QVERIFY(distance(axes[1], chart.Pixel(chart.x0, chart.y1) + half) < 1.0);
    }

    void extractionAtWholeYearsOfAScannedFigure_data() {
        QTest::addColumn<double>("legendLeft");  // the year of the legend box's left side
        QTest::addColumn<QString>("file");
        QTest::newRow("legend right of the curve") << 2017.0 << QStringLiteral("scan.png");
        // The legend's sample line spans 1988 to 1991, above the curve's
        // highest stretch there (by some 8 units, 50 pixels).
        QTest::newRow("legend above the curve") << 1987.0 << QStringLiteral("scan.png");
        QTest::newRow("saved as JPEG") << 2017.0 << QStringLiteral("scan.jpg");
    }

    // A scanned figure: yearly values drawn as a red line in a chart with a
    // grey grid and a legend whose sample line has the curve's colour, turned
    // by 1.5 degrees, with noise in every pixel (and JPEG's losses in one
    // row). The reference points are clicked at the pixels nearest to the
    // axes' ends and their values typed as a user reads them; the curve is
    // then extracted at default settings with points at every whole year.
    void extractionAtWholeYearsOfAScannedFigure() {
        QFETCH(double, legendLeft);
        QFETCH(QString, file);
        const TRotatedChart chart{LinearAxis, LinearAxis, 1980, 2030, 0, 50, 1.5};
        auto known = [](int Year) { return 25.0 + 12.0 * std::sin((Year - 1985) / 4.0); };
        QImage picture(480, 360, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(chart.pivot);
            painter.rotate(chart.angle);
            painter.translate(-chart.pivot);
            // Upright chart: x 1980..2030 on columns 60..420, y 0..50 on rows 320..20.
            auto at = [](double X, double Y) { return QPointF(60 + 360 * (X - 1980) / 50, 320 - 300 * Y / 50); };
            painter.setPen(QPen(QColor(200, 200, 200), 1));
            for (int y = 10; y <= 50; y += 10) {
                painter.drawLine(at(1980, y), at(2030, y));
            }
            for (int x = 1985; x <= 2030; x += 5) {
                painter.drawLine(at(x, 0), at(x, 50));
            }
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(at(1980, 0), at(2030, 0));
            painter.drawLine(at(1980, 0), at(1980, 50));
            QPolygonF line;
            for (int year = 1985; year <= 2015; ++year) {
                line << at(year, known(year));
            }
            const QColor red(220, 30, 30);
            painter.setPen(QPen(red, 2));
            painter.drawPolyline(line);
            // The legend, in the chart's empty top corner.
            const double l = legendLeft;
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(at(l, 48), at(l + 12.5, 43)));
            painter.setPen(QPen(red, 2));
            painter.drawLine(at(l + 1, 45.5), at(l + 4, 45.5));
            painter.setPen(Qt::black);
            painter.drawText(at(l + 5, 44.5), QStringLiteral("carbon"));
        }
        std::uint32_t noise = 12345;
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                auto jitter = [&noise](int C) {
                    noise = noise * 1664525u + 1013904223u;
                    return std::clamp(C + int(noise >> 24) % 31 - 15, 0, 255);
                };
                row[x] = qRgb(jitter(qRed(row[x])), jitter(qGreen(row[x])), jitter(qBlue(row[x])));
            }
        }
        Open(picture, file);
        Child<QCheckBox>(F(), "AffineBox")->click();
        auto mark = [&](double X, double Y, const char* editX, const char* editY, const char* button) {
            // The pixel that holds the axis end.
            const QPointF end = chart.Pixel(X, Y);
            const QPoint p(int(std::floor(end.x())), int(std::floor(end.y())));
            Click(F(), p.x(), p.y());
            Type(F(), editX, QString::number(X));
            Type(F(), editY, QString::number(Y));
            Press(F(), button);
        };
        mark(1980, 0, "EditX0", "EditY0", "OriginButton");
        mark(1980, 50, "EditXTop", "EditYTop", "TopButton");
        mark(2030, 0, "EditXRight", "EditYRight", "RightButton");
        Press(F(), "Button1");
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));

        F().ExtractCurve1Click();
        const QPointF onCurve = chart.Pixel(2000, known(2000));
        user->onExecute = [](QDialog& dialog) {
            static_cast<TExtractDialog&>(dialog).SetWholeUnits();
            return true;
        };
        Click(F(), int(onCurve.x()), int(onCurve.y()));
        const std::vector<ValuePair> got = F().GetConverter().Points();
        QCOMPARE(got.size(), std::size_t(2015 - 1985 + 1));
        for (std::size_t i = 0; i < got.size(); ++i) {
            const int year = 1985 + int(i);
            QVERIFY2(std::abs(got[i].X - year) <= 0.005 * 50 && std::abs(got[i].Y - known(year)) <= 0.005 * 50,
                     qPrintable(QString("point %1: got (%2, %3), want (%4, %5)")
                                    .arg(i)
                                    .arg(got[i].X, 0, 'g', 8)
                                    .arg(got[i].Y, 0, 'g', 8)
                                    .arg(year)
                                    .arg(known(year))));
        }
    }

    // Typed X values get points in the order typed; values the curve does
    // not reach get none; a text that is not a number is refused, naming it.
    void extractionAtTypedValues() {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setPen(QPen(QColor(0, 0, 200), 1));
            painter.drawLine(40, 150, 160, 30);  // y = x - 20 + 30 on the calibration below
        }
        Open(picture, "typed.png");
        CalibrateLinear();  // X = (col - 20) / 10, Y = (180 - row) / 2
        for (const char* typed : {"6.03; 2.5 9", "2,5; x"}) {
            user->onExecute = [typed](QDialog& dialog) {
                static_cast<TExtractDialog&>(dialog).SetValues(QString::fromLatin1(typed));
                return true;
            };
            F().ExtractCurve1Click();
            Click(F(), 100, 90);
        }
        const std::vector<ValuePair> got = F().GetConverter().Points();
        QCOMPARE(got.size(), std::size_t(3));
        const double wantX[] = {6.03, 2.5, 9};
        for (std::size_t i = 0; i < got.size(); ++i) {
            // On the line from (2, 15) to (14, 75): Y = 5 X + 5.
            QVERIFY(std::abs(got[i].X - wantX[i]) < 1e-9);
            QVERIFY2(std::abs(got[i].Y - (5 * wantX[i] + 5)) <= 0.5, qPrintable(QString::number(got[i].Y)));
        }
        QCOMPARE(user->shown.size(), std::size_t(1));
        QVERIFY2(user->shown.front().text.contains(QStringLiteral("\"2,5\"")), qPrintable(user->shown.front().text));

        // A drag that comes back to where it began leaves the point placed
        // between pixels as it was.
        const QPoint mark = F().PointPixel(0);
        const QPoint away = mark + QPoint(QApplication::startDragDistance() + 5, 0);
        Mouse(QEvent::MouseButtonPress, mark, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseMove, mark, Qt::NoButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, mark, Qt::LeftButton, Qt::NoButton);
        Press(F(), "Button1");  // Start again: the points are converted again from their places
        QCOMPARE(F().GetConverter().Data[0].X, got[0].X);
        QVERIFY(std::abs(F().GetConverter().Data[0].X - 6.03) < 1e-9);
    }

    // A session with a three-point calibration of a turned log chart, clicked
    // points and points placed between pixels, saved through the menu, the
    // window closed, a new window opening it: the same reference points,
    // the same conversion of every pixel, the same points, places and
    // doubtful marks, to the bit. A changed picture is asked about; a damaged
    // session names its line.
    void sessionSavedClosedAndReopenedIsTheSame() {
        const TRotatedChart chart{LogEAxis, LinearAxis, 0.1, 100, -5, 5, -2.0};
        QImage picture(480, 360, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setPen(QPen(QColor(0, 0, 200), 2));
            painter.drawLine(chart.Pixel(0.2, -4), chart.Pixel(50, 4));
        }
        Open(picture, "session.png");
        SetAxes(chart.xType, chart.yType);
        Child<QCheckBox>(F(), "AffineBox")->click();
        auto mark = [&](double X, double Y, const char* editX, const char* editY, const char* button) {
            const QPoint p = chart.Pixel(X, Y).toPoint();
            Click(F(), p.x(), p.y());
            Type(F(), editX, QString::number(X));
            Type(F(), editY, QString::number(Y));
            Press(F(), button);
        };
        mark(0.1, -5, "EditX0", "EditY0", "OriginButton");
        mark(0.1, 5, "EditXTop", "EditYTop", "TopButton");
        mark(100, -5, "EditXRight", "EditYRight", "RightButton");
        Press(F(), "Button1");
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));
        Click(F(), 100, 300);
        Click(F(), 333, 77);
        user->onExecute = [](QDialog& dialog) {
            static_cast<TExtractDialog&>(dialog).SetValues(QStringLiteral("0.5 3 7.25"));
            return true;
        };
        F().ExtractCurve1Click();
        const QPointF onLine = chart.Pixel(1, chart.y0 + 8 * (std::log(1 / 0.2) / std::log(50 / 0.2)));
        Click(F(), int(onLine.x()), int(onLine.y()));
        QCOMPARE(F().GetConverter().Count, 5);
        user->inputs.push_back(QStringLiteral("Turned line"));
        F().setName1Click();

        const TConvert before = F().GetConverter();
        const QString path = InDir("day.plotpick");
        user->saveNames.push_back(path);
        F().findChild<QAction*>("SaveSession1")->trigger();
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(F().IsSaved());
        const QAbstractItemModel* table = Child<QTableView>(F(), "PointTable")->model();
        QStringList listed;
        for (int r = 0; r < table->rowCount(); ++r) {
            listed << table->headerData(r, Qt::Vertical).toString();
            for (int c = 0; c < table->columnCount(); ++c) {
                listed << table->index(r, c).data().toString();
            }
        }
        auto same = [](double A, double B) { return std::bit_cast<std::uint64_t>(A) == std::bit_cast<std::uint64_t>(B); };
        std::vector<ValuePair> converted;
        TConvert probe = before;
        for (const QPoint& p : {QPoint(0, 0), QPoint(77, 301), QPoint(479, 359)}) {
            converted.push_back(probe.ConvertPixel({p.x(), p.y()}));
        }

        NewWindow();
        user->openNames.push_back(path);
        F().findChild<QAction*>("OpenSession1")->trigger();
        QVERIFY2(user->shown.empty(), user->shown.empty() ? "" : qPrintable(user->shown.front().text));
        TConvert after = F().GetConverter();
        QCOMPARE(after.Count, before.Count);
        QCOMPARE(after.DataName, std::string("Turned line"));
        QVERIFY(after.Ready && after.IsAffine());
        QCOMPARE(after.XAxisType, chart.xType);
        for (const auto& [a, b] : {std::pair{after.Origin, before.Origin}, {after.Top, before.Top}, {after.Right, before.Right}}) {
            QVERIFY(a.PixelX == b.PixelX && a.PixelY == b.PixelY && same(a.ValueX, b.ValueX) && same(a.ValueY, b.ValueY));
        }
        for (int i = 0; i < before.Count; ++i) {
            QVERIFY2(same(after.Data[std::size_t(i)].X, before.Data[std::size_t(i)].X) &&
                         same(after.Data[std::size_t(i)].Y, before.Data[std::size_t(i)].Y),
                     qPrintable(QString::number(i)));
        }
        std::size_t k = 0;
        for (const QPoint& p : {QPoint(0, 0), QPoint(77, 301), QPoint(479, 359)}) {
            const ValuePair v = after.ConvertPixel({p.x(), p.y()});
            QVERIFY(same(v.X, converted[k].X) && same(v.Y, converted[k].Y));
            ++k;
        }
        QStringList relisted;
        const QAbstractItemModel* again = Child<QTableView>(F(), "PointTable")->model();
        for (int r = 0; r < again->rowCount(); ++r) {
            relisted << again->headerData(r, Qt::Vertical).toString();
            for (int c = 0; c < again->columnCount(); ++c) {
                relisted << again->index(r, c).data().toString();
            }
        }
        QCOMPARE(relisted, listed);
        QVERIFY(F().IsSaved());

        // The picture changed since: asked, and No opens nothing.
        QImage changed = picture;
        changed.setPixel(0, 0, qRgb(1, 2, 3));
        QVERIFY(changed.save(InDir("session.png")));
        NewWindow();
        user->openNames.push_back(path);
        F().findChild<QAction*>("OpenSession1")->trigger();
        QCOMPARE(user->shown.size(), std::size_t(1));
        QVERIFY(user->shown.front().text.contains(QStringLiteral("has changed")));
        QCOMPARE(F().GetConverter().Count, 0);

        // A damaged line is named.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("point 1 2 three 4 0\n");
        file.close();
        user->shown.clear();
        QVERIFY(!F().OpenSession(path));
        QCOMPARE(user->shown.size(), std::size_t(1));
        QVERIFY2(user->shown.front().text.contains(QStringLiteral("line 15")), qPrintable(user->shown.front().text));
    }

    // Data sets saved to a data file come back to be edited: every set, its
    // values to the bit, each point at the pixel it was clicked at.
    void dataFileOpenedAgainForEditing() {
        CalibrateLinear();
        const QList<QPoint> first = {{30, 170}, {57, 101}, {160, 33}};
        const QList<QPoint> second = {{44, 44}, {120, 150}};
        const QString path = InDir("points.DAT");
        std::vector<std::vector<ValuePair>> kept;
        for (const auto& [clicks, name] : {std::pair{first, "first"}, std::pair{second, "second"}}) {
            for (const QPoint& p : clicks) {
                Click(F(), p.x(), p.y());
            }
            user->inputs.push_back(QString::fromLatin1(name));
            F().setName1Click();
            kept.push_back(F().GetConverter().Points());
            user->saveNames.push_back(path);
            user->choices.push_back(TAnswer::No);  // append
            F().Save1Click();
        }
        QCOMPARE(F().GetConverter().Count, 0);
        user->shown.clear();
        user->openNames.push_back(path);
        F().findChild<QAction*>("OpenDataFile1")->trigger();
        QVERIFY2(user->shown.empty(), qPrintable(user->Texts().join('\n')));
        QCOMPARE(F().DataSets().Count(), 2);
        for (const auto& [index, clicks, name] : {std::tuple{0, first, "first"}, std::tuple{1, second, "second"}}) {
            F().SwitchDataSet(index);
            const TConvert& c = F().GetConverter();
            QCOMPARE(c.DataName, std::string(name));
            QCOMPARE(c.Count, int(clicks.size()));
            for (int i = 0; i < c.Count; ++i) {
                QCOMPARE(c.Data[std::size_t(i)].X, kept[std::size_t(index)][std::size_t(i)].X);
                QCOMPARE(c.Data[std::size_t(i)].Y, kept[std::size_t(index)][std::size_t(i)].Y);
                QCOMPARE(F().PointPixel(i), clicks[i]);
            }
        }
        const std::vector<ValuePair> shown = kept[1];
        // Edited like clicked points.
        F().SelectPoint(0);
        F().NudgeSelectedPoint(1, 0);
        QCOMPARE(F().GetConverter().Data[0].X, shown[0].X + 0.1);
    }

    // A chart written to page 2 of a PDF file (QPdfWriter) and the same chart
    // painted on a picture at the same resolution and saved as PNG: opened,
    // calibrated and clicked alike, they give the same values, each within
    // half a pixel of the value charted.
    void pdfPageDigitisesLikeItsPngRendering() {
        // In points (1/72 inch): x 0..10 on 20..180, y 0..100 on 130..10.
        const QList<QPointF> values = {{1, 20}, {3.5, 55}, {6, 80}, {9, 35}};
        auto at = [](QPointF V) { return QPointF(20 + 16 * V.x(), 130 - 1.2 * V.y()); };
        auto paint = [&](QPainter& Painter) {
            Painter.setPen(QPen(Qt::black, 0.5));
            Painter.drawLine(at({0, 0}), at({10, 0}));
            Painter.drawLine(at({0, 0}), at({0, 100}));
            Painter.setPen(Qt::NoPen);
            Painter.setBrush(QColor(139, 0, 139));
            for (const QPointF& v : values) {
                Painter.drawRect(QRectF(at(v) - QPointF(2, 2), QSizeF(4, 4)));
            }
        };
        const QString pdf = InDir("paper.pdf");
        {
            QPdfWriter writer(pdf);
            writer.setPageSize(QPageSize(QSizeF(200, 150), QPageSize::Point));
            writer.setPageMargins(QMarginsF());
            writer.setResolution(72);
            QPainter painter(&writer);
            painter.drawText(QPointF(20, 20), QStringLiteral("Page one has no chart"));
            writer.newPage();
            paint(painter);
        }
        QImage png(400, 300, QImage::Format_RGB32);  // 144 dpi: 2 pixels a point
        png.fill(Qt::white);
        {
            QPainter painter(&png);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(2, 2);
            paint(painter);
        }

        QImage start(50, 50, QImage::Format_RGB32);
        start.fill(Qt::white);
        QVERIFY(start.save(InDir(QStringLiteral("start.png"))));
        std::vector<std::vector<ValuePair>> got;
        for (const QString& name : {QStringLiteral("paper.pdf"), QStringLiteral("paper.png")}) {
            if (name.endsWith(QLatin1String(".png"))) {
                QVERIFY(png.save(InDir(name)));
            }
            int pages = 0;
            user->onExecute = [&pages](QDialog& dialog) {
                auto& ask = static_cast<TPdfDialog&>(dialog);
                ask.SetPage(2);
                ask.SetDpi(144);
                pages = dialog.findChild<QSpinBox*>("PageEdit")->maximum();
                return true;
            };
            if (!user->openNames.empty()) {
                F().Open1Click();  // a plain picture first
                user->shown.clear();
            }
            user->openNames.push_back(InDir(name));
            F().Open1Click();
            QVERIFY2(user->shown.empty(), user->shown.empty() ? "" : qPrintable(user->shown.front().text));
            QCOMPARE(pages, name.endsWith(QLatin1String(".pdf")) ? 2 : 0);
            QCOMPARE(F().Picture().size(), QSize(400, 300));
            auto pixel = [&at](QPointF V) {
                const QPointF p = 2 * at(V);
                return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
            };
            Calibrate(F(), {pixel({0, 0}), "0", "0"}, {pixel({0, 100}), "", "100"}, {pixel({10, 0}), "10", ""});
            for (const QPointF& v : values) {
                const QPoint p = pixel(v);
                QVERIFY2(qGray(F().Picture().pixel(p)) < 100, qPrintable(name));  // on the marker
                Click(F(), p.x(), p.y());
            }
            got.push_back(F().GetConverter().Points());
            user->answers.push_back(true);  // the next picture may drop these points
            user->openNames.push_back(InDir(QStringLiteral("start.png")));
        }
        QCOMPARE(got[0].size(), std::size_t(values.size()));
        for (qsizetype i = 0; i < values.size(); ++i) {
            const ValuePair& a = got[0][std::size_t(i)];
            const ValuePair& b = got[1][std::size_t(i)];
            QCOMPARE(a.X, b.X);
            QCOMPARE(a.Y, b.Y);
            // Half a pixel: 1/64 of X's unit, 1/4.8 of Y's.
            QVERIFY(std::abs(a.X - values[i].x()) <= 0.5 / 32 && std::abs(a.Y - values[i].y()) <= 0.5 / 2.4);
        }
    }

    // Files dropped on the window: a picture opens as with File > Open, a
    // session as with File > Open Session; two files at once are refused.
    void droppedFilesOpen() {
        auto drop = [this](const QStringList& Paths) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString& p : Paths) {
                urls << QUrl::fromLocalFile(p);
            }
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&F(), &enter);
            if (!enter.isAccepted()) {
                return false;
            }
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&F(), &dropped);
            return true;
        };
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        QVERIFY(picture.save(InDir("dropped.png")));
        QVERIFY(!drop({InDir("dropped.png"), InDir("dropped.png")}));
        QVERIFY(F().GetPictureFile() != InDir("dropped.png"));
        QVERIFY(drop({InDir("dropped.png")}));
        QCOMPARE(F().GetPictureFile(), InDir("dropped.png"));
        QCOMPARE(F().Picture().size(), QSize(120, 90));

        Calibrate(F(), {{10, 80}, "0", "0"}, {{10, 10}, "", "7"}, {{110, 80}, "5", ""});
        Click(F(), 60, 40);
        QVERIFY(F().SaveSession(InDir("dropped.plotpick")));
        NewWindow();
        QVERIFY(drop({InDir("dropped.plotpick")}));
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().PointPixel(0), QPoint(60, 40));
    }

    // A curve of known formula drawn in one colour among black axes and a
    // grey grid: the extracted points lie within one pixel of it and behave
    // like clicked points.
    void extractedPointsFollowTheCurve() {
        QImage picture(480, 360, QImage::Format_RGB32);
        picture.fill(Qt::white);
        auto curveRow = [](double col) { return 170.0 + 110.0 * std::sin((col - 60.0) / 60.0); };
        {
            QPainter painter(&picture);
            painter.setPen(QPen(QColor(200, 200, 200), 1));
            for (int row = 20; row <= 320; row += 30) {
                painter.drawLine(60, row, 420, row);
            }
            painter.setPen(QPen(Qt::black, 1));
            painter.drawLine(60, 320, 420, 320);
            painter.drawLine(60, 320, 60, 20);
            QPolygonF curve;
            for (double col = 60; col <= 420; col += 0.5) {
                curve << QPointF(col + 0.5, curveRow(col) + 0.5);
            }
            painter.setPen(QPen(QColor(220, 30, 30), 2));
            painter.drawPolyline(curve);
        }
        Open(picture, "curve.png");
        Calibrate(F(), {{60, 320}, "0", "0"}, {{60, 20}, "", "300"}, {{420, 320}, "360", ""});
        F().findChild<QAction*>("ExtractCurve1")->trigger();
        QVERIFY(F().IsPickingColour());
        const QPoint onCurve(200, int(std::lround(curveRow(200))));
        QCOMPARE(QColor(F().Picture().pixel(onCurve)).red(), 220);
        user->onExecute = [](QDialog& dialog) {
            auto& extract = static_cast<TExtractDialog&>(dialog);
            extract.SetTolerance(60);
            extract.SetStep(12);
            return true;
        };
        Click(F(), onCurve.x(), onCurve.y());
        QVERIFY(!F().IsPickingColour());
        const int count = F().GetConverter().Count;
        QVERIFY2(count >= 28 && count <= 31, qPrintable(QString::number(count)));
        for (int i = 0; i < count; ++i) {
            const QPoint p = F().PointPixel(i);
            QVERIFY2(std::abs(p.y() - curveRow(p.x())) <= 1.0,
                     qPrintable(QString("point %1 at (%2, %3), curve at row %4").arg(i).arg(p.x()).arg(p.y()).arg(curveRow(p.x()))));
            // One pixel is one unit on both axes here.
            const ValuePair v = F().GetConverter().Data[std::size_t(i)];
            QVERIFY(std::abs((320 - v.Y) - curveRow(60 + v.X)) <= 1.0);
            if (i > 0) {
                QCOMPARE(p.x() - F().PointPixel(i - 1).x(), 12);
            }
        }
        QVERIFY(MarkAt(F().Picture(), F().PointPixel(3).x(), F().PointPixel(3).y(), MarkBlue));

        // Like clicked points: in the list, and taken back in one step.
        QCOMPARE(Child<QTableView>(F(), "PointTable")->model()->rowCount(), count);
        F().Undo1Click();
        QCOMPARE(F().GetConverter().Count, 0);
        F().findChild<QAction*>("Redo1")->trigger();
        QCOMPARE(F().GetConverter().Count, count);

        // A number of points instead of a step.
        user->onExecute = [](QDialog& dialog) {
            static_cast<TExtractDialog&>(dialog).SetCount(7);
            return true;
        };
        F().ExtractCurve1Click();
        Click(F(), onCurve.x(), onCurve.y());
        QCOMPARE(F().GetConverter().Count, count + 7);
        QVERIFY(std::abs(F().PointPixel(count).x() - 60) <= 1);
        QVERIFY(std::abs(F().PointPixel(count + 6).x() - 420) <= 1);
    }
};

QTEST_MAIN(TestTools)
#include "plotpick_tools_tests.moc"
