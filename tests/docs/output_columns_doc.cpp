// Prints the output guide's column tables, one per data sheet, from the
// output column table, each between the markers that docs/output-workbook.md
// holds them in:
//
//   <!-- output-columns:Growth:begin -->
//   | Column | Heading | Unit | Quantity | Value |
//   ...
//   <!-- output-columns:Growth:end -->
//
// tests/check_output_docs.py compares them with the guide (and rewrites the
// guide's tables with --update).
#include <iostream>
#include <string>

#include "io/OutputColumns.h"

namespace {

using namespace pkavra;

std::string ValueOf(const OutputColumn& c) {
    std::string text = ValueText(c);
    if (c.Source == ValueSource::Year && OutputSheetLayoutOf(c.Sheet).YearZeroRow && !c.InYearZero)
        text += " (empty in the year-0 row; 0 in the CSV file)";
    if (!c.Note.empty()) text += "; " + std::string(c.Note);
    return text;
}

}  // namespace

int main() {
    for (OutputSheetId id : OutputSheetOrder) {
        if (id == OutputSheetId::Info) continue;
        const std::string name(OutputSheetLayoutOf(id).Name);
        std::cout << "<!-- output-columns:" << name << ":begin -->\n"
                  << "| Column | Heading | Unit | Quantity | Value |\n"
                  << "|---|---|---|---|---|\n";
        for (const OutputColumn& c : OutputColumnsOf(id))
            std::cout << "| " << ColumnLetters(c.Column) << " | " << c.Heading << " | " << c.Unit << " | `" << c.Quantity
                      << "` | " << ValueOf(c) << " |\n";
        std::cout << "<!-- output-columns:" << name << ":end -->\n";
    }
}
