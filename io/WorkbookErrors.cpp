/*
 * Builds the one-line message of each workbook error and keeps its parts for the accessors. A
 * public constructor composes the text from what it knows and hands it to a protected one, which
 * passes it unchanged up the class chain to FileError. So the most derived class decides the
 * wording, and its bases just keep their own parts.
 */
#include "WorkbookErrors.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// "Workbook "f", sheet "s", range "r", cell C3: problem", leaving out what is unknown.
std::string Compose(const fs::path& file, const std::string& sheet, const std::string& range,
                    const std::string& cell, const std::string& problem) {
    std::string where;
    auto add = [&where](const std::string& part) {
        if (!where.empty()) where += ", ";
        where += part;
    };
    if (!file.empty()) add("Workbook \"" + file.string() + "\"");
    // The first part present opens the line and takes the capital: with no file the text starts
    // with Sheet "Soil", while after a file name it goes on with sheet "Soil".
    if (!sheet.empty()) add(std::string(where.empty() ? "Sheet" : "sheet") + " \"" + sheet + "\"");
    if (!range.empty()) add(std::string(where.empty() ? "Range" : "range") + " \"" + range + "\"");
    if (!cell.empty()) add(std::string(where.empty() ? "Cell" : "cell") + " " + cell);
    return where.empty() ? problem : where + ": " + problem;
}

}  // namespace

// file and problem are copied here, not moved, because Compose reads them in the same argument
// list and the order of evaluation is not fixed.
WorkbookError::WorkbookError(fs::path file, std::string problem)
    : WorkbookError(file, problem, Compose(file, {}, {}, {}, problem)) {}

WorkbookError::WorkbookError(fs::path file, std::string problem, const std::string& message)
    : FileError(std::move(file), std::move(problem), message) {}

SheetError::SheetError(fs::path file, std::string sheet, std::string problem)
    : SheetError(file, sheet, problem, Compose(file, sheet, {}, {}, problem)) {}

SheetError::SheetError(fs::path file, std::string sheet, std::string problem, const std::string& message)
    : WorkbookError(std::move(file), std::move(problem), message), sheet_(std::move(sheet)) {}

RangeError::RangeError(fs::path file, std::string sheet, std::string range, std::string problem)
    : RangeError(file, sheet, range, problem, Compose(file, sheet, range, {}, problem)) {}

RangeError::RangeError(fs::path file, std::string sheet, std::string range, std::string problem,
                       const std::string& message)
    : SheetError(std::move(file), std::move(sheet), std::move(problem), message), range_(std::move(range)) {}

// Bases are initialised before members, so cell is still intact when Compose reads it and can be
// moved afterwards.
CellError::CellError(fs::path file, std::string sheet, std::string range, std::string cell, std::string problem)
    : RangeError(file, sheet, range, problem, Compose(file, sheet, range, cell, problem)),
      cell_(std::move(cell)) {}

}  // namespace pkavra
