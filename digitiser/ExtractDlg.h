#pragma once
// The curve extraction dialog: the curve's colour (taken from the picture),
// the tolerance, the region searched, and where the points go.

#include "CurveExtract.h"

#include <QDialog>
#include <QRect>

class QLabel;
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
    // Either every Step columns or Count points.
    void SetStep(int Step);
    void SetCount(int Count);
    void SetTolerance(int Tolerance);
    TExtractOptions Options() const;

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
    QSpinBox* StepEdit = nullptr;
    QSpinBox* CountEdit = nullptr;
};

}  // namespace plotpick
