/*
 * Judges a new value for one cell by the limits of its parameter entry, the hard ones first, and
 * tells whether rules between cells must be checked as well.
 */
#include "StoreEdits.h"

#include <algorithm>
#include <iterator>

namespace pkavra {

bool TakesPartInRules(std::string_view range) {
    static constexpr std::string_view kRanges[] = {"NPeriods", "NLayers",  "LandUse",    "Harvest", "Losses",
                                                   "Prunings", "Retained", "CutYrRules", "Apportion", "Layers"};
    return std::find(std::begin(kRanges), std::end(kRanges), range) != std::end(kRanges);
}

CellChange CheckCellChange(const ParamAddress& cell, double value) {
    const ParamEntry& e = *cell.Entry;
    // The limits are compared with the converted value, while the messages show the number as the
    // caller gave it.
    const double used = ValueAsUsed(e.Kind, value);
    const std::string said = cell.Name() + ": " + FormatCellNumber(value) + " is outside ";
    const std::string meaning = std::string(" (") + e.Meaning + ")";
    CellChange change;
    if (!e.Hard.Contains(used)) change.Refusal = said + e.Hard.Text(e.Kind) + meaning;
    else if (!e.Plausible.Contains(used)) change.Warning = said + "the usual " + e.Plausible.Text(e.Kind) + meaning;
    change.NeedsWholeCheck = TakesPartInRules(cell.Range);
    return change;
}

}  // namespace pkavra
