// The capture window driven by a scripted user on the offscreen platform.

#include "FakePrompts.h"
#include "RecentFiles.h"
#include "TestPictures.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QMimeData>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <optional>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

// On the 200 x 200 start picture: origin (20, 180) = (0, 0), top row 20 = 80,
// right column 180 = 16; so X = (col - 20) / 10 and Y = (180 - row) / 2.
void CalibrateLinear(TForm1& F) {
    // Each reference point is a pixel plus the texts for its X and Y value. The top point gives
    // only Y and the right point only X; the empty text stands for the value that is not given
    // there. Many expected numbers below follow from this scale: pixel (100, 100) is X = 80 / 10 =
    // 8 and Y = 80 / 2 = 40.
    Calibrate(F, {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""});
}

// True when all 25 pixels of the mark at (X, Y) have Color.
bool MarkIs(const QImage& Picture, int X, int Y, QRgb Color) {
    // The loop reads two pixels to each side without checking the bounds, so X and Y must lie at
    // least 2 from the picture's edges. The test of marks at the edge therefore reads single
    // pixels.
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (Picture.pixel(X + dx, Y + dy) != Color) {
                return false;
            }
        }
    }
    return true;
}

// A file that cannot be opened reads as empty, so a comparison with expected bytes fails instead
// of stopping here. The file is opened without the Text flag, which keeps "\r\n" exactly as
// stored.
QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    // A failed QVERIFY returns from this helper only; the test is marked as failed, but its
    // function goes on after the call.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

}  // namespace

// QTest runs the private slots below as tests, with init before and cleanup after each, so a test
// starts with a fresh window and cleared settings. The fixture supplies the form, the scripted
// user and the folder for files. Answers for that user are queued before the call that asks for
// them, and what was asked is read back from it afterwards.
class TestWindow : public QObject, private WindowFixture {
    Q_OBJECT

    QTemporaryDir settings;  // the user's settings while the tests run

    TForm1& F() { return *form; }
    QString InDir(const QString& Name) const { return dir->filePath(Name); }

