/*
 * Merges a CSV file's observations into a workbook's observation sheet, comparing each new one
 * with the rows already there before anything is appended or saved, so that a clash throws while
 * the file on disk is still as it was.
 */
#include "AddObservations.h"

#include <map>
#include <utility>

#include "io/Observations.h"
#include "io/Workbook.h"

namespace pkavra {

namespace fs = std::filesystem;

ObserveReport AddObservations(const fs::path& csv, const std::optional<std::string>& quantity,
                              const fs::path& workbook) {
    const std::vector<Observation> added = ReadObservationCsv(csv, quantity);
    Workbook book(workbook);
    const std::vector<Observation> before = ReadObservedSheet(book);
    std::map<std::pair<std::string, int>, int> onSheet;
    // emplace keeps the first entry of a repeated key, so a clash names the first such row read.
    for (const Observation& o : before) onSheet.emplace(std::pair(o.Quantity, o.Year), o.Line);
    for (const Observation& o : added) {
        const auto it = onSheet.find({o.Quantity, o.Year});
        if (it == onSheet.end()) continue;
        throw ObservationError(csv.filename().string() + ", line " + std::to_string(o.Line) + ": " +
                               DuplicateMessage(o, "row " + std::to_string(it->second) + " of the sheet \"Observed\" of " +
                                                       workbook.string()));
    }
    ObserveReport report;
    // Asked before AppendObservations, since the sheet may exist only because of that call.
    report.SheetAdded = !book.hasSheet(kObservedSheet);
    report.OnSheetBefore = static_cast<int>(before.size());
    AppendObservations(book, added);
    book.save();
    report.Added = static_cast<int>(added.size());
    return report;
}

}  // namespace pkavra
