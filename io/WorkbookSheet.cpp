// Reading and writing the cells of one worksheet part.
//
// A worksheet's <sheetData> holds only the rows and cells that exist, rows in
// ascending order and cells in ascending column order within each row. Reads
// visit only the existing cells of the requested rows; writes find or insert
// rows and cells in place, so the order is kept.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "WorkbookState.h"
#include "WorkbookXml.h"

namespace pkavra::detail {

namespace {

constexpr std::size_t kMaxCellTextLength = 32767;  // UTF-16 units a cell can hold

// The worksheet elements that come before <sheetData>, in schema order.
constexpr const char* kBeforeSheetData[] = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols"};

std::optional<int> ParseInt(std::string_view text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The column of a cell's r attribute ("B7" gives 2); nullopt when malformed.
std::optional<int> ColumnOfRef(std::string_view ref) {
    // The form every application writes, "B7", without the general parser.
    std::size_t letters = 0;
    int column = 0;
    while (letters < ref.size() && letters < 3 && ref[letters] >= 'A' && ref[letters] <= 'Z')
        column = column * 26 + (ref[letters++] - 'A' + 1);
    const std::string_view digits = ref.substr(letters);
    if (letters > 0 && column <= kMaxSheetColumns && !digits.empty() && digits.size() <= 7 && digits[0] != '0' &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
        if (auto row = ParseInt(digits); row && *row <= kMaxSheetRows) return column;
    }
    if (ref.find(':') != std::string_view::npos) return std::nullopt;
    auto area = ParseArea(ref);
    if (!area) return std::nullopt;
    return area->firstColumn;
}

bool IsTrue(const pugi::xml_attribute& a) {
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

// A cell element that holds nothing but its address.
bool IsBare(const pugi::xml_node& cell) {
    for (pugi::xml_attribute a = cell.first_attribute(); a; a = a.next_attribute())
        if (std::strcmp(a.name(), "r") != 0) return false;
    for (pugi::xml_node child = cell.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) return false;
    return true;
}

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

// An empty text clears its cell, as it does when typed into a spreadsheet.
bool ClearsCell(const CellValue& value) {
    return value.isEmpty() || (value.kind() == CellKind::Text && value.text().empty());
}

bool HasOuterSpace(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    return !text.empty() && (space(text.front()) || space(text.back()));
}

}  // namespace

NewRowText::NewRowText(const std::string& prefix, const CellArea& area)
    : rowOpen("<" + prefix + "row r=\""),
      rowClose("</" + prefix + "row>"),
      cellOpen("<" + prefix + "c r=\""),
      cellClose("</" + prefix + "c>"),
      valueOpen("<" + prefix + "v>"),
      valueClose("</" + prefix + "v>"),
      inlineOpen("<" + prefix + "is><" + prefix + "t"),
      inlineClose("</" + prefix + "t></" + prefix + "is>") {
    for (int column = area.firstColumn; column <= area.lastColumn; ++column) columnNames.push_back(ColumnName(column));
}

[[noreturn]] void SheetState::fail(const std::string& label, const std::string& problem) const {
    if (label.empty()) throw SheetError(book.file, name, problem);
    throw RangeError(book.file, name, label, problem);
}

[[noreturn]] void SheetState::failCell(const std::string& label, int row, int column,
                                       const std::string& problem) const {
    throw CellError(book.file, name, label, CellName(row, column), problem);
}

[[noreturn]] void SheetState::damaged(const std::string& what) const {
    throw SheetError(book.file, name, "is damaged: part \"" + part + "\" " + what);
}

void SheetState::ensureLoaded() {
    if (loaded_) return;
    try {
        ParseXml(doc_, book.readPart(part), book.file, part);
    } catch (const SheetError&) {
        throw;
    } catch (const WorkbookError& e) {
        throw SheetError(book.file, name, e.problem());  // the sheet it belongs to helps the user most
    }
    pugi::xml_node root = doc_.document_element();
    if (!Is(root, "worksheet")) damaged("is not a worksheet");
    sheetData_ = Child(root, "sheetData");
    if (!sheetData_) {
        // Required by the schema, but cheap to supply: it only reaches the file if cells are written.
        pugi::xml_node before;
        for (pugi::xml_node child = root.first_child(); child && !before; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            const bool earlier = std::any_of(std::begin(kBeforeSheetData), std::end(kBeforeSheetData),
                                             [&](const char* n) { return Is(child, n); });
            if (!earlier) before = child;
        }
        sheetData_ = NewChild(root, "sheetData", before);
    }
    const std::string_view dataName = sheetData_.name();
    prefix_ = std::string(dataName.substr(0, dataName.size() - LocalName(dataName).size()));
    indexRows();
    loaded_ = true;
}

void SheetState::indexRows() {
    int previousRow = 0;
    for (pugi::xml_node row = sheetData_.first_child(); row; row = row.next_sibling()) {
        if (!Is(row, "row")) continue;
        int number = previousRow + 1;
        if (pugi::xml_attribute r = row.attribute("r")) {
            auto parsed = ParseInt(r.value());
            if (!parsed) damaged("has a row numbered \"" + std::string(r.value()) + "\"");
            number = *parsed;
        }
        if (number < 1 || number > kMaxSheetRows) damaged("has a row numbered " + std::to_string(number));
        if (number <= previousRow) damaged("has its rows out of order (row " + std::to_string(number) + ")");
        int previousColumn = 0;
        for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
            if (!Is(cell, "c")) continue;
            int column = previousColumn + 1;
            if (pugi::xml_attribute r = cell.attribute("r")) {
                auto parsed = ColumnOfRef(r.value());
                if (!parsed) damaged("has a cell addressed \"" + std::string(r.value()) + "\"");
                column = *parsed;
            }
            if (column > kMaxSheetColumns) damaged("has a cell beyond the last column in row " + std::to_string(number));
            if (column <= previousColumn)
                damaged("has its cells out of order in row " + std::to_string(number));
            previousColumn = column;
        }
        rows_.push_back({number, row});
        previousRow = number;
    }
}

std::string SheetState::serialize() const { return SerializeXml(doc_); }

// Without r attributes, positions follow from order: inserting a cell would
// move the ones after it. Every row and cell gets its address before the
// first change.
void SheetState::normalise() {
    if (normalised_) return;
    for (RowSlot& slot : rows_) {
        if (!slot.node.attribute("r")) SetAttribute(slot.node, "r", std::to_string(slot.row));
        for (const CellSlot& cell : cellsOf(slot.node))
            if (!cell.node.attribute("r")) SetAttribute(cell.node, "r", CellName(slot.row, cell.column));
    }
    normalised_ = true;
}

std::vector<CellSlot> SheetState::cellsOf(const pugi::xml_node& row) const {
    std::vector<CellSlot> cells;
    int previous = 0;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
        if (!Is(cell, "c")) continue;
        int column = previous + 1;
        if (pugi::xml_attribute r = cell.attribute("r"))
            if (auto parsed = ColumnOfRef(r.value())) column = *parsed;
        cells.push_back({column, cell});
        previous = column;
    }
    return cells;
}

CellValue SheetState::decode(const pugi::xml_node& cell, int row, int column, const std::string& label) const {
    const pugi::xml_attribute typeAttribute = cell.attribute("t");
    const std::string type = typeAttribute ? typeAttribute.value() : "n";
    if (type == "inlineStr") {
        if (pugi::xml_node is = Child(cell, "is")) return CellValue(RichText(is));
    }
    const pugi::xml_node v = Child(cell, "v");
    const std::string text = v ? v.text().get() : "";
    if (!v || (text.empty() && type != "str" && type != "inlineStr")) return {};
    if (type == "n") {
        std::string_view trimmed = text;
        while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        if (auto number = ParseStoredNumber(trimmed)) return CellValue(*number);
        failCell(label, row, column, "the workbook holds a damaged number \"" + text.substr(0, 40) + "\"");
    }
    if (type == "s") {
        auto index = ParseInt(text);
        const auto& strings = book.sharedStrings();
        if (!index || static_cast<std::size_t>(*index) >= strings.size())
            failCell(label, row, column, "the workbook refers to a shared text \"" + text.substr(0, 12) +
                                             "\" that it does not hold");
        return CellValue(strings[static_cast<std::size_t>(*index)]);
    }
    if (type == "b") {
        if (text == "1" || text == "true") return CellValue::fromBoolean(true);
        if (text == "0" || text == "false") return CellValue::fromBoolean(false);
        failCell(label, row, column, "the workbook holds a damaged Boolean \"" + text.substr(0, 12) + "\"");
    }
    if (type == "e") {
        try {
            return CellValue::fromError(text);
        } catch (const std::invalid_argument&) {
            failCell(label, row, column, "the workbook holds an unknown error value \"" + text.substr(0, 20) + "\"");
        }
    }
    // A formula's text result, a date in ISO 8601 form, or an inline string written as <v>.
    if (type == "str" || type == "d" || type == "inlineStr") return CellValue(DecodeEscapes(text));
    failCell(label, row, column, "the workbook holds a cell of unknown type \"" + type.substr(0, 12) + "\"");
}

CellArray SheetState::read(const CellArea& area, const std::string& label) {
    ensureLoaded();
    CellArray values(area.rows(), area.columns());
    auto it = std::lower_bound(rows_.begin(), rows_.end(), area.firstRow,
                               [](const RowSlot& slot, int row) { return slot.row < row; });
    for (; it != rows_.end() && it->row <= area.lastRow; ++it) {
        for (const CellSlot& cell : cellsOf(it->node)) {
            if (cell.column < area.firstColumn) continue;
            if (cell.column > area.lastColumn) break;
            values(it->row - area.firstRow + 1, cell.column - area.firstColumn + 1) =
                decode(cell.node, it->row, cell.column, label);
        }
    }
    values.setOrigin({book.file.string(), name, label, area.firstRow, area.firstColumn});
    return values;
}

RowSlot* SheetState::findRow(int row) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const RowSlot& slot, int r) { return slot.row < r; });
    return it != rows_.end() && it->row == row ? &*it : nullptr;
}