    // Saves a picture as a file and opens it through File > Open.
    void OpenPicture(const QImage& Picture, const QString& Name) {
        // QImage::save chooses the format by the name's suffix, so the name decides which kind of
        // file the window is given.
        QVERIFY(Picture.save(InDir(Name)));
        // The name has to be queued before Open1Click, because the open dialog is answered from
        // this list during that call.
        user->openNames.push_back(InDir(Name));
        F().Open1Click();
    }

private slots:
    void initTestCase() {
        // Some tests close the window. With the default setting, closing the last visible window
        // would ask the application itself to quit in the middle of the run.
        QApplication::setQuitOnLastWindowClosed(false);
        QStandardPaths::setTestModeEnabled(true);
        // Both formats are redirected, and before any QSettings object is created, because setPath
        // has no effect on objects that already exist.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    }

    void init() {
        // Cleared before the window is opened, so that it cannot find files listed by an earlier
        // test; the recent files test compares the whole list. The temporary object writes its
        // change out when it is destroyed at the end of the statement.
        QSettings(QStringLiteral("pkavra"), QStringLiteral("plotpick")).clear();
        QVERIFY(OpenWindow());
    }

    void cleanup() {
        CloseWindow();
    }

    // File > Open Recent: newest first, six at most, kept from one window
    // (one run) to the next; a file no longer there drops out; an item opens
    // its picture or its session.
    void recentFilesKeepTheLastSixThatAreStillThere() {
        QImage white(60, 40, QImage::Format_RGB32);
        white.fill(Qt::white);
        QStringList opened;
        // Seven pictures are one more than the list holds, so p1 must fall out at the end.
        for (int i = 1; i <= 7; ++i) {
            const QString name = QStringLiteral("p%1.png").arg(i);
            OpenPicture(white, name);
            // Prepending keeps the newest first: after the loop opened[0] is p7, opened[3] is p4
            // and opened[6] is p1. Absolute paths are used because the list is compared in that
            // form.
            opened.prepend(QFileInfo(InDir(name)).absoluteFilePath());
        }
        const QStringList six = opened.mid(0, 6);  // p7 .. p2
        QCOMPARE(F().RecentFiles().Files(), six);
        auto* menu = Child<QMenu>(F(), "RecentFiles1");
        QCOMPARE(menu->actions().size(), 6);
        // Only the end of the item's text is compared, so the text may have something in front of
        // the path.
        QVERIFY(menu->actions().front()->text().endsWith(QDir::toNativeSeparators(six.front())));

        // Opening one again puts it first, once.
        OpenPicture(white, "p4.png");
        // p4 moves from fourth place to the front and the others keep their order: p4, p7, p6, p5,
        // p3, p2. A second entry for p4 would push p2 out and fail here.
        QCOMPARE(F().RecentFiles().Files(),
                 (QStringList{opened[3], opened[0], opened[1], opened[2], opened[4], opened[5]}));

        // A saved session is listed, and a new window (the next run) finds
        // the same list, without the file deleted meanwhile.
        QVERIFY(F().SaveSession(InDir("work.plotpick")));
        QVERIFY(QFile::remove(opened[1]));  // p6
        TFakePrompts user2;
        // This window is created after the save and the deletion, and it has its own scripted
        // user, so nothing it asks mixes with the first window's record.
        TForm1 next(user2);
        const QString session = QFileInfo(InDir("work.plotpick")).absoluteFilePath();
        QCOMPARE(next.RecentFiles().Files(), (QStringList{session, opened[3], opened[0], opened[2], opened[4]}));
        auto* nextMenu = Child<QMenu>(next, "RecentFiles1");
        QCOMPARE(nextMenu->actions().size(), 5);

        // Choosing an item opens it: a picture as a picture, a session as a
        // session.
        Child<QAction>(next, "Recent3")->trigger();
        // The file may be opened only after trigger() has returned, so the macro keeps the event
        // loop running until the value matches or the time is up.
        QTRY_COMPARE(next.GetPictureFile(), opened[0]);
        QCOMPARE(next.RecentFiles().Files().front(), opened[0]);
        // Opening p5 in the first window must not disturb the second one's choice: its second item
        // still has to be the session.
        F().OpenAnyFile(opened[2]);
        Child<QAction>(next, "Recent2")->trigger();  // the session, now second
        // The session was saved while p4 was the open picture, so opening it has to bring back p4
        // and not the p7 shown just before.
        QTRY_COMPARE(next.GetPictureFile(), QFileInfo(InDir("p4.png")).absoluteFilePath());
        QCOMPARE(next.RecentFiles().Files().front(), session);
    }

    // View > Snap to Markers: a click a few pixels off a filled circle is
    // taken at the circle's centre, shown by hovering before the click; a
    // click on a line is taken where it is; switched off, every click is
    // taken where it is.
    void clicksNearAMarkerSnapToItsCentre() {
        struct TCircle {
            QPointF Centre;  // in pixel coordinates: pixel (x, y) covers (x..x+1, y..y+1) shifted by -0.5
            double Radius;
            QRgb Color;
            bool Smooth;
            QPoint Click;  // offset from the centre's pixel
        };
        // The circles cover sharp and smoothed edges, and centres on whole pixels as well as
        // between them. The offsets are large enough that a click taken where it is would miss the
        // tolerance below.
        const TCircle circles[] = {
            {{60, 60}, 4, qRgb(220, 0, 0), false, {3, -2}},
            {{100.5, 90.5}, 5, qRgb(0, 0, 200), true, {-3, 3}},
            {{140.25, 120.75}, 6, qRgb(0, 150, 0), true, {4, 1}},
            {{50, 140}, 3, qRgb(0, 0, 0), false, {2, 2}},
            {{150, 50}, 4, qRgb(200, 0, 200), false, {6, 0}},  // off the circle, on the paper
            {{90.25, 150.5}, 5, qRgb(0, 0, 0), true, {5, 0}},   // on the circle's pale smoothed edge
        };
        QImage chart(200, 200, QImage::Format_RGB32);
        chart.fill(Qt::white);
        {
            // The painter lives in its own block so that painting has ended before the picture is
            // saved to a file.
            QPainter paint(&chart);
            for (const TCircle& c : circles) {
                paint.setRenderHint(QPainter::Antialiasing, c.Smooth);
                paint.setPen(Qt::NoPen);
                paint.setBrush(QColor(c.Color));
                // The painter puts the middle of pixel (x, y) at (x + 0.5, y + 0.5), while Centre
                // counts it as (x, y). The circle at (60, 60) is therefore drawn around (60.5,
                // 60.5).
                paint.drawEllipse(c.Centre + QPointF(0.5, 0.5), c.Radius, c.Radius);
            }
            paint.setPen(Qt::black);
            paint.drawLine(20, 170, 190, 170);  // a line is no marker
        }
        // The picture has to be opened before the calibration, because opening one drops the
        // reference points.
        OpenPicture(chart, "markers.png");
        CalibrateLinear(F());
        QVERIFY(!Child<QAction>(F(), "SnapToMarkers1")->isChecked());  // off at first
        Child<QAction>(F(), "SnapToMarkers1")->trigger();
        TPictureView& view = F().ImageView();
        for (const TCircle& c : circles) {
            // A centre between pixels is rounded down before the offset is added: (100.5, 90.5)
            // becomes (100, 90), and with (-3, 3) the click lands on (97, 93).
            const QPoint click = QPoint(int(std::floor(c.Centre.x())), int(std::floor(c.Centre.y()))) + c.Click;
            const QString at = QStringLiteral("circle at %1, %2").arg(c.Centre.x()).arg(c.Centre.y());
            // The mouse is moved first and the target read before any button is pressed, so this
            // checks the hover display apart from the click.
            QTest::mouseMove(&view, view.CentreOf(click));
            const std::optional<QPointF> shown = view.SnapTarget();
            QVERIFY2(shown.has_value(), qPrintable(at));
            QVERIFY2(std::abs(shown->x() - c.Centre.x()) <= 0.25 && std::abs(shown->y() - c.Centre.y()) <= 0.25,
                     qPrintable(at));
            // The count must rise by exactly one, which shows that the click added a point and did
            // not select one that was already there.
            const int before = F().GetConverter().Count;
            Click(F(), click.x(), click.y());
            QCOMPARE(F().GetConverter().Count, before + 1);
            const ValuePair v = F().GetConverter().Points().back();
            // X = (col - 20) / 10, Y = (180 - row) / 2: 0.25 px is 0.025 in X, 0.125 in Y.
            QVERIFY2(std::abs(v.X - (c.Centre.x() - 20) / 10) <= 0.025, qPrintable(at));
            QVERIFY2(std::abs(v.Y - (180 - c.Centre.y()) / 2) <= 0.125, qPrintable(at));
        }

        // On a line, and on the paper far from anything: taken where clicked.
        for (const QPoint click : {QPoint(100, 170), QPoint(100, 30)}) {
            QTest::mouseMove(&view, view.CentreOf(click));
            QVERIFY(!view.SnapTarget().has_value());
            Click(F(), click.x(), click.y());
            const ValuePair v = F().GetConverter().Points().back();
            QCOMPARE(v.X, (click.x() - 20) / 10.0);
            QCOMPARE(v.Y, (180 - click.y()) / 2.0);
        }

        // Switched off: the first circle's click is taken where it is.
        Child<QAction>(F(), "SnapToMarkers1")->trigger();
        // The click is at (63, 58), so the expected values are 4.3 and 61. A click that selected
        // the point already taken at the circle's centre would leave (8, 75) from the paper click
        // as the last point and fail the comparison.
        const QPoint click = QPoint(60, 60) + circles[0].Click;
        QTest::mouseMove(&view, view.CentreOf(click));
        QVERIFY(!view.SnapTarget().has_value());
        Click(F(), click.x(), click.y());
        const ValuePair v = F().GetConverter().Points().back();
        QCOMPARE(v.X, (click.x() - 20) / 10.0);
        QCOMPARE(v.Y, (180 - click.y()) / 2.0);
    }

    void startsEmptyWithCaptionsAndControls() {
        QCOMPARE(F().windowTitle(), QStringLiteral("Dunby's Data Capture Program"));
        // The calibration used by the other tests relies on this size: its right and bottom
        // reference pixels at 180 must lie inside the start picture.
        QCOMPARE(F().Picture().size(), QSize(200, 200));
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("No Name"));
        QCOMPARE(Text(F(), "XAxisPanel"), QStringLiteral("X: Linear"));
        QCOMPARE(Text(F(), "YAxisPanel"), QStringLiteral("Y: Linear"));
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("not ready"));
        QCOMPARE(Text(F(), "Label1"), QStringLiteral("Coordinates"));
        QCOMPARE(Text(F(), "Label2"), QStringLiteral("Values:"));
        QCOMPARE(Child<QPushButton>(F(), "Button1")->text(), QStringLiteral("Start"));
        QCOMPARE(Child<QPushButton>(F(), "OriginButton")->text(), QStringLiteral("Origin"));
        QVERIFY(F().IsSaved());
        const char* items[] = {"Open1", "Save1", "Exit1", "Copy1", "Paste1", "SetOriginMenu", "SetTopMenu",
                               "SetRightMenu", "Clear1", "setName1", "Axistype1"};
        // The actions are looked up by object name, here and in other tests, so renaming one in
        // the window breaks these lookups. QVERIFY2 prints the name that was not found.
        for (const char* item : items) {
            QVERIFY2(F().findChild<QAction*>(QString::fromLatin1(item)) != nullptr, item);
        }
        QCOMPARE(F().findChild<QAction*>("Axistype1")->text(), QStringLiteral("&Axis Type"));
        QCOMPARE(F().findChild<QAction*>("setName1")->text(), QStringLiteral("Set &Name"));
    }

    void topOrRightBeforeOriginIsRefused() {
        Click(F(), 20, 20);
        Type(F(), "EditYTop", "80");
        Press(F(), "TopButton");
        Press(F(), "RightButton");
        // One message for each of the two buttons. The value 80 typed for the top must not help,
        // as the origin is checked first.
        QCOMPARE(user->Texts(), QStringList({"Set origin coordinates first", "Set origin coordinates first"}));
        QVERIFY(!F().GetConverter().TopSet);
        QVERIFY(!F().GetConverter().RightSet);
        // A refused reference point keeps the red of a plain click; it turns green only when it is
        // accepted.
        QVERIFY(MarkIs(F().Picture(), 20, 20, MarkRed));
    }

    void startNeedsAllThreeReferencePoints() {
        Click(F(), 20, 180);
        Press(F(), "OriginButton");
        QVERIFY(MarkIs(F().Picture(), 20, 180, MarkGreen));
        Click(F(), 20, 20);
        Type(F(), "EditYTop", "80");
        // The top point is set through the menu here and not through TopButton, so both ways to
        // set a reference point are used in the tests.
        F().findChild<QAction*>("SetTopMenu")->trigger();
        // Origin and top are given but right is not, so Start must refuse and leave the converter
        // not ready.
        Press(F(), "Button1");
        QCOMPARE(user->Texts(), QStringList({"Set coordinate values first"}));
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("not ready"));
        QVERIFY(!F().GetConverter().Ready);
    }

    void rightPointInTheOriginsColumnIsIncorrect() {
        // The right point is 20 - 20 = 0 columns away from the origin, so there is no width over
        // which to spread the 16 units of X.
        Calibrate(F(), {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{20, 100}, "16", ""});
        QCOMPARE(user->Texts(), QStringList({"Logical coordinates are incorrect!"}));
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("not ready"));
        Click(F(), 100, 100);
        // Without an accepted calibration a click only marks the picture and adds no point.
        QCOMPARE(F().GetConverter().Count, 0);
    }

    void clicksMarkRedBeforeAndBlueAfterCalibration() {
        Click(F(), 100, 100);
        QVERIFY(MarkIs(F().Picture(), 100, 100, MarkRed));
        // The mark reaches two pixels from its centre, so column 103 is the first one to its right
        // that must stay white.
        QCOMPARE(F().Picture().pixel(103, 100), qRgb(255, 255, 255));
        QCOMPARE(Text(F(), "Xpanel"), QStringLiteral(" 100"));
        QCOMPARE(Text(F(), "XValPanel"), QString());
        QCOMPARE(F().GetConverter().Count, 0);

        CalibrateLinear(F());
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));
        QVERIFY(MarkIs(F().Picture(), 20, 180, MarkGreen));
        QVERIFY(MarkIs(F().Picture(), 180, 180, MarkGreen));

        // By the linear scale, X = (55 - 20) / 10 = 3.5 and Y = (180 - 93) / 2 = 43.5.
        Click(F(), 55, 93);
        QVERIFY(MarkIs(F().Picture(), 55, 93, MarkBlue));
        QCOMPARE(Text(F(), "Xpanel"), QStringLiteral(" 55"));
        QCOMPARE(Text(F(), "YPanel"), QStringLiteral(" 93"));
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 3.50"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" 43.50"));
        Click(F(), 10, 190, Qt::RightButton);  // any button
        // Pixel (10, 190) lies left of and below the origin. Values outside the calibrated range
        // are neither clamped nor refused: X = -10 / 10 and Y = -10 / 2.
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" -1.00"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" -5.00"));
        QCOMPARE(F().GetConverter().Count, 2);
        QVERIFY(user->shown.empty());
        QVERIFY(!F().IsSaved());
    }

    void marksAtTheEdgeAreClipped() {
        // In the bottom left corner only columns 0 to 2 and rows 197 to 199 of the mark lie inside
        // the picture. The two pixels checked are its centre and the opposite corner of that
        // visible part.
        Click(F(), 0, 199);
        QVERIFY(F().Picture().pixel(0, 199) == MarkRed);
        QVERIFY(F().Picture().pixel(2, 197) == MarkRed);
        QCOMPARE(F().GetLastClick().X, 0);
        QCOMPARE(F().GetLastClick().Y, 199);
    }

    void mouseMoveShowsThePosition() {
        QMouseEvent move(QEvent::MouseMove, QPointF(F().ImageView().CentreOf({12, 34})), QPointF(),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the event before it returns, so the panel can be read at once.
        QApplication::sendEvent(&F().ImageView(), &move);
        QCOMPARE(Text(F(), "CurrentPanel"), QStringLiteral("(12, 34)"));
    }

    void saveToAnExistingFileAnsweredNoAppends() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        const QString path = InDir("old.DAT");
        const QByteArray old = "\"earlier\"\r\n 1.00000000000000E+0000,  2.00000000000000E+0000\r\n";
        WriteFile(path, old);
        // The file name and the answer to the overwrite question are both queued first, since
        // Save1Click asks for them one after the other in a single call.
        user->saveNames.push_back(path);
        user->choices.push_back(TAnswer::No);
        F().Save1Click();
        QCOMPARE(user->Texts(), QStringList({"File already exists, overwrite? (click No to append)",
                                             "Data was saved and cleared"}));
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Warning);
        // The old bytes must stay untouched, with the new set after them under its own name line.
        // Pixel (100, 100) is (8, 40), written as 8 with exponent 0 and 4 with exponent 1.
        QCOMPARE(ReadFile(path), old + "\"No Name\"\r\n 8.00000000000000E+0000,  4.00000000000000E+0001\r\n");
        QCOMPARE(user->filters, QStringList({"Data file (*.DAT)"}));
    }

    void saveToAnExistingFileAnsweredYesOverwrites() {
        CalibrateLinear(F());
        Click(F(), 30, 170);
        const QString path = InDir("old.DAT");
        WriteFile(path, "whatever was there");
        user->saveNames.push_back(path);
        user->choices.push_back(TAnswer::Yes);
        F().Save1Click();
        // Nothing of the old text may be left. Pixel (30, 170) is X = 10 / 10 = 1 and Y = 10 / 2 =
        // 5.
        QCOMPARE(ReadFile(path), QByteArray("\"No Name\"\r\n 1.00000000000000E+0000,  5.00000000000000E+0000\r\n"));
    }

    void afterASaveTheNameIsNoNameAndClicksStillConvert() {
        CalibrateLinear(F());
        user->inputs.push_back("Run A");
        F().findChild<QAction*>("setName1")->trigger();
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("Run A"));
        // The scripted user records an input box as title, label and prefilled text joined by
        // bars; the prefill is the name in force before the change.
        QCOMPARE(user->shown.back().text, QStringLiteral("Dataset name|Enter Name|No Name"));
        Click(F(), 100, 100);
        user->saveNames.push_back(InDir("new.DAT"));
        F().Save1Click();
        QCOMPARE(user->Texts().last(), QStringLiteral("Data was saved and cleared"));
        QVERIFY(!user->Texts().contains("File already exists, overwrite? (click No to append)"));
        QVERIFY(ReadFile(InDir("new.DAT")).startsWith("\"Run A\"\r\n"));
        // A successful save empties the points and resets the name but keeps the calibration, so
        // the next set can be clicked without new reference points.
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("No Name"));
        QCOMPARE(F().GetConverter().Count, 0);
        QVERIFY(F().IsSaved());
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));

        // The kept calibration gives X = 100 / 10 = 10 and Y = 120 / 2 = 60.
        Click(F(), 120, 60);
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 10.00"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" 60.00"));
    }

    void cancellingTheSaveDialogChangesNothing() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        // No file name was queued, which the scripted user treats as a cancelled dialog.
        F().Save1Click();
        QVERIFY(user->shown.empty());
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(!F().IsSaved());
    }

    void aDataFileThatCannotBeWrittenKeepsTheData() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        // The folder does not exist, so the file cannot be created. No file is there to overwrite
        // either, which is why the error must be the only message shown.
        const QString path = InDir("missing folder/x.DAT");
        user->saveNames.push_back(path);
        F().Save1Click();
        QCOMPARE(user->shown.size(), std::size_t{1});
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Error);
        QVERIFY2(user->shown.front().text.contains(path), qPrintable(user->shown.front().text));
        // The points are kept after the failure and still count as unsaved, so the user can save
        // them again elsewhere.
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(!F().IsSaved());
    }

    void closingUnsavedWorkAsks() {
        QVERIFY(F().close());  // nothing to save at start
        QVERIFY(user->shown.empty());
        // An accepted close hides the window, so it is shown again for the second half of the
        // test.
        F().show();

        // Opening a picture is enough to count as unsaved work; no point has to be clicked.
        OpenPicture(QImage(120, 80, QImage::Format_RGB32), "chart.png");
        QVERIFY(!F().IsSaved());
        user->answers.push_back(false);
        QVERIFY(!F().close());
        QVERIFY(F().isVisible());
        QCOMPARE(user->Texts(), QStringList({"You forgot to save your work. Exit anyway?"}));
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Confirmation);
        user->answers.push_back(true);
        // The menu's Exit must pass through the same question as close(); this time the answer is
        // yes and the window goes.
        F().findChild<QAction*>("Exit1")->trigger();
        QVERIFY(!F().isVisible());
    }

    void pointsAddedAfterASaveMustBeSavedToo() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        user->saveNames.push_back(InDir("a.DAT"));
        F().Save1Click();
        QVERIFY(F().IsSaved());
        Click(F(), 110, 100);
        // The record still holds the message from the save. It is cleared so that the comparison
        // below sees only the question asked on closing.
        user->shown.clear();
        user->answers.push_back(false);
        QVERIFY(!F().close());
        QCOMPARE(user->Texts(), QStringList({"You forgot to save your work. Exit anyway?"}));
    }

    void copyThenPasteThePicture() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        F().findChild<QAction*>("Copy1")->trigger();
        const QImage copied = F().Picture();
        // The clipboard may hand the image back in another pixel format, and images of different
        // formats do not compare equal, so it is converted first.
        QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), copied);

        Click(F(), 60, 60);  // a mark that the pasted picture covers
        QVERIFY(F().Picture() != copied);
        F().findChild<QAction*>("Paste1")->trigger();
        QCOMPARE(F().Picture(), copied);
        // Pasting replaces the pixels only. The second point still counts although its mark has
        // been covered, and the calibration stays valid.
        QCOMPARE(F().GetConverter().Count, 2);
        QVERIFY(F().GetConverter().Ready);
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));

        // A larger picture is drawn from the top-left corner; the size stays.
        QImage big(300, 250, QImage::Format_RGB32);
        big.fill(qRgb(10, 200, 30));
        QApplication::clipboard()->setImage(big);
        F().Paste1Click();
        QCOMPARE(F().Picture().size(), QSize(200, 200));
        QCOMPARE(F().Picture().pixel(199, 199), qRgb(10, 200, 30));

        // Text on the clipboard is not a picture: nothing happens.
        const QImage before = F().Picture();
        QApplication::clipboard()->setText("1, 2");
        F().Paste1Click();
        QCOMPARE(F().Picture(), before);
    }

    void opensPicturesOfEveryFormat() {
        // A single solid colour lets even the lossy JPEG be compared exactly at its middle pixel.
        const QRgb colour = qRgb(0, 0, 0);
        QImage chart(160, 90, QImage::Format_RGB32);
        chart.fill(colour);
        // Qt reads GIF but does not write it, so this file is built by a helper and written as raw
        // bytes. For the same reason the loop opens it directly instead of calling OpenPicture,
        // which would first try to save it.
        WriteFile(InDir("chart.GIF"), SolidGif(160, 90, colour));
        for (const char* name : {"chart.BMP", "chart.png", "chart.jpg", "chart.GIF"}) {
            user->shown.clear();
            // Each round starts calibrated, so the checks below prove that opening the picture
            // took the calibration away and was not merely working on a window without one.
            CalibrateLinear(F());
            const QString file = QString::fromLatin1(name);
            if (file.endsWith("GIF")) {
                user->openNames.push_back(InDir(file));
                F().Open1Click();
            } else {
                OpenPicture(chart, file);
            }
            QVERIFY2(user->shown.empty(), name);
            QCOMPARE(F().Picture().size(), QSize(160, 90));
            QCOMPARE(F().Picture().pixel(80, 45), colour);
            QCOMPARE(F().GetPictureFile(), InDir(QString::fromLatin1(name)));
            QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("not ready"));
            QVERIFY(!F().GetConverter().OriginSet);
            QCOMPARE(Child<QLineEdit>(F(), "EditYTop")->text(), QString());
            QVERIFY(!F().IsSaved());
            F().ActualSize1Click();
            user->openNames.clear();
            // Back to a white picture big enough for the next calibration.
            QImage white(200, 200, QImage::Format_RGB32);
            white.fill(Qt::white);
            OpenPicture(white, "white.png");
        }
        // The first dialog's filter is checked only by its beginning, so further formats may
        // follow in the list.
        QVERIFY(user->filters.first().startsWith("Pictures (*.BMP *.PNG *.JPG *.JPEG *.GIF *.TIF *.TIFF *.PDF);;Bitmap files (*.BMP)"));
    }

    void aPictureThatCannotBeLoadedLeavesTheWindowAsItWas() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        const QImage before = F().Picture();
        const QString path = InDir("broken.BMP");
        // The suffix promises a bitmap but the content cannot be decoded, so the failure comes
        // while loading and not from a missing file.
        WriteFile(path, "this is not a bitmap");
        user->openNames.push_back(path);
        F().Open1Click();
        QCOMPARE(user->shown.size(), std::size_t{1});
        QCOMPARE(user->shown.front().kind, TFakePrompts::Kind::Error);
        QVERIFY2(user->shown.front().text.contains("broken.BMP"), qPrintable(user->shown.front().text));
        // Picture, points, calibration and file name must all be as before, so the window may
        // reset nothing until the new picture has loaded. The file name is empty because the start
        // picture did not come from a file.
        QCOMPARE(F().Picture(), before);
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(F().GetConverter().Ready);
        QCOMPARE(F().GetPictureFile(), QString());
        QCOMPARE(Text(F(), "ReadyPanel"), QStringLiteral("ready"));
    }

    void undoTakesBackPointsDownToTheFirst() {
        CalibrateLinear(F());
        // This copy includes the green reference marks and serves as the picture that undoing all
        // points must restore exactly.
        const QImage calibrated = F().Picture();
        Click(F(), 100, 100);
        Click(F(), 103, 101);  // overlaps the first mark
        Click(F(), 150, 40);
        QCOMPARE(F().GetConverter().Count, 3);

        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(F().GetConverter().Count, 2);
        // After an undo the panels go back to the point that is now last: (103 - 20) / 10 = 8.3.
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 8.30"));
        QCOMPARE(F().Picture().pixel(150, 40), qRgb(255, 255, 255));
        QVERIFY(MarkIs(F().Picture(), 103, 101, MarkBlue));

        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier);
        // The two marks share columns 101 to 102 and rows 99 to 102. Painting the removed mark
        // white would cut a piece out of the first one, so the undo must bring back what the
        // shared pixels showed before.
        QVERIFY(MarkIs(F().Picture(), 100, 100, MarkBlue));
        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(F().GetConverter().Count, 0);
        QCOMPARE(F().Picture(), calibrated);
        QCOMPARE(Text(F(), "XValPanel"), QString());
        QTest::keyClick(&F(), Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
        QCOMPARE(F().GetConverter().Count, 0);

        Click(F(), 120, 60);
        // The next point must go into the slot freed by the undo, so it is at index 0 again.
        QCOMPARE(F().GetConverter().Data[0].X, 10.0);
    }

    // Undo takes back the newest change; a reference mark at the same place
    // as the point taken back stays.
    void undoKeepsAReferenceMarkAtTheSamePlace() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        Press(F(), "OriginButton");  // the origin given again at the clicked point
        // FormMouseDown is called directly to add a second point on the same pixel, which an
        // ordinary click would not do.
        F().FormMouseDown(100, 100);   // a click there would select the point
        QCOMPARE(F().GetConverter().Count, 2);
        F().Undo1Click();
        QCOMPARE(F().GetConverter().Count, 1);
        // Undoing the second point must uncover the green origin mark, and neither white paper nor
        // the blue of the first point.
        QVERIFY(MarkIs(F().Picture(), 100, 100, MarkGreen));
    }

    void undoAfterPasteLeavesThePastedPicture() {
        CalibrateLinear(F());
        Click(F(), 100, 100);
        QImage grey(200, 200, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        // The pasted picture has a pixel in the mark's own blue where the point was clicked. An
        // undo that looked for the colour to decide what to erase would damage it.
        grey.setPixel(100, 100, MarkBlue);
        QApplication::clipboard()->setImage(grey);
        F().Paste1Click();
        F().Undo1Click();
        // The point is taken back, but no pixel changes: its mark vanished with the old picture,
        // and restoring the pixels that lay beneath it would spoil the new one.
        QCOMPARE(F().GetConverter().Count, 0);
        QCOMPARE(F().Picture(), grey);
    }

    void zoomKeepsClicksOnPicturePixels() {
        CalibrateLinear(F());
        QTest::keyClick(&F(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(F().Zoom(), 1.5);
        // Ctrl with the equals key must zoom in just like Ctrl with plus. The three key presses go
        // from 1.5 through 2 to 3.
        QTest::keyClick(&F(), Qt::Key_Equal, Qt::ControlModifier);
        QTest::keyClick(&F(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(F().Zoom(), 3.0);
        QCOMPARE(F().ImageView().size(), QSize(600, 600));
        QCOMPARE(Text(F(), "ZoomPanel"), QStringLiteral("Zoom 300%"));

        // Each of the 3 x 3 screen pixels of picture pixel (55, 93) is that pixel.
        for (const QPoint at : {QPoint(165, 279), QPoint(167, 281)}) {
            QTest::mouseClick(&F().ImageView(), Qt::LeftButton, Qt::NoModifier, at);
            QCOMPARE(Text(F(), "Xpanel"), QStringLiteral(" 55"));
            QCOMPARE(Text(F(), "YPanel"), QStringLiteral(" 93"));
            QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 3.50"));
        }
        QVERIFY(MarkIs(F().Picture(), 55, 93, MarkBlue));
        // Zooming changes only the view; the picture itself must keep its size, or marks and saved
        // positions would shift.
        QCOMPARE(F().Picture().size(), QSize(200, 200));

        QTest::keyClick(&F(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(F().Zoom(), 2.0);
        QTest::keyClick(&F(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(F().Zoom(), 1.0);
        for (int i = 0; i < 5; ++i) {
            F().ZoomOut1Click();
        }
        QCOMPARE(F().Zoom(), 0.25);
        Click(F(), 60, 100);  // at a quarter, every fourth pixel can be hit
        QCOMPARE(Text(F(), "Xpanel"), QStringLiteral(" 60"));
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 4.00"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" 40.00"));
    }

    void ctrlWheelZoomsAroundTheCursor() {
        // The picture is much larger than the visible area, so the scroll bars have room to keep
        // the pixel under the cursor in place.
        QImage big(1000, 1000, QImage::Format_RGB32);
        big.fill(Qt::white);
        OpenPicture(big, "big.png");
        auto* box = Child<QScrollArea>(F(), "ScrollBox1");
        QWidget* viewport = box->viewport();
        const QPoint cursor(60, 50);
        // Subtracting the view's position turns a point in the viewport into one in the view,
        // which takes the current scrolling into account.
        const QPoint pixelBefore = F().ImageView().PixelUnder(QPointF(cursor - F().ImageView().pos()));
        // Sends one wheel turn at the cursor. The delta is Qt's angle delta, where 120 is one
        // notch of an ordinary wheel.
        auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
            QWheelEvent event(QPointF(cursor), QPointF(viewport->mapToGlobal(cursor)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        };
        wheel(120, Qt::ControlModifier);
        wheel(120, Qt::ControlModifier);
        wheel(120, Qt::ControlModifier);
        QCOMPARE(F().Zoom(), 3.0);
        // At 300% pixel column 60 begins at 180, and it must stay 60 from the left edge, so the
        // bar stands at 120. By the same sum the vertical bar stands at 150 - 50 = 100.
        QCOMPARE(box->horizontalScrollBar()->value(), 60 * 3 - 60);
        QCOMPARE(box->verticalScrollBar()->value(), 50 * 3 - 50);
        const QPoint pixelAfter = F().ImageView().PixelUnder(QPointF(cursor - F().ImageView().pos()));
        QVERIFY(std::abs(pixelAfter.x() - pixelBefore.x()) <= 1);
        QVERIFY(std::abs(pixelAfter.y() - pixelBefore.y()) <= 1);

        wheel(60, Qt::ControlModifier);  // half a notch: nothing yet
        QCOMPARE(F().Zoom(), 3.0);
        // The 60 left over from before and -180 add up to -120, one full notch down, so the zoom
        // goes from 3 to 2. Dropping the remainder or counting it twice would show here.
        wheel(-180, Qt::ControlModifier);  // the half notch and one more back
        QCOMPARE(F().Zoom(), 2.0);
        wheel(-120, Qt::NoModifier);  // a plain wheel scrolls
        QCOMPARE(F().Zoom(), 2.0);
    }

    void axisTypeDialogSetsTheTypes() {
        // The scripted user calls this function in place of showing the dialog. It plays the
        // user's part, and its result says whether OK (true) or Cancel (false) was chosen.
        user->onExecute = [](QDialog& dialog) {
            auto& axes = static_cast<TAxisDialog&>(dialog);
            for (QRadioButton* item : dialog.findChild<QGroupBox*>("XAxisBox")->findChildren<QRadioButton*>()) {
                // X is chosen by clicking the real radio button and Y through the setter, so the
                // test covers both ways into the dialog's state.
                if (item->text() == "Log 10") {
                    item->click();
                }
            }
            axes.SetYAxis(LogEAxis);
            return true;
        };
        F().findChild<QAction*>("Axistype1")->trigger();
        QCOMPARE(Text(F(), "XAxisPanel"), QStringLiteral("X: Log 10"));
        QCOMPARE(Text(F(), "YAxisPanel"), QStringLiteral("Y: Log e"));
        QCOMPARE(F().GetConverter().XAxisType, Log10Axis);
        QCOMPARE(F().GetConverter().YAxisType, LogEAxis);

        // The dialog comes preset with the current types; Cancel keeps them.
        Byte shownX = 99;
        user->onExecute = [&shownX](QDialog& dialog) {
            shownX = static_cast<TAxisDialog&>(dialog).GetXAxis();
            // This choice is made and then cancelled, so it must not reach the converter.
            static_cast<TAxisDialog&>(dialog).SetXAxis(LogEAxis);
            return false;
        };
        F().Axistype1Click();
        QCOMPARE(shownX, Log10Axis);
        QCOMPARE(F().GetConverter().XAxisType, Log10Axis);
        QImage white(200, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        OpenPicture(white, "white.png");  // a new picture starts on linear axes
        F().Axistype1Click();
        // The dialog was last left on Log e by the cancelled call. Showing Linear proves that it
        // is preset from the current types each time and does not remember its own last state.
        QCOMPARE(shownX, LinearAxis);
        QCOMPARE(Text(F(), "XAxisPanel"), QStringLiteral("X: Linear"));
        user->onExecute = [](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(Log10Axis);
            static_cast<TAxisDialog&>(dialog).SetYAxis(LogEAxis);
            return true;
        };
        F().Axistype1Click();

        // A change after calibration applies to the next click at once.
        user->onExecute = [](QDialog& dialog) {
            static_cast<TAxisDialog&>(dialog).SetXAxis(LinearAxis);
            static_cast<TAxisDialog&>(dialog).SetYAxis(LinearAxis);
            return true;
        };
        // Pixel (100, 100) is halfway along both axes. On logarithmic axes that is the geometric
        // mean: the root of 1 * 100 = 10 for X and the root of 1 * 10000 = 100 for Y. The base of
        // the logarithm makes no difference to this result.
        Calibrate(F(), {{20, 180}, "1", "1"}, {{20, 20}, "", "10000"}, {{180, 180}, "100", ""});
        Click(F(), 100, 100);
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 10.00"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" 100.00"));
        F().Axistype1Click();
        F().FormMouseDown(100, 100);  // a click there would select the point
        // The same pixel on linear axes is the arithmetic mean: (1 + 100) / 2 = 50.5 and (1 +
        // 10000) / 2 = 5000.5. The reference points are not given again, so the scale must be
        // worked out from the stored values with the new types.
        QCOMPARE(Text(F(), "XValPanel"), QStringLiteral(" 50.50"));
        QCOMPARE(Text(F(), "YValPanel"), QStringLiteral(" 5000.50"));
    }

    void axisDialogHasItsCaptions() {
        TAxisDialog& dialog = F().AxisDialog();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Set axis type"));
        QCOMPARE(dialog.findChild<QGroupBox*>("XAxisBox")->title(), QStringLiteral("X Axis"));
        QCOMPARE(dialog.findChild<QGroupBox*>("YAxisBox")->title(), QStringLiteral("Y Axis"));
        QStringList items;
        // findChildren returns the buttons in the order in which they were added, so the
        // comparison below checks their order as well as their captions.
        for (QRadioButton* item : dialog.findChild<QGroupBox*>("YAxisBox")->findChildren<QRadioButton*>()) {
            items << item->text();
        }
        QCOMPARE(items, QStringList({"Linear", "Log 10", "Log e"}));
        QCOMPARE(dialog.GetXAxis(), LinearAxis);
        QVERIFY(dialog.findChild<QPushButton*>("OKBtn") != nullptr);
        QVERIFY(dialog.findChild<QPushButton*>("CancelBtn") != nullptr);
        QVERIFY(dialog.findChild<QPushButton*>("HelpBtn") != nullptr);
    }

    void cancelledNameBoxKeepsTheName() {
        user->inputs.push_back("Set 1");
        F().setName1Click();
        // No second input is queued, so this call counts as cancelled.
        F().setName1Click();  // cancelled: the box hands back the prefilled name
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("Set 1"));
        QCOMPARE(F().GetConverter().DataName, std::string("Set 1"));
        QCOMPARE(user->shown.back().text, QStringLiteral("Dataset name|Enter Name|Set 1"));
    }

    void clearAsksAndKeepsTheCalibration() {
        CalibrateLinear(F());
        user->inputs.push_back("Set 1");
        F().setName1Click();
        Click(F(), 100, 100);
        // The first answer is no, which must leave both the point and the name in place; the
        // second one, yes, removes them together.
        user->answers.push_back(false);
        F().findChild<QAction*>("Clear1")->trigger();
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("Set 1"));
        user->answers.push_back(true);
        F().Clear1Click();
        QCOMPARE(user->Texts().last(), QStringLiteral("Clear current data and name? (coordinates will not be deleted)"));
        QCOMPARE(user->shown.back().kind, TFakePrompts::Kind::Confirmation);
        QCOMPARE(F().GetConverter().Count, 0);
        QCOMPARE(Text(F(), "NamePanel"), QStringLiteral("No Name"));
        // This click gives a point without a new calibration, as the question to the user
        // promises.
        Click(F(), 100, 100);
        QCOMPARE(F().GetConverter().Count, 1);
    }

    void theDataVectorHoldsFiveHundredPoints() {
        CalibrateLinear(F());
        for (int i = 0; i < DataCapacity; ++i) {
            // The points fill rows 10 to 12 from left to right, 180 to a row, so no pixel is used
            // twice. They lie side by side, where real clicks could select a neighbour, so the
            // handler is called directly.
            F().FormMouseDown(10 + i % 180, 10 + i / 180);
        }
        QVERIFY(user->shown.empty());
        // The one click too many is made far from the filled rows, so it can only be an attempt to
        // add a point.
        Click(F(), 150, 150);
        QCOMPARE(user->Texts(), QStringList({"Data vector is full!"}));
        QCOMPARE(F().GetConverter().Count, DataCapacity);
        // The refused click is still marked, but in the red of a click that gave no point.
        QVERIFY(MarkIs(F().Picture(), 150, 150, MarkRed));
    }
};

// Supplies main() with a QApplication and runs the tests. The moc file is included after it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code compiled in the
// same file.
QTEST_MAIN(TestWindow)
#include "plotpick_window_tests.moc"
