// Values of workbook cells: one cell's value and a 2-D array of them indexed
// (row, column) from 1, as ranges are read and written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pkavra {

enum class CellKind { Empty, Number, Text, Boolean, Error };

// The value of one cell: empty, a number, a text, a Boolean or an error value
// such as "#DIV/0!". A formula cell reads as its cached result.
class CellValue {
public:
    CellValue() = default;  // empty
    CellValue(double number) : v_(number) {}
    CellValue(int number) : v_(static_cast<double>(number)) {}
    CellValue(std::string text) : v_(std::move(text)) {}
    CellValue(const char* text) : v_(std::string(text)) {}
    static CellValue fromBoolean(bool value);
    // code is one of the spreadsheet error values ("#N/A", "#DIV/0!", ...);
    // throws std::invalid_argument for anything else.
    static CellValue fromError(std::string code);

    CellKind kind() const;
    bool isEmpty() const { return kind() == CellKind::Empty; }

    // The value of the matching kind; std::bad_variant_access for another kind.
    double number() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    bool boolean() const { return std::get<bool>(v_); }
    const std::string& errorCode() const { return std::get<ErrorValue>(v_).code; }

    // The text a spreadsheet shows for the value in a general format: numbers
    // with up to 15 significant digits ("0.1", "2004", "1E+20"), "TRUE"/"FALSE",
    // the error code, "" when empty.
    std::string displayText() const;

    friend bool operator==(const CellValue&, const CellValue&) = default;

private:
    struct ErrorValue {
        std::string code;
        friend bool operator==(const ErrorValue&, const ErrorValue&) = default;
    };
    std::variant<std::monostate, double, std::string, bool, ErrorValue> v_;
};

// A rows × columns array of cell values indexed from 1. An array read from a
// workbook remembers where it came from, so that its typed accessors can name
// the file, sheet, range and cell of a value they cannot convert.
class CellArray {
public:
    struct Origin {
        std::string file;
        std::string sheet;
        std::string range;  // the defined name or the address it was read by
        int firstRow = 1;
        int firstColumn = 1;
    };

    CellArray() = default;  // 0 × 0
    // All elements empty. Throws std::invalid_argument for a negative size.
    CellArray(int rows, int columns);

    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Element access, 1-based. Outside the array: a RangeError naming the range
    // and its shape for an array read from a workbook, std::out_of_range otherwise.
    const CellValue& operator()(int row, int column) const;
    CellValue& operator()(int row, int column);

    // Typed reading of one element; each throws CellError naming the cell.
    //  number: a number as it is; empty gives 0; TRUE/FALSE give 1/0; a text
    //          that is wholly a number ("2.5", " 1e3 ") gives that number;
    //          any other text and every error value are refused.
    //  integer: number() rounded to the nearest integer, halves to the even
    //          neighbour (2.5 gives 2, 3.5 gives 4); refused outside the int range.
    //  text:   displayText() of the element.
    double number(int row, int column) const;
    int integer(int row, int column) const;
    std::string text(int row, int column) const;

    // Where element (row, column) lies: "P29" for an array read from a
    // workbook, "(2, 3)" otherwise.
    std::string cellName(int row, int column) const;

    const std::optional<Origin>& origin() const { return origin_; }
    void setOrigin(Origin origin) { origin_ = std::move(origin); }

private:
    std::size_t indexOf(int row, int column) const;  // checks bounds

    int rows_ = 0;
    int columns_ = 0;
    std::vector<CellValue> cells_;
    std::optional<Origin> origin_;
};

// Converts one value the way CellArray::number does; `cell` names it in the
// CellError thrown, with the origin's file, sheet and range when given.
double CellNumber(const CellValue& value, const CellArray::Origin* origin, const std::string& cell);
// Rounds half to even and checks the int range, as CellArray::integer does.
int CellInteger(const CellValue& value, const CellArray::Origin* origin, const std::string& cell);

// Parses a number as a workbook part stores it ("0.10000000000000001",
// "1E+20"), without locale; nullopt for anything else, also NaN and infinity.
std::optional<double> ParseStoredNumber(std::string_view text);
// The shortest text that reads back as exactly `value` (finite values only).
std::string FormatStoredNumber(double value);
// The same text appended to `out`.
void AppendStoredNumber(std::string& out, double value);

// A single-precision value as a user types it: the double of the shortest
// decimal that reads back, rounded to float, as `value`. 1.7f gives 1.7
// (stored "1.7"), not 1.7000000476837158, and a cell holding it reads back as
// exactly 1.7f. With a `scale`, for a cell that holds `scale` times the value
// (a percentage holds 100 times a fraction): the shortest decimal d for which
// float(d / scale) is `value`. Infinities and NaN are returned as they are.
double TypedNumber(float value, double scale = 1.0);

}  // namespace pkavra
