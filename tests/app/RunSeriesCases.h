// What each line of the results charts is, in the output tables' terms:
// the sheet and the column headings it comes from.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/UOutputTables.h"

namespace pkavra::testing {

struct LineCase {
    std::string Chart, Line, Sheet;
    std::vector<std::string> Headings;  // summed when several
    int FirstYear;                      // the table's first row
};

inline const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases{
        {"Standing biomass", "Tree", "StBiom", {"Tree standing biomass (kg DM/ha)"}, 1},
        {"Standing biomass", "Crop", "StBiom", {"Crop standing biomass (kg DM/ha)"}, 1},
        {"Soil organic carbon", "Labile", "SoilC", {"Labile C (kg C/ha)"}, 0},
        {"Soil organic carbon", "Humus", "SoilC", {"Humus C (kg C/ha)"}, 0},
        {"Soil organic carbon", "Total", "SoilC", {"Total organic C (kg C/ha)"}, 0},
        {"Organic nitrogen", "Labile", "OrgN", {"Labile N (kg N/ha)"}, 0},
        {"Organic nitrogen", "Humus", "OrgN", {"Humus N (kg N/ha)"}, 0},
        {"Organic nitrogen", "Total", "OrgN", {"Total organic N (kg N/ha)"}, 0},
        {"Organic phosphorus", "Labile", "OrgP", {"Labile P (kg P/ha)"}, 0},
        {"Organic phosphorus", "Humus", "OrgP", {"Humus P (kg P/ha)"}, 0},
        {"Organic phosphorus", "Total", "OrgP", {"Total organic P (kg P/ha)"}, 0},
        {"Mineral nitrogen", "Inputs", "MinN", {"Total N inputs (kg N/ha)"}, 1},
        {"Mineral nitrogen", "Removals", "MinN", {"Total N removals (kg N/ha)"}, 1},
        {"Mineral phosphorus", "Pool", "MinP", {"Mineral P pool (kg P/ha)"}, 0},
        {"Mineral phosphorus", "Inputs", "MinP", {"Total P inputs (kg P/ha)"}, 0},
        {"Mineral phosphorus", "Removals", "MinP", {"Total P removals (kg P/ha)"}, 0},
        {"Harvest", "Tree", "Harvest", {"Tree part 1 (kg DM/ha)", "Tree part 2 (kg DM/ha)", "Tree part 3 (kg DM/ha)"}, 1},
        {"Harvest", "Crop", "Harvest", {"Crop part 1 (kg DM/ha)", "Crop part 2 (kg DM/ha)", "Crop part 3 (kg DM/ha)"}, 1},
        {"Erosion", "Farm", "Erosion", {"Farm erosion (kg/ha/yr)"}, 1},
        {"Soil depth", "Farm", "SoilProp", {"Soil depth (cm)"}, 1},
    };
    return cases;
}

// The value the tables give for `year`, or none (no row, an empty cell);
// several columns summed in single precision, as the tables sum.
inline std::optional<double> TableValue(const std::vector<OutputSheet>& sheets, const LineCase& c, int year) {
    const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const OutputSheet& s) { return s.Name == c.Sheet; });
    if (sheet == sheets.end()) throw std::out_of_range("no sheet " + c.Sheet);
    const OutputBlock& block = sheet->Blocks.front();
    const int row = year - c.FirstYear;
    if (row < 0 || row >= block.Table.Rows()) return std::nullopt;
    double sum = 0;
    for (const std::string& h : c.Headings) {
        const auto it = std::find(block.Headings.begin(), block.Headings.end(), h);
        if (it == block.Headings.end()) throw std::out_of_range("no heading " + h);
        const int col = static_cast<int>(it - block.Headings.begin());
        if (block.Table.IsEmpty(row, col)) return std::nullopt;
        sum += block.Table.Number(row, col);
    }
    return c.Headings.size() == 1 ? sum : static_cast<double>(static_cast<float>(sum));
}

}  // namespace pkavra::testing
