// The inner state of an open workbook and of its worksheets (internal to the
// workbook layer; callers use Workbook.h).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Workbook.h"
#include "WorkbookScan.h"
#include "WorkbookZip.h"

namespace pkavra::detail {

class WorkbookState;

struct DefinedName {
    std::string name;
    std::optional<int> localSheet;  // index into the <sheets> list; none: workbook scope
    std::string reference;          // as the workbook holds it
};

// The values a write gives its cells: one value for every cell, or the
// elements of an array (element (r, c) for the area's cell (r, c)).
class CellSource {
public:
    explicit CellSource(const CellValue& single) : single_(&single) {}
    explicit CellSource(const CellArray& array) : array_(&array) {}
    const CellValue& at(int r, int c) const { return single_ ? *single_ : (*array_)(r, c); }

private:
    const CellValue* single_ = nullptr;
    const CellArray* array_ = nullptr;
};

// The pieces of the XML of new rows, with the part's prefix, and the
// letters of the columns written.
struct NewRowText {
    NewRowText(const std::string& prefix, const CellArea& area);
    std::string rowOpen, rowClose, cellOpen, cellClose, valueOpen, valueClose, inlineOpen, inlineClose;
    std::vector<std::string> columnNames;  // from the area's first column on
};

// A worksheet part, kept as its XML text. Loading scans the text once: it
// checks it, finds <sheetData> and notes where every 64th row starts, so that
// a read or a write finds its rows by scanning at most 63 rows. A write
// parses each existing row that it changes into a small document, edits it
// there and keeps the row's new text; rows it makes are written as text. The
// rows changed are held apart from the part's text, which is not changed:
// saving splices them in.
class SheetState {
public:
    SheetState(WorkbookState& book, std::string name, int index, std::string part, std::string type)
        : book(book),
          name(std::move(name)),
          index(index),
          part(std::move(part)),
          type(std::move(type)),
          isWorksheet(this->type == "worksheet") {}

    WorkbookState& book;
    const std::string name;
    const int index;          // position in the workbook's <sheets>, as localSheetId counts
    const std::string part;   // zip entry name of its XML part
    const std::string type;   // of its relationship: "worksheet", "chartsheet", ...
    const bool isWorksheet;
    Worksheet handle{*this};

    bool dirty = false;  // its XML differs from the file's part

    // A sheet added to the workbook: its part is not in the file but this XML.
    void startNew(std::string xml);

    void ensureLoaded();
    // The part's new text, in pieces that refer to the sheet's own text.
    PartText serialize() const;
    CellArray read(const CellArea& area, const std::string& label);
    // Writes the area's cells; values.at(r, c) (1-based within the area) gives each value.
    void write(const CellArea& area, const std::string& label, const CellSource& values);
    void clear(const CellArea& area, const std::string& label);

    // RangeError / SheetError with this sheet's file and name.
    [[noreturn]] void fail(const std::string& label, const std::string& problem) const;
    [[noreturn]] void failCell(const std::string& label, int row, int column, const std::string& problem) const;

private:
    struct RowMark {
        int row;
        std::size_t offset;  // of the row's "<"
    };
    struct ColumnStyle {
        int first;
        int last;
        int style;
    };
    void indexPart();
    [[noreturn]] void damaged(const std::string& what) const;
    // Each existing row numbered first..last, in order, as its current XML.
    template <class Visit>
    void forEachRow(int first, int last, Visit visit) const;
    template <class Visit>
    void forEachOriginalRow(int first, int last, Visit visit) const;
    // An existing row: its number, and its element in the part's text (empty
    // for a row that a write made).
    struct ExistingRow {
        int row;
        std::string_view original;
    };
    std::vector<ExistingRow> rowsIn(int first, int last) const;
    std::string_view currentXml(const ExistingRow& row) const;  // as written, else as read
    // Parses the existing row, lets `edit` change it and keeps its new text.
    template <class Edit>
    void editRow(const ExistingRow& row, Edit edit);
    CellValue decode(std::string_view attributes, std::string_view content, int row, int column,
                     const std::string& label) const;
    int styleForNewCell(const pugi::xml_node& row, int column);
    int columnStyle(int column);
    void writeExistingRow(pugi::xml_node row, int rowNumber, const CellArea& area, int r, const CellSource& values);
    void appendCellXml(std::string& xml, const NewRowText& text, std::string_view column, std::string_view row,
                       int style, const CellValue& value);
    std::string newRowXml(int row, const CellArea& area, int r, const CellSource& values, const NewRowText& text);
    void apply(pugi::xml_node cell, int row, const CellValue& value);
    void removeFormula(pugi::xml_node cell, int row);
    void dissolveSharedFormula(pugi::xml_node master, int masterRow, const std::string& groupId);
    void widenDimension(const CellArea& area);
    void appendText(PartText& out, std::size_t from, std::size_t to) const;  // with the new dimension
    std::string dimensionTag() const;

