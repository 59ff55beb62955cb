#pragma once
// The point list of the capture window: a dock beside the picture with a row
// for each point of the data set (its pixel and its values), showing which
// point is selected and letting the user select one. It lists the current
// data set, each row with a swatch of the set's colour.

#include "PointModel.h"

#include <functional>
#include <vector>

class QDockWidget;
class QMainWindow;
class QObject;
class QTableView;

namespace plotpick {

class TPointList {
public:
    // Docks the list on the right of Window. A row the user makes current is
    // handed to Picked; keys pressed in the list go to KeyFilter first.
    TPointList(QMainWindow& Window, QObject& KeyFilter, std::function<void(int)> Picked);

    // The points of the current data set, named SetName and marked in Colour.
    void SetRows(std::vector<TPointRow> Rows, const QString& SetName, QRgb Colour);
    // Shows point Index as the selected row and scrolls to it; -1 selects none.
    void Select(int Index);
    QTableView& Table() const { return *View; }
    QDockWidget& Dock() const { return *Docked; }

private:
    TPointModel* Rows;
    QTableView* View;
    QDockWidget* Docked;
};

}  // namespace plotpick
