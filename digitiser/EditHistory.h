#pragma once
// Undo and redo of the capture window: every change to the data set (its
// points, their marks and its name) and to the reference points with their
// marks is one step that can be taken back and brought back. The calibration
// itself stays as "Start" made it.

#include "Convert.h"
#include "Marks.h"

#include <QString>

#include <functional>

class QObject;
class QUndoStack;

namespace plotpick {

class TEditHistory {
public:
    // Records the changes made to Converter and Marks. After undo or redo has
    // put a state back into them, Restored runs. The steps are kept in a
    // QUndoStack owned by Parent.
    TEditHistory(TConvert& Converter, TMarkBook& Marks, std::function<void()> Restored, QObject* Parent);
    ~TEditHistory();

    // Runs Edit, which returns whether it changed anything, and records the
    // change as one step named Text; true when a step was recorded.
    bool Record(const QString& Text, const std::function<bool()>& Edit);
    QUndoStack& Steps() const { return *Stack; }

private:
    struct TState;
    class TStep;

    TState Capture() const;
    void Restore(const TState& State);

    TConvert& Converter;
    TMarkBook& Marks;
    std::function<void()> Restored;
    QUndoStack* Stack;
};

}  // namespace plotpick
