// A batch plan: many runs of the farm model described in one TOML file.
//
// The plan names the base parameters (an input workbook, or the built-in
// defaults of a site classification), the number of years, the design that
// makes the runs (scenarios, grid, monte-carlo, morris, or runs read from a
// CSV file), the parameters it varies and the outputs each run reports. See
// docs/batch.md for the file's keys and a worked example of each design.
//
// Parameters are named as the input workbook names them: a range name and,
// for a range of several cells, the cell's row and column inside it
// ("BaseNPP[1,2]", "OrgAds[2]", "SoilDepth"). Values are in the workbook's
// units (a percent cell takes the percentage).
//
// Everything is checked when the plan is read; a PlanError names the plan
// file, the line and what is wrong, so nothing is run on a bad plan.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchLink.h"
#include "app/FarmSession.h"
#include "io/UOutputTables.h"
#include "model/UDefaults.h"
#include "model/UParamRanges.h"

namespace pkavra {

class RandomStream;

// A plan that cannot be run: one line naming the file and where.
class PlanError : public CommandError {
public:
    using CommandError::CommandError;
};

// One cell of the input workbook's parameter ranges.
struct ParamAddress {
    std::string Range;
    int Row = 1, Col = 1;
    const ParamEntry* Entry = nullptr;  // its limits and meaning
    std::string Name() const { return StoreCellName(Range, Row, Col); }
};

// "BaseNPP[1,2]" → the cell; std::invalid_argument with a message for the
// user when the name is not a parameter range or the index lies outside it.
ParamAddress ParseParamAddress(std::string_view text);

struct Distribution {
    enum class Kind { Uniform, Normal, LogNormal, Triangular, Beta };
    Kind Type = Kind::Uniform;
    double A = 0, B = 0, C = 0;  // uniform min, max; normal mean, sd; lognormal mu, sigma; triangular min, mode, max;
                                 // beta alpha, beta, min
    double D = 0;                // beta max
    // Draws are kept within [Lo, Hi]: the distribution truncated there (a
    // truncated normal's min and max, or the cell's limits with truncate = true).
    double Lo = -HUGE_VAL, Hi = HUGE_VAL;

    // A random draw; a truncated distribution or a beta by its quantile of one
    // uniform number (BatchSampling.cpp), the others as they always were.
    double Sample(RandomStream& random) const;
    // The distribution function and its inverse, without the truncation (0 < p < 1).
    double Cdf(double x) const;
    double Quantile(double p) const;
    // The value at u in (0, 1) of the truncated distribution: the quantile of
    // Cdf(Lo) + u (Cdf(Hi) - Cdf(Lo)), never outside [Lo, Hi].
    double FromUnit(double u) const;
    bool Truncated() const { return Lo > -HUGE_VAL || Hi < HUGE_VAL; }
    // Truncates at the limits (as well): an open end moves to the next double inside.
    void TruncateTo(const Bounds& limits);
    // The probability of a value outside the limits (their open ends count as inside).
    double OutsideShare(const Bounds& limits) const;
    std::string Text() const;  // "normal(mean 12000, sd 1500)"
};

struct VariedParam {
    ParamAddress Address;
    std::vector<double> Values;  // grid
    Distribution Dist;           // monte-carlo
    double Lo = 0, Hi = 0;       // morris
};

// A cell that follows from others in every run: a plan's [[parameter]] with
// link = "EXPRESSION" (BatchLink.h).
struct PlanLink {
    ParamAddress Target;
    LinkExpression Expression;
    std::string Text;                  // as the plan writes it
    std::vector<ParamAddress> Sources;  // the cells of Expression.Cells()
    int Line = 0;
};

// A rank correlation between two varied parameters (their indices in Params).
struct PlanCorrelation {
    int First = 0, Second = 0;
    double Rank = 0;
    int Line = 0;
};

struct Scenario {
    std::string Name;
    std::optional<std::filesystem::path> Input;  // else the base
    std::vector<std::pair<ParamAddress, double>> Changes;
    int InputLine = 0;  // the plan's line that names Input
};

enum class Reduction { Final, At, Mean, Sum, Min, Max, Series };

// An output: a column of an output sheet, named in the plan by its quantity
// name ("SoilC.Total") or by its sheet and heading (io/OutputColumns.h).
struct PlanOutput {
    std::string Name;       // the results' column
    OutputSheetId Sheet{};
    std::string SheetName;  // "SoilC"
    std::string Quantity;   // "SoilC.Total"
    std::string Heading;    // the column's heading with its unit, "Total organic C (kg C/ha)"
    int Column = 0;         // in the sheet's table, from 0
    Reduction Reduce = Reduction::Final;
    int Year = 0;           // for Reduction::At
    int Line = 0;           // the plan's line of the [[output]]
    std::string ReduceText() const;  // "final", "at:50", ...
};

// The most runs a plan may make: 2^40, about 10^12 (at 40 000 runs a second,
// almost a year of one machine).
inline constexpr std::int64_t kMaxRuns = std::int64_t{1} << 40;

enum class DesignKind { Scenarios, Grid, MonteCarlo, Morris, Runs, Sobol };
// How a monte-carlo design spreads its samples over the parameters' distributions.
enum class SamplingKind { Random, LatinHypercube, Sobol };
std::string_view SamplingName(SamplingKind kind);  // "random", "latin-hypercube", "sobol"
std::string_view DesignName(DesignKind kind);

struct BatchPlan {
    std::filesystem::path File;
    std::string Text;  // the plan as read, for the results' provenance
    // The base: an input workbook, a site classification's defaults, or
    // (neither given) the example input workbook.
    std::optional<std::filesystem::path> BaseInput;
    int BaseInputLine = 0;  // the plan's line that names it
    std::optional<SiteChoice> BaseSite;
    int Years = 100;

