#pragma once
// When the magnifier of the capture window shows: it follows the pointer over
// the picture while its switch (View > Magnifier) is on, and goes when the
// switch is turned off or the pointer leaves the picture. What it shows is
// the loupe's (TLoupe).

#include <QPoint>

class QAction;
class QWidget;

namespace plotpick {

class TLoupe;
class TPictureView;

class TMagnifier {
public:
    // The loupe is shown over Viewport, the widget in which View scrolls;
    // Switch is checked while the magnifier is on.
    TMagnifier(const TPictureView& View, QWidget& Viewport, const QAction& Switch);

    // The pointer is over picture pixel Pixel.
    void Follow(QPoint Pixel);
    void Hide();
    TLoupe& Loupe() const { return *Lens; }

private:
    const TPictureView& View;
    QWidget& Viewport;
    const QAction& Switch;
    TLoupe* Lens;  // a child of Viewport
};

}  // namespace plotpick
