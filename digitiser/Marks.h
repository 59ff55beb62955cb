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
inline constexpr QRgb MarkBlue = 0xFF0000FF;   // a click that became a data point (of the first data set)
inline constexpr QRgb MarkGreen = 0xFF008000;  // a reference point

// The colours of the data sets' points, in the order new sets take them.
// After the first set's blue they follow the palette of Okabe and Ito, whose
// colours stay apart for the common kinds of colour blindness; its bluish
// green and vermilion come late, being nearest to the marks of the
// reference points and of the clicks.
inline constexpr std::array<QRgb, 8> SetColours = {0xFF0000FF, 0xFFE69F00, 0xFF56B4E9, 0xFFCC79A7,
                                                   0xFF000000, 0xFF009E73, 0xFFD55E00, 0xFFF0E442};

// How the points of the data set with colour number Colour are marked: its
// palette colour, and from the second round of the palette on a hollow
// square, so that no two of the first 16 sets look alike.
struct TSetLook {
    QRgb Colour = MarkBlue;
    bool Hollow = false;
};
inline TSetLook SetLook(int Colour) {
    const auto n = static_cast<int>(SetColours.size());
    const int i = Colour < 0 ? 0 : Colour;
    return {SetColours[static_cast<std::size_t>(i % n)], (i / n) % 2 == 1};
}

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
    // The marks of a data set that is not the current one, drawn beneath
    // the current set's.
    struct TOtherSet {
        const std::vector<TMarkPlace>* Points = nullptr;
        TSetLook Look;
    };
    // What is drawn: the other sets' points' marks, then the current set's
    // (Points, looking like Look), then the reference points', then the
    // loose click's, each unless a later paste covers it.
    std::vector<TMark> Shown(TSetLook Look = {}, const std::vector<TOtherSet>& Others = {}) const;

    std::vector<TMarkPlace> Points;                 // one per point of the current data set
    std::array<std::optional<TMarkPlace>, 3> Refs;  // origin, top and right point
    std::optional<TMarkPlace> Loose;                // a click that became no point

private:
    bool Covered(const TMarkPlace& Mark) const;

    int Clock = 0;  // stamps of marks and pastes, in the order they happened
    std::vector<std::pair<int, QRect>> Pastes;  // stamp and area of each paste
};

}  // namespace plotpick
