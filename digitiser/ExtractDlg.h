#pragma once
// The curve extraction dialog: the curve's colour (taken from the picture),
// the tolerance, the region searched, the largest jump the curve may make,
// and where the points go: every so many pixel columns, a number of points,
// every whole unit of X, or at X values typed in.

#include "CurveExtract.h"

#include <QDialog>
#include <QRect>

class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace plotpick {

class TExtractDialog : public QDialog {
    Q_OBJECT

public:
    explicit TExtractDialog(QWidget* Parent = nullptr);

    void SetColour(QRgb Colour);
    QRgb Colour() const { return Picked; }
    // The region shown at first, and the picture's bounds that it must stay in.
    void SetRegion(const QRect& Region, const QRect& Bounds);
    // Every Step columns, Count points, every whole unit or the X values
    // in Text.
    void SetStep(int Step);
    void SetCount(int Count);
    void SetWholeUnits();
    void SetValues(const QString& Text);
    void SetTolerance(int Tolerance);
    void SetMaxJump(int Rows);
    TExtractOptions Options() const;

    enum class TPlacing { Columns, WholeUnits, Values };
    TPlacing Placing() const;
    QString ValuesText() const;

private:
    QSpinBox* AddSpin(const QString& Name, int Min, int Max);

    QRgb Picked = 0xFF000000;
    QLabel* ColourPanel = nullptr;
    QSpinBox* ToleranceEdit = nullptr;
    QSpinBox* LeftEdit = nullptr;
    QSpinBox* TopEdit = nullptr;
    QSpinBox* RightEdit = nullptr;
    QSpinBox* BottomEdit = nullptr;
    QRadioButton* StepButton = nullptr;
    QRadioButton* CountButton = nullptr;
    QRadioButton* WholeButton = nullptr;
    QRadioButton* ValuesButton = nullptr;
    QLineEdit* ValuesEdit = nullptr;
    QSpinBox* JumpEdit = nullptr;
    QSpinBox* StepEdit = nullptr;
    QSpinBox* CountEdit = nullptr;
};

}  // namespace plotpick
