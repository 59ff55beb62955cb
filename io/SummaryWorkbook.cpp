/*
 * Writes tables with notes and charts to an xlsx workbook through libxlsxwriter.
 * WriteSummaryWorkbook checks the sheet names, has WorkbookWriter fill and close the workbook at
 * the path WorkbookBytes chooses, copies the bytes into the replacement file if they were made in
 * memory, and commits last. A failure on the way throws before the commit. SheetRow ties the parts
 * together: cells, frozen panes, chart ranges and chart positions all count their rows through it.
 */
#include "SummaryWorkbook.h"

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

constexpr int kChartRows = 16;  // rows a chart takes, with a gap

// The sheet row of a table row: the notes, a blank line, then the table.
int SheetRow(const SummarySheet& s, int tableRow) { return static_cast<int>(s.Notes.size()) + 1 + tableRow; }

// Use it in this order: construct, Add for each sheet, Close once. The library assembles the file
// only when the workbook is closed, so errors in writing show up in Close and not in Add.
class WorkbookWriter {
public:
    explicit WorkbookWriter(const fs::path& file) : file_(file) {
        lxw_workbook_options options{};
        // Cells stay in memory until the workbook is closed; constant-memory mode would require
        // them to be written in row order.
        options.constant_memory = 0;
        book_ = workbook_new_opt(file.c_str(), &options);
        if (book_ == nullptr) throw FileError(file, "cannot be created");
        bold_ = workbook_add_format(book_);
        format_set_bold(bold_);
        heading_ = workbook_add_format(book_);
        format_set_bold(heading_);
        format_set_text_wrap(heading_);
        format_set_bottom(heading_, LXW_BORDER_THIN);
        // Up to four decimals without trailing zeros, grouped thousands: an
        // output of 50009.4453125 reads 50,009.4453, a rate of 0.005 stays 0.005.
        number_ = workbook_add_format(book_);
        format_set_num_format(number_, "#,##0.0###");
        whole_ = workbook_add_format(book_);
        format_set_num_format(whole_, "#,##0");
    }
    ~WorkbookWriter() {
        if (book_ != nullptr) workbook_close(book_);  // a failure part-way: the file is discarded
    }

    void Add(const SummarySheet& s) {
        lxw_worksheet* sheet = workbook_add_worksheet(book_, s.Name.c_str());
        if (sheet == nullptr) throw FileError(file_, "cannot hold a sheet named \"" + s.Name + "\"");
        for (std::size_t i = 0; i < s.Notes.size(); ++i)
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i), 0, s.Notes[i].c_str(), i == 0 ? bold_ : nullptr);
        // With three notes in rows 0 to 2, row 3 stays blank, the headings go in row 4 and the
        // data starts in row 5 (counted from 0).
        const auto headerRow = static_cast<lxw_row_t>(SheetRow(s, 0));
        for (std::size_t c = 0; c < s.Headings.size(); ++c)
            worksheet_write_string(sheet, headerRow, static_cast<lxw_col_t>(c), s.Headings[c].c_str(), heading_);
        for (std::size_t r = 0; r < s.Rows.size(); ++r)
            for (std::size_t c = 0; c < s.Rows[r].size(); ++c)
                Write(sheet, headerRow + 1 + static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), s.Rows[r][c]);
        Widths(sheet, s);
        worksheet_freeze_panes(sheet, headerRow + 1, 0);
        for (std::size_t i = 0; i < s.Charts.size(); ++i) Chart(sheet, s, s.Charts[i], static_cast<int>(i));
    }

    void Close() {
        const lxw_error error = workbook_close(book_);
        // workbook_close frees the workbook even when it reports an error. The pointer is cleared
        // before the throw so that the destructor does not close it a second time.
        book_ = nullptr;
        if (error != LXW_NO_ERROR) throw FileError(file_, std::string("could not be written: ") + lxw_strerror(error));
    }

