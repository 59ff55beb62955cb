#pragma once
// The rows of the point list: each point's pixel and values, of the current
// data set, each row with a swatch of the set's colour. A doubtful point
// (placed where a curve was not clear) is numbered with a question mark and
// shaded.

#include "Convert.h"

#include <QAbstractTableModel>
#include <QColor>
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

    // The rows of the data set named SetName whose points are marked in
    // Colour.
    void SetRows(std::vector<TPointRow> Rows, const QString& SetName = {}, QRgb Colour = 0xFF0000FF);
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    std::vector<TPointRow> Rows;
    QString SetName;
    QRgb Colour = 0xFF0000FF;
};

}  // namespace plotpick
