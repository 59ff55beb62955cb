// A calibration plan: which parameter cells of a base to estimate, within
// which bounds, from which observations, and how to search. A TOML file in
// the format of batch plans where the two share keys ([base], parameter
// names); see docs/calibration.md.
//
//   [base]
//   input = "farm.xlsx"            # or site = [...]; neither: the example
//   years = 30                     # default: the last observed year
//   [[parameter]]
//   name = "Decomp[1,2]"           # as batch plans name cells
//   min = 0.1                      # default: the cell's usual range
//   max = 0.6
//   start = 0.3                    # optional
//   [observations]
//   file = "soilc.csv"             # default: the base workbook's sheet Observed
//   quantity = "SoilC.Total"       # what a Plotpick export's y values are
//   [search]
//   starts = 8                     # local searches, spread by a Latin hypercube
//   seed = 1
//   method = "bobyqa"              # or "nelder-mead"
//   global = "crs"                 # optional: a global search first ("crs", "direct")
//   evaluations = 400              # the most runs of one local search
//   [results]
//   folder = "farm-calibration"    # default: PLAN-results beside the plan
//
// Everything is checked when the plan is read; a PlanError names the plan
// file and the line, so nothing runs on a bad plan.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/batch/BatchPlan.h"

namespace pkavra {

struct CalibratedParam {
    ParamAddress Address;
    double Lo = 0, Hi = 0;         // the box searched, workbook units
    std::optional<double> Start;  // else the base's value
    int Line = 0;                 // the plan's line of its [[parameter]]
};

enum class LocalMethod { Bobyqa, NelderMead };
enum class GlobalMethod { None, Crs, Direct };
std::string_view LocalMethodName(LocalMethod m);    // "bobyqa", "nelder-mead"
std::string_view GlobalMethodName(GlobalMethod m);  // "none", "crs", "direct"

// How the box is searched.
struct SearchSettings {
    int Starts = 8;
    std::uint64_t Seed = 1;
    LocalMethod Local = LocalMethod::Bobyqa;
    GlobalMethod Global = GlobalMethod::None;
    int Evaluations = 0;  // the most runs of one local search; 0: 300 per parameter
};

struct CalibrationPlan {
    std::filesystem::path File;
    std::optional<std::filesystem::path> BaseInput;
    int BaseInputLine = 0;
    std::optional<SiteChoice> BaseSite;
    std::optional<int> Years;  // else the last observed year

    std::vector<CalibratedParam> Params;
    // The observations' file, else the base workbook's sheet Observed.
    std::optional<std::filesystem::path> ObservationsFile;
    std::optional<std::string> ObservationsQuantity;
    int ObservationsLine = 0;

    SearchSettings Search;
    std::filesystem::path ResultsFolder;
    std::vector<std::string> Warnings;
};

// Reads and checks a plan; paths in it are taken from the plan's folder.
// Throws PlanError.
CalibrationPlan ReadCalibrationPlan(const std::filesystem::path& file);
CalibrationPlan ParseCalibrationPlan(std::string_view text, const std::filesystem::path& file);

}  // namespace pkavra
