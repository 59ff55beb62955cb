/*
 * Builds a dialog with one group of radio buttons per axis and translates between the checked
 * button and the axis type. The button ids follow the order of AxisTypeNames, and the setters and
 * getters rely on that. A caller sets both axes, runs the dialog and reads the types back after
 * OK.
 */
#include "Axisdlg.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace plotpick {

namespace {

// A value without a button leaves the present choice as it is, since button() returns null for an
// unknown id.
void Select(QButtonGroup* Items, Byte Value) {
    if (QAbstractButton* item = Items->button(Value)) {
        item->setChecked(true);
    }
}

}  // namespace

TAxisDialog::TAxisDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("AxisDialog"));
    setWindowTitle(QStringLiteral("Set axis type"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto* xBox = new QGroupBox(QStringLiteral("X Axis"), bevel);
    xBox->setObjectName(QStringLiteral("XAxisBox"));
    auto* yBox = new QGroupBox(QStringLiteral("Y Axis"), bevel);
    yBox->setObjectName(QStringLiteral("YAxisBox"));
    XItems = AddRadioGroup(xBox);
    YItems = AddRadioGroup(yBox);
    auto* boxes = new QHBoxLayout(bevel);
    boxes->addWidget(xBox);
    boxes->addWidget(yBox);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    // There is no help to show; the button stays for the layout's sake.
    auto* help = new QPushButton(QStringLiteral("Help"), this);
    help->setObjectName(QStringLiteral("HelpBtn"));
    help->setEnabled(false);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bevel);
    layout->addLayout(buttons);
    // The window takes its size from the layout, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Ids count up from 0 in the order of the names, so reordering AxisTypeNames changes which type a
// button stands for. The group and buttons belong to Box and are deleted with it.
QButtonGroup* TAxisDialog::AddRadioGroup(QGroupBox* Box) {
    auto* items = new QButtonGroup(Box);
    auto* column = new QVBoxLayout(Box);
    int index = 0;
    for (const char* name : AxisTypeNames) {
        auto* item = new QRadioButton(QString::fromLatin1(name), Box);
        items->addButton(item, index++);
        column->addWidget(item);
    }
    // One button is checked from the start and the group is exclusive, so checkedId() does not
    // return -1, which the getters would turn into a Byte of 255.
    items->button(LinearAxis)->setChecked(true);
    return items;
}

void TAxisDialog::SetXAxis(Byte Value) { Select(XItems, Value); }
void TAxisDialog::SetYAxis(Byte Value) { Select(YItems, Value); }
Byte TAxisDialog::GetXAxis() const { return static_cast<Byte>(XItems->checkedId()); }
Byte TAxisDialog::GetYAxis() const { return static_cast<Byte>(YItems->checkedId()); }

void TAxisDialog::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (const QScreen* s = screen()) {
        // Centres the dialog on the usable part of its screen each time it is shown. With that
        // centre at (960, 540) and the dialog's own at (150, 100), its corner goes to (810, 440).
        move(s->availableGeometry().center() - rect().center());
    }
}

}  // namespace plotpick
