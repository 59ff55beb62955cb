#include "UCsvExport.h"

#include <charconv>

#include "CsvTable.h"
#include "FileOps.h"

namespace pkavra {

namespace {

void AppendCell(std::string& out, const OutputCell& cell) {
    if (const double* v = std::get_if<double>(&cell)) {
        // Nine significant digits tell every float apart; to_chars writes
        // them as "%.9g" would, but with a point whatever the process locale.
        char buf[32];
        const auto end = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::general, 9).ptr;
        out.append(buf, end);
    } else if (const std::string* s = std::get_if<std::string>(&cell)) {
        AppendCsvField(out, *s);
    }
}

void AppendLine(std::string& out, const std::vector<std::string>& fields) { AppendCsvLine(out, fields); }

bool IsYearColumn(const OutputBlock& block, int column) {
    return column < static_cast<int>(block.Columns.size()) &&
           block.Columns[static_cast<std::size_t>(column)].Source == ValueSource::Year;
}

// "Info": one line per text, its label beside it.
std::string InfoCsv(const OutputSheet& sheet) {
    std::string out;
    AppendLine(out, {"Item", "Text"});
    for (const OutputBlock& block : sheet.Blocks) {
        for (int r = 0; r < block.Table.Rows(); ++r) {
            const std::string label = r < static_cast<int>(block.RowLabels.size()) ? block.RowLabels[r] : "";
            AppendCsvField(out, label);
            out += ',';
            AppendCell(out, block.Table.At(r, 0));
            out += '\n';
        }
    }
    return out;
}

}  // namespace

std::string CsvText(const OutputSheet& Sheet) {
    if (Sheet.Name == "Info") return InfoCsv(Sheet);
    std::string out;
    for (const OutputBlock& block : Sheet.Blocks) {
        AppendLine(out, block.Headings);
        const OutputTable& t = block.Table;
        for (int r = 0; r < t.Rows(); ++r) {
            for (int c = 0; c < t.Columns(); ++c) {
                if (c) out += ',';
                // The workbook leaves the year of the organic sheets' year-0
                // row empty; a CSV reader would take that for a missing value.
                if (IsYearColumn(block, c) && t.IsEmpty(r, c))
                    out += std::to_string(block.FirstYear + r);
                else
                    AppendCell(out, t.At(r, c));
            }
            out += '\n';
        }
    }
    return out;
}

// The files of one export belong together: the whole set is written before
// any file of an earlier export is replaced.
std::vector<std::filesystem::path> WriteCsvFiles(const std::vector<OutputSheet>& Sheets,
                                                 const std::filesystem::path& Folder) {
    ReplacementFileSet files(Folder);
    for (const OutputSheet& sheet : Sheets) files.add(sheet.Name + ".csv", CsvText(sheet));
    return files.commit();
}

}  // namespace pkavra
