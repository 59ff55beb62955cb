/*
 * Turns A1-style text into 1-based row and column numbers and back, and rewrites the references in
 * a formula for a cell that has moved. Parsing is built in layers: a sheet reference is split into
 * sheet name and area, an area into one or two ends, and an end into letters and digits checked
 * against the sheet limits. The formula shifter walks its text once, reuses the same end parser to
 * recognise references, and copies what it does not recognise as it stands. Failed parses come
 * back as nullopt and not as exceptions.
 */
#include "WorkbookRefs.h"

#include <algorithm>
#include <cctype>

namespace pkavra {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One end of an area: a cell, a whole column or a whole row.
struct RefPart {
    enum Kind { Cell, Column, Row } kind = Cell;
    int row = 0;
    int column = 0;
    bool rowAbsolute = false;
    bool columnAbsolute = false;
};

// The seven-digit cap keeps the sum far inside an int, and a leading zero is refused, so neither
// "0" nor "01" is a row. 1048576 passes and 1048577 does not.
std::optional<int> ParseRowNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 7 || digits[0] == '0') return std::nullopt;
    int row = 0;
    for (char c : digits) {
        if (!IsDigit(c)) return std::nullopt;
        row = row * 10 + (c - '0');
    }
    if (row > kMaxSheetRows) return std::nullopt;
    return row;
}

// "$A$1", "A1", "$A", "A", "$1", "1".
std::optional<RefPart> ParseRefPart(std::string_view text) {
    RefPart part;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '$') {
        part.columnAbsolute = true;
        ++i;
    }
    const std::size_t lettersStart = i;
    while (i < text.size() && IsLetter(text[i])) ++i;
    const std::string_view letters = text.substr(lettersStart, i - lettersStart);
    if (letters.empty()) {
        // A row: the dollar sign read above belongs to the row.
        part.kind = RefPart::Row;
        part.rowAbsolute = part.columnAbsolute;
        part.columnAbsolute = false;
        auto row = ParseRowNumber(text.substr(i));
        if (!row) return std::nullopt;
        part.row = *row;
        return part;
    }
    auto column = ParseColumnName(letters);
    if (!column) return std::nullopt;
    part.column = *column;
    if (i == text.size()) {
        part.kind = RefPart::Column;
        return part;
    }
    if (text[i] == '$') {
        part.rowAbsolute = true;
        ++i;
    }
    auto row = ParseRowNumber(text.substr(i));
    if (!row) return std::nullopt;
    part.row = *row;
    return part;
}

