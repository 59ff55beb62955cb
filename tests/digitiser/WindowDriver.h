#pragma once
// Drives the capture window the way a user does: clicks on the picture, text
// typed into the value edits, buttons pressed.

#include "FakePrompts.h"
#include "PictureView.h"
#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace plotpick::driver {

// A capture window of each test's own, shown and active, with its prompts
// and a temporary folder: a test class derives from it, opens the window in
// init() and closes it in cleanup().
struct WindowFixture {
    std::unique_ptr<TFakePrompts> user;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<QTemporaryDir> dir;

    // False when the folder cannot be made or the window does not become active.
    [[nodiscard]] bool OpenWindow() {
        user = std::make_unique<TFakePrompts>();
        form = std::make_unique<TForm1>(*user);
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) return false;
        form->show();
        form->activateWindow();
        return QTest::qWaitForWindowActive(form.get());
    }

    // The window closed and a new one shown (a new start of the program),
    // the folder kept.
    void NewWindow() {
        form->hide();
        form.reset();
        user = std::make_unique<TFakePrompts>();
        form = std::make_unique<TForm1>(*user);
        form->show();
    }

    // Hides the window rather than closing it: closing would ask about unsaved work.
    void CloseWindow() {
        form->hide();
        form.reset();
        user.reset();
        dir.reset();
    }
};

template <typename T>
T* Child(QWidget& Window, const char* Name) {
    T* child = Window.findChild<T*>(QString::fromLatin1(Name));
    if (child == nullptr) {
        qFatal("no control named %s", Name);
    }
    return child;
}

inline QString Text(QWidget& Window, const char* Label) { return Child<QLabel>(Window, Label)->text(); }

// A left click on picture pixel (X, Y), at whatever zoom the window shows.
inline void Click(TForm1& Window, int X, int Y, Qt::MouseButton Button = Qt::LeftButton) {
    TPictureView& view = Window.ImageView();
    QTest::mouseClick(&view, Button, Qt::NoModifier, view.CentreOf({X, Y}));
}

inline void Type(TForm1& Window, const char* Edit, const QString& Text) {
    QLineEdit* edit = Child<QLineEdit>(Window, Edit);
    edit->clear();
    QTest::keyClicks(edit, Text);
}

inline void Press(TForm1& Window, const char* Button) {
    QTest::mouseClick(Child<QPushButton>(Window, Button), Qt::LeftButton);
}

// True when all 25 pixels of the mark at (X, Y) have Color.
inline bool MarkAt(const QImage& Picture, int X, int Y, QRgb Color) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (Picture.pixel(X + dx, Y + dy) != Color) {
                return false;
            }
        }
    }
    return true;
}

struct TReference {
    QPoint Pixel;
    QString ValueX;  // origin and right point
    QString ValueY;  // origin and top point
};

// Marks the origin, the top and the right point with their values, then
// presses "Start".
inline void Calibrate(TForm1& Window, const TReference& Origin, const TReference& Top, const TReference& Right) {
    Click(Window, Origin.Pixel.x(), Origin.Pixel.y());
    Type(Window, "EditX0", Origin.ValueX);
    Type(Window, "EditY0", Origin.ValueY);
    Press(Window, "OriginButton");
    Click(Window, Top.Pixel.x(), Top.Pixel.y());
    Type(Window, "EditYTop", Top.ValueY);
    Press(Window, "TopButton");
    Click(Window, Right.Pixel.x(), Right.Pixel.y());
    Type(Window, "EditXRight", Right.ValueX);
    Press(Window, "RightButton");
    Press(Window, "Button1");
}

// A chart on a white picture: black axes from the origin pixel to the top and
// right pixels with ticks at their ends, and each point as a filled dot.
inline QImage DrawChart(QSize Size, QPoint Origin, int TopRow, int RightColumn, const QList<QPoint>& Points) {
    QImage chart(Size, QImage::Format_RGB32);
    chart.fill(Qt::white);
    QPainter painter(&chart);
    painter.setPen(Qt::black);
    painter.drawLine(Origin, QPoint(RightColumn, Origin.y()));
    painter.drawLine(Origin, QPoint(Origin.x(), TopRow));
    painter.drawLine(RightColumn, Origin.y(), RightColumn, Origin.y() + 6);
    painter.drawLine(Origin.x() - 6, TopRow, Origin.x(), TopRow);
    painter.setBrush(Qt::darkMagenta);
    painter.setPen(Qt::NoPen);
    for (const QPoint& p : Points) {
        painter.drawRect(p.x() - 3, p.y() - 3, 7, 7);
    }
    return chart;
}

}  // namespace plotpick::driver
