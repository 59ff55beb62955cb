#pragma once
// The rows of the point list: each point's pixel and values. A doubtful
// point (placed where a curve was not clear) is numbered with a question
// mark and shaded.

#include "Convert.h"

#include <QAbstractTableModel>
#include <QPoint>

#include <vector>

namespace plotpick {

struct TPointRow {
    QPoint Pixel;
    ValuePair Value;
    bool Doubtful = false;
};

class TPointModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<TPointRow> Rows);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    std::vector<TPointRow> Rows;
};

}  // namespace plotpick
