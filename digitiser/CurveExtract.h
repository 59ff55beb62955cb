#pragma once
// Finding a curve of one colour on a picture, for placing points along it.
//
// A pixel belongs to the curve when none of its red, green and blue parts
// differs from the curve's colour by more than the tolerance. In each column
// of the region the matching pixels form runs (a line a few pixels thick is
// one run); the curve passes through the middle of a run. Where a column has
// several runs (the curve crosses a grid line of the same colour, or text),
// the run nearest to the curve in the column before is taken, and the
// longest run where there is none before. Points are then placed at every
// XStep-th column from the curve's first column, or at Count columns spread
// evenly from its first to its last column; a chosen column without curve
// pixels takes the nearest column that has them.

#include "Convert.h"

#include <cstdint>
#include <vector>

namespace plotpick {

struct TExtractOptions {
    std::uint32_t Color = 0;  // 0xAARRGGBB; alpha is ignored
    int Tolerance = 40;       // 0 to 255
    int Left = 0;             // the region, in pixels, both ends included
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int XStep = 0;  // place a point every XStep columns, when above 0
    int Count = 0;  // otherwise this many points
};

// Pixels: Height rows of Stride 32-bit pixels (0xAARRGGBB), Width used.
// The points are in picture pixels, from left to right.
std::vector<IntPair> ExtractCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
                                  const TExtractOptions& Options);

}  // namespace plotpick
