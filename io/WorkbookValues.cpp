/*
 * Holds the values of cells and converts between their text, double and int forms. A typed read of
 * an array starts at the bounds-checked indexOf, then passes the cell to CellNumber or
 * CellInteger, which parse text through ParseStoredNumber. The array's optional origin travels
 * along as a pointer, so that a failure can name the file, sheet and range; rows and columns count
 * from 1 throughout. Numbers go back to text in two ways: displayText rounds to 15 digits, while
 * AppendStoredNumber keeps the exact double.
 */
#include "WorkbookValues.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "WorkbookErrors.h"
#include "WorkbookRefs.h"

namespace pkavra {

namespace {

// The codes fromError accepts, compared exactly: "#n/a" in lower case is refused.
constexpr std::array<const char*, 14> kErrorCodes = {
    "#NULL!", "#DIV/0!", "#VALUE!", "#REF!",  "#NAME?", "#NUM!",        "#N/A",
    "#GETTING_DATA", "#SPILL!", "#CALC!", "#FIELD!", "#BLOCKED!", "#CONNECT!", "#UNKNOWN!"};

// Strips spaces and tabs only, so a number followed by a line break still counts as text. The
// result points into the caller's characters.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Shortens a text quoted in a message so that the message stays one line.
std::string Quoted(const std::string& text) {
    std::string shown;
    for (char c : text) {
        // Tested before a character is added, so a text of exactly 40 bytes is shown whole,
        // without the dots.
        if (shown.size() >= 40) {
            shown += "...";
            break;
        }
        shown += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    return "\"" + shown + "\"";
}

// Being noreturn lets CellNumber end a case and its own body with this call.
[[noreturn]] void ThrowCell(const CellArray::Origin* origin, const std::string& cell, const std::string& problem) {
    if (origin) throw CellError(origin->file, origin->sheet, origin->range, cell, problem);
    throw CellError({}, {}, {}, cell, problem);
}

}  // namespace

CellValue CellValue::fromBoolean(bool value) {
    CellValue v;
    v.v_ = value;
    return v;
}

CellValue CellValue::fromError(std::string code) {
    bool known = false;
    for (const char* c : kErrorCodes) known = known || code == c;
    if (!known) throw std::invalid_argument("\"" + code + "\" is not a spreadsheet error value");
    CellValue v;
    v.v_ = ErrorValue{std::move(code)};
    return v;
}

CellKind CellValue::kind() const {
    // These numbers follow the order of v_'s alternatives; the two must change together.
    switch (v_.index()) {
        case 1: return CellKind::Number;
        case 2: return CellKind::Text;
        case 3: return CellKind::Boolean;
        case 4: return CellKind::Error;
        default: return CellKind::Empty;
    }
}

std::string CellValue::displayText() const {
    switch (kind()) {
        case CellKind::Empty: return {};
        case CellKind::Text: return text();
        case CellKind::Boolean: return boolean() ? "TRUE" : "FALSE";
        case CellKind::Error: return errorCode();
        case CellKind::Number: break;
    }
    // General format: 15 significant digits, exponent as a spreadsheet writes it.
    char buffer[64];
    // Fifteen digits hide binary noise: 0.1 + 0.2 shows as 0.3. A value such as 1e20 comes out as
    // "1e+20" and gets its capital E below.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number(), std::chars_format::general, 15);
    std::string out(buffer, end);
    const std::size_t e = out.find('e');
    if (e != std::string::npos) out[e] = 'E';
    return out;
}

CellArray::CellArray(int rows, int columns) : rows_(rows), columns_(columns) {
    if (rows < 0 || columns < 0) throw std::invalid_argument("a cell array cannot have a negative size");
    // Widened before multiplying, because 1048576 rows by 16384 columns would overflow an int.
    cells_.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
}

std::size_t CellArray::indexOf(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
        const std::string shape = std::to_string(rows_) + (rows_ == 1 ? " row" : " rows") + " and " +
                                  std::to_string(columns_) + (columns_ == 1 ? " column" : " columns");
        const std::string problem = "the range has " + shape + ", but row " + std::to_string(row) +
                                    ", column " + std::to_string(column) + " is needed";
        if (origin_) throw RangeError(origin_->file, origin_->sheet, origin_->range, problem);
        throw std::out_of_range("cell array: " + problem);
    }
    // Row by row: with 3 columns, cell (2, 3) is at index 1 * 3 + 2 = 5.
    return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column - 1);
}