RowSlot& SheetState::insertRow(int row) {
    auto it = std::lower_bound(rows_.begin(), rows_.end(), row,
                               [](const RowSlot& slot, int r) { return slot.row < r; });
    pugi::xml_node node = NewChild(sheetData_, "row", it != rows_.end() ? it->node : pugi::xml_node());
    SetAttribute(node, "r", std::to_string(row));
    return *rows_.insert(it, RowSlot{row, node});
}

// A new cell takes the format its row or column gives to new cells, as it
// would when typed into a spreadsheet application.
int SheetState::styleForNewCell(const pugi::xml_node& row, int column) {
    if (IsTrue(row.attribute("customFormat")) && row.attribute("s")) return row.attribute("s").as_int();
    return columnStyle(column);
}

int SheetState::columnStyle(int column) {
    if (!columnStyles_) {
        columnStyles_.emplace();
        for (pugi::xml_node cols = doc_.document_element().first_child(); cols; cols = cols.next_sibling()) {
            if (!Is(cols, "cols")) continue;
            for (pugi::xml_node col = cols.first_child(); col; col = col.next_sibling())
                if (Is(col, "col") && col.attribute("style").as_int() > 0)
                    columnStyles_->push_back(
                        {col.attribute("min").as_int(), col.attribute("max").as_int(), col.attribute("style").as_int()});
        }
    }
    for (const ColumnStyle& c : *columnStyles_)
        if (column >= c.first && column <= c.last) return c.style;
    return 0;
}

