// The goodness of fit of a run wherever its results go: the output
// workbook's sheet "Observed", the CSV files Observed.csv and
// ObservedFit.csv, and the lines pkavra-run prints.
//
// Sheet "Observed" (made when missing; an earlier run's cells are cleared):
//   A1 title, A2 the input workbook of the run;
//   A4:I4 headings, then one row per observation from A5: year, quantity,
//     unit, observed, simulated, residual (simulated − observed), sd, weight,
//     source;
//   K4:S4 headings, then one row per quantity from K5: quantity, unit, n,
//     bias, RMSE, relative RMSE, NSE, R², Willmott's d;
//   and a chart of simulated against observed with the 1:1 line, whose two
//   points are U5:V6.
// A statistic that is undefined (NSE of observations that are all alike,
// R² of one point) and a value the run does not have stay empty.
#pragma once

#include <string>
#include <vector>

#include "GoodnessOfFit.h"
#include "io/UOutputTables.h"
#include "io/Workbook.h"

namespace pkavra {

struct ObservedFit {
    std::vector<ObservedPoint> Points;
    std::vector<FitStatistics> Statistics;
};

// The observations paired with the run recorded in `data` (aggregated
// first) and their statistics per quantity; empty without observations.
ObservedFit FitRun(const std::vector<Observation>& observations, TDataCollector& data);

// The two tables as the CSV export writes them: "Observed" (a row per
// observation) and "ObservedFit" (a row per quantity, with the columns
// quantity,n,bias,rmse,rrmse,nse,r2,d and the unit); none without observations.
std::vector<OutputSheet> ObservedCsvSheets(const ObservedFit& fit);

// Writes the sheet "Observed" into an output workbook (see above). Without
// observations a workbook without the sheet is left as it is, and one with
// it (from an earlier run) gets the sheet cleared with a note. Saving is the
// caller's.
void WriteObservedSheet(Workbook& book, const ObservedFit& fit, const std::string& inputFile);

// The statistics as pkavra-run prints them: a heading line, then a line per
// quantity; empty without observations.
std::string FitSummaryText(const ObservedFit& fit);

}  // namespace pkavra
