// What each line of the results charts is, in the output tables' terms:
// its legend and name, the sheet and the column headings it comes from.
#pragma once

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/UOutputTables.h"

namespace pkavra::testing {

struct LineCase {
    std::string Chart, Legend, Name, Sheet;
    std::vector<std::string> Headings;  // summed when several
    int FirstYear;                      // the table's first row
    std::string Unit;
};

// Written out by hand, not taken from the column table: the window's lines
// as a user reads them in the output workbook.
inline const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases{
        {"Standing biomass", "Tree", "Tree standing biomass", "StBiom", {"Tree standing biomass (kg DM/ha)"}, 1, "kg DM/ha"},
        {"Standing biomass", "Crop", "Crop standing biomass", "StBiom", {"Crop standing biomass (kg DM/ha)"}, 1, "kg DM/ha"},
        {"Soil organic carbon", "Labile", "Labile C", "SoilC", {"Labile C (kg C/ha)"}, 0, "kg C/ha"},
        {"Soil organic carbon", "Humus", "Humus C", "SoilC", {"Humus C (kg C/ha)"}, 0, "kg C/ha"},
        {"Soil organic carbon", "Total", "Total organic C", "SoilC", {"Total organic C (kg C/ha)"}, 0, "kg C/ha"},
        {"Organic nitrogen", "Labile", "Labile N", "OrgN", {"Labile N (kg N/ha)"}, 0, "kg N/ha"},
        {"Organic nitrogen", "Humus", "Humus N", "OrgN", {"Humus N (kg N/ha)"}, 0, "kg N/ha"},
        {"Organic nitrogen", "Total", "Total organic N", "OrgN", {"Total organic N (kg N/ha)"}, 0, "kg N/ha"},
        {"Organic phosphorus", "Labile", "Labile P", "OrgP", {"Labile P (kg P/ha)"}, 0, "kg P/ha"},
        {"Organic phosphorus", "Humus", "Humus P", "OrgP", {"Humus P (kg P/ha)"}, 0, "kg P/ha"},
        {"Organic phosphorus", "Total", "Total organic P", "OrgP", {"Total organic P (kg P/ha)"}, 0, "kg P/ha"},
        {"Mineral nitrogen", "Inputs", "Total N inputs", "MinN", {"Total N inputs (kg N/ha/yr)"}, 1, "kg N/ha/yr"},
        {"Mineral nitrogen", "Removals", "Total N removals", "MinN", {"Total N removals (kg N/ha/yr)"}, 1, "kg N/ha/yr"},
        {"Mineral phosphorus", "Pool", "Mineral P pool", "MinP", {"Mineral P pool (kg P/ha)"}, 0, "kg P/ha"},
        {"Mineral phosphorus", "Inputs", "Total P inputs", "MinP", {"Total P inputs (kg P/ha/yr)"}, 0, "kg P/ha/yr"},
        {"Mineral phosphorus", "Removals", "Total P removals", "MinP", {"Total P removals (kg P/ha/yr)"}, 0, "kg P/ha/yr"},
        {"Harvest", "Tree", "Tree harvest", "Harvest",
         {"Tree leaves (kg DM/ha/yr)", "Tree fruit (kg DM/ha/yr)", "Tree wood (kg DM/ha/yr)"}, 1, "kg DM/ha/yr"},
        {"Harvest", "Crop", "Crop harvest", "Harvest",
         {"Crop leaves & straw (kg DM/ha/yr)", "Crop grain (kg DM/ha/yr)", "Crop stems (kg DM/ha/yr)"}, 1, "kg DM/ha/yr"},
        {"Erosion", "Farm", "Farm erosion", "Erosion", {"Farm erosion (kg soil/ha/yr)"}, 1, "kg soil/ha/yr"},
        {"Soil depth", "Farm", "Soil depth", "SoilProp", {"Soil depth (cm)"}, 1, "cm"},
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
