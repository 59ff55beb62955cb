/*
 * Builds xlsx workbooks through libxlsxwriter, turning 1-based rows and columns into the library's
 * 0-based ones and its status codes into exceptions. A Workbook owns the library's workbook and
 * the shared formats; AddSheet hands out light Sheet handles that refer back to it, so a Sheet
 * must not outlive its Workbook. Cells, rules and names collect in memory, and the file is written
 * when Close() runs, first under a ".partial" name and then renamed. A Workbook destroyed without
 * Close() discards its output.
 */
#include "TemplateWriter.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace pkavra::templates {

namespace {

// Light yellow: the cells that Pkavra reads.
constexpr lxw_color_t kInputFill = 0xFFF2CC;
constexpr lxw_color_t kHeadingFill = 0xDDEBF7;
constexpr lxw_color_t kNoteColour = 0x595959;

// A fixed creation time keeps the generated files identical from build to
// build (libxlsxwriter otherwise stamps the current time).
// Longest heading or unit text that fits the usual column width on one line.
constexpr size_t kOneLine = 12;

constexpr std::time_t kCreated = 1704067200;  // 2024-01-01 00:00 UTC

std::runtime_error Failure(const std::string& what, lxw_error status) {
    return std::runtime_error(what + ": " + lxw_strerror(status));
}

}  // namespace

// Column letters have no zero digit, so 1 is taken off before each remainder and division. For 28,
// 27 % 26 = 1 gives B and 27 / 26 = 1 then puts A in front: "AB". For 26, 25 gives Z and 25 / 26 =
// 0 ends the loop. A column of 0 or less yields an empty string.
std::string ColumnName(int col) {
    std::string name;
    for (int c = col; c > 0; c = (c - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return name;
}

std::string CellName(int row, int col, bool absolute) {
    const std::string dollar = absolute ? "$" : "";
    return dollar + ColumnName(col) + dollar + std::to_string(row);
}

std::string AreaReference(const std::string& sheet, int firstRow, int firstCol, int lastRow,
                          int lastCol) {
    std::string quoted = "'";
    for (char ch : sheet) {
        quoted += ch;
        // An apostrophe inside a quoted sheet name is written twice, or it would end the name
        // early: Year's becomes 'Year''s'.
        if (ch == '\'') quoted += '\'';
    }
    quoted += "'!";
    quoted += CellName(firstRow, firstCol, true);
    if (lastRow != firstRow || lastCol != firstCol) {
        quoted += ':';
        quoted += CellName(lastRow, lastCol, true);
    }
    return quoted;
}

// ---------------------------------------------------------------- Sheet

Sheet::Sheet(Workbook& book, lxw_worksheet* sheet, std::string name)
    : book_(book), sheet_(sheet), name_(std::move(name)) {}

// Takes the status of a library call already made, with the caller's 1-based position. Calls on
// whole columns pass row 1 and calls on whole rows pass column 1, as they have no single cell to
// name.
void Sheet::Check(lxw_error status, int row, int col, const char* what) const {
    if (status != LXW_NO_ERROR) {
        throw Failure(std::string(what) + " at " + name_ + "!" + CellName(row, col), status);
    }
}

// libxlsxwriter counts rows and columns from 0.
#define PKAVRA_RC(row, col) static_cast<lxw_row_t>((row) - 1), static_cast<lxw_col_t>((col) - 1)

void Sheet::Title(int row, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, 1), text.c_str(), book_.Format().title),
          row, 1, "title");
    RowHeight(row, 21);
}

void Sheet::Note(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(), book_.Format().note),
          row, col, "note");
}

void Sheet::Section(int row, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, 2), text.c_str(),
                                 book_.Format().section),
          row, 2, "section");
}

void Sheet::Label(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(), book_.Format().label),
          row, col, "label");
}

void Sheet::Heading(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(),
                                 book_.Format().heading),
          row, col, "heading");
    // The length is counted in bytes: 12 leave the row as it is, 13 set it to 30. The height
    // belongs to the whole row, and a later short heading does not set it back.
    if (text.size() > kOneLine) RowHeight(row, 30);
}

void Sheet::GroupHeading(int row, int firstCol, int lastCol, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, firstCol), text.c_str(),
                                 book_.Format().group),
          row, firstCol, "group heading");
    // Centring across needs empty cells with the same format right after the text, so the rest of
    // the group gets formatted blanks. With firstCol equal to lastCol nothing is added.
    for (int col = firstCol + 1; col <= lastCol; ++col) {
        Check(worksheet_write_blank(sheet_, PKAVRA_RC(row, col), book_.Format().group), row, col,
              "group heading");
    }
}

