#pragma once
// The picture of the capture window: shows the picture at a zoom factor and
// reports the mouse in picture pixels, whatever the zoom.

#include <QImage>
#include <QLineF>
#include <QPoint>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

namespace plotpick {

// A mark over the picture: the 5 x 5 pixels centred on At in one colour, or
// a hollow one, its 16 outer pixels only.
struct TMark {
    QPoint At;
    QRgb Color = 0;
    bool Hollow = false;
};

// The marks are kept apart from the loaded picture and drawn over it, so
// that a mark can be taken away again (a moved or deleted point, a position
// marked by a click) and the picture under it shows as it was loaded.
class TPictureView : public QWidget {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* Parent = nullptr);

    // The picture with its marks, as the user sees it and as it is copied.
    const QImage& Picture() const;
    // The picture as loaded (or pasted), without marks.
    const QImage& Plain() const { return Image; }
    // Replaces the picture; it is held as 32-bit RGB so that marks keep
    // their exact colours.
    void SetPicture(const QImage& Picture);
    // Replaces the marks; later marks cover earlier ones.
    void SetMarks(std::vector<TMark> Marks);
    bool Contains(int X, int Y) const { return Image.valid(X, Y); }
    // Lines over the picture (the calibrated axes), in picture coordinates
    // where (0, 0) is the top-left corner of the top-left pixel. Shown only,
    // never part of the picture.
    void SetAxisLines(std::vector<QLineF> Lines);
    // A frame around the mark of the selected point, shown only.
    void SetHighlight(std::optional<QPoint> At);
    // A ring with a cross where a click would be taken (a marker's centre,
    // in pixel coordinates), shown only.
    void SetSnapTarget(std::optional<QPointF> At);
    std::optional<QPointF> SnapTarget() const { return Snap; }
    // Draws the picture's Source pixels with their marks into Target.
    void PaintPicture(QPainter& Painter, const QRect& Source, const QRectF& Target) const;
    // Draws Source onto the picture with its top-left corner at (0, 0).
    void DrawOnto(const QImage& Source);

    double Zoom() const { return Factor; }
    void SetZoom(double Factor);
    // The picture pixel under a point of this widget.
    QPoint PixelUnder(QPointF Position) const;
    // The centre of a picture pixel in this widget's coordinates.
    QPoint CentreOf(QPoint Pixel) const;

signals:
    // Pixel is the picture pixel under the pointer, Position the pointer in
    // this widget's coordinates (screen pixels).
    void PictureMouseDown(QPoint Pixel, Qt::MouseButton Button, QPointF Position);
    void PictureMouseMove(QPoint Pixel, Qt::MouseButtons Buttons, QPointF Position);
    void PictureMouseUp(QPoint Pixel);
    void PictureMouseLeave();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    void FitSize();

    QImage Image;
    std::vector<TMark> Marks;
    mutable QImage Composed;  // Image with the marks, made when asked for
    mutable bool ComposedValid = false;
    std::vector<QLineF> AxisLines;
    std::optional<QPoint> Highlight;
    std::optional<QPointF> Snap;
    double Factor = 1.0;
};

}  // namespace plotpick
