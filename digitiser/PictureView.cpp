/*
 * Shows a picture at a zoom factor with marks and guide lines over it, and turns mouse positions
 * into picture pixels. Image itself stays free of marks. They are added in two ways that must give
 * the same shapes: Picture sets them pixel by pixel in a cached copy, and PaintPicture fills
 * rectangles while painting. Whatever changes Image or the marks has to drop the cached copy, and
 * whatever changes the picture's size or Factor has to call FitSize.
 */
#include "PictureView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace plotpick {

TPictureView::TPictureView(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("Image"));
    setCursor(Qt::CrossCursor);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    // Clicking the picture takes the focus from the value edits, so that the
    // window's shortcuts (undo, zoom) reach the window and not an edit.
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

namespace {

QRect MarkRect(const TMark& Mark) { return {Mark.At.x() - 2, Mark.At.y() - 2, 5, 5}; }

// The inner 3 x 3 pixels, left as they are by a hollow mark.
QRect HoleRect(const TMark& Mark) { return {Mark.At.x() - 1, Mark.At.y() - 1, 3, 3}; }

}  // namespace

// The copy is made on the first call after a change and kept in mutable members; a later setter
// empties the image that the returned reference points to.
const QImage& TPictureView::Picture() const {
    if (!ComposedValid) {
        Composed = Image.copy();
        for (const TMark& mark : Marks) {
            // Cutting to the picture keeps setPixel inside it: a mark at (0, 0) sets only x and y
            // from 0 to 2. With no picture the loops do not run.
            const QRect r = MarkRect(mark) & Composed.rect();
            const QRect hole = mark.Hollow ? HoleRect(mark) : QRect();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    if (!hole.contains(x, y)) {
                        Composed.setPixel(x, y, mark.Color);
                    }
                }
            }
        }
        ComposedValid = true;
    }
    return Composed;
}

void TPictureView::SetMarks(std::vector<TMark> NewMarks) {
    Marks = std::move(NewMarks);
    ComposedValid = false;
    Composed = QImage();
    update();
}

// Marks, axis lines, highlight, snap target and zoom outlive the old picture; a caller that wants
// them gone must reset them.
void TPictureView::SetPicture(const QImage& Picture) {
    Image = Picture.convertToFormat(QImage::Format_RGB32);
    ComposedValid = false;
    Composed = QImage();
    // One picture pixel is one unit for painting and clicks, whatever the
    // file said about the screen it was made for ("@2x" names).
    Image.setDevicePixelRatio(1.0);
    FitSize();
    update();
}

// Parts of Source beyond the picture are cut off; the picture does not grow, so FitSize is not
// needed.
void TPictureView::DrawOnto(const QImage& Source) {
    {
        QPainter painter(&Image);
        painter.drawImage(0, 0, Source);
    }
    ComposedValid = false;
    Composed = QImage();
    update();
}

// NewFactor must be above 0, since mouse positions and exposed areas are divided by it.
void TPictureView::SetZoom(double NewFactor) {
    Factor = NewFactor;
    FitSize();
    update();
}

void TPictureView::FitSize() {
    // Rounding up keeps the last partial pixel visible: 101 pixels at 0.5 need 50.5 and get 51.
    setFixedSize(static_cast<int>(std::ceil(Image.width() * Factor)),
                 static_cast<int>(std::ceil(Image.height() * Factor)));
}

QPoint TPictureView::PixelUnder(QPointF Position) const {
    const int x = static_cast<int>(std::floor(Position.x() / Factor));
    const int y = static_cast<int>(std::floor(Position.y() / Factor));
    // A drag may leave the widget, so the result is held to the nearest edge pixel: in a picture
    // 100 wide at factor 2, x = 205 gives 102, then 99. The inner max keeps the clamp's limits in
    // order when there is no picture.
    return {std::clamp(x, 0, std::max(0, Image.width() - 1)),
            std::clamp(y, 0, std::max(0, Image.height() - 1))};
}

// Pixel 3 at factor 4 gives 14, which PixelUnder takes back to 3. Below factor 1 pixels share
// widget positions and the way back may differ: 3 at 0.5 gives 1, which maps to 2.
QPoint TPictureView::CentreOf(QPoint Pixel) const {
    return {static_cast<int>(std::floor((Pixel.x() + 0.5) * Factor)),
            static_cast<int>(std::floor((Pixel.y() + 0.5) * Factor))};
}

void TPictureView::SetAxisLines(std::vector<QLineF> Lines) {
    AxisLines = std::move(Lines);
    update();
}

void TPictureView::SetHighlight(std::optional<QPoint> At) {
    Highlight = At;
    update();
}

void TPictureView::SetSnapTarget(std::optional<QPointF> At) {
    if (At != Snap) {
        Snap = At;
        update();
    }
}

