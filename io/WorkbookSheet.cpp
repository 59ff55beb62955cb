// Reading and writing the cells of one worksheet part.
//
// A worksheet's <sheetData> holds only the rows and cells that exist, rows in
// ascending order and cells in ascending column order within each row. The
// part is kept as its text (see SheetState): reads visit only the existing
// cells of the requested rows; writes find or insert rows and cells in place,
// so the order is kept.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "WorkbookState.h"
#include "WorkbookXml.h"

namespace pkavra::detail {

namespace {

constexpr std::size_t kMaxCellTextLength = 32767;  // UTF-16 units a cell can hold
// A lookup scans at most about this many rows before the one it wants. A smaller number would mean
// more marks to hold, a larger one longer scans.
constexpr int kRowsPerMark = 64;
// Worksheets nest elements about ten deep; the check of a part's nesting
// holds one entry per level.
constexpr int kMaxDepth = 256;
// Blank text, comments and processing instructions are kept so that a row edited in one cell is
// written back with the rest of its content. The fragment option lets a row be parsed by itself,
// outside its worksheet.
constexpr unsigned kRowParseOptions = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                                      pugi::parse_pi | pugi::parse_fragment;

// The worksheet elements that come before <sheetData>, in schema order.
constexpr const char* kBeforeSheetData[] = {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols"};

// A cell paired with its worked-out column, because the element itself may have no r attribute to
// tell it.
struct CellSlot {
    int column = 0;
    pugi::xml_node node;
};

std::optional<int> ParseInt(std::string_view text) {
    // Nine digits at most keep the sum within int: 999999999 is below 2147483647, so the loop
    // needs no overflow check. Signs, blanks and empty text are refused too.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// An attribute as a number, 0 when it is none (as a lenient reader takes it).
int IntegerAttribute(std::string_view attributes, std::string_view name) {
    const std::string text = AttributeValue(attributes, name);
    int value = 0;
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    // from_chars accepts neither leading blanks nor a plus sign, so both are removed first. It
    // stops at the first character that is no digit and leaves value untouched on failure or
    // overflow: " +12x" gives 12, "x" gives 0.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// The column of a cell's r attribute ("B7" gives 2); nullopt when malformed.
std::optional<int> ColumnOfRef(std::string_view ref) {
    // The form every application writes, "B7", without the general parser.
    std::size_t letters = 0;
    int column = 0;
    // Letters count in base 26 with A as 1: for "AB12", A gives 1 and B then gives 1 * 26 + 2 =
    // 28. Stopping after three letters leaves a fourth in digits, which sends the reference to the
    // general parser below.
    while (letters < ref.size() && letters < 3 && ref[letters] >= 'A' && ref[letters] <= 'Z')
        column = column * 26 + (ref[letters++] - 'A' + 1);
    const std::string_view digits = ref.substr(letters);
    if (letters > 0 && column <= kMaxSheetColumns && !digits.empty() && digits.size() <= 7 && digits[0] != '0' &&
        digits.find_first_not_of("0123456789") == std::string_view::npos) {
        if (auto row = ParseInt(digits); row && *row <= kMaxSheetRows) return column;
    }
    // ParseArea also takes ranges, and a range is no address for a single cell, so anything with a
    // colon is refused before it gets there.
    if (ref.find(':') != std::string_view::npos) return std::nullopt;
    auto area = ParseArea(ref);
    if (!area) return std::nullopt;
    return area->firstColumn;
}

bool IsTrue(const pugi::xml_attribute& a) {
    // XML Schema lets a Boolean be written as 1 or true. A missing attribute counts as false.
    return a && (std::strcmp(a.value(), "1") == 0 || std::strcmp(a.value(), "true") == 0);
}

// A cell element that holds nothing but its address.
bool IsBare(const pugi::xml_node& cell) {
    // A style attribute is enough to keep a cell, since an empty cell can still carry a format.
    // Text and comments between its child elements do not count as content.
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
    // Both the write paths and the check for values in a row use this test, so an empty string and
    // an empty value have the same effect everywhere: no new cell, and an existing one emptied.
    return value.isEmpty() || (value.kind() == CellKind::Text && value.text().empty());
}

bool HasOuterSpace(const std::string& text) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    // Decides whether a text needs xml:space="preserve"; without it, a reader may drop the blanks
    // at its ends.
    return !text.empty() && (space(text.front()) || space(text.back()));
}

// Text of a new element as the XML printer writes it: only & < > escaped.
void AppendEscapedText(std::string& out, std::string_view text) {
    // Start of the run not copied yet. Runs are appended whole: for "a<b", the "a" is copied at
    // index 1, then the entity, and plain becomes 2, so the last append adds "b".
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : text[i] == '>' ? "&gt;" : nullptr;
        if (!entity) continue;
        out.append(text, plain, i - plain);
        out += entity;
        plain = i + 1;
    }
    out.append(text, plain, text.size() - plain);
}

std::vector<CellSlot> CellsOf(const pugi::xml_node& row) {
    std::vector<CellSlot> cells;
    int previous = 0;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
        if (!Is(cell, "c")) continue;
        // A cell without a usable address sits one column after the cell before it: after B, the
        // next one is column 3. ForEachCell and indexPart count in the same way and must stay in
        // step with this, or reads and edits would disagree about where a cell is.
        int column = previous + 1;
        if (pugi::xml_attribute r = cell.attribute("r"))
            if (auto parsed = ColumnOfRef(r.value())) column = *parsed;
        cells.push_back({column, cell});
        previous = column;
    }
    return cells;
}

// Visits the cells of a row's XML in order: visit(column, start tag, content)
// returns false to stop.
template <class Visit>
void ForEachCell(std::string_view row, Visit visit) {
    // The first tag must be the row's own start tag. A row written as an empty element has no
    // cells, so the visit ends there.
    XmlScanner scanner(row);
    XmlTag tag;
    if (!scanner.next(tag) || tag.kind != XmlTag::Kind::Start) return;
    int depth = 0;
    int previous = 0;
    while (scanner.next(tag)) {
        if (tag.kind == XmlTag::Kind::End) {
            // An end tag at depth 0 belongs to the row itself. At greater depths it closes some
            // element other than a cell, such as an extension list, whose inner elements must not
            // be taken for cells.
            if (depth-- == 0) return;
            continue;
        }
        if (depth > 0 || LocalName(tag.name) != "c") {
            if (tag.kind == XmlTag::Kind::Start) ++depth;
            continue;
        }
        int column = previous + 1;
        if (auto r = RawAttribute(tag.attributes, "r"))
            if (auto parsed = ColumnOfRef(*r)) column = *parsed;
        previous = column;
        std::string_view content;
        if (tag.kind == XmlTag::Kind::Start) {
            // Moves the scanner past the whole cell before the visit, so nested tags are not seen
            // by this loop. The content is a view into the row's text and lasts only as long as
            // that text does.
            const std::optional<XmlTag> end = EndOfElement(scanner);
            content = row.substr(tag.end, (end ? end->begin : row.size()) - tag.end);
        }
        if (!visit(column, tag.attributes, content)) return;
    }
}

// True when a cell of the row belongs to the shared formula group `groupId`.
bool HasSharedFormulaOf(std::string_view row, const std::string& groupId) {
    bool found = false;
    // Searching the raw text first spares parsing rows that have no part in the group, which
    // matters when the group's range covers many rows. The visit stops at the first match.
    ForEachCell(row, [&](int, std::string_view, std::string_view content) {
        XmlChildren children(content);
        XmlTag tag;
        std::string_view inner;
        while (!found && children.next(tag, inner))
            found = LocalName(tag.name) == "f" && AttributeValue(tag.attributes, "t") == "shared" &&
                    AttributeValue(tag.attributes, "si") == groupId;
        return !found;
    });
    return found;
}

}  // namespace

// The fixed pieces of markup are joined once for each write and then reused for every new cell.
// With the prefix "x:", rowOpen is <x:row r=" and the row number follows directly.
NewRowText::NewRowText(const std::string& prefix, const CellArea& area)
    : rowOpen("<" + prefix + "row r=\""),
      rowClose("</" + prefix + "row>"),
      cellOpen("<" + prefix + "c r=\""),
      cellClose("</" + prefix + "c>"),
      valueOpen("<" + prefix + "v>"),
      valueClose("</" + prefix + "v>"),
      inlineOpen("<" + prefix + "is><" + prefix + "t"),
      inlineClose("</" + prefix + "t></" + prefix + "is>") {
    // Indexed from 0 at the area's first column, so column c of the area, counted from 1, is found
    // at c - 1.
    for (int column = area.firstColumn; column <= area.lastColumn; ++column) columnNames.push_back(ColumnName(column));
}

[[noreturn]] void SheetState::fail(const std::string& label, const std::string& problem) const {
    // An empty label means that no requested range is to blame, so the error names the sheet
    // alone.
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

// --- loading -----------------------------------------------------------------------

void SheetState::startNew(std::string xml) {
    xml_ = std::move(xml);
    // Indexing must follow the move, as the offsets it notes refer to xml_. The sheet counts as
    // loaded only after this succeeds, and as dirty because it has not been saved in this form.
    indexPart();
    loaded_ = true;
    dirty = true;
}

void SheetState::ensureLoaded() {
    if (loaded_) return;
    std::uint64_t counted = 0;
    try {
        // The size is reserved before the part is read, so an oversized part is refused before its
        // text is held. If reserve itself throws, counted is still 0 and the handler gives back
        // nothing.
        counted = book.reserve(part, false);
        xml_ = book.readPart(part);
        // Conversion comes before indexing because the index holds byte offsets, which would be
        // wrong after any change of encoding.
        ConvertToUtf8(xml_, book.file, part, book.limits.maxMarkupBytes);
        indexPart();
    } catch (const std::exception& e) {
        book.release(counted, false);
        // A later call starts again from nothing. The resets matter: indexPart takes a <dimension>
        // only while dimensionTag_ is npos and sets colsBegin_ only while colsEnd_ is 0, so
        // leftovers of a failed attempt would mislead it.
        xml_ = std::string();
        marks_ = {};
        dataForm_ = DataForm::Missing;
        dimensionTag_ = std::string::npos;
        colsBegin_ = colsEnd_ = 0;
        // A SheetError already names the sheet and goes on unchanged. Other workbook errors are
        // wrapped below, and anything else, such as a lack of memory, passes through as it is.
        if (dynamic_cast<const SheetError*>(&e)) throw;
        // The sheet it belongs to helps the user most.
        if (auto* w = dynamic_cast<const WorkbookError*>(&e)) throw SheetError(book.file, name, w->problem());
        throw;
    }
    loaded_ = true;
}

// One pass over the part: checks that it is well-formed and that its rows
// and cells are numbered in order, finds <sheetData>, <dimension> and <cols>,
// and marks every 64th row.
void SheetState::indexPart() {
    const std::string_view text = xml_;
    // Skips a byte order mark by starting position and not by cutting the text, so that the noted
    // offsets still count from the start of xml_.
    const std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    XmlScanner scanner(text, start);
    XmlNesting nesting(kMaxDepth);
    XmlTag tag;
    std::size_t insertAt = std::string::npos;  // where a missing <sheetData> goes
    std::size_t rootEnd = text.size();
    std::size_t emptyRootEnd = 0;  // of a root written <worksheet/>
    std::string_view rootName;
    bool inData = false, inRow = false, dataSeen = false;
    // sinceMark starts full so that the first row gets a mark. It is then set to 1, which puts the
    // next marks at the 65th and 129th row elements; the count is of rows present, not of row
    // numbers.
    int previousRow = 0, previousColumn = 0, rowNumber = 0, sinceMark = kRowsPerMark;
    try {
        while (scanner.next(tag)) {
            // The depth is the same for an element's start and end tag, so the branches below tell
            // the two apart by opens.
            const int depth = nesting.take(tag);
            const std::string_view local = LocalName(tag.name);
            const bool opens = tag.kind != XmlTag::Kind::End;
            if (depth == 1) {
                if (!opens) rootEnd = tag.begin;
                if (opens && rootName.empty()) {
                    if (local != "worksheet") damaged("is not a worksheet");
                    rootName = tag.name;
                    if (tag.kind == XmlTag::Kind::Empty) emptyRootEnd = tag.end;
                }
            } else if (depth == 2) {
                if (!opens) {
                    // Replaces the provisional end set at the start tag, so that the range covers
                    // the content only and leaves </sheetData> outside it.
                    if (inData && local == "sheetData") dataEnd_ = tag.begin;
                    if (local == "cols") colsEnd_ = tag.end;
                    inData = false;
                    continue;
                }
                if (local == "sheetData" && !dataSeen) {
                    inData = tag.kind == XmlTag::Kind::Start;
                    dataSeen = true;
                    // What comes before the local name, colon included: "x:sheetData" has 11
                    // characters and its local name 9, so the prefix is "x:". New rows must use it
                    // to be in the worksheet's namespace.
                    prefix_ = std::string(tag.name.substr(0, tag.name.size() - local.size()));
                    dataForm_ = inData ? DataForm::Element : DataForm::SelfClosing;
                    // For an element the range is its content, into which rows are spliced. For
                    // <sheetData/> it is the whole tag, which serialize replaces with a start tag,
                    // the rows and an end tag.
                    dataBegin_ = inData ? tag.end : tag.begin;
                    dataEnd_ = tag.end;
                } else if (local == "dimension" && dimensionTag_ == std::string::npos) {
                    dimensionTag_ = tag.begin;
                    dimensionTagEnd_ = tag.end;
                } else if (local == "cols") {
                    // Several <cols> elements give one range from the first to the last. Other
                    // elements may lie between them, which is why columnStyle checks the parent of
                    // each <col>.
                    if (colsEnd_ == 0) colsBegin_ = tag.begin;
                    colsEnd_ = tag.end;
                }
                const bool before = std::any_of(std::begin(kBeforeSheetData), std::end(kBeforeSheetData),
                                                [&](const char* n) { return local == n; });
                // Notes the first element that must come after <sheetData>. With <sheetViews/>
                // followed by <pageMargins/>, a missing <sheetData> goes just before
                // <pageMargins/>, as the schema fixes the order.
                if (!dataSeen && !before && insertAt == std::string::npos) insertAt = tag.begin;
            } else if (depth == 3 && inData) {
                inRow = false;
                if (!opens || local != "row") continue;
                // A row without a number follows the one before it: after row 7 comes row 8.
                rowNumber = previousRow + 1;
                if (auto r = RawAttribute(tag.attributes, "r")) {
                    auto parsed = ParseInt(*r);
                    if (!parsed) damaged("has a row numbered \"" + std::string(*r) + "\"");
                    rowNumber = *parsed;
                }
                if (rowNumber < 1 || rowNumber > kMaxSheetRows)
                    damaged("has a row numbered " + std::to_string(rowNumber));
                // Equal numbers are refused as well. The search through the marks, the merging
                // with edits and the early end of scans all depend on strictly ascending rows.
                if (rowNumber <= previousRow)
                    damaged("has its rows out of order (row " + std::to_string(rowNumber) + ")");
                // A mark keeps the row's number beside its offset, because a row without an r
                // attribute could not be numbered by a scan that starts in the middle.
                if (sinceMark++ >= kRowsPerMark) {
                    marks_.push_back({rowNumber, tag.begin});
                    sinceMark = 1;
                }
                previousRow = rowNumber;
                previousColumn = 0;
                inRow = tag.kind == XmlTag::Kind::Start;
            } else if (depth == 4 && inRow && opens && local == "c") {
                int column = previousColumn + 1;
                if (auto r = RawAttribute(tag.attributes, "r")) {
                    auto parsed = ColumnOfRef(*r);
                    if (!parsed) damaged("has a cell addressed \"" + std::string(*r) + "\"");
                    column = *parsed;
                }
                if (column > kMaxSheetColumns)
                    damaged("has a cell beyond the last column in row " + std::to_string(rowNumber));
                // Strict order lets read stop at the first cell past the area and lets
                // writeExistingRow walk the cells and the values side by side.
                if (column <= previousColumn) damaged("has its cells out of order in row " + std::to_string(rowNumber));
                previousColumn = column;
            }
        }
        // Kept inside the try block because it reports unclosed elements, or the lack of any, by
        // the same XmlSyntaxError that is turned into a sheet error below.
        nesting.finish(text.size());
    } catch (const XmlSyntaxError& e) {
        damaged("is not well-formed XML (" + std::string(e.what()) + " at byte " + std::to_string(e.offset()) + ")");
    }
    if (dataForm_ == DataForm::Missing) {
        if (emptyRootEnd > 0) {
            // <worksheet/>: give the root an end tag, so that rows can go inside it.
            const std::string end = "></" + std::string(rootName) + ">";
            // Cuts the two characters "/>" and puts "></worksheet>" in their place. The end tag is
            // built beforehand, since rootName is a view into the text replaced here. The second
            // pass meets a root with a start tag, so it cannot come back to this branch.
            xml_ = xml_.substr(0, emptyRootEnd - 2) + end + xml_.substr(emptyRootEnd);
            return indexPart();
        }
        // Required by the schema, but cheap to supply: it only reaches the
        // file if cells are written.
        const std::string_view root = rootName;
        prefix_ = std::string(root.substr(0, root.size() - LocalName(root).size()));
        // An empty range at the insertion point. If no later element was found, insertAt is npos
        // and the smaller value is the root's end, so <sheetData> goes just before the root's end
        // tag.
        dataBegin_ = dataEnd_ = std::min(insertAt, rootEnd);
    }
}

// --- finding rows ------------------------------------------------------------------

// The part's rows numbered first..last: visit(row, begin, end) with the
// offsets of each row element.
template <class Visit>
void SheetState::forEachOriginalRow(int first, int last, Visit visit) const {
    if (dataForm_ != DataForm::Element) return;
    // Finds the last mark at or before the first row wanted. With marks at rows 1, 65 and 129, a
    // request from row 100 starts scanning at row 65; one before the first mark starts at
    // dataBegin_.
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), first,
                                 [](int row, const RowMark& m) { return row < m.row; });
    std::size_t from = dataBegin_;
    int known = 0;  // the number of the first row scanned, when it starts at a mark
    if (mark != marks_.begin()) {
        --mark;
        from = mark->offset;
        known = mark->row;
    }
    // The view starts at the beginning of xml_ so that the scanner's offsets are offsets into the
    // part, and ends at dataEnd_ so that the </sheetData> tag is never reached.
    const std::string_view text(xml_.data(), dataEnd_);
    XmlScanner scanner(text, from);
    XmlTag tag;
    int depth = 0, previous = 0;
    while (scanner.next(tag)) {
        if (tag.kind == XmlTag::Kind::End) {
            --depth;
            continue;
        }
        if (depth > 0 || LocalName(tag.name) != "row") {
            if (tag.kind == XmlTag::Kind::Start) ++depth;
            continue;
        }
        int number = previous + 1;
        // The mark's number serves for the first row scanned only; later rows use their own
        // attribute or the number before them plus one.
        if (known > 0) {
            number = known;
            known = 0;
        } else if (auto r = RawAttribute(tag.attributes, "r")) {
            number = ParseInt(*r).value_or(number);  // checked when the sheet was loaded
        }
        const std::size_t begin = tag.begin;
        std::size_t end = tag.end;
        if (tag.kind == XmlTag::Kind::Start) {
            const std::optional<XmlTag> endTag = EndOfElement(scanner);
            end = endTag ? endTag->end : text.size();
        }
        // Rows ascend, so the first one past the range ends the scan without touching the rest of
        // the sheet.
        if (number > last) return;
        if (number >= first) visit(number, begin, end);
        previous = number;
    }
}

