#pragma once
// Moving a point by dragging its mark. A press on a point's mark selects the
// point and may start a drag: once the pointer has gone the drag distance on
// the screen with the button held, the mark follows the pointer; on release
// the point moves there as one step from where the drag started. A press
// that never goes that far is a click that selects the point and nothing
// more: a hand that slips by a pixel neither moves the point nor adds one.

#include "Marks.h"

#include <QPoint>
#include <QPointF>

namespace plotpick {

// What a press on a mark comes to when the button is released.
struct TDragEnd {
    enum TKind { Nothing, Select, Move };
    TKind Kind = Nothing;
    int Index = -1;  // the point pressed on
    QPoint At;       // Move: where the point goes
};

class TPointDrag {
public:
    // A press at screen position Position (in the picture widget's
    // coordinates) on the mark of point Index. The drag starts once the
    // pointer is Distance screen pixels away (Manhattan length, as Qt
    // measures a drag).
    void Start(int Index, QPointF Position, int Distance, const TMarkBook& Marks);
    // Forgets a drag in progress.
    void Cancel() { Dragged = -1; }
    // The pointer is at Pixel, Position with the button held: past the drag
    // distance, the dragged point's mark goes there. True when it moved.
    bool Follow(QPoint Pixel, QPointF Position, TMarkBook& Marks);
    // The button is released. A moved mark goes back to where the drag
    // started, so that the caller can make the move as one step.
    TDragEnd Finish(TMarkBook& Marks);

private:
    int Dragged = -1;  // the point pressed on, -1 for none
    QPoint From;       // where its mark was
    TMarkPlace Original;  // its mark as it was, put back when the point stays
    QPointF PressedAt;
    int Distance = 0;
    bool Moved = false;
};

}  // namespace plotpick
