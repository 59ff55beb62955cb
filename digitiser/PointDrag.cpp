/*
 * Previews a drag in the mark book itself: Start keeps a copy of the pressed mark, Follow
 * overwrites the mark while the button is held, and Finish puts the copy back and tells the caller
 * to select or move.
 */
#include "PointDrag.h"

namespace plotpick {

void TPointDrag::Start(int Index, QPointF Position, int DragDistance, const TMarkBook& Marks) {
    Dragged = Index;
    From = Marks.PointPixel(Index);
    if (Index >= 0 && Index < static_cast<int>(Marks.Points.size())) {
        Original = Marks.Points[static_cast<std::size_t>(Index)];
    }
    PressedAt = Position;
    Distance = DragDistance;
    Moved = false;
}

bool TPointDrag::Follow(QPoint Pixel, QPointF Position, TMarkBook& Marks) {
    if (Dragged < 0) {
        return false;
    }
    // The distance counts only until Moved is set; after that the mark follows even back to the
    // place of the press.
    if (!Moved && (Position - PressedAt).manhattanLength() < Distance) {
        return false;
    }
    TMarkPlace& mark = Marks.Points[static_cast<std::size_t>(Dragged)];
    Moved = true;
    if (mark.At == Pixel) {
        return false;
    }
    mark = Marks.New(Pixel);
    return true;
}

TDragEnd TPointDrag::Finish(TMarkBook& Marks) {
    if (Dragged < 0) {
        return {};
    }
    const int index = Dragged;
    Dragged = -1;
    TMarkPlace& mark = Marks.Points[static_cast<std::size_t>(index)];
    if (!Moved || mark.At == From) {
        mark = Original;  // a point placed between pixels stays so
        return {TDragEnd::Select, index, From};
    }
    const QPoint to = mark.At;
    mark = Original;
    return {TDragEnd::Move, index, to};
}

}  // namespace plotpick