// Rows as they are now: the rows written in their new form, rows made by
// writes among them.
template <class Visit>
void SheetState::forEachRow(int first, int last, Visit visit) const {
    // Original rows and edits are both in ascending order and are merged in one pass. With
    // originals 2 and 5 and edits 3 and 5, the visits are 2 as it was, 3 and 5 in their edited
    // form.
    auto edit = edits_.lower_bound(first);
    forEachOriginalRow(first, last, [&](int row, std::size_t begin, std::size_t end) {
        for (; edit != edits_.end() && edit->first < row; ++edit) visit(edit->first, std::string_view(edit->second));
        if (edit != edits_.end() && edit->first == row) {
            visit(row, std::string_view(edit->second));
            ++edit;
        } else {
            visit(row, std::string_view(xml_).substr(begin, end - begin));
        }
    });
    for (; edit != edits_.end() && edit->first <= last; ++edit) visit(edit->first, std::string_view(edit->second));
}

// The rows are collected in one pass; a row's text is looked up when it is
// used, as an edit of one row can change another (a shared formula's group).
std::vector<SheetState::ExistingRow> SheetState::rowsIn(int first, int last) const {
    std::vector<ExistingRow> rows;
    forEachOriginalRow(first, last, [&](int row, std::size_t begin, std::size_t end) {
        rows.push_back({row, std::string_view(xml_).substr(begin, end - begin)});
    });
    // The number of rows from the part, taken before the edited ones are added, marks the boundary
    // between the two sorted halves that the merge needs.
    const auto originals = static_cast<std::ptrdiff_t>(rows.size());
    for (auto edit = edits_.lower_bound(first); edit != edits_.end() && edit->first <= last; ++edit)
        rows.push_back({edit->first, {}});
    // The merge is stable, so of two entries for one row the one from the part comes first and is
    // the one unique keeps. Rows that exist only as edits have an empty original, and currentXml
    // takes their text from edits_.
    std::inplace_merge(rows.begin(), rows.begin() + originals, rows.end(),
                       [](const ExistingRow& a, const ExistingRow& b) { return a.row < b.row; });
    // A row both read and written appears twice: the first has its original text.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const ExistingRow& a, const ExistingRow& b) { return a.row == b.row; }),
               rows.end());
    return rows;
}

