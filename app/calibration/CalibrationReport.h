// The calibrate command: reads a plan's base and observations, fits the
// plan's parameters (Calibrator) and writes the results folder:
//   calibration.csv  parameter,initial,fitted,min,max,se,at_bound,status:
//                    one row per parameter; initial is the base's value,
//                    status "fitted", "not identifiable" (fitted then empty:
//                    the observations cannot see it) or "not separable";
//   fit.csv          values,quantity,n,bias,rmse,rrmse,nse,r2,d: the
//                    goodness of fit per quantity of the base ("base") and
//                    of the fitted values ("fitted");
//   summary.xlsx     the parameters with their bounds, standard errors and
//                    warnings, their correlations, every observation beside
//                    its simulated values before and after with charts, the
//                    statistics, and the criterion of every start;
//   fitted.xlsx      the base input workbook with the fitted values in their
//                    cells (a new file; the base is never changed);
//   Manifest.csv     the size and digest of each file above.
// The files are one set (see ReplacementFileSet): they take their places
// together, only when all are complete. A fit stopped by Ctrl+C writes the
// best values found so far, and says so in the summary.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CalibrationPlan.h"
#include "Calibrator.h"
#include "app/FarmSession.h"
#include "app/GoodnessOfFit.h"
#include "io/SummaryWorkbook.h"

namespace pkavra {

// What a plan's fit starts from.
struct CalibrationInputs {
    TParameterStore Base;
    std::optional<std::filesystem::path> BaseWorkbook;  // none: a site's defaults
    std::string BaseText;                                // the base in words
    std::vector<Observation> Observations;
    std::string ObservationsText;                        // where they came from
};

// Loads the base and its observations. Throws PlanError naming the plan's
// line and the problem (a base that cannot be read or run, no observations,
// an observation that cannot be taken).
CalibrationInputs LoadCalibrationInputs(const CalibrationPlan& plan, const ProgramFiles& files);

struct CalibrationJobOptions {
    int Threads = 1;
    std::optional<std::filesystem::path> ResultsFolder;  // else the plan's
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(const CalibrationProgress&)> Progress;
};

struct CalibrationJobReport {
    std::filesystem::path Folder;
    std::vector<std::filesystem::path> Files;  // written, Manifest.csv last
    CalibrationResult Result;
    std::vector<std::string> ParamNames;
    std::vector<FitStatistics> Before, After;
    bool Interrupted = false;
};

// Fits and writes the results. Throws PlanError, FileError.
CalibrationJobReport RunCalibration(const CalibrationPlan& plan, const ProgramFiles& files,
                                    const CalibrationJobOptions& options);

// The files' contents.
std::string CalibrationCsv(const CalibrationPlan& plan, const CalibrationResult& result);
std::string FitCsv(const std::vector<FitStatistics>& before, const std::vector<FitStatistics>& after);
std::vector<SummarySheet> CalibrationSummarySheets(const CalibrationPlan& plan, const CalibrationInputs& inputs,
                                                   const CalibrationResult& result);
// The statistics per quantity of the observations against simulated values.
std::vector<FitStatistics> FitOf(const std::vector<Observation>& observations, const std::vector<double>& simulated);

// The weighting of the criterion in words, for the results.
extern const char* const kCriterionRule;

}  // namespace pkavra
