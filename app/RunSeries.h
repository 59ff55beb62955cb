// The key series of one run, as the results window charts them: standing
// biomass, soil organic carbon, organic and mineral nitrogen and phosphorus,
// harvest, erosion and soil depth over the years.
//
// Every value is taken from the output tables (BuildOutputSheets), its
// column found by its quantity name in the output column table
// (io/OutputColumns.h), so the charts always show what the output workbook
// receives, and a line is named by its column's heading and unit. Charts and
// their lines (legend: quantities):
//
//   Standing biomass    Tree, Crop: StBiom.TreeStanding, StBiom.CropStanding       (years 1..N)
//   Soil organic carbon Labile, Humus, Total: SoilC.Labile, SoilC.Humus, SoilC.Total (years 0..N)
//   Organic nitrogen    Labile, Humus, Total: OrgN.*           (years 0..N; Total from 1)
//   Organic phosphorus  Labile, Humus, Total: OrgP.*           (years 0..N; Total from 1)
//   Mineral nitrogen    Inputs, Removals: MinN.Inputs, MinN.Removals            (years 1..N)
//   Mineral phosphorus  Pool, Inputs, Removals: MinP.Pool, MinP.Inputs, ...     (years 0..N)
//   Harvest             Tree, Crop: the sum of each plant's three parts          (years 1..N)
//   Erosion             Farm: Erosion.FarmErosion                                (years 1..N)
//   Soil depth          Farm: SoilProp.Depth                                     (years 1..N)
//
// A year for which the table has no value (no row, or an empty cell) has no
// value in the line. Harvest sums the plant's three parts in single
// precision, as the output tables form their own sums.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/UOutputTables.h"
#include "model/UGlobalDef.h"
#include "model/UOutputRec.h"

namespace pkavra {

// One line of a chart: a value per year of RunSeries::Years, or none.
struct SeriesLine {
    std::string Name;      // the column's heading, "Tree standing biomass"; a sum's own name, "Tree harvest"
    std::string Legend;    // short, within its chart: "Tree", "Total", ...
    std::string Quantity;  // "StBiom.TreeStanding"; a sum's joined by " + "
    std::string Unit;      // the column's unit: "kg DM/ha", "cm", ...
    std::vector<std::optional<double>> Values;  // same length as RunSeries::Years
};

struct RunChart {
    std::string Title;  // one of ResultChartTitles
    std::string Unit;   // its lines' units, different ones joined by ", "
    std::vector<SeriesLine> Lines;
};

struct RunSeries {
    std::string Label;        // input file name, years and time of the run
    std::vector<int> Years;   // 0..LastYear
    std::vector<RunChart> Charts;  // in the order of ResultChartTitles

    // std::out_of_range when there is no chart of that title.
    const RunChart& Chart(std::string_view Title) const;
};

// The charts' titles, in the order the window shows them.
inline constexpr std::array<std::string_view, 9> ResultChartTitles{
    "Standing biomass", "Soil organic carbon", "Organic nitrogen",   "Organic phosphorus", "Mineral nitrogen",
    "Mineral phosphorus", "Harvest",          "Erosion",            "Soil depth"};

// The series of the run held by `Data` (aggregated on the way, as for writing
// the output). std::logic_error naming the heading when a table lacks one.
RunSeries MakeRunSeries(TDataCollector& Data, const info_rec& SiteInfo, std::string Label);
// The same from sheets already built for a run of LastYear years.
RunSeries RunSeriesFromSheets(const std::vector<OutputSheet>& Sheets, int LastYear, std::string Label);
// The line of any one column, by its quantity name ("SoilC.Total"), from
// sheets built for a run of LastYear years; its legend is its heading.
// std::invalid_argument for a name that is no quantity.
SeriesLine QuantityLine(const std::vector<OutputSheet>& Sheets, int LastYear, std::string_view Quantity);

// "farm.xlsx, 30 years, 14:05:09" (local time of `When`).
std::string MakeRunLabel(std::string_view InputFileName, int Years, std::chrono::system_clock::time_point When);

// The runs' data as CSV, one record per run, chart line and year:
//
//   run,chart,series,unit,year,value
//   "farm.xlsx, 30 years, 14:05:09",Standing biomass,Tree standing biomass,kg DM/ha,1,1234.5
//
// The series is the line's name and the unit its own. Runs in the given
// order, then the charts in ResultChartTitles order, their lines, and the
// years ascending; years without a value have no record.
// Fields are quoted when they hold a comma, quote or line break. Values are
// the model's single-precision quantities and carry the shortest text that
// reads back into single precision as the same number ("7.14839"); a value
// that is not a single-precision number gets the shortest double-precision
// text. Lines end in "\n".
std::string RunSeriesCsv(const std::vector<RunSeries>& Runs);

// Writes RunSeriesCsv(Runs) as the whole of `File`, complete or not at all.
// Throws FileError naming the file.
void WriteRunSeriesCsv(const std::filesystem::path& File, const std::vector<RunSeries>& Runs);

}  // namespace pkavra