    DesignKind Design = DesignKind::Scenarios;
    std::uint64_t Seed = 1;
    std::int64_t Samples = 0;        // monte-carlo; sobol: the points of A and of B
    SamplingKind Sampling = SamplingKind::Random;  // monte-carlo
    int Bootstrap = 1000;            // sobol: replicates for the intervals
    double Confidence = 0.95;        // sobol: of the intervals
    // Scenarios crossed with uncertainty ([[scenario]] in a monte-carlo or
    // sobol plan): Design is then Scenarios, as every run belongs to a
    // scenario, and Crossed the design of the samples that every scenario
    // runs, the same for each (run = sample × scenarios + scenario).
    std::optional<DesignKind> Crossed;
    DesignKind SampleDesign() const { return Crossed.value_or(Design); }
    int Trajectories = 10;           // morris r
    int Levels = 4;                  // morris p
    bool Optimised = false;          // morris: the best spread of Candidates trajectories
    int Candidates = 0;
    std::filesystem::path RunsFile;  // runs
    std::vector<std::vector<double>> RunsValues;  // runs: one row per run

    std::vector<VariedParam> Params;   // all designs but scenarios
    std::vector<Scenario> Scenarios;   // scenarios
    std::vector<PlanLink> Links;       // cells set from others in every run, in the plan's order
    std::vector<PlanCorrelation> Correlations;  // monte-carlo
    std::vector<PlanOutput> Outputs;
    std::vector<PlanOutput> Series;    // reduce = "series": every year's value, into series.csv
    std::filesystem::path ResultsFolder;
    // What the plan asks that will refuse some of its runs ("plan.toml:12: ...").
    std::vector<std::string> Warnings;
};

// The runs of a grid: the product of its parameters' numbers of values;
// empty when that is more than kMaxRuns (counted without overflow).
std::optional<std::int64_t> GridRunCount(const std::vector<VariedParam>& params);

// Reads and checks a plan. Paths in it are taken from the plan's folder.
// Throws PlanError.
BatchPlan ReadBatchPlan(const std::filesystem::path& file);
BatchPlan ParseBatchPlan(std::string_view text, const std::filesystem::path& file);

}  // namespace pkavra
