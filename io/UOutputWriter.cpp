/*
 * Hands the tables of BuildOutputSheets to the workbook one sheet at a time. WriteAll selects a
 * sheet, which leaves it in sheet_, and WriteSheet then fills that sheet, so a successful
 * SelectSheet must come before WriteSheet. Charts are fitted last, when the cells they plot are in
 * place.
 */
#include "UOutputWriter.h"

#include <variant>

#include "ChartRanges.h"

namespace pkavra {

namespace {

CellValue ToCell(const OutputCell& cell) {
    if (const double* v = std::get_if<double>(&cell)) return CellValue(*v);
    if (const std::string* s = std::get_if<std::string>(&cell)) return CellValue(*s);
    return CellValue();
}

// Tables count cells from 0 and CellArray from 1, so table cell (0, 0) lands in a(1, 1).
CellArray ToArray(const OutputTable& t) {
    CellArray a(t.Rows(), t.Columns());
    for (int r = 0; r < t.Rows(); ++r)
        for (int c = 0; c < t.Columns(); ++c) a(r + 1, c + 1) = ToCell(t.At(r, c));
    return a;
}

// The template's charts span the longest run; they are made to show exactly
// the rows of the sheets written (a missing sheet leaves the later ones, and
// their charts, as they were).
void FitCharts(Workbook* book, std::span<const OutputSheet> written) {
    if (book != nullptr) FitChartsToData(*book, WrittenAreas(*book, written));
}

}  // namespace

bool TOutputWriter::SelectSheet(const std::string& Name) {
    if (book_ == nullptr || !book_->hasSheet(Name)) return false;
    sheet_ = &book_->sheet(Name);
    return true;
}

void TOutputWriter::WriteSheet(const OutputSheet& Sheet) {
    if (!Sheet.ClearRange.empty()) sheet_->range(Sheet.ClearRange).clearContents();
    if (Sheet.ShowsInputFileName) sheet_->cell(2, 1).setValue(CellValue(data_.InputFileName()));
    for (const OutputBlock& block : Sheet.Blocks) {
        const OutputTable& t = block.Table;
        if (t.Rows() == 0 || t.Columns() == 0) continue;
        // An anchor of A5 with 21 rows and 8 columns becomes A5:H25; a named range keeps the size
        // the workbook gives it.
        Range target = block.AnchorIsRangeName
                                 ? sheet_->range(block.Anchor)
                                 : sheet_->range(block.Anchor).resized(t.Rows(), t.Columns());
        target.setValue(ToArray(t));
    }
}

bool TOutputWriter::WriteAll(std::string& FailedSheet) {
    const std::vector<OutputSheet> sheets = BuildOutputSheets(data_, siteInfo_);
    FailedSheet.clear();
    for (const OutputSheet& sheet : sheets) {
        if (!SelectSheet(sheet.Name)) {
            FailedSheet = sheet.Name;
            // The pointer difference is the failed sheet's index: if the third sheet is missing it
            // is 2, and the span holds the first two.
            FitCharts(book_, {sheets.data(), static_cast<std::size_t>(&sheet - sheets.data())});
            return false;
        }
        WriteSheet(sheet);
    }
    FitCharts(book_, sheets);
    return true;
}

}  // namespace pkavra
