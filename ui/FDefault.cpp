/*
 * Shows a form with one radio group for each site property in the table SiteClassGroups and turns
 * the picks back into a SiteChoice. The constructor builds the groups and files them in groups_ by
 * table index; Execute copies the caller's values in, runs the dialog through the prompts object
 * and copies the picks back on OK. Pointers to members of SiteChoice tie table, groups and values
 * together.
 */
#include "FDefault.h"

#include "Prompts.h"
#include "RadioGroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>

#include <stdexcept>

namespace pkavra {

namespace {

// A string_view need not end in a zero byte, so its length is passed.
QString ToQString(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// Matches the member pointer against the table and returns the position that groups_ shares; a
// field without an entry throws.
std::size_t GroupIndex(int SiteChoice::*Field) {
    for (std::size_t i = 0; i < SiteClassGroups.size(); ++i) {
        if (SiteClassGroups[i].Field == Field) return i;
    }
    throw std::invalid_argument("no site class group for this field");
}

}  // namespace

TDefaultForm::TDefaultForm(TPrompts& Prompts, QWidget* Parent) : QDialog(Parent), prompts_(Prompts) {
    setWindowTitle(QStringLiteral("Site Defaults"));
    setObjectName(QStringLiteral("DefaultForm"));

    // Created in the tab order: climate, slope, drainage, texture, reaction,
    // parent material, fertility.
    const auto make = [this](int SiteChoice::*Field, const char* Name) {
        const std::size_t i = GroupIndex(Field);
        const SiteClassGroup& g = SiteClassGroups[i];
        QStringList items;
        for (std::string_view name : g.Names) items << ToQString(name);
        auto* group = new TRadioGroup(ToQString(g.Caption), items, this);
        group->setObjectName(QString::fromLatin1(Name));
        // Filed by table index, not creation order. Execute walks the entire table, so each entry
        // needs its make call below.
        groups_[i] = group;
        return group;
    };
    RG_Climate = make(&SiteChoice::Climate, "RG_Climate");
    RG_Slope = make(&SiteChoice::Slope, "RG_Slope");
    RG_Drain = make(&SiteChoice::Drain, "RG_Drain");
    RG_Texture = make(&SiteChoice::Texture, "RG_Texture");
    RG_Reaction = make(&SiteChoice::Reaction, "RG_Reaction");
    RG_SMaterial = make(&SiteChoice::SMaterial, "RG_SMaterial");
    RG_SFert = make(&SiteChoice::SFert, "RG_SFert");

    Btn_OK = new QPushButton(QStringLiteral("&OK"), this);
    Btn_OK->setObjectName(QStringLiteral("Btn_OK"));
    Btn_OK->setDefault(true);
    Btn_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    Btn_Cancel->setObjectName(QStringLiteral("Btn_Cancel"));
    connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Climate in the first column; slope over drainage, texture over
    // reaction, parent material over fertility; the buttons bottom right.
    auto* grid = new QGridLayout;
    grid->addWidget(RG_Climate, 0, 0, 2, 1);
    grid->addWidget(RG_Slope, 0, 1);
    grid->addWidget(RG_Drain, 1, 1);
    grid->addWidget(RG_Texture, 0, 2);
    grid->addWidget(RG_Reaction, 1, 2);
    grid->addWidget(RG_SMaterial, 0, 3);
    grid->addWidget(RG_SFert, 1, 3);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);

    // Tab order: each group's buttons in item order, the groups as created,
    // then OK and Cancel.
    QWidget* previous = nullptr;
    // The first call only remembers its widget; each later one links its widget after the one
    // before.
    const auto chain = [&previous](QWidget* w) {
        if (previous != nullptr) QWidget::setTabOrder(previous, w);
        previous = w;
    };
    for (TRadioGroup* g : {RG_Climate, RG_Slope, RG_Drain, RG_Texture, RG_Reaction, RG_SMaterial, RG_SFert}) {
        for (int i = 0; i < g->Count(); ++i) chain(g->Button(i));
    }
    chain(Btn_OK);
    chain(Btn_Cancel);

    resize(664, 322);
}

TRadioGroup& TDefaultForm::GroupFor(int SiteChoice::*Field) const { return *groups_[GroupIndex(Field)]; }

// C is changed only when the dialog is accepted; on cancel it keeps its values and the result is
// false.
bool TDefaultForm::Execute(SiteChoice& C) {
    Choice = C;
    for (std::size_t i = 0; i < SiteClassGroups.size(); ++i) {
        const SiteClassGroup& g = SiteClassGroups[i];
        // Items count from 0 and the stored values from First: with First 1, a value of 3 selects
        // item 2, and 2 + 1 gives 3 on the way back.
        groups_[i]->SetItemIndex(Choice.*g.Field - g.First);
    }
    if (QRadioButton* chosen = RG_Climate->Button(RG_Climate->ItemIndex())) chosen->setFocus();
    if (prompts_.Execute(*this) != QDialog::Accepted) return false;
    for (std::size_t i = 0; i < SiteClassGroups.size(); ++i) {
        const SiteClassGroup& g = SiteClassGroups[i];
        const int item = groups_[i]->ItemIndex();
        // A negative index means that nothing is selected, and the field then keeps the value it
        // came in with.
        if (item >= 0) Choice.*g.Field = item + g.First;
    }
    C = Choice;
    return true;
}

}  // namespace pkavra
