/*
 * Gives undo and redo by keeping whole states rather than single changes. Record captures the data
 * sets, references and marks, runs the edit, captures them again and pushes both states as one
 * step; undoing or redoing a step puts one of the two back. Steps refer to this history, so it
 * must live as long as they can be used.
 */
#include "EditHistory.h"

#include <QUndoStack>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotpick {

namespace {

// The order must match the lists that Capture fills.
enum TRefIndex { OriginRef, TopRef, RightRef };

}  // namespace

// Everything that undo and redo bring back.
struct TEditHistory::TState {
    std::vector<TDataSetEntry> Sets;
    int Current = 0;
    std::array<RefPoint, 3> Refs{};
    std::array<bool, 3> RefSet{};
    std::array<std::optional<TMarkPlace>, 3> RefMarks;
};

// One undoable step: the state before and after it. The change has been
// made when the step is pushed, so its first redo does nothing.
class TEditHistory::TStep : public QUndoCommand {
public:
    TStep(TEditHistory& History, const QString& Text, TState Before, TState After)
        : QUndoCommand(Text), History(History), Before(std::move(Before)), After(std::move(After)) {}
    void undo() override { History.Restore(Before); }
    void redo() override {
        // QUndoStack calls redo as soon as a step is pushed; restoring then would only repeat the
        // edit.
        if (JustMade) {
            JustMade = false;
            return;
        }
        History.Restore(After);
    }

private:
    TEditHistory& History;
    TState Before;
    TState After;
    bool JustMade = true;
};

TEditHistory::TEditHistory(TConvert& Converter, TMarkBook& Marks, TDataSets& Sets, std::function<void()> Restored,
                           QObject* Parent)
    : Converter(Converter), Marks(Marks), Sets(Sets), Restored(std::move(Restored)), Stack(new QUndoStack(Parent)) {}

TEditHistory::~TEditHistory() = default;

bool TEditHistory::Record(const QString& Text, const std::function<bool()>& Edit) {
    TState before = Capture();
    // An edit that returns false must have changed nothing, since no step is kept that could take
    // it back. The first state is captured before the edit runs, and pushing a step discards those
    // that could still be redone.
    if (!Edit()) {
        return false;
    }
    Stack->push(new TStep(*this, Text, std::move(before), Capture()));
    return true;
}

TEditHistory::TState TEditHistory::Capture() const {
    return {Sets.All(),
            Sets.Current(),
            {Converter.Origin, Converter.Top, Converter.Right},
            {Converter.OriginSet, Converter.TopSet, Converter.RightSet},
            Marks.Refs};
}

void TEditHistory::Restore(const TState& State) {
    // Values return as they were stored and are not converted again, so they match the calibration
    // restored below.
    Sets.SetAll(State.Sets, State.Current);
    Converter.Origin = State.Refs[OriginRef];
    Converter.Top = State.Refs[TopRef];
    Converter.Right = State.Refs[RightRef];
    Converter.OriginSet = State.RefSet[OriginRef];
    Converter.TopSet = State.RefSet[TopRef];
    Converter.RightSet = State.RefSet[RightRef];
    Marks.Refs = State.RefMarks;
    // Loose is not part of the state, so it is cleared rather than left over from the state
    // before.
    Marks.Loose.reset();
    // Called last, so that the callback sees the complete state.
    Restored();
}

}  // namespace plotpick
