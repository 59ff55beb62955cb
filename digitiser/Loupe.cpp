/*
 * Draws an enlarged piece of the picture with a cross-hair over its middle pixel. ShowAt stores
 * the pixel and places the widget; paintEvent then has the view paint the square around that
 * pixel.
 */
#include "Loupe.h"

#include "PictureView.h"

#include <QPainter>

namespace plotpick {

TLoupe::TLoupe(const TPictureView& View, QWidget* Parent) : QWidget(Parent), View(View) {
    setObjectName(QStringLiteral("Loupe"));
    // Mouse events pass through to the widget below, so the loupe never interrupts the pointer's
    // tracking.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // 15 * 8 + 2 = 122: the enlarged pixels and a frame one pixel wide on each side.
    setFixedSize(Span * Enlargement + 2, Span * Enlargement + 2);
    hide();
}

void TLoupe::ShowAt(QPoint NewPixel, QPoint Pointer) {
    Pixel = NewPixel;
    constexpr int gap = 24;  // keeps the loupe clear of the pointer
    const QSize room = parentWidget() != nullptr ? parentWidget()->size() : QSize();
    int x = Pointer.x() + gap;
    int y = Pointer.y() + gap;
    // In a parent 500 wide with the pointer at 400, 424 + 122 passes the edge, so x becomes 400 -
    // 24 - 122 = 254.
    if (x + width() > room.width()) {
        x = Pointer.x() - gap - width();
    }
    if (y + height() > room.height()) {
        y = Pointer.y() - gap - height();
    }
    move(x, y);
    show();
    raise();
    update();
}

void TLoupe::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().dark());
    const int half = Span / 2;
    const QRect source(Pixel.x() - half, Pixel.y() - half, Span, Span);
    View.PaintPicture(painter, source, QRectF(1, 1, Span * Enlargement, Span * Enlargement));
    // The cross-hair: lines through the middle pixel, which is outlined.
    const int mid = 1 + half * Enlargement;
    painter.setPen(QPen(QColor(0, 160, 255), 1));
    painter.drawLine(1, mid + Enlargement / 2, mid - 2, mid + Enlargement / 2);
    painter.drawLine(mid + Enlargement + 1, mid + Enlargement / 2, width() - 2, mid + Enlargement / 2);
    painter.drawLine(mid + Enlargement / 2, 1, mid + Enlargement / 2, mid - 2);
    painter.drawLine(mid + Enlargement / 2, mid + Enlargement + 1, mid + Enlargement / 2, height() - 2);
    painter.setPen(QPen(Qt::black, 1));
    // half is 7 and mid is 57, so the middle pixel covers 57 to 64 and this outline runs from 56
    // to 65, just around it.
    painter.drawRect(mid - 1, mid - 1, Enlargement + 1, Enlargement + 1);
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(mid - 2, mid - 2, Enlargement + 3, Enlargement + 3);
    painter.setPen(palette().shadow().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace plotpick