// Both ends must be of the same kind, which ParseArea checks first, since only a.kind is looked
// at. Corners may come in any order, and whole columns or rows are widened to the sheet limits:
// "C:A" gives rows 1 to 1048576 and columns 1 to 3.
CellArea AreaOf(const RefPart& a, const RefPart& b) {
    CellArea area;
    switch (a.kind) {
        case RefPart::Cell:
            area = {std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
                    std::max(a.column, b.column)};
            break;
        case RefPart::Column:
            area = {1, std::min(a.column, b.column), kMaxSheetRows, std::max(a.column, b.column)};
            break;
        case RefPart::Row:
            area = {std::min(a.row, b.row), 1, std::max(a.row, b.row), kMaxSheetColumns};
            break;
    }
    return area;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// --- formula shifting ---------------------------------------------------------

std::string RefPartText(const RefPart& p) {
    std::string text;
    if (p.kind != RefPart::Row) text += (p.columnAbsolute ? "$" : "") + ColumnName(p.column);
    if (p.kind != RefPart::Column) text += (p.rowAbsolute ? "$" : "") + std::to_string(p.row);
    return text;
}

// Moves the relative parts; false when the result falls off the sheet.
bool ShiftPart(RefPart& p, int rowOffset, int columnOffset) {
    // Moving "$B3" by two rows and one column gives "$B5": the column is fixed and the row goes
    // from 3 to 5. The dimension that a whole row or column lacks stays 0 and is left out of the
    // limit check.
    if (p.kind != RefPart::Row && !p.columnAbsolute) p.column += columnOffset;
    if (p.kind != RefPart::Column && !p.rowAbsolute) p.row += rowOffset;
    const bool columnOk = p.kind == RefPart::Row || (p.column >= 1 && p.column <= kMaxSheetColumns);
    const bool rowOk = p.kind == RefPart::Column || (p.row >= 1 && p.row <= kMaxSheetRows);
    return columnOk && rowOk;
}

// Wider than what a reference can hold, so that a defined name such as Rate_A1 is read as one
// token and the A1 inside it is not shifted.
bool IsNameChar(char c) {
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' ||
           static_cast<unsigned char>(c) >= 0x80;
}

class FormulaShifter {
public:
    FormulaShifter(std::string_view formula, int rowOffset, int columnOffset)
        : f_(formula), dr_(rowOffset), dc_(columnOffset) {}

    std::string run() {
        // Each branch moves i_ forward, so the loop ends. Digits are tested before name characters
        // because IsNameChar accepts them too, and a token starts only where the character before
        // it is not part of a name. With offsets (1, 1), SUM(A1:B2) is copied up to the bracket,
        // A1 becomes B2, the colon is copied and B2 becomes C3.
        while (i_ < f_.size()) {
            const char c = f_[i_];
            if (c == '"') {
                copyQuoted('"');
            } else if (c == '\'') {
                copyQuoted('\'');
            } else if (c == '[') {
                copyBracketed();
            } else if (IsDigit(c) && !previousIsNameChar()) {
                copyNumberOrRows();
            } else if (IsNameChar(c) && !previousIsNameChar()) {
                handleName();
            } else {
                out_ += c;
                ++i_;
            }
        }
        return out_;
    }

private:
    bool previousIsNameChar() const { return i_ > 0 && IsNameChar(f_[i_ - 1]); }

    void copyQuoted(char quote) {
        std::size_t j = i_ + 1;
        while (j < f_.size()) {
            if (f_[j] == quote) {
                if (j + 1 < f_.size() && f_[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        out_.append(f_.substr(i_, j - i_));
        i_ = j;
    }

    void copyBracketed() {
        int depth = 0;
        std::size_t j = i_;
        for (; j < f_.size(); ++j) {
            // Brackets nest in references such as Table[[#This Row],[Qty]], so the copy ends at
            // the bracket that brings the depth back to 0, not at the first closing one.
            if (f_[j] == '[') ++depth;
            if (f_[j] == ']' && --depth == 0) {
                ++j;
                break;
            }
        }
        out_.append(f_.substr(i_, j - i_));
        i_ = j;
    }

    std::size_t nameEnd(std::size_t from) const {
        std::size_t j = from;
        while (j < f_.size() && IsNameChar(f_[j])) ++j;
        return j;
    }

    // A number literal (1, 2.5, 1E+3) or a row range (5:7, $5:$7).
    void copyNumberOrRows() {
        if (tryRange()) return;
        std::size_t j = i_;
        while (j < f_.size() && (IsDigit(f_[j]) || f_[j] == '.')) ++j;
        // An exponent counts only when a digit follows it, after an optional sign: 1E+3 is taken
        // whole, while 2E stops after the 2.
        if (j < f_.size() && (f_[j] == 'E' || f_[j] == 'e')) {
            std::size_t k = j + 1;
            if (k < f_.size() && (f_[k] == '+' || f_[k] == '-')) ++k;
            if (k < f_.size() && IsDigit(f_[k])) {
                j = k;
                while (j < f_.size() && IsDigit(f_[j])) ++j;
            }
        }
        out_.append(f_.substr(i_, j - i_));
        i_ = j;
    }

    // "A1:B2", "A:C" or "5:7" starting at i_; cell ranges are shifted end by end
    // below, so only whole rows and columns need the pair here.
    bool tryRange() {
        // Nothing is written and i_ stays put until both ends have parsed as the same kind, so a
        // caller can go on with its own reading after false.
        const std::size_t firstEnd = nameEnd(i_);
        if (firstEnd >= f_.size() || f_[firstEnd] != ':') return false;
        const std::size_t secondEnd = nameEnd(firstEnd + 1);
        auto a = ParseRefPart(f_.substr(i_, firstEnd - i_));
        auto b = ParseRefPart(f_.substr(firstEnd + 1, secondEnd - firstEnd - 1));
        if (!a || !b || a->kind == RefPart::Cell || a->kind != b->kind) return false;
        emitShifted(*a);
        out_ += ':';
        emitShifted(*b);
        i_ = secondEnd;
        return true;
    }

    void handleName() {
        if (tryRange()) return;
        const std::size_t end = nameEnd(i_);
        const std::string_view token = f_.substr(i_, end - i_);
        // LOG10 also parses as a cell, column LOG and row 10, so a following bracket or
        // exclamation mark has to rule out functions and sheet names first.
        const bool isFunction = end < f_.size() && f_[end] == '(';
        const bool isSheet = end < f_.size() && f_[end] == '!';
        auto part = ParseRefPart(token);
        if (!isFunction && !isSheet && part && part->kind == RefPart::Cell) {
            emitShifted(*part);
        } else {
            out_.append(token);
        }
        i_ = end;
    }

    void emitShifted(RefPart part) {
        if (ShiftPart(part, dr_, dc_))
            out_ += RefPartText(part);
        else
            out_ += "#REF!";
    }

    std::string_view f_;
    int dr_;
    int dc_;
    std::size_t i_ = 0;
    std::string out_;
};

}  // namespace

std::string ColumnName(int column) {
    std::string letters;
    while (column > 0) {
        // There is no zero digit in this base 26, hence the minus one in both steps. For 28, 27 %
        // 26 is 1 and gives B, then 27 / 26 is 1 and gives A, so the name is AB.
        const int digit = (column - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + digit));
        column = (column - 1) / 26;
    }
    return letters;
}

std::string CellName(int row, int column) { return ColumnName(column) + std::to_string(row); }

std::string AreaName(const CellArea& area) {
    std::string first = CellName(area.firstRow, area.firstColumn);
    if (area.rows() == 1 && area.columns() == 1) return first;
    return first + ":" + CellName(area.lastRow, area.lastColumn);
}

std::optional<int> ParseColumnName(std::string_view letters) {
    if (letters.empty() || letters.size() > 3) return std::nullopt;
    int column = 0;
    for (char c : letters) {
        if (!IsLetter(c)) return std::nullopt;
        // The letters count from 1 to 26: XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column.
        // XFE gives 16385 and is refused below.
        column = column * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
    }
    if (column > kMaxSheetColumns) return std::nullopt;
    return column;
}

std::optional<CellArea> ParseArea(std::string_view text) {
    text = Trim(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto part = ParseRefPart(text);
        if (!part || part->kind != RefPart::Cell) return std::nullopt;
        return AreaOf(*part, *part);
    }
    auto a = ParseRefPart(text.substr(0, colon));
    auto b = ParseRefPart(text.substr(colon + 1));
    // Mixed ends such as "A1:C" are refused. A second colon fails as well, because it lands in the
    // second end, where a row number must be digits only.
    if (!a || !b || a->kind != b->kind) return std::nullopt;
    return AreaOf(*a, *b);
}

std::optional<SheetArea> ParseSheetArea(std::string_view text) {
    text = Trim(text);
    SheetArea result;
    std::size_t i = 0;
    if (!text.empty() && text[0] == '\'') {
        // 'It''s'!A1 gives the sheet name It's: a doubled quote adds one, and i then stops at the
        // single quote that closes the name.
        for (i = 1; i < text.size(); ++i) {
            if (text[i] != '\'') {
                result.sheet += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == '\'') {
                result.sheet += '\'';
                ++i;
            } else {
                break;
            }
        }
        if (i >= text.size()) return std::nullopt;  // no closing quote
        ++i;
        if (i >= text.size() || text[i] != '!') return std::nullopt;
    } else {
        i = text.find('!');
        if (i == std::string_view::npos) return std::nullopt;
        result.sheet = std::string(text.substr(0, i));
    }
    // A 3-D reference ("Jan:Mar") or another workbook ("[1]Sheet") is no plain area;
    // neither character may appear in a sheet's name.
    if (result.sheet.empty() || result.sheet.find_first_of(":[]") != std::string::npos) return std::nullopt;
    auto area = ParseArea(text.substr(i + 1));
    if (!area) return std::nullopt;
    result.area = *area;
    return result;
}

std::string ShiftFormula(std::string_view formula, int rowOffset, int columnOffset) {
    return FormulaShifter(formula, rowOffset, columnOffset).run();
}

}  // namespace pkavra
