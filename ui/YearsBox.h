#pragma once
// The number of years to run: a spin box whose text is the number that will
// run. Typing is not cut short: "150" can be typed (a plain spin box drops
// the 0 and keeps 15), and leaving the box does not swap a number outside
// the range for another one. Such a text stays as typed, Years() says that
// it is not a number of years, and the Run command tells the user.

#include <QSpinBox>

#include <optional>

namespace pkavra {

class TYearsBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TYearsBox(QWidget* Parent = nullptr);

    // The number the text shows, when it is a whole number in the range.
    std::optional<int> Years() const;

protected:
    QValidator::State validate(QString& Input, int& Pos) const override;
    void fixup(QString& Input) const override;
    void focusOutEvent(QFocusEvent* Event) override;

private:
    std::optional<int> YearsIn(const QString& Text) const;
};

}  // namespace pkavra
