// A readable listing of a parameter store, one "name = value" line per
// parameter, named as in the input workbook.
#pragma once

#include <ostream>

#include "model/UGlobalDef.h"

namespace pkavra {

void ListParameters(const TParameterStore& store, std::ostream& out);

}  // namespace pkavra