    bool loaded_ = false;
    std::string xml_;  // the part's text, as read (converted to UTF-8)
    enum class DataForm { Element, SelfClosing, Missing };
    DataForm dataForm_ = DataForm::Missing;
    std::size_t dataBegin_ = 0;  // the content of <sheetData>; for a missing or
    std::size_t dataEnd_ = 0;    // self-closing one, the bytes its element replaces
    std::string prefix_;  // of the part's element names ("x:" in "x:row"), new elements take it too
    std::vector<RowMark> marks_;
    std::map<int, std::string> edits_;  // the XML of the rows written, by row number
    std::size_t dimensionTag_ = std::string::npos, dimensionTagEnd_ = 0;  // its start tag
    std::optional<CellArea> dimension_;  // the <dimension> element's ref, once widened
    std::size_t colsBegin_ = 0, colsEnd_ = 0;  // from the first <cols> to the end of the last
    std::optional<std::vector<ColumnStyle>> columnStyles_;  // from <cols>, read when first needed
};

// The shared strings part, kept as its text with the offset of each <si>
// (in a deque, which grows without copying what it holds).
struct SharedStrings {
    std::string xml;
    std::deque<std::uint32_t> offsets;
};

class WorkbookState {
public:
    WorkbookState(std::filesystem::path file, const WorkbookLimits& limits);

    std::filesystem::path file;
    WorkbookLimits limits;
    bool modified = false;      // since the last save
    bool cellsWritten = false;  // since opening: the saved file must be recalculated

    SheetState* findSheet(std::string_view name) const;  // any kind of sheet, ignoring case
    // A new empty worksheet after the others (Workbook::addSheet).
    SheetState& addWorksheet(const std::string& name, const std::string& drawing = {},
                             const std::vector<std::string>& charts = {});
    const std::vector<std::unique_ptr<SheetState>>& sheets() const { return sheets_; }
    std::size_t sharedStringCount() const { return sharedStrings_.offsets.size(); }
    std::string sharedString(std::size_t index) const;
    const std::vector<DefinedName>& names() const { return names_; }

    // A zip entry's bytes, within the limits of one part; nothing is held.
    std::string readPart(const std::string& name) const;
    // A part the workbook keeps, counted against maxReadBytes; a part parsed
    // as a tree (`asTree`) also against maxMarkupBytes.
    std::string loadPart(const std::string& name, bool asTree);
    // Counts a part before it is read: its size, or WorkbookError ("is too
    // large") when it would break a limit. release() takes it back.
    std::uint64_t reserve(const std::string& name, bool asTree);
    void release(std::uint64_t bytes, bool asTree);
    // A part for Workbook::part: an XML part within maxMarkupBytes.
    std::string readXmlPart(const std::string& name) const;
    std::vector<std::string> partNames() const;
    std::string storedName(const std::string& partName) const { return entryName(partName); }  // "" when missing
    // Replaced by the workbook's user (Workbook::replacePart); keyed by entry name.
    std::map<std::string, std::string> replacedParts;
    bool writesItself(const std::string& entry) const;  // a part that saveTo serialises
    void saveTo(const std::filesystem::path& target);

private:
    struct Relationship {
        std::string id;
        std::string type;    // the part of the type URI after its last '/'
        std::string target;  // zip entry name of the target part ("" when external)
        pugi::xml_node node;
    };

    void checkSignature(const std::string& bytes) const;
    void loadPackage();
    std::vector<Relationship> loadRelationships(const std::string& part, pugi::xml_document& doc, bool required);
    std::string entryName(const std::string& partName) const;  // as stored, or "" when missing
    void loadSheets(const std::vector<Relationship>& rels);
    void loadNames();
    void loadSharedStrings(const std::vector<Relationship>& rels);
    void prepareRecalculation();
    std::string unusedPartName(const std::string& folder, const std::string& stem = "sheet") const;
    // A new part of the package, not a sheet: saved with it, listed in the content types.
    void addPart(const std::string& name, std::string bytes, const std::string& contentType);

    std::unique_ptr<ZipArchive> zip_;
    pugi::xml_document contentTypes_;
    std::string contentTypesPart_;
    pugi::xml_document workbookXml_;
    std::string workbookPart_;
    pugi::xml_document workbookRels_;
    std::string workbookRelsPart_;
    std::vector<std::unique_ptr<SheetState>> sheets_;
    std::vector<DefinedName> names_;
    SharedStrings sharedStrings_;
    std::uint64_t bytesRead_ = 0;    // the XML of the parts loaded
    std::uint64_t markupBytes_ = 0;  // of those, the parts parsed as a tree
    std::set<std::string> removedParts_;
    std::set<std::string> addedParts_;  // the parts of added sheets, not in the file
    bool packageChanged_ = false;  // workbook, its relationships and the content types
    bool recalculationPrepared_ = false;
};

}  // namespace pkavra::detail
