/*
 * Keeps the marks and decides which are still to be drawn. Marks and pastes take their stamps from
 * one rising counter, so comparing two stamps tells which came first. Shown asks Covered about a
 * mark before listing it, and the order of its list is the drawing order, with the last on top.
 */
#include "Marks.h"

#include <algorithm>
#include <cstdlib>

namespace plotpick {

void TMarkBook::Clear() {
    Points.clear();
    Refs = {};
    Loose.reset();
    Pastes.clear();
}

QPoint TMarkBook::PointPixel(int Index) const {
    return Index >= 0 && Index < static_cast<int>(Points.size()) ? Points[static_cast<std::size_t>(Index)].At
                                                                : QPoint();
}

QPointF TMarkBook::PointPlace(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(Points.size())) {
        return {};
    }
    const TMarkPlace& p = Points[static_cast<std::size_t>(Index)];
    return p.Exact ? *p.Exact : QPointF(p.At);
}

int TMarkBook::PointAt(QPoint Pixel) const {
    // Searching from the end makes the last of several overlapping points win, which is the one
    // drawn on top.
    for (int i = static_cast<int>(Points.size()) - 1; i >= 0; --i) {
        const QPoint d = Points[static_cast<std::size_t>(i)].At - Pixel;
        if (std::abs(d.x()) <= 2 && std::abs(d.y()) <= 2) {
            return i;
        }
    }
    return -1;
}

std::vector<TMark> TMarkBook::Shown(TSetLook Look, const std::vector<TOtherSet>& Others) const {
    std::vector<TMark> marks;
    marks.reserve(Points.size() + 4);
    auto add = [&](const std::vector<TMarkPlace>& Set, TSetLook SetLook) {
        for (const TMarkPlace& p : Set) {
            if (!Covered(p)) {
                marks.push_back({p.At, SetLook.Colour, SetLook.Hollow});
            }
        }
    };
    for (const TOtherSet& other : Others) {
        add(*other.Points, other.Look);
    }
    add(Points, Look);
    for (const auto& r : Refs) {
        if (r && !Covered(*r)) {
            marks.push_back({r->At, MarkGreen});
        }
    }
    if (Loose && !Covered(*Loose)) {
        marks.push_back({Loose->At, MarkRed});
    }
    return marks;
}

bool TMarkBook::Covered(const TMarkPlace& Mark) const {
    const QRect square(Mark.At.x() - 2, Mark.At.y() - 2, 5, 5);
    return std::any_of(Pastes.begin(), Pastes.end(), [&](const std::pair<int, QRect>& paste) {
        // A paste stamped 5 hides a mark stamped 4 but not one stamped 6; touching one of the
        // mark's 25 pixels is enough.
        return paste.first > Mark.Stamp && paste.second.intersects(square);
    });
}

}  // namespace plotpick
