#include "YearsBox.h"

#include <QLineEdit>

namespace pkavra {

namespace {

constexpr int kMaxDigits = 3;  // room to type a number above 100

}  // namespace

TYearsBox::TYearsBox(QWidget* Parent) : QSpinBox(Parent) {}

std::optional<int> TYearsBox::YearsIn(const QString& Text) const {
    const QString digits = Text.trimmed();
    if (digits.isEmpty() || digits.size() > kMaxDigits) return std::nullopt;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int n = digits.toInt();
    if (n < minimum() || n > maximum()) return std::nullopt;
    return n;
}

std::optional<int> TYearsBox::Years() const { return YearsIn(lineEdit()->text()); }

// Digits only, up to three of them; a number outside the range may stand
// while the user types (and after), so that nothing typed is lost.
QValidator::State TYearsBox::validate(QString& Input, int&) const {
    const QString text = Input.trimmed();
    if (text.size() > kMaxDigits) return QValidator::Invalid;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return QValidator::Invalid;
    }
    return YearsIn(text) ? QValidator::Acceptable : QValidator::Intermediate;
}

// No silent correction: a number outside the range is not made another one.
void TYearsBox::fixup(QString&) const {}

void TYearsBox::focusOutEvent(QFocusEvent* Event) {
    const QString typed = lineEdit()->text();
    const bool keep = !YearsIn(typed).has_value();
    QSpinBox::focusOutEvent(Event);  // would show the last good value instead
    if (keep) lineEdit()->setText(typed);
}

}  // namespace pkavra
