/*
 * Asks for an adjustment factor and shows the erosion that the caller's function computes for it.
 * Steps and leaving the box both run SSE_AdjFacDownClick, which refreshes AdjFactor, Erosion and
 * the label together; typing alone does not. Execute fills the box before the dialog runs and
 * changes the caller's Factor only on acceptance.
 */
#include "UAdjErosionFactor.h"

#include "Prompts.h"
#include "SSpinEdit.h"
#include "SpinTransfer.h"
#include "app/FarmSession.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace pkavra {

TFrmAdjFac::TFrmAdjFac(TPrompts& Prompts, ErosionOfFactor ErosionOf, QWidget* Parent)
    : QDialog(Parent),
      Label1(new QLabel(QStringLiteral("Enter Adjustment factor:"), this)),
      SSE_AdjFac(new TSSpinEdit(this)),
      Lbl_Erosion(new QLabel(QStringLiteral("Calculated Erosion"), this)),
      BtnOK(new QPushButton(QStringLiteral("OK"), this)),
      BtnCancel(new QPushButton(QStringLiteral("Cancel"), this)),
      prompts_(Prompts),
      erosionOf_(std::move(ErosionOf)) {
    setWindowTitle(QStringLiteral("Erosion factor"));
    setObjectName(QStringLiteral("FrmAdjFac"));
    Label1->setObjectName(QStringLiteral("Label1"));
    SSE_AdjFac->setObjectName(QStringLiteral("SSE_AdjFac"));
    Lbl_Erosion->setObjectName(QStringLiteral("Lbl_Erosion"));
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    // Increment and range come before SetValue, which takes its decimals and clamping from them: a
    // step of 0.1 gives 1 - log10(0.1) = 2 decimals.
    SSE_AdjFac->Increment = 0.1f;
    SSE_AdjFac->MinValue = 0.0f;
    SSE_AdjFac->MaxValue = 100.0f;
    SSE_AdjFac->SetValue(0.0f);
    Label1->setBuddy(SSE_AdjFac);
    // Room for the longest erosion the label will show.
    Lbl_Erosion->setMinimumWidth(
        Lbl_Erosion->fontMetrics().horizontalAdvance(QString::fromStdString(ErosionCaption(888888.0f))));

    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &TFrmAdjFac::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmAdjFac::reject);
    connect(SSE_AdjFac, &TSSpinEdit::editingExited, this, &TFrmAdjFac::SSE_AdjFacDownClick);
    connect(SSE_AdjFac, &TSSpinEdit::upClicked, this, &TFrmAdjFac::SSE_AdjFacDownClick);
    connect(SSE_AdjFac, &TSSpinEdit::downClicked, this, &TFrmAdjFac::SSE_AdjFacDownClick);

    auto* box = new QHBoxLayout;
    box->addWidget(SSE_AdjFac);
    box->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(box);
    layout->addWidget(Lbl_Erosion);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(SSE_AdjFac, BtnOK);
    setTabOrder(BtnOK, BtnCancel);
}

bool TFrmAdjFac::Execute(float& Factor) {
    AdjFactor = Factor;
    // The box rounds to two decimals and the next call reads AdjFactor back from it, so a Factor
    // of 1.234 accepted untouched comes back as 1.23.
    SpinTransfer(AdjFactor, *SSE_AdjFac, true, 1.0f);
    SSE_AdjFacDownClick();
    SSE_AdjFac->setFocus();
    SSE_AdjFac->selectAll();
    if (prompts_.Execute(*this) != QDialog::Accepted) return false;
    Factor = AdjFactor;
    return true;
}

void TFrmAdjFac::SSE_AdjFacDownClick() {
    // Clamped here because editingExited arrives before the box corrects its range: a typed 150
    // gives an AdjFactor of 100 while the box still reads 150.
    AdjFactor = SSE_AdjFac->CheckValue(SSE_AdjFac->Value());
    Erosion = erosionOf_(AdjFactor);
    Lbl_Erosion->setText(QString::fromStdString(ErosionCaption(Erosion)));
}

void TFrmAdjFac::accept() {
    // Enter with a text that is not a number: the box shows its number
    // again and the dialog stays open, so that OK never takes a factor the
    // user has not seen.
    if (!SSE_AdjFac->CommitText()) return;
    // Enter leaves the focus in the box, so editingExited has not run for the text just typed;
    // without this call AdjFactor would keep its earlier value.
    SSE_AdjFacDownClick();
    QDialog::accept();
}

}  // namespace pkavra
