// The program's .xlsx workbook layer: open a workbook, select worksheets by
// name, read and write ranges, save.
//
//   Workbook book("in.xlsx");                         // WorkbookError if unusable
//   Worksheet& soil = book.sheet("Soil");              // SheetError if missing
//   CellArray oxid = book.sheet("Cycles").range("Oxid").value();
//   double depth = soil.range("SoilDepth").number();   // CellError names the cell
//   soil.cell(26, 3).setValue(0.85);                   // C26
//   Range growth = book.sheet("Growth").range("A5", "P34");
//   growth.clearContents();
//   growth.setValue(table);                            // a CellArray, 1-based
//   book.saveAs("out.xlsx");                           // "in.xlsx" stays as it was
//
// What is read: numbers, texts (shared, inline, rich text), Booleans, error
// values and the cached result of formula cells; a missing or blank cell is
// empty. What is written keeps everything else of the file as it was: other
// parts are copied byte for byte, written cells keep their style, cleared
// cells keep their format. When cells were written, the saved workbook asks a
// spreadsheet application to recalculate every formula when it is opened.
//
// Saving writes a complete new file beside the target and renames it over the
// target; a failure leaves the old file as it was and throws WorkbookError.
//
// Worksheet references and Range objects stay valid as long as their Workbook
// (also when it is moved). The layer is not thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "WorkbookErrors.h"
#include "WorkbookRefs.h"
#include "WorkbookValues.h"

namespace pkavra {

// Limits that keep a hostile or broken file from exhausting memory. Reading
// holds the file's bytes and the XML of the parts read (each worksheet when
// it is first selected), so what reading costs is bounded by maxFileBytes +
// maxReadBytes and a small index; the parts read as a whole tree cost about
// 16 times their size, and are bounded by maxMarkupBytes.
struct WorkbookLimits {
    std::uint64_t maxFileBytes = 256ull << 20;       // size of the .xlsx file
    std::uint64_t maxEntries = 10000;                // zip entries
    std::uint64_t maxPartBytes = 256ull << 20;       // unpacked size of one part that is read
    std::uint64_t maxTotalBytes = 2048ull << 20;     // declared unpacked size of all entries
    double maxCompressionRatio = 200.0;              // unpacked / packed, for parts ...
    std::uint64_t ratioCheckFromBytes = 1ull << 20;  // ... larger than this
    long long maxRangeCells = 1ll << 20;             // cells read or written by one call
    std::uint64_t maxReadBytes = 256ull << 20;       // unpacked XML of all parts read, together
    // Unpacked XML of the parts read as a tree: the content types, the
    // relationships and the workbook part together; each XML part obtained
    // by Workbook::part (a chart).
    std::uint64_t maxMarkupBytes = 8ull << 20;
    std::uint64_t maxRowBytes = 4ull << 20;          // XML of one existing row that a write changes
    std::uint64_t maxRangeTextBytes = 64ull << 20;   // texts returned by one read
};

class Range;
class Workbook;

namespace detail {
class WorkbookState;
class SheetState;
}  // namespace detail

// One worksheet of an open workbook; obtained from Workbook::sheet.
class Worksheet {
public:
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const std::string& name() const;

    // A range by defined name or by address:
    //  - "A5:P34", "C26", "$A$1:$B$2": that area of this sheet;
    //  - any other text is a defined name (compared ignoring case): a name
    //    scoped to this sheet, else a workbook-scoped name that refers to this
    //    sheet. A name that is missing, belongs to another sheet, or does not
    //    refer to one plain area ("#REF!", a formula, a list of areas) throws
    //    RangeError naming it.
    Range range(std::string_view nameOrAddress);
    // The area between two corner cells ("A5", "P34"); RangeError if either is no cell address.
    Range range(std::string_view firstCell, std::string_view lastCell);
    // The single cell at (row, column), both from 1; RangeError outside the sheet.
    Range cell(int row, int column);
    // An area given by numbers; RangeError outside the sheet.
    Range area(const CellArea& area);

    // True when range(name) would find a usable defined name.
    bool hasName(std::string_view name) const;

private:
    friend class detail::SheetState;
    explicit Worksheet(detail::SheetState& state) : state_(&state) {}
    detail::SheetState* state_;
};

// A rectangle of cells on one worksheet.
class Range {
public:
    const std::string& sheetName() const;
    // The defined name it was obtained by, or its address ("A5:P34").
    const std::string& label() const { return label_; }
    const CellArea& area() const { return area_; }
    std::string address() const { return AreaName(area_); }
    int rows() const { return area_.rows(); }
    int columns() const { return area_.columns(); }

