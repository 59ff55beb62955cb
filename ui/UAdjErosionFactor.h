#pragma once
// "Erosion factor": the user tries adjustment factors for the farm's erosion
// and sees, for each, the erosion the farm manager calculates from its
// current state. OK hands the factor back.

#include <QDialog>

class QLabel;
class QPushButton;

namespace pkavra {

class TFarmMgr;
class TPrompts;
class TSSpinEdit;

// "Calculated Erosion = N kg/ha/yr)" with N the erosion rounded to whole kg,
// halves to the even neighbour.
QString ErosionCaption(float Erosion);

class TFrmAdjFac : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAdjFac(TPrompts& Prompts, QWidget* Parent = nullptr);

    // Shows the dialog for Factor (clamped to 0..100 as the box shows it).
    // True and the factor the box shows in Factor on OK; false and Factor
    // unchanged on Cancel or when the window is closed. FarmMgr must be set.
    bool Execute(float& Factor);

    // Takes the box's value (clamped into its range) as AdjFactor and shows
    // the erosion the farm manager calculates for it.
    void SSE_AdjFacDownClick();

    // Reads the box once more before closing, so that a value typed and
    // confirmed with Enter counts.
    void accept() override;

    float AdjFactor = 0.0f;  // the factor being edited
    float Erosion = 0.0f;    // the last calculated erosion, kg/ha/yr
    const TFarmMgr* FarmMgr = nullptr;  // not owned; set before each Execute

    QLabel* Label1;
    TSSpinEdit* SSE_AdjFac;
    QLabel* Lbl_Erosion;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

private:
    TPrompts& prompts_;
};

}  // namespace pkavra
