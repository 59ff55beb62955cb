// The XML of a scatter chart and of the drawing that places it on a sheet,
// for Workbook::addSheet: points of one or more series against each other
// (a series drawn as a line where asked, such as a 1:1 line).
//
//   book.addSheet("Observed", ChartDrawingXml({4, 24, 24, 32}),
//                 {ScatterChartXml("Simulated against observed", "Observed", "Simulated", series)});
#pragma once

#include <string>
#include <vector>

#include "WorkbookRefs.h"

namespace pkavra {

struct ScatterSeries {
    std::string Name;
    std::string X, Y;   // references with the sheet: "'Observed'!$D$5:$D$10004"
    bool Line = false;  // a dashed grey line without markers, else markers without a line
};

std::string ScatterChartXml(const std::string& title, const std::string& xTitle, const std::string& yTitle,
                            const std::vector<ScatterSeries>& series);

// One chart frame over the cells of `place` (the chart part is the
// drawing's relationship "rId1").
std::string ChartDrawingXml(const CellArea& place);

}  // namespace pkavra