    // The same top-left cell with another size (as a reader that needs only
    // the first rows of a large named range asks for them).
    Range resized(int rows, int columns) const;

    // The values, rows() × columns(), indexed from 1. The array remembers its
    // origin, so its typed accessors name the cell they cannot convert.
    // RangeError when the range has more than WorkbookLimits::maxRangeCells
    // cells or its texts more than maxRangeTextBytes bytes.
    CellArray value() const;

    // The value of a single-cell range; RangeError for a larger range.
    CellValue cellValue() const;
    double number() const;     // as CellArray::number; CellError names the cell
    int integer() const;       // as CellArray::integer
    std::string text() const;  // as CellArray::text

    // Every cell of the range takes the value; an empty value clears them.
    void setValue(const CellValue& value);
    // The cells take the array's values from its first element on: element
    // (r, c) goes to the range's cell (r, c). Elements beyond the range are
    // ignored and cells beyond the array are left as they are; an empty
    // element clears its cell. Numbers keep every bit of the double; a NaN or
    // infinity is written as the error value #NUM!. A text longer than a cell
    // can hold (32767 characters) throws CellError and nothing is written.
    void setValue(const CellArray& values);
    // Values and formulas go; the cells' formats stay.
    void clearContents();

private:
    friend class Worksheet;
    void requireSingleCell() const;  // RangeError for a larger range
    Range(detail::SheetState& sheet, CellArea area, std::string label)
        : sheet_(&sheet), area_(area), label_(std::move(label)) {}
    detail::SheetState* sheet_;
    CellArea area_;
    std::string label_;
};

// An open .xlsx workbook. Opening reads the whole file into memory and closes
// it again: reading never changes the file, and nothing reaches the disk
// before save() or saveAs(). A worksheet's XML is unpacked when the sheet is
// first selected, and kept as text: reading its cells visits the text of the
// rows asked for, and writing rewrites the rows written.
class Workbook {
public:
    // Throws WorkbookError naming the file and what is wrong: it cannot be
    // read, is a legacy .xls (or encrypted) file that must be saved as .xlsx
    // first, is no zip archive, is damaged or truncated, is no workbook, lacks
    // a part, has a part that is not well-formed XML, or breaks a limit
    // ("is too large", with the figures).
    explicit Workbook(std::filesystem::path file, WorkbookLimits limits = {});
    ~Workbook();
    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;

    // The file it was opened from, or last saved to by saveAs.
    const std::filesystem::path& path() const;

    // Worksheet names in workbook order (chart sheets are not listed).
    std::vector<std::string> sheetNames() const;
    // Names compare ignoring case, as in spreadsheet applications.
    bool hasSheet(std::string_view name) const;
    // SheetError when there is no worksheet of that name (or it is a chart sheet).
    Worksheet& sheet(std::string_view name);
    // A new, empty worksheet after the last sheet, saved with the workbook;
    // every other part stays as it was. SheetError when the name is taken
    // (ignoring case) or is no sheet name a spreadsheet accepts: empty, longer
    // than 31 characters, holding one of : \ / ? * [ ] or beginning or ending
    // with an apostrophe.
    Worksheet& addSheet(std::string_view name);
    // The same with a drawing of charts: `drawing` is the drawing part's XML
    // (an xdr:wsDr whose k-th chart frame refers to the chart by r:id
    // "rId<k>"), `charts` the chart parts' XML (c:chartSpace), in that order.
    Worksheet& addSheet(std::string_view name, const std::string& drawing, const std::vector<std::string>& charts);

    // True once a cell was written or cleared since the last save.
    bool isModified() const;

    // The package's other parts, for what cells and names do not reach (the
    // ranges of a chart). Names are zip entry names ("xl/charts/chart1.xml"),
    // compared ignoring case.
    std::vector<std::string> partNames() const;
    // A part's bytes: as last replaced, else as stored in the file (the
    // worksheets, the workbook part and the content types as they were read).
    // WorkbookError when it is missing or breaks a limit.
    std::string part(const std::string& name) const;
    // The next save writes `bytes` as the part. A part that the workbook
    // writes itself (a worksheet, the workbook part, its relationships, the
    // content types) cannot be replaced: std::invalid_argument, as for a
    // part that does not exist.
    void replacePart(const std::string& name, std::string bytes);

    // Saves to path(). Throws WorkbookError; the file then stays as it was.
    void save();
    // Saves to `target`, which then becomes path(); the file opened first is
    // not touched. Throws WorkbookError; the target then stays as it was.
    void saveAs(const std::filesystem::path& target);

private:
    std::unique_ptr<detail::WorkbookState> state_;
};

}  // namespace pkavra