std::string_view SheetState::currentXml(const ExistingRow& row) const {
    // An edit wins over the part's text. The view goes stale once that row is edited again, so it
    // is fetched anew for each use.
    const auto edit = edits_.find(row.row);
    return edit != edits_.end() ? std::string_view(edit->second) : row.original;
}

// The row's XML is parsed on its own, changed, and kept in its new form.
// Every row and cell it changes gets its address first: without r
// attributes, positions follow from order, and a cell that goes would move
// the ones after it.
template <class Edit>
void SheetState::editRow(const ExistingRow& existing, Edit edit) {
    const int row = existing.row;
    const std::string_view xml = currentXml(existing);
    // A document tree takes several times the size of its text, so the limit is checked before
    // parsing.
    if (xml.size() > book.limits.maxRowBytes)
        fail("", "row " + std::to_string(row) + " is too large to be changed (" + ByteCount(xml.size()) +
                     " of XML; at most " + ByteCount(book.limits.maxRowBytes) + ")");
    pugi::xml_document doc;
    // load_buffer works on its own copy, so the tree does not depend on the text in edits_, which
    // is replaced at the end.
    const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size(), kRowParseOptions, pugi::encoding_utf8);
    pugi::xml_node node = doc.first_child();
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    if (!parsed || !node) damaged("has a row " + std::to_string(row) + " that cannot be read");
    if (!node.attribute("r")) SetAttribute(node, "r", std::to_string(row));
    for (const CellSlot& cell : CellsOf(node))
        if (!cell.node.attribute("r")) SetAttribute(cell.node, "r", CellName(row, cell.column));
    // The callback may itself edit other rows, as when a shared formula is dissolved, but must not
    // edit this one through edits_: the line below would overwrite that change. If it throws, this
    // row keeps its former text.
    edit(node);
    edits_[row] = SerializeNode(node);
}