void Sheet::Unit(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(), book_.Format().unit),
          row, col, "unit");
}

void Sheet::ColumnUnit(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(),
                                 book_.Format().columnUnit),
          row, col, "unit");
    if (text.size() > kOneLine) RowHeight(row, 30);
}

// An empty optional and 0 differ: 0 is written as a number. The blank is still written because it
// carries the input format; without it the cell would have no shading.
void Sheet::Input(int row, int col, std::optional<double> value) {
    if (value) {
        Check(worksheet_write_number(sheet_, PKAVRA_RC(row, col), *value, book_.Format().input),
              row, col, "value");
    } else {
        Check(worksheet_write_blank(sheet_, PKAVRA_RC(row, col), book_.Format().input), row, col,
              "blank input cell");
    }
}

void Sheet::InputText(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(),
                                 book_.Format().inputText),
          row, col, "text");
}

void Sheet::PlainText(int row, int col, const std::string& text) {
    Check(worksheet_write_string(sheet_, PKAVRA_RC(row, col), text.c_str(), nullptr), row, col,
          "text");
}

// The null format also replaces one set earlier by ColumnFormat on the same columns, so use one or
// the other for a column.
void Sheet::ColumnWidth(int firstCol, int lastCol, double width) {
    Check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(firstCol - 1),
                               static_cast<lxw_col_t>(lastCol - 1), width, nullptr),
          1, firstCol, "column width");
}

void Sheet::ColumnFormat(int firstCol, int lastCol, double width, const std::string& numberFormat) {
    Check(worksheet_set_column(sheet_, static_cast<lxw_col_t>(firstCol - 1),
                               static_cast<lxw_col_t>(lastCol - 1), width,
                               book_.NumberFormat(numberFormat)),
          1, firstCol, "column format");
}

void Sheet::RowHeight(int row, double height) {
    Check(worksheet_set_row(sheet_, static_cast<lxw_row_t>(row - 1), height, nullptr), row, 1,
          "row height");
}

// The library call returns no status, so there is nothing to check. The cell given is the first
// that scrolls: (5, 2) holds rows 1 to 4 and column A.
void Sheet::FreezeAt(int row, int col) {
    worksheet_freeze_panes(sheet_, PKAVRA_RC(row, col));
}

void Sheet::PrintOnePageWide(bool landscape) {
    if (landscape) worksheet_set_landscape(sheet_);
    worksheet_set_paper(sheet_, 9);  // A4
    worksheet_fit_to_pages(sheet_, 1, 0);
}

// The scales multiply the library's default chart size. libxlsxwriter takes a chart only once and
// wants at least one series in it; otherwise it returns an error, which Check throws.
void Sheet::InsertChart(int row, int col, lxw_chart* chart, double xScale, double yScale) {
    lxw_chart_options options{};
    options.x_scale = xScale;
    options.y_scale = yScale;
    options.object_position = LXW_OBJECT_MOVE_DONT_SIZE;
    Check(worksheet_insert_chart_opt(sheet_, PKAVRA_RC(row, col), chart, &options), row, col,
          "chart");
}

#undef PKAVRA_RC

