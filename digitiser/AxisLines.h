#pragma once
// The calibrated axes as the capture window draws them over the picture, so
// that the user can check them against the chart's axes.

#include "Convert.h"

#include <QLineF>
#include <QSize>

#include <vector>

namespace plotpick {

// The X axis (through the origin's value and the right point's X value) and
// the Y axis (through the origin's value and the top point's Y value) as
// Converter maps them onto a picture of Picture's size: each a line through
// the middle of the origin's pixel, reaching beyond the picture on both
// sides. None when Converter is not calibrated; an axis whose two values
// fall on the same pixel is left out.
std::vector<QLineF> CalibratedAxes(TConvert& Converter, QSize Picture);

}  // namespace plotpick