// A shared formula keeps its text only in its first ("master") cell; the
// other cells of the group borrow it, moved to their place. Before the master
// loses its formula, every other cell of the group gets its own copy.
void SheetState::dissolveSharedFormula(pugi::xml_node master, const std::string& groupId) {
    const pugi::xml_node masterFormula = Child(master, "f");
    const std::string text = masterFormula.text().get();
    const auto masterArea = ParseArea(master.attribute("r").value());
    if (!masterArea) return;
    CellArea scope{1, 1, kMaxSheetRows, kMaxSheetColumns};
    if (auto ref = ParseArea(masterFormula.attribute("ref").value())) scope = *ref;
    auto it = std::lower_bound(rows_.begin(), rows_.end(), scope.firstRow,
                               [](const RowSlot& slot, int row) { return slot.row < row; });
    for (; it != rows_.end() && it->row <= scope.lastRow; ++it) {
        for (const CellSlot& cell : cellsOf(it->node)) {
            pugi::xml_node f = Child(cell.node, "f");
            if (cell.node == master || !f || std::strcmp(f.attribute("t").value(), "shared") != 0 ||
                groupId != f.attribute("si").value())
                continue;
            f.text().set(ShiftFormula(text, it->row - masterArea->firstRow, cell.column - masterArea->firstColumn)
                             .c_str());
            f.remove_attribute("t");
            f.remove_attribute("si");
            f.remove_attribute("ref");
        }
    }
}

