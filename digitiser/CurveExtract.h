#pragma once
// Finding a curve of one colour on a picture, for placing points along it.
//
// A pixel belongs to the curve's colour when none of its red, green and blue
// parts differs from the curve's colour by more than the tolerance. In each
// column of the region the matching pixels form runs (a line a few pixels
// thick is one run). The curve is the longest chain of runs from column to
// column in which each run continues the one before: across a gap of g
// columns (a marker or a crossing line of another colour hides the curve)
// the run may lie at most g * MaxJump rows above or below it. Pieces of the
// colour that no chain joins to the curve (a legend's sample line, a label,
// another curve of the same colour) are left out. The curve passes through
// the middle of its run in each column; a run much longer than the curve's
// usual thickness (the curve runs into something of its colour) gives the
// row nearest to the column before, and is doubtful.
//
// Points are then placed at every XStep-th column from the curve's first
// column, or at Count columns spread evenly from its first to its last
// column (a chosen column without curve pixels takes the nearest column that
// has them), or at chosen X values, interpolated along the curve.

#include "Convert.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plotpick {

// A rectangle of pixels, both ends included.
struct TPixelArea {
    int Left = 0;
    int Top = 0;
    int Right = -1;
    int Bottom = -1;
};

struct TExtractOptions {
    std::uint32_t Color = 0;  // 0xAARRGGBB; alpha is ignored
    int Tolerance = 40;       // 0 to 255
    int Left = 0;             // the region, in pixels, both ends included
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    std::vector<TPixelArea> Excluded;  // parts of the region not searched (a legend)
    int MaxJump = 4;  // rows the curve may climb or fall per column of a gap
    int MaxGap = 0;   // columns a gap may span; 0: a twentieth of the region, at least 8
    int XStep = 0;    // place a point every XStep columns, when above 0
    int Count = 0;    // otherwise this many points
};

// The curve in one column.
struct TCurveSample {
    int Column = 0;
    double Row = 0.0;
    bool Doubtful = false;  // the column has other pixels of the colour, or a run too long
};

// A point placed on the curve: in picture pixels, fractional where it was
// interpolated.
struct TCurvePoint {
    double Column = 0.0;
    double Row = 0.0;
    // The point was taken from a doubtful column, or from a column far from
    // the one wanted, or interpolated across a gap in the curve.
    bool Doubtful = false;
};

// Pixels: Height rows of Stride 32-bit pixels (0xAARRGGBB), Width used.
// The curve's columns, from left to right.
std::vector<TCurveSample> TraceCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
                                     const TExtractOptions& Options);

// The points of Options' XStep or Count on a traced curve, on whole pixels.
std::vector<TCurvePoint> PlaceByColumns(const std::vector<TCurveSample>& Curve, const TExtractOptions& Options);

// A point at each of Values where the curve's X value (XOf of a pixel)
// passes it, linearly interpolated between the two columns around it; a
// value the curve does not reach gets no point. Values in any order; the
// points follow them.
std::vector<TCurvePoint> PlaceAtValues(const std::vector<TCurveSample>& Curve, const std::vector<double>& Values,
                                       const std::function<double(double Column, double Row)>& XOf);

// TraceCurve and PlaceByColumns in one, rounded to pixels.
std::vector<IntPair> ExtractCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
                                  const TExtractOptions& Options);

}  // namespace plotpick
