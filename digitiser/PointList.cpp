/*
 * Shows a TPointModel in a docked table and ties its current row to the window's selection in both
 * directions. The constructor wires everything once; SetRows then refills the model, and Select
 * moves the current row, which reaches Picked just as a user's click does.
 */
#include "PointList.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QTableView>

#include <utility>

namespace plotpick {

TPointList::TPointList(QMainWindow& Window, QObject& KeyFilter, std::function<void(int)> Picked) {
    Rows = new TPointModel(&Window);
    View = new QTableView;
    View->setObjectName(QStringLiteral("PointTable"));
    View->setModel(Rows);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    // The first call sets all columns, so the two pixel columns are narrowed after it; the model
    // must be set by then for the columns to exist.
    View->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    View->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    View->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    View->verticalHeader()->setDefaultSectionSize(View->fontMetrics().height() + 6);
    View->installEventFilter(&KeyFilter);
    // setModel makes a new selection model, so this connection comes after it.
    QObject::connect(View->selectionModel(), &QItemSelectionModel::currentRowChanged, &Window,
                     [Picked = std::move(Picked)](const QModelIndex& Current) {
                         if (Current.isValid()) {
                             Picked(Current.row());
                         }
                     });
    Docked = new QDockWidget(QStringLiteral("Points"), &Window);
    Docked->setObjectName(QStringLiteral("PointDock"));
    Docked->setWidget(View);
    Window.addDockWidget(Qt::RightDockWidgetArea, Docked);
}

void TPointList::SetRows(std::vector<TPointRow> NewRows, const QString& SetName, QRgb Colour) {
    Rows->SetRows(std::move(NewRows), SetName, Colour);
}

void TPointList::Select(int Index) {
    if (Index < 0) {
        View->clearSelection();
        return;
    }
    if (View->currentIndex().row() != Index) {
        View->setCurrentIndex(Rows->index(Index, 0));
    }
    View->scrollTo(Rows->index(Index, 0));
}

}  // namespace plotpick
