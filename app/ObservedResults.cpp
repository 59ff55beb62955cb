/*
 * Computes a run's fit to its observations and renders it as CSV tables, a worksheet with a chart,
 * and lines of text. FitRun produces the ObservedFit that the three writers take. The CSV and the
 * worksheet share PointsTable and FitTable, so both show the same columns in the same order and
 * differ in their headings. Undefined or missing numbers travel as NaN and become empty cells, or
 * "-" in the text.
 */
#include "ObservedResults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "io/OutputColumns.h"
#include "io/ScatterChart.h"

namespace pkavra {

namespace {

constexpr int kHeadingRow = 4;
constexpr int kFirstRow = 5;
constexpr int kPointsColumn = 1;  // A
constexpr int kFitColumn = 11;    // K
constexpr int kLineColumn = 21;   // U: the 1:1 line's two points
constexpr int kLastColumn = 22;   // V
// Rows cleared before writing, enough for any sheet of observations a
// spreadsheet user keeps.
constexpr int kClearedRows = kFirstRow + 9999;

// The number of headings sets the width of PointsTable, and their order must match the column
// indices used there. The chart also relies on Observed and Simulated being the fourth and fifth.
const std::vector<std::string> kPointHeadings = {"Year",     "Quantity", "Unit", "Observed", "Simulated",
                                                 "Residual", "sd",       "Weight", "Source"};
const std::vector<std::string> kFitHeadings = {"Quantity", "Unit", "n",   "Bias", "RMSE", "Relative RMSE",
                                               "NSE",      "R²",   "Willmott's d"};
// Heads the same table as kPointHeadings, so a column added, removed or moved must change in both
// lists and in PointsTable.
const std::vector<std::string> kPointCsvHeadings = {"year",     "quantity", "unit",   "observed", "simulated",
                                                    "residual", "sd",       "weight", "source"};
// Must keep the order and count of kFitHeadings, as both head the table from FitTable.
const std::vector<std::string> kFitCsvHeadings = {"quantity", "unit", "n", "bias", "rmse", "rrmse", "nse", "r2", "d"};

// An unknown quantity gives an empty unit, not an error.
std::string UnitOf(const std::string& quantity) {
    const OutputColumn* column = FindQuantity(quantity);
    return column ? std::string(column->Unit) : std::string();
}

// A number cell, or an empty one for NaN (undefined, or not simulated).
void SetNumber(OutputTable& t, int row, int column, double value) {
    if (!std::isnan(value)) t.SetNumber(row, column, value);
}

// One row per observation, in the order of fit.Points; rows and columns count from 0 here.
OutputTable PointsTable(const ObservedFit& fit) {
    OutputTable t(static_cast<int>(fit.Points.size()), static_cast<int>(kPointHeadings.size()));
    for (int r = 0; r < t.Rows(); ++r) {
        const ObservedPoint& p = fit.Points[static_cast<std::size_t>(r)];
        t.SetNumber(r, 0, p.Obs.Year);
        t.SetText(r, 1, p.Obs.Quantity);
        t.SetText(r, 2, UnitOf(p.Obs.Quantity));
        t.SetNumber(r, 3, p.Obs.Value);
        SetNumber(t, r, 4, p.Simulated);
        // The residual of a NaN simulated value is NaN as well, so a year the run lacks leaves
        // both cells empty.
        SetNumber(t, r, 5, p.Residual());
        SetNumber(t, r, 6, p.Obs.Sd);
        SetNumber(t, r, 7, p.Obs.Weight);
        // Without a source the cell stays empty instead of holding an empty text.
        if (!p.Obs.Source.empty()) t.SetText(r, 8, p.Obs.Source);
    }
    return t;
}

OutputTable FitTable(const ObservedFit& fit) {
    OutputTable t(static_cast<int>(fit.Statistics.size()), static_cast<int>(kFitHeadings.size()));
    for (int r = 0; r < t.Rows(); ++r) {
        const FitStatistics& s = fit.Statistics[static_cast<std::size_t>(r)];
        t.SetText(r, 0, s.Quantity);
        t.SetText(r, 1, UnitOf(s.Quantity));
        // The count is written even when it is 0; the statistics of such a row are NaN and stay
        // empty.
        t.SetNumber(r, 2, s.N);
        // In the order of kFitHeadings from its fourth entry on; the loop below places them in
        // columns 3 to 8.
        const double values[] = {s.Bias, s.Rmse, s.RelRmse, s.Nse, s.R2, s.D};
        for (int i = 0; i < 6; ++i) SetNumber(t, r, 3 + i, values[i]);
    }
    return t;
}

OutputSheet CsvSheet(std::string name, std::vector<std::string> headings, OutputTable table) {
    OutputSheet sheet;
    sheet.Name = std::move(name);
    OutputBlock block;
    block.Anchor = "A1";
    block.Headings = std::move(headings);
    block.Table = std::move(table);
    sheet.Blocks.push_back(std::move(block));
    return sheet;
}

// Shifts from the table's indices, which start at 0, to the cell array's, which start at 1. A cell
// that holds neither a number nor a text keeps the array's default.
CellArray ToCells(const OutputTable& t) {
    CellArray cells(t.Rows(), t.Columns());
    for (int r = 0; r < t.Rows(); ++r)
        for (int c = 0; c < t.Columns(); ++c) {
            // A named local, because get_if returns a pointer into it.
            const OutputCell cell = t.At(r, c);
            if (const double* v = std::get_if<double>(&cell)) cells(r + 1, c + 1) = CellValue(*v);
            else if (const std::string* s = std::get_if<std::string>(&cell)) cells(r + 1, c + 1) = CellValue(*s);
        }
    return cells;
}

CellArray Row(const std::vector<std::string>& texts) {
    CellArray cells(1, static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) cells(1, static_cast<int>(i) + 1) = CellValue(texts[i]);
    return cells;
}

// The area includes its last row and column, hence the -1: three rows put at row 5 end at row 7.
// Empty cells are skipped because their area would end before it starts.
void Put(Worksheet& sheet, int row, int column, const CellArray& cells) {
    if (cells.rows() == 0 || cells.columns() == 0) return;
    sheet.area(CellArea{row, column, row + cells.rows() - 1, column + cells.columns() - 1}).setValue(cells);
}

// The 1:1 line from the smallest to the largest of the values shown.
void PutOneToOneLine(Worksheet& sheet, const ObservedFit& fit) {
    // Starting from +infinity and -infinity lets the first simulated point set both ends. If no
    // point has a simulated value, lo stays above hi and no line is written.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const ObservedPoint& p : fit.Points) {
        if (std::isnan(p.Simulated)) continue;
        lo = std::min({lo, p.Obs.Value, p.Simulated});
        hi = std::max({hi, p.Obs.Value, p.Simulated});
    }
    if (lo > hi) return;
    // A heading above two points on the diagonal. Observed 2 and 8 with simulated 3 and 7 give (2,
    // 2) and (8, 8), in rows 5 and 6, where the chart's second series looks for them.
    CellArray line(3, 2);
    line(1, 1) = CellValue("1:1 line");
    line(2, 1) = line(2, 2) = CellValue(lo);
    line(3, 1) = line(3, 2) = CellValue(hi);
    Put(sheet, kHeadingRow, kLineColumn, line);
}

// The sheet with its chart of simulated against observed and the 1:1 line.
// The chart's series cover the rows that the sheet clears, so that a later
// run, with more or fewer observations, is drawn whole without changing it.
Worksheet& AddObservedSheet(Workbook& book) {
    const std::string sheet = "'" + std::string(kObservedSheet) + "'!";
    // Builds an absolute reference from the first data row down to `last`, such as $D$5:$D$10004
    // after the sheet name.
    const auto column = [&](int c, int last) {
        return sheet + "$" + ColumnName(c) + "$" + std::to_string(kFirstRow) + ":$" + ColumnName(c) + "$" +
               std::to_string(last);
    };
    const std::vector<ScatterSeries> series = {
        {"Observations", column(kPointsColumn + 3, kClearedRows), column(kPointsColumn + 4, kClearedRows), false},
        {"1:1 line", column(kLineColumn, kFirstRow + 1), column(kLineColumn + 1, kFirstRow + 1), true}};
    // Starts two columns past kLastColumn, so the chart covers no cell that is written or cleared.
    constexpr CellArea place{kHeadingRow, kLastColumn + 2, kHeadingRow + 20, kLastColumn + 10};
    return book.addSheet(kObservedSheet, ChartDrawingXml(place),
                         {ScatterChartXml("Simulated against observed", "Observed", "Simulated", series)});
}

// The dash stands for an undefined statistic and takes the column's width like a number.
std::string Shown(double value, const char* format) {
    if (std::isnan(value)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

ObservedFit FitRun(const std::vector<Observation>& observations, TDataCollector& data) {
    ObservedFit fit;
    if (observations.empty()) return fit;
    // Has to run before the pairing, which builds its tables from the aggregated collector.
    // Without observations the collector is left unaggregated by this call.
    data.Aggregate();
    fit.Points = PairWithRun(observations, data);
    fit.Statistics = FitByQuantity(fit.Points);
    return fit;
}

std::vector<OutputSheet> ObservedCsvSheets(const ObservedFit& fit) {
    if (fit.Points.empty()) return {};
    return {CsvSheet("Observed", kPointCsvHeadings, PointsTable(fit)),
            CsvSheet("ObservedFit", kFitCsvHeadings, FitTable(fit))};
}

void WriteObservedSheet(Workbook& book, const ObservedFit& fit, const std::string& inputFile) {
    const bool had = book.hasSheet(kObservedSheet);
    // Past this line there are points to show, an older sheet to bring up to date, or both.
    if (fit.Points.empty() && !had) return;
    Worksheet& sheet = had ? book.sheet(kObservedSheet) : AddObservedSheet(book);
    // Clears the whole block first, since a run with fewer observations would otherwise leave old
    // rows below its own, and the chart would plot them.
    if (had) sheet.area(CellArea{1, 1, kClearedRows, kLastColumn}).clearContents();
    sheet.cell(1, 1).setValue(CellValue("Observed and simulated values"));
    sheet.cell(2, 1).setValue(CellValue(inputFile));
    // Reached only for a sheet from an earlier run, whose values would otherwise pass for this
    // run's.
    if (fit.Points.empty()) {
        sheet.cell(kHeadingRow, 1).setValue(CellValue("The input workbook of this run holds no observations."));
        return;
    }
    Put(sheet, kHeadingRow, kPointsColumn, Row(kPointHeadings));
    Put(sheet, kFirstRow, kPointsColumn, ToCells(PointsTable(fit)));
    Put(sheet, kHeadingRow, kFitColumn, Row(kFitHeadings));
    Put(sheet, kFirstRow, kFitColumn, ToCells(FitTable(fit)));
    // Leaves one blank row under the statistics: two quantities fill rows 5 and 6, and the note
    // goes to row 8.
    const int note = kFirstRow + static_cast<int>(fit.Statistics.size()) + 1;
    sheet.cell(note, kFitColumn)
        .setValue(CellValue("Residual = simulated - observed; relative RMSE = RMSE / |mean observed|. An empty "
                            "statistic is undefined (NSE and R² need observations that differ, R² two of them)."));
    PutOneToOneLine(sheet, fit);
}

std::string FitSummaryText(const ObservedFit& fit) {
    if (fit.Statistics.empty()) return {};
    std::string out;
    char line[256];
    // The widths must equal those of the rows below, or the headings no longer stand over their
    // columns.
    std::snprintf(line, sizeof line, "%-24s %4s %12s %12s %8s %7s %7s %7s  %s\n", "Observed quantity", "n", "Bias",
                  "RMSE", "RelRMSE", "NSE", "R2", "d", "Unit");
    out += line;
    for (const FitStatistics& s : fit.Statistics) {
        // The strings that Shown and UnitOf return live until the end of this statement, so their
        // c_str() pointers are valid throughout the call.
        std::snprintf(line, sizeof line, "%-24s %4d %12s %12s %8s %7s %7s %7s  %s\n", s.Quantity.c_str(), s.N,
                      Shown(s.Bias, "%.2f").c_str(), Shown(s.Rmse, "%.2f").c_str(), Shown(s.RelRmse, "%.3f").c_str(),
                      Shown(s.Nse, "%.3f").c_str(), Shown(s.R2, "%.3f").c_str(), Shown(s.D, "%.3f").c_str(),
                      UnitOf(s.Quantity).c_str());
        out += line;
    }
    return out;
}

}  // namespace pkavra
