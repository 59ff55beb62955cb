#pragma once
// Curve extraction by colour in the capture window. "Extract Curve" makes the
// next click on the picture take the curve's colour (Esc cancels); the
// extraction dialog then sets the tolerance, the region searched (at first
// the area that the reference points span) and how the points are spaced,
// and the curve's pixels are found (see ExtractCurve).

#include "Convert.h"
#include "Prompts.h"

#include <QPoint>

#include <vector>

class QMainWindow;

namespace plotpick {

class TExtractDialog;
class TPictureView;

class TCurvePick {
public:
    // The dialog is a child of Window; the colour is taken from View's picture.
    TCurvePick(QMainWindow& Window, TPictureView& View, TPrompts& Prompts);

    // Makes the next click take the colour, and says so in the status bar.
    void Begin();
    // Stops waiting for that click.
    void Cancel();
    bool Waiting() const { return Picking; }
    // Takes the colour at Pixel and runs the dialog: the curve's pixels in
    // order, none when the dialog was cancelled or no pixel of the colour
    // was found (which the user is told).
    std::vector<IntPair> Take(QPoint Pixel, const TConvert& Converter);
    TExtractDialog& Dialog() const { return *Extract; }

private:
    QMainWindow& Window;
    TPictureView& View;
    TPrompts& Prompts;
    TExtractDialog* Extract;  // a child of Window
    bool Picking = false;     // the next click takes the curve colour
};

}  // namespace plotpick
