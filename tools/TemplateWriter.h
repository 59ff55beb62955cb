// A thin C++ layer over libxlsxwriter for the template generator: a workbook
// that is written to a temporary file and renamed into place on success, and
// sheets with the handful of cell kinds the templates use (titles, labels,
// headings, units, input cells). Rows and columns are 1-based, as a
// spreadsheet user counts them.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pkavra::templates {

// "C24" for (24, 3); with absolute = true "$C$24".
std::string CellName(int row, int col, bool absolute = false);

// Column letters of a 1-based column number ("A", "Z", "AA").
std::string ColumnName(int col);

// A workbook-scoped reference to a rectangle of one sheet, sheet quoted and
// corners absolute: 'Soil'!$C$24:$C$26 (one cell: 'Soil'!$C$5).
std::string AreaReference(const std::string& sheet, int firstRow, int firstCol, int lastRow,
                          int lastCol);

class Workbook;

// One worksheet. Every write checks libxlsxwriter's status and throws
// std::runtime_error naming the sheet and cell.
class Sheet {
public:
    Sheet(Workbook& book, lxw_worksheet* sheet, std::string name);

    const std::string& Name() const { return name_; }

    void Title(int row, const std::string& text);
    void Note(int row, int col, const std::string& text);
    void Section(int row, const std::string& text);
    void Label(int row, int col, const std::string& text);
    // A bold heading over one column; a long one wraps onto a second line.
    void Heading(int row, int col, const std::string& text);
    // A heading centred across the columns firstCol..lastCol (no merged cells,
    // so every cell keeps its own address).
    void GroupHeading(int row, int firstCol, int lastCol, const std::string& text);
    // A unit beside a value (left-aligned, one line).
    void Unit(int row, int col, const std::string& text);
    // A unit in a row of units above a table's columns (centred, wrapped).
    void ColumnUnit(int row, int col, const std::string& text);
    // Cells the program reads: shaded, with a border. An empty optional
    // writes a shaded blank cell.
    void Input(int row, int col, std::optional<double> value);
    void InputText(int row, int col, const std::string& text);
    void PlainText(int row, int col, const std::string& text);

    void ColumnWidth(int firstCol, int lastCol, double width);
    // Width and number format of the columns: the format shows every cell of
    // the column that has no format of its own (the cells a program fills
    // later take it from here), e.g. "0.0".
    void ColumnFormat(int firstCol, int lastCol, double width, const std::string& numberFormat);
    void RowHeight(int row, double height);
    // Keeps the rows above `row` and the columns left of `col` in view.
    void FreezeAt(int row, int col);
    // Prints the sheet one page wide (as many pages down as needed).
    void PrintOnePageWide(bool landscape);
    void InsertChart(int row, int col, lxw_chart* chart, double xScale, double yScale);

    // A data-validation rule on a rectangle of cells: the spreadsheet refuses
    // a typed value outside lo..hi (an open end excludes its bound) and shows
    // `message` under `title` when a cell is selected. Blank cells pass.
    struct Limits {
        double lo = 0, hi = 0;
        bool loOpen = false, hiOpen = false;
        bool whole = false;  // whole numbers only
    };
    void Validate(int firstRow, int firstCol, int lastRow, int lastCol, const Limits& limits,
                  const std::string& title, const std::string& message);

    // A rule that takes only the values listed in `list` (a reference such as
    // "$H$2:$H$139"), offered in a drop-down list; blank cells pass.
    void ValidateList(int firstRow, int firstCol, int lastRow, int lastCol, const std::string& list,
                      const std::string& title, const std::string& message);

    // Defines a workbook-scoped name for a rectangle of this sheet.
    void DefineName(const std::string& name, int firstRow, int firstCol, int lastRow,
                    int lastCol);

private:
    void Check(lxw_error status, int row, int col, const char* what) const;

    Workbook& book_;
    lxw_worksheet* sheet_;
    std::string name_;
};

class Workbook {
public:
    // Starts a workbook that Close() writes to `target`.
    explicit Workbook(std::filesystem::path target);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    Sheet AddSheet(const std::string& name);
    lxw_chart* AddLineChart();
    void DefineName(const std::string& name, const std::string& reference);
    // One format per number format text, shared by every column that uses it.
    lxw_format* NumberFormat(const std::string& code);

    // Writes the file (through a temporary file in the target's folder, so a
    // failed build never leaves a half-written template) and throws on error.
    void Close();

    struct Formats {
        lxw_format* title = nullptr;
        lxw_format* note = nullptr;
        lxw_format* section = nullptr;
        lxw_format* label = nullptr;
        lxw_format* heading = nullptr;
        lxw_format* group = nullptr;
        lxw_format* unit = nullptr;
        lxw_format* columnUnit = nullptr;
        lxw_format* input = nullptr;
        lxw_format* inputText = nullptr;
    };
    const Formats& Format() const { return formats_; }

private:
    void MakeFormats();

    std::filesystem::path target_;
    std::filesystem::path partial_;
    lxw_workbook* book_ = nullptr;
    Formats formats_;
    std::map<std::string, lxw_format*> numberFormats_;
};

}  // namespace pkavra::templates
