// Several data sets in the capture window: points go to the current set,
// each set's marks and point-list rows show its colour, sets are added,
// switched, renamed and deleted with undo, and the data file, the CSV
// export, sessions, reopened data files and curve extraction keep every set.

#include "ExtractDlg.h"
#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

// Okabe and Ito's orange and sky blue: the second and third set.
constexpr QRgb Orange = 0xFFE69F00;
constexpr QRgb SkyBlue = 0xFF56B4E9;

QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- how colours look to colour-blind eyes -------------------------------

using Rgb = std::array<double, 3>;

double Linear(double C) { return C <= 0.04045 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4); }

// CIELAB of a linear sRGB colour (D65 white).
Rgb Lab(const Rgb& L) {
    const double x = (0.4124 * L[0] + 0.3576 * L[1] + 0.1805 * L[2]) / 0.95047;
    const double y = 0.2126 * L[0] + 0.7152 * L[1] + 0.0722 * L[2];
    const double z = (0.0193 * L[0] + 0.1192 * L[1] + 0.9505 * L[2]) / 1.08883;
    auto f = [](double T) { return T > 216.0 / 24389 ? std::cbrt(T) : (24389.0 / 27 * T + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// Machado, Oliveira and Fernandes (2009), full severity, on linear RGB.
const std::array<std::array<double, 9>, 4> Vision = {{
    {1, 0, 0, 0, 1, 0, 0, 0, 1},  // normal
    {0.152286, 1.052583, -0.204868, 0.114503, 0.786281, 0.099216, -0.003882, -0.048116, 1.051998},  // protan
    {0.367322, 0.860646, -0.227968, 0.280085, 0.672501, 0.047413, -0.011820, 0.042940, 0.968881},   // deutan
    {1.255528, -0.076749, -0.178779, -0.078411, 0.930809, 0.147602, 0.004733, 0.691367, 0.303900},  // tritan
}};

Rgb Seen(QRgb Colour, const std::array<double, 9>& M) {
    const Rgb l = {Linear(qRed(Colour) / 255.0), Linear(qGreen(Colour) / 255.0), Linear(qBlue(Colour) / 255.0)};
    Rgb out;
    for (int r = 0; r < 3; ++r) {
        out[std::size_t(r)] = std::clamp(M[std::size_t(3 * r)] * l[0] + M[std::size_t(3 * r + 1)] * l[1] +
                                             M[std::size_t(3 * r + 2)] * l[2],
                                         0.0, 1.0);
    }
    return Lab(out);
}

double Difference(const Rgb& A, const Rgb& B) {
    return std::hypot(A[0] - B[0], A[1] - B[1], A[2] - B[2]);
}

}  // namespace

class TestDataSets : public QObject, private WindowFixture {
    Q_OBJECT


    TForm1& F() { return *form; }
    QString InDir(const QString& Name) const { return dir->filePath(Name); }
    QComboBox& Box() { return *Child<QComboBox>(F(), "DataSetBox"); }
    QAbstractItemModel& List() { return *Child<QTableView>(F(), "PointTable")->model(); }

    // X = (col - 20) / 10, Y = (180 - row) / 2 on the 200 x 200 start picture.
    void CalibrateLinear() { Calibrate(F(), {{20, 180}, "0", "0"}, {{20, 20}, "", "80"}, {{180, 180}, "16", ""}); }

    void NewSet(const QString& Name) {
        user->inputs.push_back(Name);
        F().findChild<QAction*>("NewDataSet1")->trigger();
    }

    QStringList BoxItems() {
        QStringList items;
        for (int i = 0; i < Box().count(); ++i) {
            items << Box().itemText(i);
        }
        return items;
    }

    // Control A with points (1, 5) and (4, 40), treated B with (10, 15), and
    // an empty set C, which is current.
    void ThreeSets() {
        CalibrateLinear();
        user->inputs.push_back(QStringLiteral("A"));
        F().setName1Click();
        Click(F(), 30, 170);
        Click(F(), 60, 100);
        NewSet(QStringLiteral("B"));
        Click(F(), 120, 150);
        NewSet(QStringLiteral("C"));
    }

private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init() {
        QVERIFY(OpenWindow());
    }

    void cleanup() {
        CloseWindow();
    }

    // Clicks go to the current set; each set's marks keep its colour; the
    // point list shows the current set's rows with its colour; the box and
    // the shortcuts switch.
    void pointsGoToTheCurrentSetInItsColour() {
        CalibrateLinear();
        Click(F(), 30, 170);
        Click(F(), 60, 100);
        QCOMPARE(BoxItems(), QStringList({"No Name"}));
        NewSet(QStringLiteral("treated"));
        QCOMPARE(BoxItems(), QStringList({"No Name", "treated"}));
        QCOMPARE(Box().currentIndex(), 1);
        QCOMPARE(F().GetConverter().Count, 0);
        QCOMPARE(List().rowCount(), 0);
        Click(F(), 120, 150);
        QCOMPARE(F().GetConverter().DataName, std::string("treated"));
        QCOMPARE(F().GetConverter().Count, 1);
        QCOMPARE(F().GetConverter().Data[0].X, 10.0);
        QCOMPARE(F().GetConverter().Data[0].Y, 15.0);
        QVERIFY(MarkAt(F().Picture(), 30, 170, MarkBlue));
        QVERIFY(MarkAt(F().Picture(), 60, 100, MarkBlue));
        QVERIFY(MarkAt(F().Picture(), 120, 150, Orange));
        QCOMPARE(List().rowCount(), 1);
        QCOMPARE(List().index(0, 0).data(Qt::DecorationRole).value<QColor>().rgb(), Orange);
        QVERIFY(List().index(0, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("\"treated\"")));

        // Ctrl+Page Up: back to the first set, its rows in blue.
        QTest::keyClick(&F(), Qt::Key_PageUp, Qt::ControlModifier);
        QCOMPARE(Box().currentIndex(), 0);
        QCOMPARE(F().GetConverter().Count, 2);
        QCOMPARE(List().rowCount(), 2);
        QCOMPARE(List().index(1, 0).data(Qt::DecorationRole).value<QColor>().rgb(), MarkBlue);
        QCOMPARE(List().index(1, 2).data().toString(), QStringLiteral("4"));
        Click(F(), 40, 120);
        QCOMPARE(F().GetConverter().Count, 3);
        QVERIFY(MarkAt(F().Picture(), 40, 120, MarkBlue));
        QVERIFY(MarkAt(F().Picture(), 120, 150, Orange));  // the other set stays on show
        // Ctrl+Page Down, and the box, switch to the second set.
        QTest::keyClick(&F(), Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(F().GetConverter().DataName, std::string("treated"));
        QTest::keyClick(&F(), Qt::Key_PageDown, Qt::ControlModifier);  // round to the first
        QCOMPARE(F().GetConverter().DataName, std::string("No Name"));
        Box().setCurrentIndex(1);
        emit Box().activated(1);
        QCOMPARE(F().GetConverter().Count, 1);
        // A mark of another set is no point of this one: a click there adds one.
        Click(F(), 30, 170);
        QCOMPARE(F().GetConverter().Count, 2);
        QCOMPARE(F().DataSets().PointCount(0), 3);
    }

    // Adding, renaming and deleting a set are each one step of undo and
    // redo, which bring back the sets, their points and the current set.
    void addRenameAndDeleteCanBeUndone() {
        ThreeSets();
        QCOMPARE(BoxItems(), QStringList({"A", "B", "C"}));
        F().SwitchDataSet(1);
        user->inputs.push_back(QStringLiteral("B, treated"));
        F().setName1Click();
        QCOMPARE(BoxItems(), QStringList({"A", "B, treated", "C"}));
        auto* deleteItem = F().findChild<QAction*>("DeleteDataSet1");
        QVERIFY(deleteItem->isEnabled());
        deleteItem->trigger();
        QCOMPARE(BoxItems(), QStringList({"A", "C"}));
        QCOMPARE(F().DataSets().Current(), 1);  // the set after the deleted one
        QCOMPARE(F().GetConverter().DataName, std::string("C"));
        QVERIFY(!MarkAt(F().Picture(), 120, 150, Orange));
        QCOMPARE(F().UndoStack().undoText(), QStringLiteral("Delete Data Set"));

        F().Undo1Click();
        QCOMPARE(BoxItems(), QStringList({"A", "B, treated", "C"}));
        QCOMPARE(F().GetConverter().DataName, std::string("B, treated"));
        QCOMPARE(F().GetConverter().Count, 1);
        QVERIFY(MarkAt(F().Picture(), 120, 150, Orange));
        F().Undo1Click();
        QCOMPARE(BoxItems(), QStringList({"A", "B", "C"}));
        F().Undo1Click();  // the set C made
        QCOMPARE(BoxItems(), QStringList({"A", "B"}));
        QCOMPARE(F().DataSets().Current(), 1);
        F().Undo1Click();  // the point of B
        F().Undo1Click();  // the set B made
        QCOMPARE(BoxItems(), QStringList({"A"}));
        QVERIFY(!deleteItem->isEnabled());
        QCOMPARE(F().GetConverter().Count, 2);
        for (int i = 0; i < 5; ++i) {
            F().Redo1Click();
        }
        QCOMPARE(BoxItems(), QStringList({"A", "C"}));
        QCOMPARE(F().DataSets().PointCount(0), 2);

        // The only set is not deleted; a name with a quote names no set.
        NewWindow();
        F().DeleteDataSet1Click();
        QCOMPARE(F().DataSets().Count(), 1);
        QVERIFY(!F().AddDataSet(QStringLiteral("say \"hi\"")));
        QCOMPARE(F().DataSets().Count(), 1);
        QVERIFY(user->Texts().join('\n').contains(QStringLiteral("double quote")));
        NewSet(QString());  // cancelled: the box comes back empty
        QCOMPARE(F().DataSets().Count(), 1);
    }

    // A set keeps its colour when another is deleted; a new set takes the
    // first colour free.
    void aSetKeepsItsColour() {
        ThreeSets();
        Click(F(), 100, 100);
        F().DeleteDataSet(1);
        QCOMPARE(F().DataSets().Current(), 1);
        QVERIFY(MarkAt(F().Picture(), 100, 100, SkyBlue));
        NewSet(QStringLiteral("D"));
        Click(F(), 150, 50);
        QVERIFY(MarkAt(F().Picture(), 150, 50, Orange));
        QVERIFY(MarkAt(F().Picture(), 100, 100, SkyBlue));
    }

    // The ninth set takes the first colour again, as a hollow square: its
    // 16 outer pixels in blue, the 9 inner ones the picture's.
    void theNinthSetHasHollowMarks() {
        CalibrateLinear();
        for (int i = 2; i <= 9; ++i) {
            NewSet(QStringLiteral("Set %1").arg(i));
        }
        Click(F(), 100, 100);
        const QImage& shown = F().Picture();
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const bool inner = std::abs(dx) < 2 && std::abs(dy) < 2;
                QCOMPARE(shown.pixel(100 + dx, 100 + dy), inner ? F().ImageView().Plain().pixel(100 + dx, 100 + dy)
                                                                 : MarkBlue);
            }
        }
    }

    // The set colours stay apart for normal vision and for protan, deutan
    // and tritan vision (simulated): every two of them differ by at least 15
    // in CIELAB (some six times the least difference an eye notices).
    void theSetColoursStayApartForColourBlindEyes() {
        std::vector<QRgb> colours;
        for (int i = 0; i < 8; ++i) {
            colours.push_back(SetLook(i).Colour);
            QVERIFY(!SetLook(i).Hollow);
            QVERIFY(SetLook(i + 8).Hollow);
            QCOMPARE(SetLook(i + 8).Colour, SetLook(i).Colour);
        }
        QCOMPARE(colours.front(), MarkBlue);
        for (std::size_t v = 0; v < Vision.size(); ++v) {
            for (std::size_t i = 0; i < colours.size(); ++i) {
                for (std::size_t k = i + 1; k < colours.size(); ++k) {
                    const double d = Difference(Seen(colours[i], Vision[v]), Seen(colours[k], Vision[v]));
                    QVERIFY2(d >= 15, qPrintable(QStringLiteral("vision %1: %2 and %3 differ by %4")
                                                     .arg(v)
                                                     .arg(colours[i], 0, 16)
                                                     .arg(colours[k], 0, 16)
                                                     .arg(d)));
                }
            }
        }
    }

    // File > Save writes every set with points, each after its name line,
    // and leaves one empty set; Export CSV writes every set's rows.
    void saveAndExportWriteEverySet() {
        ThreeSets();
        const QString data = InDir("sets.DAT");
        user->saveNames.push_back(data);
        F().Save1Click();
        QCOMPARE(ReadFile(data), QByteArray("\"A\"\r\n"
                                            " 1.00000000000000E+0000,  5.00000000000000E+0000\r\n"
                                            " 4.00000000000000E+0000,  4.00000000000000E+0001\r\n"
                                            "\"B\"\r\n"
                                            " 1.00000000000000E+0001,  1.50000000000000E+0001\r\n"));
        QCOMPARE(BoxItems(), QStringList({"No Name"}));
        QCOMPARE(F().GetConverter().Count, 0);
        QVERIFY(F().IsSaved());
        F().Undo1Click();
        QCOMPARE(BoxItems(), QStringList({"A", "B", "C"}));
        QCOMPARE(F().DataSets().TotalPoints(), 3);

        const QString csv = InDir("sets.csv");
        user->saveNames.push_back(csv);
        F().findChild<QAction*>("ExportCsv1")->trigger();
        QCOMPARE(ReadFile(csv), QByteArray("name,x,y\r\nA,1,5\r\nA,4,40\r\nB,10,15\r\n"));

        // Nothing to save when no set has points.
        NewWindow();
        NewSet(QStringLiteral("B"));
        user->saveNames.push_back(InDir("none.DAT"));
        F().Save1Click();
        QCOMPARE(user->Texts().last(), QStringLiteral("There is nothing to save: no data set has points."));
        QVERIFY(!QFile::exists(InDir("none.DAT")));
    }

    // Opening another picture asks about the unsaved points of every set.
    void openingAPictureAsksForEverySetsPoints() {
        ThreeSets();  // C, the current set, is empty
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(InDir("other.png")));
        user->openNames.push_back(InDir("other.png"));
        F().Open1Click();
        QCOMPARE(user->Texts().last(),
                 QStringLiteral("The 3 points of 2 data sets have not been saved. Open \"other.png\" and discard them? "
                                "(No keeps them: save them with File > Save first.)"));
        QCOMPARE(F().DataSets().Count(), 3);
        user->answers.push_back(true);
        user->openNames.push_back(InDir("other.png"));
        F().Open1Click();
        QCOMPARE(BoxItems(), QStringList({"No Name"}));
        QCOMPARE(F().DataSets().TotalPoints(), 0);
    }

    // A session keeps every set, its points and places, and the current set;
    // a data file of several sets opens as several sets.
    void sessionsAndDataFilesKeepEverySet() {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(InDir("chart.png")));
        user->openNames.push_back(InDir("chart.png"));
        F().Open1Click();
        ThreeSets();
        F().SwitchDataSet(1);
        const std::vector<TDataSetEntry> before = F().DataSets().All();
        const QString session = InDir("day.plotpick");
        QVERIFY(F().SaveSession(session));
        QVERIFY(ReadFile(session).startsWith("Plotpick session 2\n"));

        NewWindow();
        QVERIFY(F().OpenSession(session));
        QCOMPARE(F().DataSets().Current(), 1);
        const std::vector<TDataSetEntry> after = F().DataSets().All();
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].Name, before[i].Name);
            QCOMPARE(after[i].Colour, before[i].Colour);
            QCOMPARE(after[i].Values.size(), before[i].Values.size());
            for (std::size_t k = 0; k < after[i].Values.size(); ++k) {
                QCOMPARE(after[i].Values[k].X, before[i].Values[k].X);
                QCOMPARE(after[i].Values[k].Y, before[i].Values[k].Y);
                QCOMPARE(after[i].Marks[k].At, before[i].Marks[k].At);
            }
        }
        QVERIFY(MarkAt(F().Picture(), 30, 170, MarkBlue));
        QVERIFY(MarkAt(F().Picture(), 120, 150, Orange));
        QVERIFY(F().IsSaved());

        // The data file of the sets with points, opened in a new window.
        const QString data = InDir("sets.DAT");
        user->saveNames.push_back(data);
        F().Save1Click();
        NewWindow();
        CalibrateLinear();
        QVERIFY(F().OpenDataFile(data));
        QCOMPARE(BoxItems(), QStringList({"A", "B"}));
        QCOMPARE(F().DataSets().Current(), 0);
        QCOMPARE(F().PointPixel(1), QPoint(60, 100));
        QVERIFY(MarkAt(F().Picture(), 120, 150, Orange));
        F().Undo1Click();  // opening the file is one step
        QCOMPARE(BoxItems(), QStringList({"No Name"}));
    }

    // Start again converts the points of every set with the new calibration.
    void calibratingAgainConvertsEverySet() {
        ThreeSets();
        Type(F(), "EditXRight", QStringLiteral("32"));
        Click(F(), 180, 180);
        Press(F(), "RightButton");
        Press(F(), "Button1");  // X = (col - 20) / 5
        F().SwitchDataSet(0);
        QCOMPARE(F().GetConverter().Data[0].X, 2.0);
        QCOMPARE(F().GetConverter().Data[1].X, 8.0);
        F().SwitchDataSet(1);
        QCOMPARE(F().GetConverter().Data[0].X, 20.0);
        QCOMPARE(F().GetConverter().Data[0].Y, 15.0);
    }

    // Curve extraction adds its points to the current set only.
    void extractionAddsToTheCurrentSet() {
        QImage picture(200, 200, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.setPen(QPen(QColor(0, 0, 200), 1));
            painter.drawLine(40, 150, 160, 30);
        }
        QVERIFY(picture.save(InDir("line.png")));
        user->openNames.push_back(InDir("line.png"));
        F().Open1Click();
        CalibrateLinear();
        Click(F(), 20, 100);
        NewSet(QStringLiteral("line"));
        user->onExecute = [](QDialog& dialog) {
            static_cast<TExtractDialog&>(dialog).SetValues(QStringLiteral("4 8 12"));
            return true;
        };
        F().ExtractCurve1Click();
        Click(F(), 100, 90);
        QCOMPARE(F().GetConverter().Count, 3);
        for (int i = 0; i < 3; ++i) {
            // On the line from (2, 15) to (14, 75): Y = 5 X + 5.
            QVERIFY(std::abs(F().GetConverter().Data[std::size_t(i)].Y - (5 * (4 + 4 * i) + 5)) <= 0.5);
        }
        QCOMPARE(F().DataSets().PointCount(0), 1);
        QVERIFY(MarkAt(F().Picture(), F().PointPixel(1).x(), F().PointPixel(1).y(), Orange));
    }
};

QTEST_MAIN(TestDataSets)
#include "plotpick_datasets_tests.moc"
