#include "PointDrag.h"

namespace plotpick {

void TPointDrag::Start(int Index, QPoint Pixel, const TMarkBook& Marks) {
    Dragged = Index;
    From = Marks.PointPixel(Index);
    PressedAt = Pixel;
    Moved = false;
}

bool TPointDrag::Follow(QPoint Pixel, TMarkBook& Marks) {
    if (Dragged < 0) {
        return false;
    }
    TMarkPlace& mark = Marks.Points[static_cast<std::size_t>(Dragged)];
    if (mark.At == Pixel) {
        return false;
    }
    mark = Marks.New(Pixel);
    Moved = true;
    return true;
}

TDragEnd TPointDrag::Finish(TMarkBook& Marks) {
    if (Dragged < 0) {
        return {};
    }
    const int index = Dragged;
    Dragged = -1;
    if (!Moved) {
        return {TDragEnd::Click, -1, PressedAt};
    }
    TMarkPlace& mark = Marks.Points[static_cast<std::size_t>(index)];
    const QPoint to = mark.At;
    mark.At = From;
    return {TDragEnd::Move, index, to};
}

}  // namespace plotpick
