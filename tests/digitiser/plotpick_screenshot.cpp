// Saves pictures of Plotpick's windows: a chart of three series loaded,
// calibrated and a few points of each taken into three data sets, with the
// point list, the calibrated axes and the magnifier;
// then the axis dialog, the curve extraction dialog, the guide window, the
// message boxes of the questions and refusals that need a picture to look at
// (Qt's real boxes, each saved as MESSAGES/NN.png and answered No), and the
// PDF page dialog:
//   plotpick_screenshot window.png [dialog.png [extract.png [guide.png [MESSAGES [pdf.png]]]]]

#include "ExtractDlg.h"
#include "PdfPage.h"
#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPolygon>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <sys/stat.h>

#include <memory>

using namespace plotpick;
using namespace plotpick::driver;

namespace {

// Real prompts whose every modal box is saved to Folder and answered as a
// user pressing No (or Cancel) would; the file dialogs take the next name.
class TPictureTaker {
public:
    explicit TPictureTaker(QString Folder) : Folder(std::move(Folder)) {}

    void Watch() {
        QTimer::singleShot(150, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != nullptr && qEnvironmentVariableIsSet("PLOTPICK_SHOT_DEBUG")) {
                qWarning("modal: %s %s", modal->metaObject()->className(), qPrintable(modal->windowTitle()));
            }
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (Names.isEmpty()) {
                    files->reject();
                } else {
                    const QFileInfo name(Names.takeFirst());
                    files->setDirectory(name.absolutePath());
                    // Typed, as a user does: selecting a file that is there waits
                    // for the folder to be listed.
                    files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name.fileName());
                    QMetaObject::invokeMethod(files, "accept");
                }
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->grab().save(QStringLiteral("%1/%2.png").arg(Folder).arg(++Count, 2, 10, QLatin1Char('0')));
                QAbstractButton* no = box->button(QMessageBox::No);
                (no != nullptr ? no : box->button(box->escapeButton() ? QMessageBox::Cancel : QMessageBox::Ok))
                    ->click();
            }
            Watch();
        });
    }

    QStringList Names;  // answers to the file dialogs

private:
    QString Folder;
    int Count = 0;
};

