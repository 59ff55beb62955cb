/*
 * Answers a Qt view's questions about the point rows, making each cell from the stored points when
 * it is asked for. SetRows swaps rows, name and colour inside one model reset, so that attached
 * views discard their old indexes and read everything again.
 */
#include "PointModel.h"

#include <QColor>
#include <QLocale>

namespace plotpick {

void TPointModel::SetRows(std::vector<TPointRow> NewRows, const QString& NewSetName, QRgb NewColour) {
    beginResetModel();
    Rows = std::move(NewRows);
    SetName = NewSetName;
    Colour = NewColour;
    endResetModel();
}

int TPointModel::rowCount(const QModelIndex& Parent) const {
    // A valid Parent is a cell, and cells have no children: the table stays flat.
    return Parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TPointModel::columnCount(const QModelIndex& Parent) const { return Parent.isValid() ? 0 : 4; }

QVariant TPointModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount()) {
        return {};
    }
    const TPointRow& row = Rows[static_cast<std::size_t>(Index.row())];
    if (Role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (row.Doubtful && Role == Qt::BackgroundRole) {
        return QColor(255, 236, 160);
    }
    if (Role == Qt::DecorationRole && Index.column() == 0) {
        return QColor::fromRgb(Colour);
    }
    if (Role == Qt::ToolTipRole) {
        const QString set = QStringLiteral("Data set \"%1\"").arg(SetName);
        return row.Doubtful ? set + QStringLiteral(". Doubtful: the curve was not clear here") : set;
    }
    if (Role != Qt::DisplayRole) {
        return {};
    }
    // Without group separators: a year reads 1991, not 1,991.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    switch (Index.column()) {
    case 0:
        return row.Pixel.x();
    case 1:
        return row.Pixel.y();
    case 2:
        // Eight significant digits, for display only: 1990.123456 reads 1990.1235 with a decimal
        // point, and the stored value keeps the rest.
        return locale.toString(row.Value.X, 'g', 8);
    default:
        return locale.toString(row.Value.Y, 'g', 8);
    }
}

QVariant TPointModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Role != Qt::DisplayRole) {
        return {};
    }
    if (Orientation == Qt::Vertical) {
        // The range is tested before Rows is indexed; a doubtful point in section 4 is shown as "5
        // ?".
        const bool doubtful = Section >= 0 && Section < rowCount() && Rows[static_cast<std::size_t>(Section)].Doubtful;
        return doubtful ? QStringLiteral("%1 ?").arg(Section + 1) : QVariant(Section + 1);
    }
    // One name for each column that columnCount reports, in the order of the cases in data.
    static const char* const names[] = {"Column", "Row", "X", "Y"};
    return QString::fromLatin1(names[Section]);
}

}  // namespace plotpick
