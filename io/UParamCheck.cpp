/*
 * Runs the parameter check over a workbook and turns each problem found into one line of text.
 * CheckInputWorkbook lends CheckParameterCells a callback that reads single cells through
 * WorkbookCells, then uses the same WorkbookCells to name the cells of each problem. A range is
 * therefore fetched once, however many of its cells are checked or named.
 */
#include "UParamCheck.h"

#include <map>
#include <optional>

#include "WorkbookErrors.h"
#include "model/UParamRanges.h"

namespace pkavra {

namespace {

// The parameter ranges of a workbook, each read once.
class WorkbookCells {
public:
    explicit WorkbookCells(Workbook& book) : book_(book) {}

    std::optional<double> Value(std::string_view range, int row, int col) {
        const CellArray* a = Array(range);
        // Row and column count from 1; a cell beyond the array that was read gives no value, the
        // same answer as for a missing range.
        if (!a || row > a->rows() || col > a->columns()) return std::nullopt;
        try {
            return a->number(row, col);
        } catch (const WorkbookError&) {
            return std::nullopt;  // the reader refuses what is not a number
        }
    }

    // "C15" for a cell of a range that was read; "[row,col]" otherwise.
    std::string CellName(std::string_view range, int row, int col) {
        const CellArray* a = Array(range);
        if (a && a->origin()) return a->cellName(row, col);
        return "[" + std::to_string(row) + "," + std::to_string(col) + "]";
    }

private:
    const CellArray* Array(std::string_view range) {
        const std::string key(range);
        if (auto it = arrays_.find(key); it != arrays_.end()) return it->second ? &*it->second : nullptr;
        // The slot is made before the read, so a range that fails leaves an empty entry and is not
        // tried again. Pointers returned earlier stay valid while other ranges are added, because
        // a std::map does not move its elements.
        std::optional<CellArray>& slot = arrays_[key];
        const ParamRange* shape = ParamRangeOf(range);
        try {
            if (shape && book_.hasSheet(shape->Sheet)) slot = book_.sheet(shape->Sheet).range(range).value();
        } catch (const WorkbookError&) {
            slot.reset();  // a missing or unusable range: the reader names it
        }
        return slot ? &*slot : nullptr;
    }

    Workbook& book_;
    std::map<std::string, std::optional<CellArray>> arrays_;
};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// `range "Decomp", cell C15` or, across ranges, `cells C19 (Harvest), C28 (Losses)`.
std::string Place(const ParamProblem& p, WorkbookCells& cells) {
    bool oneRange = true;
    for (const ParamCell& c : p.Cells) oneRange = oneRange && std::string_view(c.Range) == p.Cells[0].Range;
    // Cells of one range share one mention of it in front; otherwise each cell carries its own
    // range in brackets. The first cell is read without a test, so a problem must name at least
    // one.
    std::string where = oneRange ? "range " + Quoted(p.Cells[0].Range) + ", " : std::string();
    where += p.Cells.size() == 1 ? "cell " : "cells ";
    for (std::size_t i = 0; i < p.Cells.size(); ++i) {
        const ParamCell& c = p.Cells[i];
        if (i > 0) where += ", ";
        where += cells.CellName(c.Range, c.Row, c.Col);
        if (!oneRange) where += " (" + std::string(c.Range) + ")";
    }
    return where;
}

}  // namespace

ParameterReport CheckInputWorkbook(Workbook& book) {
    WorkbookCells cells(book);
    const CellSource source = [&cells](std::string_view range, int row, int col) {
        return cells.Value(range, row, col);
    };
    const std::string file = "Workbook " + Quoted(book.path().filename().string());
    ParameterReport report;
    for (const ParamProblem& p : CheckParameterCells(source)) {
        std::string line = file + ", sheet " + Quoted(p.Sheet) + ", " + Place(p, cells) + ": " + p.Text;
        (p.Level == ParamProblem::Severity::Refused ? report.Refusals : report.Warnings).push_back(std::move(line));
    }
    return report;
}

}  // namespace pkavra