// --- reading -----------------------------------------------------------------------

CellValue SheetState::decode(std::string_view attributes, std::string_view content, int row, int column,
                             const std::string& label) const {
    const auto typeAttribute = RawAttribute(attributes, "t");
    // A cell without a type attribute holds a number, by the format's default.
    const std::string type = typeAttribute ? AttributeValue(*typeAttribute) : "n";
    std::optional<std::string_view> v, is;
    XmlChildren children(content);
    XmlTag tag;
    std::string_view inner;
    while (children.next(tag, inner)) {
        const std::string_view local = LocalName(tag.name);
        // The first <v> and the first <is> count; repeats are ignored.
        if (local == "v" && !v) v = inner;
        if (local == "is" && !is) is = inner;
    }
    // A cell marked inlineStr but without an <is> goes on below, where its <v> is taken as the
    // text.
    if (type == "inlineStr" && is) return CellValue(RichTextOf(*is));
    std::string text;
    if (v) AppendCharacterData(text, *v);
    // An empty <v> is an empty text for the two string types, and an empty cell for the others, so
    // it does not fail as a damaged number or index.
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
        // ParseInt has ruled out signs and more than nine digits, so the cast cannot turn a
        // negative index into a huge one.
        if (!index || static_cast<std::size_t>(*index) >= book.sharedStringCount())
            failCell(label, row, column, "the workbook refers to a shared text \"" + text.substr(0, 12) +
                                             "\" that it does not hold");
        return CellValue(book.sharedString(static_cast<std::size_t>(*index)));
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
    std::uint64_t textBytes = 0;  // a shared text may be read by every cell
    forEachRow(area.firstRow, area.lastRow, [&](int row, std::string_view xml) {
        ForEachCell(xml, [&](int column, std::string_view attributes, std::string_view content) {
            if (column < area.firstColumn) return true;
            // Cells ascend, so the rest of the row can be skipped.
            if (column > area.lastColumn) return false;
            CellValue value = decode(attributes, content, row, column, label);
            // The running total covers the whole area and counts a shared text once for each cell
            // that reads it: a text of 1000 bytes read by 50 cells adds 50000.
            if (value.kind() == CellKind::Text && (textBytes += value.text().size()) > book.limits.maxRangeTextBytes)
                fail(label, "is too large to read: its texts take more than " +
                                ByteCount(book.limits.maxRangeTextBytes));
            // Positions in the array count from 1: with an area that starts at row 5, sheet row 5
            // is array row 1. Cells absent from the sheet are not visited, so their places keep
            // what the array was created with.
            values(row - area.firstRow + 1, column - area.firstColumn + 1) = std::move(value);
            return true;
        });
    });
    values.setOrigin({book.file.string(), name, label, area.firstRow, area.firstColumn});
    return values;
}

