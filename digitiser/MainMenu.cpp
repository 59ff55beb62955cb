/*
 * Builds the window's menus from left to right and ties their items to what they run. Most items
 * go through AddItem, which connects them to a TForm1 handler. Undo and Redo come from the undo
 * stack and the point list item from its dock widget, and these keep their own state up to date.
 * The Magnifier action travels back through BuildMainMenu to the caller, which can then read
 * whether it is checked.
 */
#include "MainMenu.h"

#include "Unit1.h"

#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

namespace plotpick {

namespace {

// The menu owns the new item. Form is the receiver of the connection, so the connection ends with
// the form, and the handler takes no argument, so the checked flag of triggered is dropped. The
// item is returned so that a caller can add a shortcut in the same statement.
QAction* AddItem(TForm1& Form, QMenu* Menu, const QString& Caption, const QString& Name,
                 void (TForm1::*Handler)()) {
    QAction* item = Menu->addAction(Caption);
    item->setObjectName(Name);
    QObject::connect(item, &QAction::triggered, &Form, Handler);
    return item;
}

void BuildFileMenu(TForm1& Form, QMenuBar* Bar) {
    QMenu* file = Bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("File1"));
    AddItem(Form, file, QStringLiteral("&Open"), QStringLiteral("Open1"), &TForm1::Open1Click)
        ->setShortcut(QKeySequence::Open);
    AddItem(Form, file, QStringLiteral("Open Data &File..."), QStringLiteral("OpenDataFile1"),
            &TForm1::OpenDataFile1Click);
    AddItem(Form, file, QStringLiteral("&Save"), QStringLiteral("Save1"), &TForm1::Save1Click)
        ->setShortcut(QKeySequence::Save);
    AddItem(Form, file, QStringLiteral("&Export CSV..."), QStringLiteral("ExportCsv1"), &TForm1::ExportCsv1Click);
    AddItem(Form, file, QStringLiteral("Export &Data File as CSV..."), QStringLiteral("ExportDataFile1"),
            &TForm1::ExportDataFile1Click);
    file->addSeparator();
    AddItem(Form, file, QStringLiteral("Open Sess&ion..."), QStringLiteral("OpenSession1"),
            &TForm1::OpenSession1Click);
    // Filled from the settings by the window (RecentFiles.h).
    file->addMenu(QStringLiteral("Open &Recent"))->setObjectName(QStringLiteral("RecentFiles1"));
    // Ctrl+Shift+S is given outright, as the standard Save sequence already belongs to the Save
    // item above; two items with one shortcut would make it ambiguous, and neither would run.
    AddItem(Form, file, QStringLiteral("Save Session &As..."), QStringLiteral("SaveSession1"),
            &TForm1::SaveSession1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    AddItem(Form, file, QStringLiteral("E&xit"), QStringLiteral("Exit1"), &TForm1::Exit1Click);
}

// Undo and Redo are the only items here with shortcuts, and the only ones without a TForm1
// handler: triggering them steps the stack directly. The stack also enables and disables them and
// adds the name of the step to the caption, so a step named "Move" shows as "Undo Move".
void BuildEditMenu(TForm1& Form, QMenuBar* Bar, QUndoStack& Undo) {
    QMenu* edit = Bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    AddItem(Form, edit, QStringLiteral("&Copy"), QStringLiteral("Copy1"), &TForm1::Copy1Click);
    AddItem(Form, edit, QStringLiteral("&Paste"), QStringLiteral("Paste1"), &TForm1::Paste1Click);
    AddItem(Form, edit, QStringLiteral("Copy P&oints"), QStringLiteral("CopyPoints1"), &TForm1::CopyPoints1Click);
    edit->addSeparator();
    // The shortcuts belong to the window: they reach the points from the
    // picture, the point list and the buttons. A value edit keeps Ctrl+Z for
    // its own text while it has the focus; the menu items always reach the
    // points.
    QAction* undo = Undo.createUndoAction(&Form, QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("Undo1"));
    undo->setShortcut(QKeySequence::Undo);
    edit->addAction(undo);
    QAction* redo = Undo.createRedoAction(&Form, QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("Redo1"));
    // QKeySequence::Redo gives the platform's main binding, which is Ctrl+Shift+Z on some and
    // Ctrl+Y on others. Adding Ctrl+Y makes that key work on all of them.
    redo->setShortcuts({QKeySequence(QKeySequence::Redo), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    edit->addAction(redo);
    AddItem(Form, edit, QStringLiteral("&Delete Point"), QStringLiteral("DeletePoint1"), &TForm1::DeletePoint1Click);
}

void BuildCoordinatesMenu(TForm1& Form, QMenuBar* Bar) {
    QMenu* coordinates = Bar->addMenu(QStringLiteral("&Coordinates"));
    coordinates->setObjectName(QStringLiteral("Coordinates1"));
    AddItem(Form, coordinates, QStringLiteral("Set &Origin"), QStringLiteral("SetOriginMenu"),
            &TForm1::SetOriginMenuClick);
    AddItem(Form, coordinates, QStringLiteral("Set &Top"), QStringLiteral("SetTopMenu"), &TForm1::SetTopMenuClick);
    AddItem(Form, coordinates, QStringLiteral("Set &Right"), QStringLiteral("SetRightMenu"),
            &TForm1::SetRightMenuClick);
}

// Set Name holds the letter N, so New Data Set uses W and Next Data Set uses X. A new item needs a
// letter other than C, N, W, X, P, D, A and E.
void BuildDataMenu(TForm1& Form, QMenuBar* Bar) {
    QMenu* data = Bar->addMenu(QStringLiteral("&Data"));
    data->setObjectName(QStringLiteral("Data1"));
    AddItem(Form, data, QStringLiteral("&Clear"), QStringLiteral("Clear1"), &TForm1::Clear1Click);
    AddItem(Form, data, QStringLiteral("Set &Name"), QStringLiteral("setName1"), &TForm1::setName1Click);
    data->addSeparator();
    AddItem(Form, data, QStringLiteral("Ne&w Data Set..."), QStringLiteral("NewDataSet1"), &TForm1::NewDataSet1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    AddItem(Form, data, QStringLiteral("Ne&xt Data Set"), QStringLiteral("NextDataSet1"), &TForm1::NextDataSet1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    AddItem(Form, data, QStringLiteral("&Previous Data Set"), QStringLiteral("PreviousDataSet1"),
            &TForm1::PreviousDataSet1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    AddItem(Form, data, QStringLiteral("&Delete Data Set"), QStringLiteral("DeleteDataSet1"),
            &TForm1::DeleteDataSet1Click);
    data->addSeparator();
    AddItem(Form, data, QStringLiteral("&Axis Type"), QStringLiteral("Axistype1"), &TForm1::Axistype1Click);
    data->addSeparator();
    AddItem(Form, data, QStringLiteral("&Extract Curve..."), QStringLiteral("ExtractCurve1"),
            &TForm1::ExtractCurve1Click);
}

// Mixes three sorts of item: plain commands made by AddItem, two checkable switches that keep
// their state in the action, and the dock's own toggle. Returns the Magnifier switch.
QAction* BuildViewMenu(TForm1& Form, QMenuBar* Bar, QDockWidget& PointDock) {
    QMenu* view = Bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("View1"));
    // The standard zoom sequence uses the plus sign, which on many keyboards needs Shift; Ctrl+=
    // accepts the same key without it.
    AddItem(Form, view, QStringLiteral("Zoom &In"), QStringLiteral("ZoomIn1"), &TForm1::ZoomIn1Click)
        ->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    AddItem(Form, view, QStringLiteral("Zoom &Out"), QStringLiteral("ZoomOut1"), &TForm1::ZoomOut1Click)
        ->setShortcut(QKeySequence::ZoomOut);
    AddItem(Form, view, QStringLiteral("&Actual Size"), QStringLiteral("ActualSize1"), &TForm1::ActualSize1Click)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    QAction* magnifier = view->addAction(QStringLiteral("&Magnifier"));
    magnifier->setObjectName(QStringLiteral("Magnifier1"));
    magnifier->setCheckable(true);
    // Checked before the connection below is made, so building the menu does not run the handler
    // while the window may still be under construction.
    magnifier->setChecked(true);
    // toggled, unlike triggered, also fires when code changes the check mark, so the handler hears
    // of every change of state.
    QObject::connect(magnifier, &QAction::toggled, &Form, &TForm1::Magnifier1Click);
    // Off at first: a click is taken where it is unless the user asks for
    // markers' centres.
    QAction* snap = view->addAction(QStringLiteral("&Snap to Markers"));
    snap->setObjectName(QStringLiteral("SnapToMarkers1"));
    // No handler is connected: toggling this item changes nothing but its check mark, which has to
    // be read at the moment of a click.
    snap->setCheckable(true);
    snap->setChecked(false);
    // The dock owns this action and keeps its check mark in step with the dock, also when the user
    // closes the dock by its own button. Its caption starts as the dock's title and is replaced
    // here; changing that title later would overwrite the caption again.
    QAction* points = PointDock.toggleViewAction();
    points->setText(QStringLiteral("&Point List"));
    points->setObjectName(QStringLiteral("PointList1"));
    view->addAction(points);
    return magnifier;
}

void BuildHelpMenu(TForm1& Form, QMenuBar* Bar) {
    QMenu* help = Bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    AddItem(Form, help, QStringLiteral("Plotpick &Guide"), QStringLiteral("Guide1"), &TForm1::Guide1Click)
        ->setShortcut(QKeySequence::HelpContents);
}

}  // namespace

// Call it once per form: menuBar() returns the same bar each time, so another call would append a
// second set of menus. The order of the calls below is the order of the menus on the bar.
QAction* BuildMainMenu(TForm1& Form, QUndoStack& Undo, QDockWidget& PointDock) {
    QMenuBar* bar = Form.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // A widget without a cursor of its own shows its parent's, so the bar sets the arrow to stay
    // independent of the form's cursor.
    bar->setCursor(Qt::ArrowCursor);
    BuildFileMenu(Form, bar);
    BuildEditMenu(Form, bar, Undo);
    BuildCoordinatesMenu(Form, bar);
    BuildDataMenu(Form, bar);
    QAction* magnifier = BuildViewMenu(Form, bar, PointDock);
    BuildHelpMenu(Form, bar);
    return magnifier;
}

}  // namespace plotpick
