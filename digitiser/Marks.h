#pragma once
// The marks over the picture of the capture window: one for each point of the
// data set, one for each reference point given, and one for the last click
// that became no point, which stays until the next mark is made. The marks
// are kept apart from the picture (see TPictureView); a picture pasted later
// covers the marks under it, but not the marks made after it.

#include "PictureView.h"

#include <QPoint>
#include <QPointF>
#include <QRect>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace plotpick {

// Mark colours.
inline constexpr QRgb MarkRed = 0xFFFF0000;    // every click
inline constexpr QRgb MarkBlue = 0xFF0000FF;   // a click that became a data point
inline constexpr QRgb MarkGreen = 0xFF008000;  // a reference point

// Where a mark is drawn, and when it was placed: a picture pasted over it
// later hides it.
struct TMarkPlace {
    QPoint At;
    int Stamp = 0;
    // A point placed between pixels (on a curve, at a chosen X value) keeps
    // its fractional place, from which it is converted; At is the pixel
    // nearest to it. Moving the point makes it an ordinary one.
    std::optional<QPointF> Exact;
    bool Doubtful = false;  // the curve was not clear where the point was placed
};

class TMarkBook {
public:
    // A mark at At, placed now.
    TMarkPlace New(QPoint At) {
        TMarkPlace mark;
        mark.At = At;
        mark.Stamp = ++Clock;
        return mark;
    }
    // A picture covering Area has been pasted over the marks placed so far.
    void Pasted(const QRect& Area) { Pastes.emplace_back(++Clock, Area); }
    // Forgets every mark and every paste: a new picture.
    void Clear();
    // The pixel of the mark of point Index; (0, 0) when there is none.
    QPoint PointPixel(int Index) const;
    // Where point Index lies, fractional for a point placed between pixels.
    QPointF PointPlace(int Index) const;
    // The newest point whose mark lies within 2 pixels of Pixel; -1 for none.
    int PointAt(QPoint Pixel) const;
    // What is drawn: the points' marks, then the reference points', then the
    // loose click's, each unless a later paste covers it.
    std::vector<TMark> Shown() const;

    std::vector<TMarkPlace> Points;                 // one per point of the data set
    std::array<std::optional<TMarkPlace>, 3> Refs;  // origin, top and right point
    std::optional<TMarkPlace> Loose;                // a click that became no point

private:
    bool Covered(const TMarkPlace& Mark) const;

    int Clock = 0;  // stamps of marks and pastes, in the order they happened
    std::vector<std::pair<int, QRect>> Pastes;  // stamp and area of each paste
};

}  // namespace plotpick