// --- writing -----------------------------------------------------------------------

// A new cell takes the format its row or column gives to new cells, as it
// would when typed into a spreadsheet application.
int SheetState::styleForNewCell(const pugi::xml_node& row, int column) {
    // A row's style applies to new cells only when customFormat says so; otherwise the column's
    // style is used.
    if (IsTrue(row.attribute("customFormat")) && row.attribute("s")) return row.attribute("s").as_int();
    return columnStyle(column);
}

int SheetState::columnStyle(int column) {
    // Read on first use and then kept. Writes change edits_ and dimension_ but not xml_, so the
    // list stays valid.
    if (!columnStyles_) {
        columnStyles_.emplace();
        // <col> elements are the children of the <cols> elements, which are
        // the first elements of the range noted.
        XmlScanner scanner(std::string_view(xml_.data(), colsEnd_), colsBegin_);
        XmlTag tag;
        int depth = 0;
        std::string_view parent;
        while (colsEnd_ > 0 && scanner.next(tag)) {
            if (tag.kind == XmlTag::Kind::End) {
                --depth;
                continue;
            }
            if (depth == 0) parent = LocalName(tag.name);
            if (depth == 1 && parent == "cols" && LocalName(tag.name) == "col") {
                const int style = IntegerAttribute(tag.attributes, "style");
                // Style 0 is what a column without an entry gets anyway, so such entries are left
                // out.
                if (style > 0)
                    columnStyles_->push_back(
                        {IntegerAttribute(tag.attributes, "min"), IntegerAttribute(tag.attributes, "max"), style});
            }
            if (tag.kind == XmlTag::Kind::Start) ++depth;
        }
    }
    for (const ColumnStyle& c : *columnStyles_)
        if (column >= c.first && column <= c.last) return c.style;
    return 0;
}