void TPictureView::PaintPicture(QPainter& Painter, const QRect& Source, const QRectF& Target) const {
    const QRect source = Source & Image.rect();
    if (source.isEmpty()) {
        return;
    }
    // The scale and origin come from the uncut Source, so a part outside the picture leaves its
    // space empty: with Source starting at -2 and a scale of 4, pixel 0 lands 8 units into Target.
    const double sx = Target.width() / Source.width();
    const double sy = Target.height() / Source.height();
    auto place = [&](const QRect& r) {
        return QRectF(Target.x() + (r.x() - Source.x()) * sx, Target.y() + (r.y() - Source.y()) * sy,
                      r.width() * sx, r.height() * sy);
    };
    Painter.drawImage(place(source), Image, source);
    for (const TMark& mark : Marks) {
        const QRect r = MarkRect(mark) & source;
        if (r.isEmpty()) {
            continue;
        }
        if (!mark.Hollow) {
            Painter.fillRect(place(r), QColor::fromRgb(mark.Color));
            continue;
        }
        // The frame as its four sides, each cut to the pixels shown.
        const QRect m = MarkRect(mark);
        // The sides are taken from the uncut square m; built from r, a mark at the picture's edge
        // would get a side where its hole belongs.
        for (const QRect& side : {QRect(m.left(), m.top(), 5, 1), QRect(m.left(), m.bottom(), 5, 1),
                                  QRect(m.left(), m.top() + 1, 1, 3), QRect(m.right(), m.top() + 1, 1, 3)}) {
            if (const QRect shown = side & source; !shown.isEmpty()) {
                Painter.fillRect(place(shown), QColor::fromRgb(mark.Color));
            }
        }
    }
}

void TPictureView::paintEvent(QPaintEvent* Event) {
    QPainter painter(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so the whole exposed area is
    // filled here.
    painter.fillRect(Event->rect(), palette().window());
    // Enlarged pixels stay sharp squares; a reduced picture is smoothed.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, Factor < 1.0);
    // Only the pixels of the exposed area are drawn: a large picture at a
    // high zoom would otherwise be scaled whole for every small update.
    const QRect exposed = Event->rect();
    const int left = static_cast<int>(std::floor(exposed.left() / Factor));
    const int top = static_cast<int>(std::floor(exposed.top() / Factor));
    // right() is the last exposed position itself, hence the + 1. At factor 4, positions 10 to 21
    // give left 2 and right 6, so pixels 2 to 5 are drawn whole.
    const int right = static_cast<int>(std::ceil((exposed.right() + 1) / Factor));
    const int bottom = static_cast<int>(std::ceil((exposed.bottom() + 1) / Factor));
    const QRect source = QRect(left, top, right - left, bottom - top) & Image.rect();
    if (source.isEmpty()) {
        return;
    }
    PaintPicture(painter, source,
                 QRectF(source.x() * Factor, source.y() * Factor, source.width() * Factor,
                        source.height() * Factor));
    if (!AxisLines.empty()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(230, 0, 200, 170), 1.5, Qt::DashLine));
        for (const QLineF& line : AxisLines) {
            // Line coordinates count from a pixel's corner, so they need no 0.5 as the pixel
            // positions below do.
            painter.drawLine(QLineF(line.p1() * Factor, line.p2() * Factor));
        }
    }
    if (Highlight) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(255, 140, 0), 2));
        painter.setBrush(Qt::NoBrush);
        const QPointF c((Highlight->x() + 0.5) * Factor, (Highlight->y() + 0.5) * Factor);
        // A mark reaches 2.5 pixels from its centre, so the frame clears it at any zoom: at factor
        // 2, 11 against 5.
        const double half = 4.5 * Factor + 2;
        painter.drawRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half));
    }
    if (Snap) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(0, 160, 255), 1.5));
        painter.setBrush(Qt::NoBrush);
        const QPointF c((Snap->x() + 0.5) * Factor, (Snap->y() + 0.5) * Factor);
        const double r = 3.5 * Factor + 3;
        painter.drawEllipse(c, r, r);
        painter.drawLine(c - QPointF(r + 3, 0), c + QPointF(r + 3, 0));
        painter.drawLine(c - QPointF(0, r + 3), c + QPointF(0, r + 3));
    }
}

void TPictureView::mousePressEvent(QMouseEvent* Event) {
    emit PictureMouseDown(PixelUnder(Event->position()), Event->button(), Event->position());
    Event->accept();
}

void TPictureView::mouseMoveEvent(QMouseEvent* Event) {
    // For a move, button() names none; buttons() tells which are held.
    emit PictureMouseMove(PixelUnder(Event->position()), Event->buttons(), Event->position());
    Event->accept();
}

void TPictureView::mouseReleaseEvent(QMouseEvent* Event) {
    emit PictureMouseUp(PixelUnder(Event->position()));
    Event->accept();
}

void TPictureView::leaveEvent(QEvent* Event) {
    emit PictureMouseLeave();
    QWidget::leaveEvent(Event);
}

}  // namespace plotpick
