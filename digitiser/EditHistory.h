#pragma once
// Undo and redo of the capture window: every change to the data sets (which
// there are, their points, their marks and their names) and to the
// reference points with their marks is one step that can be taken back and
// brought back; the set that was current at the time comes back with it.
// The calibration itself stays as "Start" made it.

#include "Convert.h"
#include "DataSets.h"
#include "Marks.h"

#include <QString>

#include <functional>

class QObject;
class QUndoStack;

namespace plotpick {

class TEditHistory {
public:
    // Records the changes made to Converter, Marks and Sets (which holds the
    // sets that are not current). After undo or redo has put a state back
    // into them, Restored runs. The steps are kept in a QUndoStack owned by
    // Parent.
    TEditHistory(TConvert& Converter, TMarkBook& Marks, TDataSets& Sets, std::function<void()> Restored,
                 QObject* Parent);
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
    TDataSets& Sets;
    std::function<void()> Restored;
    QUndoStack* Stack;
};

}  // namespace plotpick
