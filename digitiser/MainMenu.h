#pragma once
// The menu bar of the capture window: every item with its caption, its name
// and the handler of TForm1 it runs, and the shortcuts.

class QAction;
class QDockWidget;
class QUndoStack;

namespace plotpick {

class TForm1;

// Fills Form's menu bar (MainMenu1). Undo gives the Undo and Redo items,
// PointDock the item that shows and hides the point list. Returns the View
// menu's Magnifier switch, checked at first.
QAction* BuildMainMenu(TForm1& Form, QUndoStack& Undo, QDockWidget& PointDock);

}  // namespace plotpick