const CellValue& CellArray::operator()(int row, int column) const { return cells_[indexOf(row, column)]; }
CellValue& CellArray::operator()(int row, int column) { return cells_[indexOf(row, column)]; }

std::string CellArray::cellName(int row, int column) const {
    // Array cell (2, 3) of a range that starts at row 5, column 2 is row 6, column 4 of the sheet.
    if (origin_) return CellName(origin_->firstRow + row - 1, origin_->firstColumn + column - 1);
    return "(" + std::to_string(row) + ", " + std::to_string(column) + ")";
}

double CellArray::number(int row, int column) const {
    const CellValue& value = (*this)(row, column);
    return CellNumber(value, origin_ ? &*origin_ : nullptr, cellName(row, column));
}

int CellArray::integer(int row, int column) const {
    const CellValue& value = (*this)(row, column);
    return CellInteger(value, origin_ ? &*origin_ : nullptr, cellName(row, column));
}

std::string CellArray::text(int row, int column) const { return (*this)(row, column).displayText(); }

// An empty cell counts as 0, but an empty text is an error.
double CellNumber(const CellValue& value, const CellArray::Origin* origin, const std::string& cell) {
    switch (value.kind()) {
        case CellKind::Empty: return 0.0;
        case CellKind::Number: return value.number();
        case CellKind::Boolean: return value.boolean() ? 1.0 : 0.0;
        case CellKind::Error:
            ThrowCell(origin, cell, "expected a number, found the error value " + value.errorCode());
        case CellKind::Text: break;
    }
    if (auto number = ParseStoredNumber(TrimSpaces(value.text()))) return *number;
    // Looks at the untrimmed text, so a text of blanks gets the quoted message instead.
    if (value.text().empty()) ThrowCell(origin, cell, "expected a number, found an empty text");
    ThrowCell(origin, cell, "expected a number, found the text " + Quoted(value.text()));
}

int CellInteger(const CellValue& value, const CellArray::Origin* origin, const std::string& cell) {
    const double number = CellNumber(value, origin, cell);
    double rounded = std::round(number);  // halves away from zero ...
    // For 2.5, round gives 3, but 2 * round(1.25) gives 2; 3.5 gives 2 * round(1.75) = 4.
    if (std::fabs(number - std::trunc(number)) == 0.5) rounded = 2.0 * std::round(number / 2.0);  // ... but to even
    // Checked on the double, since casting a value outside int's range is undefined. Rounding
    // comes first: 2147483647.4 still fits.
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        ThrowCell(origin, cell, "the number " + value.displayText() + " is too large for a whole number");
    return static_cast<int>(rounded);
}

std::optional<double> ParseStoredNumber(std::string_view text) {
    // from_chars accepts a leading minus but no plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars would accept "inf" and "nan", which no workbook stores.
    const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (!(first == '.' || (first >= '0' && first <= '9'))) return std::nullopt;
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12abc" and "1,5" are no numbers, nor is "1e999", which
    // overflows.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string FormatStoredNumber(double value) {
    std::string text;
    AppendStoredNumber(text, value);
    return text;
}

void AppendStoredNumber(std::string& out, double value) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // An infinity would become "inf", which ParseStoredNumber refuses.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// Finds a short decimal for value * scale that still gives back the same float. With 0.07f and
// scale 100 the product is about 7.00000003, yet one digit is enough: 7 / 100 rounds to 0.07f.
double TypedNumber(float value, double scale) {
    const double exact = static_cast<double>(value) * scale;
    if (!std::isfinite(exact)) return exact;
    // As a reader takes it back: the number parsed as a double, divided by
    // the scale and rounded to float (rounding twice, which the check covers).
    auto readsBack = [&](const char* first, const char* last, double& number) {
        std::from_chars(first, last, number);
        // The sign is compared separately because -0.0 == 0.0.
        return static_cast<float>(number / scale) == value && std::signbit(number) == std::signbit(exact);
    };
    char buffer[64];
    double number = 0.0;
    if (scale == 1.0) {
        // Must be given the float: 0.1f prints as "0.1", whereas its value as a double would need
        // 0.10000000149011612.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);  // the float's shortest form
        if (readsBack(buffer, end, number)) return number;
    }
    // Tries the fewest digits first; 17 are enough to identify any double.
    for (int digits = 1; digits <= 17; ++digits) {
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, exact, std::chars_format::general, digits);
        if (readsBack(buffer, end, number)) return number;
    }
    // Reached when no candidate reads back, as with a scale of 0, where 0 / 0 is NaN.
    return exact;
}

}  // namespace pkavra
