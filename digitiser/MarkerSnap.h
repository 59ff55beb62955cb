#pragma once
// Snapping a click to the centre of the marker it falls on or near.

#include <QImage>
#include <QPoint>
#include <QPointF>

#include <optional>

namespace plotpick {

// How far a click may be from a marker's pixels, and how far a marker may
// reach from the click, in picture pixels.
constexpr int SnapReach = 5;
constexpr int LargestMarker = 15;

// The centre of the marker at or near Click: the mean place of the pixels
// connected to it that have its colour, in pixel coordinates (pixel (x, y)
// at (x, y)). The search starts at the clicked pixel, or when that is near
// white (the paper), at the nearest darker pixel within SnapReach, and goes
// on to the most inked colour it finds there (a smoothed edge is paler than
// the marker). None when there is no such pixel or the pixels of that colour
// reach further than LargestMarker from the click (a line, an axis, a
// filled area: not a marker).
std::optional<QPointF> MarkerCentre(const QImage& Picture, QPoint Click);

}  // namespace plotpick
