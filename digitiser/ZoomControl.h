#pragma once
// The zoom of the capture window's picture: a table of levels from a quarter
// to sixteen times, stepped through by the View menu and by Ctrl+wheel. Each
// step keeps a picture pixel where it was on the screen: the middle of the
// view for the menu, the pixel under the pointer for the wheel.

#include <QPoint>

class QLabel;
class QScrollArea;
class QWheelEvent;

namespace plotpick {

class TPictureView;

class TZoomControl {
public:
    // View is shown in Box; Panel shows the zoom in percent. Starts at the
    // actual size.
    TZoomControl(TPictureView& View, QScrollArea& Box, QLabel& Panel);

    void In();
    void Out();
    void ActualSize();
    // A wheel turn over the view: with Ctrl it zooms about the pointer, once
    // per whole notch, and true is returned; any other turn is left to
    // scroll (false).
    bool Wheel(const QWheelEvent& Event);

private:
    // Zoom to level Index of the table, keeping the picture pixel under
    // Anchor (viewport coordinates) where it is.
    void SetIndex(int NewIndex, QPoint Anchor);
    void SetIndex(int NewIndex);

    TPictureView& View;
    QScrollArea& Box;
    QLabel& Panel;
    int Index;
    int WheelSteps = 0;  // wheel turns smaller than one notch, added up
};

}  // namespace plotpick
