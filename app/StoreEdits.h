// Changes to a parameter store cell by cell, each checked as it is made: for
// programs that set cells by name and run the store many times (the Python
// module). The whole check of a store reads every cell; a change of one cell
// needs no more than that cell's limits, unless a rule between cells reads
// it or it is a count that decides which cells are in use.
//
//   const CellChange c = CheckCellChange(ParseParamAddress("BaseNPP[1,2]"), 9000);
//   if (!c.Refusal.empty()) ...        // nothing is set
//   SetStoreCell(store, ...); if (c.NeedsWholeCheck) ...
#pragma once

#include <string>
#include <string_view>

#include "app/batch/BatchPlan.h"

namespace pkavra {

struct CellChange {
    std::string Refusal;   // "BaseNPP[1,2]: -5 is outside 0 to 2e+05 (base yearly growth)", or empty
    std::string Warning;   // "...: 4e+05 is outside the usual 0 to 3e+04 (...)", or empty
    bool NeedsWholeCheck = false;  // a rule between cells reads the cell, or it is a count
};

// What setting `cell` to `value` (workbook units) means for the store's
// checks, in the words of the whole check.
CellChange CheckCellChange(const ParamAddress& cell, double value);

// The ranges that rules between cells read, and the counts that decide which
// cells are in use.
bool TakesPartInRules(std::string_view range);

}  // namespace pkavra
