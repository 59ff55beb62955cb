#pragma once
// Reading the numbers that the user types into the value edits.

#include <QLocale>
#include <QString>

#include <optional>

namespace plotpick {

// The number in Text: optional spaces, an optional sign, digits with one
// decimal separator (a period, or the decimal separator of Locale), and an
// optional exponent introduced by E or e. An empty text is 0. Anything else
// gives no number: group separators ("1,000" in an English locale), text
// around or inside the digits ("12abc3", "0x10"), an unfinished number ("1e",
// "-"), and numbers beyond the range of a double ("1e999"). Where the
// decimal separator of Locale is not the period, a period before groups of
// three digits ("1.000", "12.345.678") may separate thousands, so such a
// text gives no number rather than a guess.
std::optional<double> ReadNumber(const QString& Text, const QLocale& Locale);

// What the user is told when the edit named Caption holds Text, which
// ReadNumber refuses: what a number looks like, with the decimal separators
// of Locale.
QString NotANumberText(const QString& Caption, const QString& Text, const QLocale& Locale);

}  // namespace plotpick