// A shared formula keeps its text only in its first ("master") cell; the
// other cells of the group borrow it, moved to their place. Before the master
// loses its formula, every other cell of the group gets its own copy.
void SheetState::dissolveSharedFormula(pugi::xml_node master, int masterRow, const std::string& groupId) {
    const pugi::xml_node masterFormula = Child(master, "f");
    // A copy, since the text must outlast the changes made to the formulas below.
    const std::string text = masterFormula.text().get();
    const auto masterArea = ParseArea(master.attribute("r").value());
    if (!masterArea) return;
    // Without a readable ref attribute the group's extent is unknown, so the whole sheet is
    // searched.
    CellArea scope{1, 1, kMaxSheetRows, kMaxSheetColumns};
    if (auto ref = ParseArea(masterFormula.attribute("ref").value())) scope = *ref;
    auto dissolveIn = [&](pugi::xml_node rowNode, int row) {
        for (const CellSlot& cell : CellsOf(rowNode)) {
            pugi::xml_node f = Child(cell.node, "f");
            if (cell.node == master || !f || std::strcmp(f.attribute("t").value(), "shared") != 0 ||
                groupId != f.attribute("si").value())
                continue;
            // The text moves by the distance from the master: for a master in B2 and a cell in B5,
            // that is 3 rows and 0 columns. Without t, si and ref the formula then stands on its
            // own, and the cell's stored result stays.
            f.text().set(ShiftFormula(text, row - masterArea->firstRow, cell.column - masterArea->firstColumn).c_str());
            f.remove_attribute("t");
            f.remove_attribute("si");
            f.remove_attribute("ref");
        }
    };
    // The master's row is open in a tree held by the caller's editRow, so it is changed there.
    // Editing it through editRow as well would lose the copies when the caller stores its own
    // tree.
    if (masterRow >= scope.firstRow && masterRow <= scope.lastRow) dissolveIn(master.parent(), masterRow);
    for (const ExistingRow& other : rowsIn(scope.firstRow, scope.lastRow))
        if (other.row != masterRow && HasSharedFormulaOf(currentXml(other), groupId))
            editRow(other, [&](pugi::xml_node node) { dissolveIn(node, other.row); });
}

void SheetState::removeFormula(pugi::xml_node cell, int row) {
    pugi::xml_node f = Child(cell, "f");
    if (!f) return;
    // Only a master has both a text and a ref. Other cells of the group borrow the formula, so
    // theirs can go without effect on the rest.
    const bool sharedMaster = std::strcmp(f.attribute("t").value(), "shared") == 0 && f.attribute("si") &&
                              f.attribute("ref") && *f.text().get() != '\0';
    if (sharedMaster) dissolveSharedFormula(cell, row, f.attribute("si").value());
    // Comes last, because dissolving the group still reads the text and the range of this formula.
    cell.remove_child(f);
}

