#include "RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pkavra {

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), group_(new QButtonGroup(this)) {
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < Items.size(); ++i) {
        auto* button = new QRadioButton(Items[i], this);
        group_->addButton(button, i);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(group_, &QButtonGroup::idToggled, this, [this] { LeadTabToChosen(); });
    LeadTabToChosen();
}

// Tab stops at one button of the group: the chosen one (the first when none
// is). Qt does this by itself only once a button of the group has had the
// focus, so before that Tab would land on the first button.
void TRadioGroup::LeadTabToChosen() {
    const int chosen = ItemIndex() >= 0 ? ItemIndex() : 0;
    for (int i = 0; i < Count(); ++i)
        Button(i)->setFocusPolicy(i == chosen ? Qt::StrongFocus : Qt::ClickFocus);
}

int TRadioGroup::Count() const { return static_cast<int>(group_->buttons().size()); }

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int Index) {
    if (Index >= 0 && Index < Count()) {
        group_->button(Index)->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its chosen button directly.
    group_->setExclusive(false);
    for (QAbstractButton* b : group_->buttons()) b->setChecked(false);
    group_->setExclusive(true);
    LeadTabToChosen();
}

QRadioButton* TRadioGroup::Button(int Index) const {
    return qobject_cast<QRadioButton*>(group_->button(Index));
}

}  // namespace pkavra
