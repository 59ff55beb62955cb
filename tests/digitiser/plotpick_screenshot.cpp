// Saves pictures of Plotpick's windows: a chart loaded, calibrated and a few
// points taken, with the point list, the calibrated axes and the magnifier;
// then the axis dialog and the curve extraction dialog:
//   plotpick_screenshot window.png [dialog.png [extract.png]]

#include "ExtractDlg.h"
#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace plotpick;
using namespace plotpick::driver;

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
    const QString chart = dir.filePath("chart.png");
    DrawChart({480, 360}, {60, 320}, 20, 420, points).save(chart);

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
    QMouseEvent move(QEvent::MouseMove, QPointF(form.ImageView().CentreOf(points[5])), QPointF(), Qt::NoButton,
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
    form.hide();
    return 0;
}
