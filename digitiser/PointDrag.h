#pragma once
// Moving a point by dragging its mark. A press on a point's mark starts a
// drag; while the button is held the mark follows the pointer; on release
// the point moves there as one step from where the drag started. A press
// that never moves the mark is an ordinary click where it was pressed.

#include "Marks.h"

#include <QPoint>

namespace plotpick {

// What a drag comes to when the button is released.
struct TDragEnd {
    enum TKind { Nothing, Click, Move };
    TKind Kind = Nothing;
    int Index = -1;  // Move: the point moved
    QPoint At;       // Click: where the press was; Move: where the point goes
};

class TPointDrag {
public:
    // A press at Pixel on the mark of point Index.
    void Start(int Index, QPoint Pixel, const TMarkBook& Marks);
    // Forgets a drag in progress.
    void Cancel() { Dragged = -1; }
    // The pointer is at Pixel with the button held: the dragged point's mark
    // goes there. True when it moved.
    bool Follow(QPoint Pixel, TMarkBook& Marks);
    // The button is released. A moved mark goes back to where the drag
    // started, so that the caller can make the move as one step.
    TDragEnd Finish(TMarkBook& Marks);

private:
    int Dragged = -1;  // the point being dragged, -1 for none
    QPoint From;       // where its mark was
    QPoint PressedAt;
    bool Moved = false;
};

}  // namespace plotpick
