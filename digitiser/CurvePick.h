#pragma once
// Curve extraction by colour in the capture window. "Extract Curve" makes the
// next click on the picture take the curve's colour (Esc cancels); the
// extraction dialog then sets the tolerance, the region searched (at first
// the chart's area that the reference points span, turned with a three-point
// calibration), the largest jump and where the points go, and the curve is
// traced (see TraceCurve).

#include "Convert.h"
#include "CurveExtract.h"
#include "Prompts.h"

#include <QPoint>

#include <optional>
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
    // Takes the colour at Pixel and runs the dialog: the points on the
    // curve in order, none when the dialog was cancelled, or no pixel of the
    // colour was found, or the X values typed are not numbers (which the user
    // is told).
    std::vector<TCurvePoint> Take(QPoint Pixel, TConvert& Converter);
    TExtractDialog& Dialog() const { return *Extract; }

private:
    // The X values at which the dialog asks for points on Curve; none when
    // the values typed are not numbers (the user is told).
    std::optional<std::vector<double>> WantedValues(const std::vector<TCurveSample>& Curve, TConvert& Converter);

    QMainWindow& Window;
    TPictureView& View;
    TPrompts& Prompts;
    TExtractDialog* Extract;  // a child of Window
    bool Picking = false;     // the next click takes the curve colour
};

}  // namespace plotpick