void SheetState::removeFormula(pugi::xml_node cell) {
    pugi::xml_node f = Child(cell, "f");
    if (!f) return;
    const bool sharedMaster = std::strcmp(f.attribute("t").value(), "shared") == 0 && f.attribute("si") &&
                              f.attribute("ref") && *f.text().get() != '\0';
    if (sharedMaster) dissolveSharedFormula(cell, f.attribute("si").value());
    cell.remove_child(f);
}

void SheetState::apply(pugi::xml_node cell, const CellValue& value) {
    removeFormula(cell);
    for (pugi::xml_node child = cell.first_child(); child;) {
        pugi::xml_node next = child.next_sibling();
        if (Is(child, "v") || Is(child, "is")) cell.remove_child(child);
        child = next;
    }
    for (pugi::xml_attribute a = cell.first_attribute(); a;) {
        const pugi::xml_attribute next = a.next_attribute();
        const std::string_view name = a.name();
        if (name == "t" || name == "cm" || name == "vm") cell.remove_attribute(a);
        a = next;
    }
    if (ClearsCell(value)) return;
    const pugi::xml_node before = Child(cell, "extLst");
    auto setV = [&](const std::string& text) { NewChild(cell, "v", before).text().set(text.c_str()); };
    switch (value.kind()) {
        case CellKind::Empty:
            break;
        case CellKind::Number:
            if (std::isfinite(value.number())) {
                setV(FormatStoredNumber(value.number()));
            } else {
                SetAttribute(cell, "t", "e");
                setV("#NUM!");
            }
            break;
        case CellKind::Text: {
            SetAttribute(cell, "t", "inlineStr");
            pugi::xml_node t = NewChild(NewChild(cell, "is", before), "t");
            if (HasOuterSpace(value.text())) t.append_attribute("xml:space").set_value("preserve");
            t.text().set(EncodeText(value.text()).c_str());
            break;
        }
        case CellKind::Boolean:
            SetAttribute(cell, "t", "b");
            setV(value.boolean() ? "1" : "0");
            break;
        case CellKind::Error:
            SetAttribute(cell, "t", "e");
            setV(value.errorCode());
            break;
    }
}

void SheetState::widenDimension(const CellArea& area) {
    pugi::xml_node dimension = Child(doc_.document_element(), "dimension");
    if (!dimension) return;
    auto current = ParseArea(dimension.attribute("ref").value());
    CellArea merged = area;
    if (current) {
        merged = {std::min(current->firstRow, area.firstRow), std::min(current->firstColumn, area.firstColumn),
                  std::max(current->lastRow, area.lastRow), std::max(current->lastColumn, area.lastColumn)};
        if (merged == *current) return;
    }
    SetAttribute(dimension, "ref", AreaName(merged));
}

