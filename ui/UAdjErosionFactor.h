#pragma once
// "Erosion factor": the user tries adjustment factors for the farm's erosion
// and sees, for each, the erosion its owner calculates (the main window asks
// the session, FarmSession::ErosionFor). OK hands the factor back.

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

namespace pkavra {

class TPrompts;
class TSSpinEdit;

// The farm's erosion (kg/ha/yr) for an adjustment factor.
using ErosionOfFactor = std::function<float(float Factor)>;

class TFrmAdjFac : public QDialog {
    Q_OBJECT
public:
    TFrmAdjFac(TPrompts& Prompts, ErosionOfFactor ErosionOf, QWidget* Parent = nullptr);

    // Shows the dialog for Factor (clamped to 0..100 as the box shows it).
    // True and the factor the box shows in Factor on OK; false and Factor
    // unchanged on Cancel or when the window is closed.
    bool Execute(float& Factor);

    // Takes the box's value (clamped into its range) as AdjFactor and shows
    // the erosion calculated for it ("Calculated Erosion = N kg/ha/yr)").
    void SSE_AdjFacDownClick();

    // Reads the box once more before closing, so that a value typed and
    // confirmed with Enter counts; a text that is not a number keeps the
    // dialog open with the box's last number shown again.
    void accept() override;

    float AdjFactor = 0.0f;  // the factor being edited
    float Erosion = 0.0f;    // the last calculated erosion, kg/ha/yr

    QLabel* Label1;
    TSSpinEdit* SSE_AdjFac;
    QLabel* Lbl_Erosion;
    QPushButton* BtnOK;
    QPushButton* BtnCancel;

private:
    TPrompts& prompts_;
    ErosionOfFactor erosionOf_;
};

}  // namespace pkavra