private:
    void Write(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const SummaryCell& cell) {
        if (const double* v = std::get_if<double>(&cell)) {
            // NaN and infinity have no number form in a sheet, so their cells stay empty. Whole
            // values below 1e15 drop the decimal that the other format always shows: 1250 reads
            // 1,250 and not 1,250.0.
            if (std::isfinite(*v))
                worksheet_write_number(sheet, row, col, *v, *v == std::trunc(*v) && std::fabs(*v) < 1e15 ? whole_ : number_);
        } else if (const std::string* t = std::get_if<std::string>(&cell)) {
            worksheet_write_string(sheet, row, col, t->c_str(), nullptr);
        }
    }

    static void Widths(lxw_worksheet* sheet, const SummarySheet& s) {
        for (std::size_t c = 0; c < s.Headings.size(); ++c) {
            double width = c < s.ColumnWidths.size() ? s.ColumnWidths[c] : 0.0;
            // A missing or non-positive width is estimated from the heading: 20 bytes give 20 *
            // 0.9 + 2 = 20, 10 bytes give 11, raised to 13, and 50 give 47, cut to 40. Longer
            // headings wrap.
            if (width <= 0) width = std::clamp(static_cast<double>(s.Headings[c].size()) * 0.9 + 2.0, 13.0, 40.0);
            worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), width, nullptr);
        }
    }

    void Chart(lxw_worksheet* sheet, const SummarySheet& s, const SummaryChart& wanted, int index) {
        const bool scatter = wanted.Type == SummaryChart::Kind::Scatter;
        lxw_chart* chart = workbook_add_chart(book_, scatter ? LXW_CHART_SCATTER : LXW_CHART_COLUMN);
        for (std::size_t i = 0; i < wanted.Series.size(); ++i) {
            const SummarySeries& series = wanted.Series[i];
            lxw_chart_series* line = chart_add_series(chart, nullptr, nullptr);
            // Range calls the lambda with first row, first column, last row and last column, the
            // order the library's setters take. For an empty range the setter is not called and
            // the series goes without that reference.
            Range(s, series.Categories, [&](auto... a) { chart_series_set_categories(line, s.Name.c_str(), a...); });
            Range(s, series.Values, [&](auto... a) { chart_series_set_values(line, s.Name.c_str(), a...); });
            chart_series_set_name(line, series.Name.c_str());
            if (scatter) Marker(line, i);
        }
        chart_title_set_name(chart, wanted.Title.c_str());
        chart_axis_set_name(chart->x_axis, wanted.XTitle.c_str());
        chart_axis_set_name(chart->y_axis, wanted.YTitle.c_str());
        if (wanted.Series.size() < 2) chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
        // Bars are compared by their lengths, and the quantities drawn against
        // each other are sizes: the axes start at 0.
        chart_axis_set_min(chart->y_axis, 0);
        if (scatter) chart_axis_set_min(chart->x_axis, 0);
        // One column is left free beside the table: six headings fill columns 0 to 5, and the
        // charts start in column 7.
        const auto column = static_cast<lxw_col_t>(s.Headings.size() + 1);
        // Charts are stacked downwards from the heading row: if that is row 4, the second chart
        // starts in row 20.
        const auto row = static_cast<lxw_row_t>(SheetRow(s, 0) + index * kChartRows);
        worksheet_insert_chart(sheet, row, column, chart);
    }

    // Each point series its own colour and shape: not every spreadsheet
    // program varies them by itself.
    static void Marker(lxw_chart_series* line, std::size_t index) {
        static constexpr lxw_color_t kColours[] = {0x1F77B4, 0xFF7F0E, 0x2CA02C, 0xD62728, 0x9467BD,
                                                   0x8C564B, 0xE377C2, 0x7F7F7F, 0xBCBD22, 0x17BECF};
        static constexpr std::uint8_t kShapes[] = {LXW_CHART_MARKER_CIRCLE, LXW_CHART_MARKER_SQUARE,
                                                   LXW_CHART_MARKER_DIAMOND, LXW_CHART_MARKER_TRIANGLE};
        constexpr std::size_t colours = std::size(kColours);
        // The shape changes only after the ten colours are used up: series 3 is a red circle,
        // series 13 a red square. After 40 series the pairs repeat.
        chart_series_set_marker_type(line, kShapes[(index / colours) % std::size(kShapes)]);
        chart_series_set_marker_size(line, 8);
        lxw_chart_fill fill{};
        fill.color = kColours[index % colours];
        chart_series_set_marker_fill(line, &fill);
        lxw_chart_line edge{};
        edge.color = kColours[index % colours];
        chart_series_set_marker_line(line, &edge);
    }

    // Table row 0 is the heading row, so data ranges start at 1; SheetRow adds the notes and the
    // blank line.
    template <class Set>
    static void Range(const SummarySheet& s, const SummaryRange& r, Set set) {
        if (r.Empty()) return;
        set(static_cast<lxw_row_t>(SheetRow(s, r.FirstRow)), static_cast<lxw_col_t>(r.FirstColumn),
            static_cast<lxw_row_t>(SheetRow(s, r.LastRow)), static_cast<lxw_col_t>(r.LastColumn));
    }

    // Used only to name the file in errors. It may be a /proc path, which is why
    // WriteSummaryWorkbook rethrows with the target's name.
    fs::path file_;
    lxw_workbook* book_ = nullptr;
    // The formats belong to the workbook and are freed with it.
    lxw_format* bold_ = nullptr;
    lxw_format* heading_ = nullptr;
    lxw_format* number_ = nullptr;
    lxw_format* whole_ = nullptr;
};