void Sheet::Validate(int firstRow, int firstCol, int lastRow, int lastCol, const Limits& limits,
                     const std::string& title, const std::string& message) {
    // Kept alive until the call returns; libxlsxwriter copies what it needs.
    std::string formula, errorText;
    lxw_data_validation dv{};
    if (limits.loOpen || limits.hiOpen) {
        // An open end has no built-in criterion: a formula on the range's
        // first cell, which the spreadsheet moves along the range.
        const std::string cell = CellName(firstRow, firstCol);
        char buf[160];
        // For a range from B5 with lo 0 open and hi 1 closed this gives
        // =AND(ISNUMBER(B5),B5>0,B5<=1). The reference must stay relative, or every cell of the
        // range would test B5. %.17g prints enough digits for a double to read back unchanged.
        std::snprintf(buf, sizeof buf, "=AND(ISNUMBER(%s),%s%s%.17g,%s%s%.17g)", cell.c_str(), cell.c_str(),
                      limits.loOpen ? ">" : ">=", limits.lo, cell.c_str(), limits.hiOpen ? "<" : "<=",
                      limits.hi);
        formula = buf;
        dv.validate = LXW_VALIDATION_TYPE_CUSTOM_FORMULA;
        dv.value_formula = formula.data();
    } else {
        dv.validate = limits.whole ? LXW_VALIDATION_TYPE_INTEGER : LXW_VALIDATION_TYPE_DECIMAL;
        dv.criteria = LXW_VALIDATION_CRITERIA_BETWEEN;
        dv.minimum_number = limits.lo;
        dv.maximum_number = limits.hi;
    }
    dv.ignore_blank = LXW_VALIDATION_ON;
    dv.show_input = LXW_VALIDATION_ON;
    dv.show_error = LXW_VALIDATION_ON;
    dv.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
    // The spreadsheet formats limit titles to 32 and messages to 255 characters.
    std::string shortTitle = title.substr(0, 32);
    std::string shortMessage = message.substr(0, 255);
    // The prefix takes 35 of the 255 characters, so at most 220 of the message remain here. The
    // library rejects longer texts with an error instead of cutting them.
    errorText = ("Pkavra cannot run with this value. " + message).substr(0, 255);
    dv.input_title = shortTitle.data();
    dv.input_message = shortMessage.data();
    dv.error_title = shortTitle.data();
    dv.error_message = errorText.data();
    // libxlsxwriter counts rows and columns from 0.
    Check(worksheet_data_validation_range(sheet_, static_cast<lxw_row_t>(firstRow - 1),
                                          static_cast<lxw_col_t>(firstCol - 1), static_cast<lxw_row_t>(lastRow - 1),
                                          static_cast<lxw_col_t>(lastCol - 1), &dv),
          firstRow, firstCol, "data validation");
}

// As in Validate, the local strings are cut to the limits and must live until the library call
// returns. The list reference should be absolute, as a relative one would shift along the range.
void Sheet::ValidateList(int firstRow, int firstCol, int lastRow, int lastCol, const std::string& list,
                         const std::string& title, const std::string& message) {
    std::string formula = "=" + list;
    std::string shortTitle = title.substr(0, 32);
    std::string shortMessage = message.substr(0, 255);
    std::string errorText = ("Choose a name from the list. " + message).substr(0, 255);
    lxw_data_validation dv{};
    dv.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
    dv.value_formula = formula.data();
    dv.ignore_blank = LXW_VALIDATION_ON;
    dv.show_input = LXW_VALIDATION_ON;
    dv.show_error = LXW_VALIDATION_ON;
    dv.error_type = LXW_VALIDATION_ERROR_TYPE_STOP;
    dv.input_title = shortTitle.data();
    dv.input_message = shortMessage.data();
    dv.error_title = shortTitle.data();
    dv.error_message = errorText.data();
    Check(worksheet_data_validation_range(sheet_, static_cast<lxw_row_t>(firstRow - 1),
                                          static_cast<lxw_col_t>(firstCol - 1), static_cast<lxw_row_t>(lastRow - 1),
                                          static_cast<lxw_col_t>(lastCol - 1), &dv),
          firstRow, firstCol, "list validation");
}

void Sheet::DefineName(const std::string& name, int firstRow, int firstCol, int lastRow,
                       int lastCol) {
    book_.DefineName(name, AreaReference(name_, firstRow, firstCol, lastRow, lastCol));
}

// ------------------------------------------------------------- Workbook

Workbook::Workbook(std::filesystem::path target) : target_(std::move(target)) {
    partial_ = target_;
    // Appends to the full name, as in x.xlsx.partial, so the temporary file is in the target's
    // folder and the final rename stays on one file system.
    partial_ += ".partial";
    lxw_workbook_options options{};
    // Rows stay in memory, so cells can be written in any order; the constant-memory mode would
    // need them row by row.
    options.constant_memory = LXW_FALSE;
    options.use_zip64 = LXW_FALSE;
    book_ = workbook_new_opt(partial_.string().c_str(), &options);
    if (book_ == nullptr) {
        throw std::runtime_error("cannot start workbook " + target_.string());
    }
    lxw_doc_properties properties{};
    properties.created = kCreated;
    workbook_set_properties(book_, &properties);
    MakeFormats();
}

// After Close() book_ is null and nothing happens here. Otherwise workbook_close is still needed,
// as it frees the library's memory; it also writes the file, which is then removed.
Workbook::~Workbook() {
    if (book_ != nullptr) {
        // Abandoned after an error: discard what was written.
        workbook_close(book_);
        // The error_code overload reports failure without throwing, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
    }
}

