#pragma once
// A captioned group of radio buttons of which at most one is chosen; items
// count from 0, and -1 means none is chosen. Tab enters the group at its
// chosen item; the arrow keys move between the items.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace pkavra {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent = nullptr);

    int Count() const;
    // The chosen item, or -1.
    int ItemIndex() const;
    // Chooses item Index; an index out of range chooses none.
    void SetItemIndex(int Index);
    QRadioButton* Button(int Index) const;

private:
    void LeadTabToChosen();

    QButtonGroup* group_;
};

}  // namespace pkavra