void SheetState::apply(pugi::xml_node cell, int row, const CellValue& value) {
    // The old content is taken out first, whatever the new value is; the style attribute is left,
    // so the cell keeps its format.
    removeFormula(cell, row);
    for (pugi::xml_node child = cell.first_child(); child;) {
        // Taken before the removal, after which the child can no longer lead to its neighbour. The
        // attribute loop below does the same.
        pugi::xml_node next = child.next_sibling();
        if (Is(child, "v") || Is(child, "is")) cell.remove_child(child);
        child = next;
    }
    for (pugi::xml_attribute a = cell.first_attribute(); a;) {
        const pugi::xml_attribute next = a.next_attribute();
        const std::string_view name = a.name();
        // The type and the two metadata indexes describe the old content and would be wrong for
        // the new one.
        if (name == "t" || name == "cm" || name == "vm") cell.remove_attribute(a);
        a = next;
    }
    if (ClearsCell(value)) return;
    // The schema puts <extLst> last in a cell, so a value must be inserted before it.
    const pugi::xml_node before = Child(cell, "extLst");
    auto setV = [&](const std::string& text) { NewChild(cell, "v", before).text().set(text.c_str()); };
    switch (value.kind()) {
        case CellKind::Empty:
            break;
        case CellKind::Number:
            // The file format has no number for infinity or NaN, so these become the error #NUM!.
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
    // A sheet without a <dimension> tag does not get one; the element is optional.
    if (dimensionTag_ == std::string::npos) return;
    // An earlier widening is the starting point when there is one, since the tag in xml_ still
    // shows the range as loaded.
    std::optional<CellArea> current = dimension_;
    if (!current) {
        XmlScanner scanner(std::string_view(xml_.data(), dimensionTagEnd_), dimensionTag_);
        XmlTag tag;
        if (scanner.next(tag)) current = ParseArea(AttributeValue(tag.attributes, "ref"));
    }
    CellArea merged = area;
    if (current) {
        // The smallest range that covers both: A1:C10 and B5:D6 give A1:D10. It only grows;
        // clearing cells does not shrink it.
        merged = {std::min(current->firstRow, area.firstRow), std::min(current->firstColumn, area.firstColumn),
                  std::max(current->lastRow, area.lastRow), std::max(current->lastColumn, area.lastColumn)};
        // With nothing to widen, dimension_ stays as it is, and a sheet whose range never grew
        // keeps its tag unchanged when saved.
        if (merged == *current) return;
    }
    dimension_ = merged;
}

// Rows that the sheet does not have yet are written as XML text; rows that
// exist are edited cell by cell, so that whatever else they hold stays.
void SheetState::write(const CellArea& area, const std::string& label, const CellSource& values) {
    ensureLoaded();
    // Check everything first, so that a refused value leaves the sheet as it was.
    for (int r = 1; r <= area.rows(); ++r)
        for (int c = 1; c <= area.columns(); ++c) {
            const CellValue& value = values.at(r, c);
            // The limit is in UTF-16 units, so a character outside the basic plane, such as most
            // emoji, counts as two.
            if (value.kind() == CellKind::Text && Utf16Length(value.text()) > kMaxCellTextLength)
                failCell(label, area.firstRow + r - 1, area.firstColumn + c - 1,
                         "the text has " + std::to_string(Utf16Length(value.text())) +
                             " characters; a cell holds at most 32767");
        }
    const NewRowText text(prefix_, area);
    // Collected once before any row is changed. Rows added to edits_ during the loop are not in
    // the list, and need not be, as each row of the area is handled once.
    const std::vector<ExistingRow> existing = rowsIn(area.firstRow, area.lastRow);
    auto next = existing.begin();
    bool wroteValue = false;
    for (int r = 1; r <= area.rows(); ++r) {
        const int row = area.firstRow + r - 1;
        bool anyValue = false;
        for (int c = 1; c <= area.columns() && !anyValue; ++c) anyValue = !ClearsCell(values.at(r, c));
        wroteValue = wroteValue || anyValue;
        // Both sequences ascend, so one step forward for each match keeps them aligned. An
        // existing row is edited even when every value is empty, because its cells then have to be
        // cleared.
        if (next != existing.end() && next->row == row) {
            editRow(*next, [&](pugi::xml_node node) { writeExistingRow(node, row, area, r, values); });
            ++next;
        } else if (anyValue) {
            // A row that neither exists nor gets a value is not created, so writing blanks past
            // the data adds nothing to the file.
            edits_[row] = newRowXml(row, area, r, values, text);
        }
    }
    // Blank values alone do not widen the recorded range.
    if (wroteValue) widenDimension(area);
    dirty = true;
    book.modified = true;
    book.cellsWritten = true;
}

void SheetState::writeExistingRow(pugi::xml_node rowNode, int rowNumber, const CellArea& area, int r,
                                  const CellSource& values) {
    rowNode.remove_attribute("spans");  // a hint only; it may no longer cover the row's cells
    // Listed once, before any insertion. Columns are handled in rising order, so cells added on
    // the way are never needed again and k only moves forward.
    const std::vector<CellSlot> cells = CellsOf(rowNode);
    std::size_t k = 0;
    for (int c = 1; c <= area.columns(); ++c) {
        const int column = area.firstColumn + c - 1;
        const CellValue& value = values.at(r, c);
        while (k < cells.size() && cells[k].column < column) ++k;
        if (k < cells.size() && cells[k].column == column) {
            apply(cells[k].node, rowNumber, value);
            // A cell with a style or other attributes stays as an empty formatted cell; one left
            // with only its address says nothing and goes.
            if (IsBare(cells[k].node)) rowNode.remove_child(cells[k].node);
        } else if (!ClearsCell(value)) {
            // Inserted before the first cell further right, which keeps the order. With cells in A
            // and D, a new B and then a new C both go before D; with none to the right, the cell
            // goes at the end.
            pugi::xml_node cell = NewChild(rowNode, "c", k < cells.size() ? cells[k].node : pugi::xml_node());
            // Address and style are set before apply adds the type, giving the attribute order r,
            // s, t that appendCellXml also writes.
            SetAttribute(cell, "r", CellName(rowNumber, column));
            if (const int style = styleForNewCell(rowNode, column); style > 0)
                SetAttribute(cell, "s", std::to_string(style));
            apply(cell, rowNumber, value);
        }
    }
}

// The XML that the cell-by-cell path (apply) gives a new cell, as the XML
// printer writes it: <c r=".." s=".." t=".."> and its value.
void SheetState::appendCellXml(std::string& xml, const NewRowText& text, std::string_view column,
                               std::string_view row, int style, const CellValue& value) {
    // A true value in B7 with style 3 comes out as <c r="B7" s="3" t="b"><v>1</v></c>. The start
    // tag stays open until the branch for the value's kind adds its type and the ">", so the value
    // must be one that does not clear its cell, as newRowXml ensures. Any change here must be made
    // in apply too.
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
        AppendEscapedText(xml, content);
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
            AppendEscapedText(xml, EncodeText(value.text()));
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
std::string SheetState::newRowXml(int row, const CellArea& area, int r, const CellSource& values,
                                  const NewRowText& text) {
    char digits[16];
    // to_chars writes no terminating zero, so the length comes from the end pointer. Sixteen
    // characters are enough for any 32-bit int, which needs 11 at most.
    const auto end = std::to_chars(digits, digits + sizeof digits, row).ptr;
    const std::string_view rowNumber(digits, static_cast<std::size_t>(end - digits));
    std::string xml = text.rowOpen;
    xml += rowNumber;
    xml += "\">";
    for (int c = 1; c <= area.columns(); ++c) {
        const CellValue& value = values.at(r, c);
        if (ClearsCell(value)) continue;
        // The column's style is asked for directly, because a new row has no format of its own
        // that could come first.
        appendCellXml(xml, text, text.columnNames[static_cast<std::size_t>(c - 1)], rowNumber,
                      columnStyle(area.firstColumn + c - 1), value);
    }
    xml += text.rowClose;
    return xml;
}

void SheetState::clear(const CellArea& area, const std::string& label) {
    (void)label;
    ensureLoaded();
    bool touched = false;
    for (const ExistingRow& existing : rowsIn(area.firstRow, area.lastRow)) {
        bool any = false;  // a cell in the area
        // The raw text is scanned first, so rows without a cell in the area are neither parsed nor
        // rewritten. The scan ends at the first cell inside the area or at the first one at or
        // beyond its last column.
        ForEachCell(currentXml(existing), [&](int column, std::string_view, std::string_view) {
            any = column >= area.firstColumn && column <= area.lastColumn;
            return !any && column < area.lastColumn;
        });
        if (!any) continue;
        touched = true;
        editRow(existing, [&](pugi::xml_node node) {
            // The cells were listed before the loop, so removing one does not disturb the walk
            // over the others.
            for (const CellSlot& cell : CellsOf(node)) {
                if (cell.column < area.firstColumn) continue;
                if (cell.column > area.lastColumn) break;
                // An empty value takes away formula, value and type but leaves the format. Shared
                // formulas that start here are first copied out to the rest of their group.
                apply(cell.node, existing.row, CellValue());
                if (IsBare(cell.node)) node.remove_child(cell.node);
            }
        });
    }
    // With no cell in the area the sheet is not marked as changed, so clearing blank cells gives
    // no reason to save.
    if (!touched) return;
    dirty = true;
    book.modified = true;
    book.cellsWritten = true;
}

// --- saving ------------------------------------------------------------------------

std::string SheetState::dimensionTag() const {
    std::string tag = xml_.substr(dimensionTag_, dimensionTagEnd_ - dimensionTag_);
    XmlScanner scanner(tag);
    XmlTag parsed;
    const std::string ref = AreaName(*dimension_);
    if (!scanner.next(parsed)) return tag;
    // The raw value is a view into tag, so the distance between the two pointers is its position
    // there; only the reference is replaced and other attributes stay.
    if (auto raw = RawAttribute(parsed.attributes, "ref"))
        return tag.replace(static_cast<std::size_t>(raw->data() - tag.data()), raw->size(), ref);
    // The new attribute goes before the closing characters: <dimension/> has 12 characters, so it
    // is inserted at 10, ahead of "/>".
    const std::size_t close = tag.size() - (parsed.kind == XmlTag::Kind::Empty ? 2 : 1);
    return tag.insert(close, " ref=\"" + ref + "\"");
}

void SheetState::appendText(PartText& out, std::size_t from, std::size_t to) const {
    const std::string_view text = xml_;
    // The tag is exchanged only when the range was widened and the tag lies wholly in this
    // stretch. serialize calls this for the text on both sides of the rows, so the tag is found
    // wherever it stands.
    if (dimension_ && dimensionTag_ >= from && dimensionTagEnd_ <= to) {
        out.add(text.substr(from, dimensionTag_ - from));
        out.addOwned(dimensionTag());
        out.add(text.substr(dimensionTagEnd_, to - dimensionTagEnd_));
        return;
    }
    out.add(text.substr(from, to - from));
}

// The part's text with the rows written spliced in: each in place of the
// row it replaces, or before the first row with a higher number.
PartText SheetState::serialize() const {
    const std::string_view text = xml_;
    PartText out;
    appendText(out, 0, dataBegin_);
    // Without edits a missing or self-closing <sheetData> is left as it was. With edits a full
    // element is written in place of the noted range, which is empty when the element was missing.
    if (dataForm_ != DataForm::Element) {
        if (edits_.empty()) {
            appendText(out, dataBegin_, dataEnd_);
        } else {
            out.addOwned("<" + prefix_ + "sheetData>");
            for (const auto& [row, xml] : edits_) out.add(xml);
            out.addOwned("</" + prefix_ + "sheetData>");
        }
    } else {
        std::size_t pos = dataBegin_;
        auto edit = edits_.begin();
        forEachOriginalRow(1, kMaxSheetRows, [&](int row, std::size_t begin, std::size_t end) {
            // What stands between two rows, such as line breaks or comments, is carried over
            // unchanged.
            out.add(text.substr(pos, begin - pos));
            // New rows go before the first original row with a higher number: with originals 2 and
            // 5 and an edit for 3, row 3 is written just ahead of row 5.
            for (; edit != edits_.end() && edit->first < row; ++edit) out.add(edit->second);
            if (edit != edits_.end() && edit->first == row) {
                out.add(edit->second);
                ++edit;
            } else {
                out.add(text.substr(begin, end - begin));
            }
            pos = end;
        });
        // The text after the last original row comes first, then the edits numbered above it. If
        // the element held no rows, this adds its whole content and then all the edits.
        out.add(text.substr(pos, dataEnd_ - pos));
        for (; edit != edits_.end(); ++edit) out.add(edit->second);
    }
    appendText(out, dataEnd_, xml_.size());
    return out;
}

}  // namespace pkavra::detail
