#pragma once
// The magnifier: a small square beside the pointer that shows the picture
// pixels around it enlarged, with a cross-hair on the pixel under the
// pointer, so that a point can be placed on the exact pixel without zooming
// the whole view.

#include <QPoint>
#include <QWidget>

namespace plotpick {

class TPictureView;

class TLoupe : public QWidget {
    Q_OBJECT

public:
    // Pixels shown across, and the size of each on the screen.
    static constexpr int Span = 15;
    static constexpr int Enlargement = 8;

    TLoupe(const TPictureView& View, QWidget* Parent);

    // Shows the pixels around Pixel, placed beside Pointer (in the parent's
    // coordinates) on the side where there is room.
    void ShowAt(QPoint Pixel, QPoint Pointer);
    QPoint Centre() const { return Pixel; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    const TPictureView& View;
    QPoint Pixel;
};

}  // namespace plotpick