// Rows that the sheet does not have yet are written as XML text, a run of
// them at a time, and parsed into the document in one go: far cheaper than
// building each cell node by node, and the nodes are the same. Rows that
// exist are edited cell by cell, so that whatever else they hold stays.
void SheetState::write(const CellArea& area, const std::string& label, const CellSource& values) {
    ensureLoaded();
    // Check everything first, so that a refused value leaves the sheet as it was.
    for (int r = 1; r <= area.rows(); ++r)
        for (int c = 1; c <= area.columns(); ++c) {
            const CellValue& value = values.at(r, c);
            if (value.kind() == CellKind::Text && Utf16Length(value.text()) > kMaxCellTextLength)
                failCell(label, area.firstRow + r - 1, area.firstColumn + c - 1,
                         "the text has " + std::to_string(Utf16Length(value.text())) +
                             " characters; a cell holds at most 32767");
        }
    normalise();
    const NewRowText text(prefix_, area);

    bool wroteValue = false;
    std::string pending;  // XML of new rows that go before rows_[next]
    std::size_t next = static_cast<std::size_t>(
        std::lower_bound(rows_.begin(), rows_.end(), area.firstRow,
                         [](const RowSlot& slot, int row) { return slot.row < row; }) -
        rows_.begin());
    for (int r = 1; r <= area.rows(); ++r) {
        const int row = area.firstRow + r - 1;
        bool anyValue = false;
        for (int c = 1; c <= area.columns() && !anyValue; ++c) anyValue = !ClearsCell(values.at(r, c));
        wroteValue = wroteValue || anyValue;
        if (next < rows_.size() && rows_[next].row == row) {
            if (!pending.empty()) {
                next += insertNewRows(next, pending);
                pending.clear();
            }
            writeExistingRow(rows_[next], area, r, values);
            ++next;
        } else if (anyValue) {
            if (pending.empty())  // about 48 bytes a cell, as numbers are written
                pending.reserve(std::min<std::size_t>(static_cast<std::size_t>(area.lastRow - row + 1) *
                                                          static_cast<std::size_t>(area.columns()) * 48,
                                                      std::size_t{1} << 22));
            appendNewRowXml(pending, row, area, r, values, text);
        }
    }
    if (!pending.empty()) insertNewRows(next, pending);
    if (wroteValue) widenDimension(area);
    dirty = true;
    book.modified = true;
    book.cellsWritten = true;
}

// Existing rows are edited cell by cell. (Text parsed into the document stays
// in memory as long as the document: used for rows, which are made once, it
// is bounded; used for the cells that every later write into the same rows
// makes anew, it would grow with each write.)
void SheetState::writeExistingRow(RowSlot& slot, const CellArea& area, int r, const CellSource& values) {
    pugi::xml_node rowNode = slot.node;
    rowNode.remove_attribute("spans");  // a hint only; it may no longer cover the row's cells
    const std::vector<CellSlot> cells = cellsOf(rowNode);
    std::size_t k = 0;
    for (int c = 1; c <= area.columns(); ++c) {
        const int column = area.firstColumn + c - 1;
        const CellValue& value = values.at(r, c);
        while (k < cells.size() && cells[k].column < column) ++k;
        if (k < cells.size() && cells[k].column == column) {
            apply(cells[k].node, value);
            if (IsBare(cells[k].node)) rowNode.remove_child(cells[k].node);
        } else if (!ClearsCell(value)) {
            pugi::xml_node cell = NewChild(rowNode, "c", k < cells.size() ? cells[k].node : pugi::xml_node());
            SetAttribute(cell, "r", CellName(slot.row, column));
            if (const int style = styleForNewCell(rowNode, column); style > 0)
                SetAttribute(cell, "s", std::to_string(style));
            apply(cell, value);
        }
    }
}

