/*
 * Shows the loupe while the switch is checked, converting the pixel's centre from the view's
 * coordinates to those of the viewport, the loupe's parent.
 */
#include "Magnifier.h"

#include "Loupe.h"
#include "PictureView.h"

#include <QAction>

namespace plotpick {

TMagnifier::TMagnifier(const TPictureView& View, QWidget& Viewport, const QAction& Switch)
    : View(View), Viewport(Viewport), Switch(Switch), Lens(new TLoupe(View, &Viewport)) {}

void TMagnifier::Follow(QPoint Pixel) {
    if (Switch.isChecked()) {
        Lens->ShowAt(Pixel, View.mapTo(&Viewport, View.CentreOf(Pixel)));
    }
}

void TMagnifier::Hide() { Lens->hide(); }

}  // namespace plotpick
