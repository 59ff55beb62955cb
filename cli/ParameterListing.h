// A readable listing of a parameter store: the site texts, every cell of the
// input workbook's parameter ranges sheet by sheet, by the name batch plans
// use ("Decomp[1,2]") with its value in the workbook's units and its unit,
// then the store's values that no cell holds.
#pragma once

#include <ostream>

#include "model/UGlobalDef.h"

namespace pkavra {

void ListParameters(const TParameterStore& store, std::ostream& out);

}  // namespace pkavra
