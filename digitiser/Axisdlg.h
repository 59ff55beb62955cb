#pragma once
// The axis dialog: chooses the type of each axis (the item index is the axis
// type of TConvert).

#include "Convert.h"

#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QPushButton;

namespace plotpick {

class TAxisDialog : public QDialog {
    Q_OBJECT

public:
    explicit TAxisDialog(QWidget* Parent = nullptr);

    void SetXAxis(Byte Value);
    void SetYAxis(Byte Value);
    Byte GetXAxis() const;
    Byte GetYAxis() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    QButtonGroup* AddRadioGroup(QGroupBox* Box);

    QButtonGroup* XItems = nullptr;
    QButtonGroup* YItems = nullptr;
};

}  // namespace plotpick