// Drives the window with Qt's own prompts into the questions and refusals.
void SaveMessages(const QString& Folder, const QString& Chart, QTemporaryDir& Dir) {
    TPictureTaker taker(Folder);
    taker.Watch();
    const auto prompts = MakeQtPrompts();
    TForm1 form(*prompts);
    form.show();
    QTest::qWait(50);
    form.OpenPicture(Chart);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Calibrate(form, {{60, 320}, "1.000", "0"}, {{60, 20}, "", "100"}, {{420, 320}, "10", ""});  // ambiguous
    QLocale::setDefault(QLocale::c());
    Calibrate(form, {{60, 320}, "-5", "0"}, {{60, 20}, "", "100"}, {{420, 320}, "10", ""});
    Click(form, 200, 200);
    form.AxisDialog().SetXAxis(Log10Axis);
    QTimer::singleShot(50, &form.AxisDialog(), [&form] {
        form.AxisDialog().SetXAxis(Log10Axis);
        form.AxisDialog().accept();
    });
    form.Axistype1Click();  // refused: the origin's X value is -5
    const QString fifo = Dir.filePath("pipe.png");
    mkfifo(QFile::encodeName(fifo).constData(), 0600);
    form.OpenPicture(fifo);   // refused: a named pipe
    QFile text(Dir.filePath("notes.png"));
    if (text.open(QIODevice::WriteOnly)) {
        text.write("not a picture\n");
        text.resize(qint64(3) << 29);  // 1.5 GB, sparse
        text.close();
    }
    form.OpenPicture(text.fileName());  // refused: not a picture
    QImage small(40, 30, QImage::Format_RGB32);
    small.fill(Qt::white);
    QFile long1(Dir.filePath("long.bmp"));
    if (small.save(&long1, "BMP") && long1.resize(qint64(3) << 29)) {
        long1.close();
        form.OpenPicture(long1.fileName());  // refused: larger than any picture
    }
    form.OpenPicture(Chart);  // asks about the unsaved point
    QFile(Dir.filePath("old.csv")).open(QIODevice::WriteOnly);
    taker.Names << Dir.filePath("old.csv");
    form.ExportCsv1Click();  // asks before replacing
    form.hide();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: plotpick_screenshot window.png [dialog.png [extract.png]]");
        return 2;
    }
    QTemporaryDir dir;
    QList<QPoint> points;
    for (int x = 1; x <= 9; ++x) {
        points << QPoint(60 + 36 * x, 320 - 3 * x * x);
    }
    // Two more series: y = 10 x as green circles, y = 80 - 5 x as orange-brown
    // triangles.
    QList<QPoint> lines[2];
    QImage drawn = DrawChart({480, 360}, {60, 320}, 20, 420, points);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int x = 1; x <= 9; x += 2) {
            lines[0] << QPoint(60 + 36 * x, 320 - 30 * x);
            lines[1] << QPoint(60 + 36 * x, 320 - 3 * (80 - 5 * x));
            painter.setBrush(QColor(0, 120, 60));
            painter.drawEllipse(lines[0].back(), 4, 4);
            painter.setBrush(QColor(150, 90, 20));
            const QPoint t = lines[1].back();
            painter.drawPolygon(QPolygon({t + QPoint(0, -5), t + QPoint(5, 4), t + QPoint(-5, 4)}));
        }
    }
    const QString chart = dir.filePath("chart.png");
    drawn.save(chart);

    TFakePrompts user;
    user.inputs.push_back("Squares");
    TForm1 form(user);
    form.show();
    QTest::qWait(50);
    form.OpenPicture(chart);
    form.setName1Click();
    Calibrate(form, {{60, 320}, "0", "0"}, {{60, 20}, "", "100"}, {{420, 320}, "10", ""});
    for (qsizetype i = 0; i < 5; ++i) {
        Click(form, points[i].x(), points[i].y());
    }
    const char* const names[] = {"Ten times", "Falling"};
    for (int set = 0; set < 2; ++set) {
        form.AddDataSet(QString::fromLatin1(names[set]));
        for (const QPoint& p : lines[set]) {
            Click(form, p.x(), p.y());
        }
    }
    form.SwitchDataSet(1);
    // The ring of View > Snap to Markers near the next marker.
    form.findChild<QAction*>(QStringLiteral("SnapToMarkers1"))->trigger();
    QMouseEvent move(QEvent::MouseMove, QPointF(form.ImageView().CentreOf(points[5] + QPoint(3, 2))), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form.ImageView(), &move);
    QTest::qWait(50);
    form.grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        form.AxisDialog().show();
        QTest::qWait(50);
        form.AxisDialog().grab().save(QString::fromLocal8Bit(argv[2]));
        form.AxisDialog().hide();
    }
    if (argc > 3) {
        TExtractDialog& extract = form.ExtractDialog();
        extract.SetColour(qRgb(139, 0, 139));
        extract.SetRegion(QRect(60, 20, 361, 301), QRect(0, 0, 480, 360));
        extract.show();
        QTest::qWait(50);
        extract.grab().save(QString::fromLocal8Bit(argv[3]));
        extract.hide();
    }
    if (argc > 4) {
        form.findChild<QAction*>("Guide1")->trigger();
        QWidget* guide = form.findChild<QTextBrowser*>("HelpBrowser")->window();
        QTest::qWait(50);
        guide->grab().save(QString::fromLocal8Bit(argv[4]));
        guide->hide();
    }
    if (argc > 6) {
        TPdfDialog pdf(12, &form);
        pdf.SetPage(3);
        pdf.show();
        QTest::qWait(50);
        pdf.grab().save(QString::fromLocal8Bit(argv[6]));
        pdf.hide();
    }
    form.hide();
    if (argc > 5) {
        SaveMessages(QString::fromLocal8Bit(argv[5]), chart, dir);
    }
    return 0;
}
