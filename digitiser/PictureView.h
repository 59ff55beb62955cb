#pragma once
// The picture of the capture window: shows the picture at a zoom factor and
// reports the mouse in picture pixels, whatever the zoom.

#include <QImage>
#include <QPoint>
#include <QWidget>

namespace plotpick {

class TPictureView : public QWidget {
    Q_OBJECT

public:
    explicit TPictureView(QWidget* Parent = nullptr);

    const QImage& Picture() const { return Image; }
    // Replaces the picture; it is held as 32-bit RGB so that marks keep
    // their exact colours.
    void SetPicture(const QImage& Picture);
    // Sets one pixel; positions outside the picture are ignored.
    void SetPixel(int X, int Y, QRgb Color);
    QRgb PixelAt(int X, int Y) const;
    bool Contains(int X, int Y) const { return Image.valid(X, Y); }
    // Draws Source onto the picture with its top-left corner at (0, 0).
    void DrawOnto(const QImage& Source);

    double Zoom() const { return Factor; }
    void SetZoom(double Factor);
    // The picture pixel under a point of this widget.
    QPoint PixelUnder(QPointF Position) const;
    // The centre of a picture pixel in this widget's coordinates.
    QPoint CentreOf(QPoint Pixel) const;

signals:
    void PictureMouseDown(QPoint Pixel);
    void PictureMouseMove(QPoint Pixel);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    void FitSize();

    QImage Image;
    double Factor = 1.0;
};

}  // namespace plotpick
