#pragma once
// "Site Defaults": the user picks the seven site classes from which the
// site's default parameters are derived.

#include <QDialog>

#include <array>

#include "model/UDefaults.h"

class QPushButton;

namespace pkavra {

class TPrompts;
class TRadioGroup;

class TDefaultForm : public QDialog {
    Q_OBJECT
public:
    explicit TDefaultForm(TPrompts& Prompts, QWidget* Parent = nullptr);

    // Shows the classes of C; true and the chosen classes in C on OK, false
    // and C unchanged otherwise. A part of C that names no class shows no
    // choice and comes back unchanged unless the user picks one.
    bool Execute(SiteChoice& C);

    // The group that feeds a field of SiteChoice (&SiteChoice::Climate, ...).
    TRadioGroup& GroupFor(int SiteChoice::*Field) const;

    SiteChoice Choice;  // the dialog's copy while it is shown

    TRadioGroup* RG_Climate;
    TRadioGroup* RG_Slope;
    TRadioGroup* RG_Drain;
    TRadioGroup* RG_Texture;
    TRadioGroup* RG_Reaction;
    TRadioGroup* RG_SMaterial;
    TRadioGroup* RG_SFert;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

private:
    // The radio group of each entry of SiteClassGroups, in the same order.
    std::array<TRadioGroup*, SiteClassGroups.size()> groups_{};
    TPrompts& prompts_;
};

}  // namespace pkavra