// Excel's limits on sheet names. The length is counted in bytes, so a name with non-ASCII letters
// reaches 31 sooner. Duplicate names are not looked for here; the library refuses them in Add.
void CheckSheetName(const fs::path& target, const std::string& name) {
    if (name.empty() || name.size() > 31 || name.find_first_of("[]:*?/\\") != std::string::npos)
        throw FileError(target, "cannot hold a sheet named \"" + name + "\"");
}

// The workbook's bytes. The library writes them into a file of memory, so
// that a full disk or a failing folder meets only the copy to the target,
// which says so in one message; without /proc (no such file to name) it
// writes into `fallback`, the target's temporary file, itself.
class WorkbookBytes {
public:
    explicit WorkbookBytes(const fs::path& fallback) {
        fd_ = ::memfd_create("summary.xlsx", MFD_CLOEXEC);
        const fs::path named = "/proc/self/fd/" + std::to_string(fd_);
        // The access test finds out whether /proc can be used. The descriptor must stay open while
        // the path is in use, so this object has to outlive the writer.
        path_ = fd_ >= 0 && ::access(named.c_str(), W_OK) == 0 ? named : fallback;
    }
    ~WorkbookBytes() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    WorkbookBytes(const WorkbookBytes&) = delete;
    WorkbookBytes& operator=(const WorkbookBytes&) = delete;

    const fs::path& Path() const { return path_; }
    bool InMemory() const { return fd_ >= 0 && path_.string().starts_with("/proc/"); }
    // Reads from offset 0 whatever the descriptor's own position is, and goes on until pread
    // returns 0, since one call may return less than the buffer holds. The target serves only the
    // error message.
    std::string Read(const fs::path& target) const {
        std::string bytes;
        char buffer[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw FileError(target, "could not be made: " + std::generic_category().message(errno));
            if (n == 0) return bytes;
            bytes.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
    }

private:
    int fd_ = -1;
    fs::path path_;
};

}  // namespace

void WriteSummaryWorkbook(const fs::path& target, const std::vector<SummarySheet>& sheets) {
    // Checked before the replacement file is set up, so a bad name stops the work at once.
    for (const SummarySheet& s : sheets) CheckSheetName(target, s.Name);
    ReplacementFile file(target);
    const WorkbookBytes made(file.temporaryPath());
    try {
        WorkbookWriter writer(made.Path());
        for (const SummarySheet& s : sheets) writer.Add(s);
        // Closed explicitly because the destructor drops the library's error code.
        writer.Close();
    } catch (const FileError& e) {
        throw FileError(target, e.problem());
    }
    // On the fallback path the library has already written the temporary file itself, so only the
    // commit remains.
    if (made.InMemory()) file.write(made.Read(target));
    file.commit();
}

}  // namespace pkavra
