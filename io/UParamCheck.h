// Checks the parameter cells of an input workbook against the parameter
// table, naming each problem's workbook, sheet, range and cell:
//
//   Workbook "farm.xlsx", sheet "Cycles", range "Decomp", cell C15:
//   100 is outside 0 to 1 (yearly fraction of the labile pool decomposed)
//
// The cells are checked as the user typed them (a percentage as a
// percentage, a flag as the number in the cell), so the messages show the
// cell's own value.
#pragma once

#include <string>
#include <vector>

#include "Workbook.h"

namespace pkavra {

struct ParameterReport {
    std::vector<std::string> Refusals;  // values the model cannot run with
    std::vector<std::string> Warnings;  // values outside what field data support

    bool CanRun() const { return Refusals.empty(); }
};

// Reads the parameter ranges of `book` (which must hold the five input
// sheets; a range or sheet that is missing is skipped, the reader reports
// it) and checks them. The workbook is not changed.
ParameterReport CheckInputWorkbook(Workbook& book);

}  // namespace pkavra