// The XML that the cell-by-cell path (apply) gives a new cell:
// <c r=".." s=".." t=".."> and its value.
void SheetState::appendCellXml(std::string& xml, const NewRowText& text, std::string_view column,
                               std::string_view row, int style, const CellValue& value) {
    xml += text.cellOpen;
    xml += column;
    xml += row;
    xml += '"';
    if (style > 0) {
        xml += " s=\"";
        xml += std::to_string(style);
        xml += '"';
    }
    auto v = [&](std::string_view content) {
        xml += text.valueOpen;
        AppendEscaped(xml, content);
        xml += text.valueClose;
    };
    switch (value.kind()) {
        case CellKind::Empty:
            break;
        case CellKind::Number:
            if (std::isfinite(value.number())) {
                xml += '>';
                xml += text.valueOpen;
                AppendStoredNumber(xml, value.number());  // digits, sign, point and exponent only
                xml += text.valueClose;
            } else {
                xml += " t=\"e\">";
                v("#NUM!");
            }
            break;
        case CellKind::Text:
            xml += " t=\"inlineStr\">";
            xml += text.inlineOpen;
            if (HasOuterSpace(value.text())) xml += " xml:space=\"preserve\"";
            xml += '>';
            AppendEscaped(xml, EncodeText(value.text()));
            xml += text.inlineClose;
            break;
        case CellKind::Boolean:
            xml += " t=\"b\">";
            v(value.boolean() ? "1" : "0");
            break;
        case CellKind::Error:
            xml += " t=\"e\">";
            v(value.errorCode());
            break;
    }
    xml += text.cellClose;
}

// A new row: <row r=".."> with a new cell for each value that does not clear its cell.
void SheetState::appendNewRowXml(std::string& xml, int row, const CellArea& area, int r, const CellSource& values,
                                 const NewRowText& text) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    const std::string_view rowNumber(digits, static_cast<std::size_t>(end - digits));
    xml += text.rowOpen;
    xml += rowNumber;
    xml += "\">";
    for (int c = 1; c <= area.columns(); ++c) {
        const CellValue& value = values.at(r, c);
        if (ClearsCell(value)) continue;
        appendCellXml(xml, text, text.columnNames[static_cast<std::size_t>(c - 1)], rowNumber,
                      columnStyle(area.firstColumn + c - 1), value);
    }
    xml += text.rowClose;
}

// Parses the rows' XML into <sheetData> before rows_[position] (at its end
// when there is none) and indexes them; returns how many there are.
std::size_t SheetState::insertNewRows(std::size_t position, const std::string& xml) {
    const pugi::xml_node before = position < rows_.size() ? rows_[position].node : pugi::xml_node();
    std::vector<RowSlot> added;
    for (pugi::xml_node node = AppendXml(sheetData_, xml); node;) {
        const pugi::xml_node following = node.next_sibling();
        if (before) sheetData_.insert_move_before(node, before);
        added.push_back({node.attribute("r").as_int(), node});
        node = following;
    }
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(position), added.begin(), added.end());
    return added.size();
}

void SheetState::clear(const CellArea& area, const std::string& label) {
    (void)label;
    ensureLoaded();
    normalise();
    bool touched = false;
    auto it = std::lower_bound(rows_.begin(), rows_.end(), area.firstRow,
                               [](const RowSlot& slot, int row) { return slot.row < row; });
    for (; it != rows_.end() && it->row <= area.lastRow; ++it) {
        for (const CellSlot& cell : cellsOf(it->node)) {
            if (cell.column < area.firstColumn) continue;
            if (cell.column > area.lastColumn) break;
            apply(cell.node, CellValue());
            if (IsBare(cell.node)) it->node.remove_child(cell.node);
            touched = true;
        }
    }
    if (!touched) return;
    dirty = true;
    book.modified = true;
    book.cellsWritten = true;
}

}  // namespace pkavra::detail
