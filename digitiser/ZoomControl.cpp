#include "ZoomControl.h"

#include "PictureView.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace plotpick {

namespace {

constexpr std::array<double, 11> ZoomLevels = {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0};
constexpr int ActualSizeIndex = 2;
constexpr int WheelNotch = 120;  // angle delta of one wheel notch

QString ZoomText(double Zoom) { return QStringLiteral("Zoom %1%").arg(std::lround(Zoom * 100)); }

}  // namespace

TZoomControl::TZoomControl(TPictureView& View, QScrollArea& Box, QLabel& Panel)
    : View(View), Box(Box), Panel(Panel), Index(ActualSizeIndex) {
    Panel.setText(ZoomText(ZoomLevels[ActualSizeIndex]));
}

void TZoomControl::In() { SetIndex(Index + 1); }
void TZoomControl::Out() { SetIndex(Index - 1); }
void TZoomControl::ActualSize() { SetIndex(ActualSizeIndex); }

bool TZoomControl::Wheel(const QWheelEvent& Event) {
    if (!(Event.modifiers() & Qt::ControlModifier)) {
        return false;
    }
    // A touchpad sends many small turns: zoom once per whole notch.
    WheelSteps += Event.angleDelta().y();
    const int notches = WheelSteps / WheelNotch;
    WheelSteps -= notches * WheelNotch;
    if (notches != 0) {
        SetIndex(Index + notches, Event.position().toPoint());
    }
    return true;
}

void TZoomControl::SetIndex(int NewIndex) { SetIndex(NewIndex, Box.viewport()->rect().center()); }

void TZoomControl::SetIndex(int NewIndex, QPoint Anchor) {
    NewIndex = std::clamp(NewIndex, 0, static_cast<int>(ZoomLevels.size()) - 1);
    if (NewIndex == Index) {
        return;
    }
    // The picture point under the anchor, in picture pixels; after the zoom
    // the view scrolls so that the same point is under the anchor again.
    const double old = View.Zoom();
    const QPointF picturePoint = QPointF(Anchor - View.pos()) / old;
    Index = NewIndex;
    const double zoom = ZoomLevels[static_cast<std::size_t>(NewIndex)];
    View.SetZoom(zoom);
    Box.horizontalScrollBar()->setValue(static_cast<int>(std::lround(picturePoint.x() * zoom - Anchor.x())));
    Box.verticalScrollBar()->setValue(static_cast<int>(std::lround(picturePoint.y() * zoom - Anchor.y())));
    Panel.setText(ZoomText(zoom));
}

}  // namespace plotpick
