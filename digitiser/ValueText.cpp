#include "ValueText.h"

#include <QRegularExpression>

#include <cmath>

namespace plotpick {

std::optional<double> ReadNumber(const QString& Text, const QLocale& Locale) {
    const QString trimmed = Text.trimmed();
    if (trimmed.isEmpty()) {
        return 0.0;
    }
    // The period is always a decimal point; the locale may add its own
    // separator (a comma in most of Europe). The text is then rewritten with
    // a period and read in the C locale, which knows no group separators here
    // since the pattern lets none through.
    const QString decimal = Locale.decimalPoint();
    QString separators = QStringLiteral(".");
    if (decimal != separators) {
        separators += QRegularExpression::escape(decimal);
    }
    const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([%1]\\d*)?|[%1]\\d+)([eE][+-]?\\d+)?$")
                                        .arg(separators));
    if (!number.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    QString plain = trimmed;
    if (decimal != QStringLiteral(".")) {
        plain.replace(decimal, QStringLiteral("."));
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

QString NotANumberText(const QString& Caption, const QString& Text, const QLocale& Locale) {
    const QString decimal = Locale.decimalPoint();
    const QString separators =
        decimal == QStringLiteral(".") ? QStringLiteral("\".\"") : QStringLiteral("\".\" or \"%1\"").arg(decimal);
    return QStringLiteral("The %1 \"%2\" is not a number: type digits with one decimal separator (%3) and, if "
                          "needed, an exponent such as E-3, without thousands separators.")
        .arg(Caption, Text.trimmed(), separators);
}

}  // namespace plotpick