// The workbook owns these formats and frees them when it closes, so the pointers, like those in
// numberFormats_, are valid only until then. Must run before a Sheet asks for a format.
void Workbook::MakeFormats() {
    formats_.title = workbook_add_format(book_);
    format_set_bold(formats_.title);
    format_set_font_size(formats_.title, 14);

    formats_.note = workbook_add_format(book_);
    format_set_italic(formats_.note);
    format_set_font_color(formats_.note, kNoteColour);

    formats_.section = workbook_add_format(book_);
    format_set_bold(formats_.section);
    format_set_font_size(formats_.section, 12);

    formats_.label = workbook_add_format(book_);

    formats_.heading = workbook_add_format(book_);
    format_set_bold(formats_.heading);
    format_set_text_wrap(formats_.heading);
    format_set_align(formats_.heading, LXW_ALIGN_CENTER);
    format_set_align(formats_.heading, LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_bg_color(formats_.heading, kHeadingFill);
    format_set_border(formats_.heading, LXW_BORDER_THIN);

    formats_.group = workbook_add_format(book_);
    format_set_bold(formats_.group);
    format_set_align(formats_.group, LXW_ALIGN_CENTER_ACROSS);
    format_set_bottom(formats_.group, LXW_BORDER_THIN);

    formats_.unit = workbook_add_format(book_);
    format_set_italic(formats_.unit);
    format_set_font_color(formats_.unit, kNoteColour);
    format_set_indent(formats_.unit, 1);

    formats_.columnUnit = workbook_add_format(book_);
    format_set_italic(formats_.columnUnit);
    format_set_font_color(formats_.columnUnit, kNoteColour);
    format_set_text_wrap(formats_.columnUnit);
    format_set_align(formats_.columnUnit, LXW_ALIGN_CENTER);
    format_set_align(formats_.columnUnit, LXW_ALIGN_VERTICAL_TOP);

    formats_.input = workbook_add_format(book_);
    format_set_bg_color(formats_.input, kInputFill);
    format_set_border(formats_.input, LXW_BORDER_THIN);

    formats_.inputText = workbook_add_format(book_);
    format_set_bg_color(formats_.inputText, kInputFill);
    format_set_border(formats_.inputText, LXW_BORDER_THIN);
    format_set_align(formats_.inputText, LXW_ALIGN_LEFT);
}

// The library returns null for a name it refuses, such as a duplicate or one over 31 characters.
// The returned Sheet holds a pointer to a worksheet that the workbook owns.
Sheet Workbook::AddSheet(const std::string& name) {
    lxw_worksheet* sheet = workbook_add_worksheet(book_, name.c_str());
    if (sheet == nullptr) {
        throw std::runtime_error("cannot add sheet " + name);
    }
    return Sheet(*this, sheet, name);
}

lxw_chart* Workbook::AddLineChart() {
    lxw_chart* chart = workbook_add_chart(book_, LXW_CHART_LINE);
    if (chart == nullptr) {
        throw std::runtime_error("cannot add a chart");
    }
    return chart;
}

lxw_format* Workbook::NumberFormat(const std::string& code) {
    // operator[] adds a null entry for a new code, and the reference lets the new format be stored
    // straight into it. A second request for "0.0" finds that pointer and adds nothing to the
    // workbook.
    lxw_format*& format = numberFormats_[code];
    if (format == nullptr) {
        format = workbook_add_format(book_);
        format_set_num_format(format, code.c_str());
    }
    return format;
}

// The reference comes without an equals sign, which is added here: 'Soil'!$C$5 is passed on as
// ='Soil'!$C$5.
void Workbook::DefineName(const std::string& name, const std::string& reference) {
    const std::string formula = "=" + reference;
    const lxw_error status = workbook_define_name(book_, name.c_str(), formula.c_str());
    if (status != LXW_NO_ERROR) {
        throw Failure("defining name " + name + " as " + reference, status);
    }
}

// Call once, after the last write: the library's sheets, charts and formats are freed here.
void Workbook::Close() {
    const lxw_error status = workbook_close(book_);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before any
    // throw; otherwise the destructor would close it again.
    book_ = nullptr;
    if (status != LXW_NO_ERROR) {
        std::error_code ignored;
        std::filesystem::remove(partial_, ignored);
        throw Failure("writing " + target_.string(), status);
    }
    // Replaces an existing target, and is reached only when the library reported success. A failed
    // rename throws std::filesystem::filesystem_error.
    std::filesystem::rename(partial_, target_);
}

}  // namespace pkavra::templates
