// The inner state of an open workbook and of its worksheets (internal to the
// workbook layer; callers use Workbook.h).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "Workbook.h"
#include "WorkbookZip.h"

namespace pkavra::detail {

class WorkbookState;

struct DefinedName {
    std::string name;
    std::optional<int> localSheet;  // index into the <sheets> list; none: workbook scope
    std::string reference;          // as the workbook holds it
};

// One row of a worksheet's <sheetData>, with its row number (given by its r
// attribute or, without one, following the previous row).
struct RowSlot {
    int row = 0;
    pugi::xml_node node;
};

struct CellSlot {
    int column = 0;
    pugi::xml_node node;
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

    void ensureLoaded();
    std::string serialize() const;
    CellArray read(const CellArea& area, const std::string& label);
    // Writes the area's cells; values.at(r, c) (1-based within the area) gives each value.
    void write(const CellArea& area, const std::string& label, const CellSource& values);
    void clear(const CellArea& area, const std::string& label);

    // RangeError / SheetError with this sheet's file and name.
    [[noreturn]] void fail(const std::string& label, const std::string& problem) const;
    [[noreturn]] void failCell(const std::string& label, int row, int column, const std::string& problem) const;

private:
    void indexRows();
    [[noreturn]] void damaged(const std::string& what) const;
    void normalise();
    std::vector<CellSlot> cellsOf(const pugi::xml_node& row) const;
    CellValue decode(const pugi::xml_node& cell, int row, int column, const std::string& label) const;
    RowSlot* findRow(int row);
    RowSlot& insertRow(int row);
    int styleForNewCell(const pugi::xml_node& row, int column);
    int columnStyle(int column);
    void writeExistingRow(RowSlot& slot, const CellArea& area, int r, const CellSource& values);
    void appendCellXml(std::string& xml, const NewRowText& text, std::string_view column, std::string_view row,
                       int style, const CellValue& value);
    void appendNewRowXml(std::string& xml, int row, const CellArea& area, int r, const CellSource& values,
                         const NewRowText& text);
    std::size_t insertNewRows(std::size_t position, const std::string& xml);
    void apply(pugi::xml_node cell, const CellValue& value);
    void removeFormula(pugi::xml_node cell);
    void dissolveSharedFormula(pugi::xml_node master, const std::string& groupId);
    void widenDimension(const CellArea& area);

    bool loaded_ = false;
    bool normalised_ = false;
    pugi::xml_document doc_;
    pugi::xml_node sheetData_;
    std::string prefix_;  // of the part's element names ("x:" in "x:row"), new elements take it too
    std::vector<RowSlot> rows_;
    struct ColumnStyle {
        int first;
        int last;
        int style;
    };
    std::optional<std::vector<ColumnStyle>> columnStyles_;  // from <cols>, read when first needed
};

class WorkbookState {
public:
    WorkbookState(std::filesystem::path file, const WorkbookLimits& limits);

    std::filesystem::path file;
    WorkbookLimits limits;
    bool modified = false;      // since the last save
    bool cellsWritten = false;  // since opening: the saved file must be recalculated

    SheetState* findSheet(std::string_view name) const;  // any kind of sheet, ignoring case
    const std::vector<std::unique_ptr<SheetState>>& sheets() const { return sheets_; }
    const std::vector<std::string>& sharedStrings() const { return sharedStrings_; }
    const std::vector<DefinedName>& names() const { return names_; }

    std::string readPart(const std::string& name) const;  // zip entry, within limits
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

    std::unique_ptr<ZipArchive> zip_;
    pugi::xml_document contentTypes_;
    std::string contentTypesPart_;
    pugi::xml_document workbookXml_;
    std::string workbookPart_;
    pugi::xml_document workbookRels_;
    std::string workbookRelsPart_;
    std::vector<std::unique_ptr<SheetState>> sheets_;
    std::vector<DefinedName> names_;
    std::vector<std::string> sharedStrings_;
    std::set<std::string> removedParts_;
    bool packageChanged_ = false;  // workbook, its relationships and the content types
};

}  // namespace pkavra::detail
