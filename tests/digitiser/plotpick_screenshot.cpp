// Saves a picture of the capture window with a chart loaded, calibrated and
// a few points taken: plotpick_screenshot window.png [dialog.png]

#include "FakePrompts.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QTemporaryDir>

using namespace plotpick;
using namespace plotpick::driver;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2) {
        qWarning("usage: plotpick_screenshot window.png [dialog.png]");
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
    user.openNames.push_back(chart);
    user.inputs.push_back("Squares");
    TForm1 form(user);
    form.show();
    QTest::qWait(50);
    form.Open1Click();
    form.setName1Click();
    Calibrate(form, {{60, 320}, "0", "0"}, {{60, 20}, "", "100"}, {{420, 320}, "10", ""});
    for (qsizetype i = 0; i < 5; ++i) {
        Click(form, points[i].x(), points[i].y());
    }
    QMouseEvent move(QEvent::MouseMove, QPointF(form.ImageView().CentreOf({300, 150})), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&form.ImageView(), &move);
    QTest::qWait(50);
    form.grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        form.AxisDialog().show();
        QTest::qWait(50);
        form.AxisDialog().grab().save(QString::fromLocal8Bit(argv[2]));
    }
    form.hide();
    return 0;
}
