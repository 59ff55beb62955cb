#include "ValueText.h"

#include <QRegularExpression>

#include <cmath>

namespace plotpick {

namespace {

// Where the decimal separator is not the period (a comma in most of Europe),
// a period is what many write between thousands: "1.000" may be a thousand
// there as well as one. Digits, one to three of them and not a lone 0,
// followed by groups of a period and three digits read both ways.
bool MayBeGrouped(const QString& Trimmed, const QLocale& Locale) {
    static const QRegularExpression grouped(QStringLiteral("^[+-]?[1-9]\\d{0,2}(\\.\\d{3})+$"));
    return Locale.decimalPoint() != QStringLiteral(".") && grouped.match(Trimmed).hasMatch();
}

}  // namespace

std::optional<double> ReadNumber(const QString& Text, const QLocale& Locale) {
    const QString trimmed = Text.trimmed();
    if (trimmed.isEmpty()) {
        return 0.0;
    }
    if (MayBeGrouped(trimmed, Locale)) {
        return std::nullopt;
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
    const QString trimmed = Text.trimmed();
    if (MayBeGrouped(trimmed, Locale)) {
        QString whole = trimmed;
        whole.remove(QLatin1Char('.'));
        const QString advice =
            trimmed.count(QLatin1Char('.')) == 1
                ? QStringLiteral("Type %1 if the period separates thousands, or %2 if it is the decimal point.")
                      .arg(whole, QString(trimmed).replace(QLatin1Char('.'), decimal))
                : QStringLiteral("Type %1 without the periods.").arg(whole);
        return QStringLiteral("The %1 \"%2\" is ambiguous: in your language a period may separate thousands. %3")
            .arg(Caption, trimmed, advice);
    }
    const QString separators =
        decimal == QStringLiteral(".") ? QStringLiteral("\".\"") : QStringLiteral("\".\" or \"%1\"").arg(decimal);
    return QStringLiteral("The %1 \"%2\" is not a number: type digits with one decimal separator (%3) and, if "
                          "needed, an exponent such as E-3, without thousands separators.")
        .arg(Caption, Text.trimmed(), separators);
}

}  // namespace plotpick
