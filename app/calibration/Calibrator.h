// Estimates parameter cells of a farm from observations by weighted least
// squares.
//
// The criterion over the observations i (O observed, P simulated in the
// observation's year) is
//     S = Σ w_i (P_i − O_i)²,
//     w_i = weight_i / sd_i²   where the observation gives its sd,
//     w_i = weight_i / s_q²    else, s_q² the mean of O² over the
//                              observations of its quantity q,
// weight_i being the observation's own weight (1 when not given). Without
// sd each residual is thus relative to the typical size of its quantity, so
// that quantities of different units weigh alike.
//
// The search works in the box of the parameters scaled to the unit cube:
// bounded local searches (BOBYQA or Nelder–Mead, NLopt) from several starts,
// the plan's start (else the base's value) first, the others spread over the
// box by a Latin hypercube drawn from the seed; optionally a global search
// (CRS or DIRECT-L) first, whose best point becomes one more start. The
// starts run on as many threads as asked, each thread with a model of its
// own; a start's search depends on its start point only, so the result is
// the same for any number of threads. A run that the parameter checks refuse
// or that the model stops costs a penalty far above any criterion of the
// observations, so the search turns away from it.
//
// At the optimum, the residuals r_i = √w_i (P_i − O_i) are differentiated
// by central differences (a step of 1/1000 of the box): with J that
// Jacobian, the covariance of the estimates is (JᵀJ)⁻¹ when every
// observation gives its sd, else s²(JᵀJ)⁻¹ with s² = S / (n − k). A
// parameter whose min and max leave every simulated value as it is at the
// optimum (within 1e-5 of its quantity's scale) is not identifiable: the
// observations cannot see it; it keeps its initial value and has no
// standard error. Parameters whose columns of J are (nearly) dependent
// cannot be separated by the data: they are fitted, but get no standard
// error and a warning.
//
//   Calibrator c(problem);                    // PlanError for unusable observations
//   CalibrationResult r = c.Run({.Search = plan.Search, .Threads = 2});
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CalibrationPlan.h"
#include "io/Observations.h"
#include "io/UOutputTables.h"
#include "model/UFarmMgr.h"
#include "model/UOutputRec.h"

namespace pkavra {

// What to estimate from what.
struct CalibrationProblem {
    TParameterStore Base;                   // checked, runnable parameters
    std::vector<CalibratedParam> Params;
    std::vector<Observation> Observations;
    int Years = 0;                          // 0: the last observed year
};

struct CalibrationProgress {
    int StartsDone = 0, Starts = 0;
    std::int64_t Runs = 0;
    double Best = 0;  // the least criterion so far (NaN before the first run that counted)
};

struct CalibrationOptions {
    SearchSettings Search;
    int Threads = 1;
    const std::atomic<bool>* Stop = nullptr;  // set: the searches end, keeping the best so far
    // Called on the calling thread a few times a second.
    std::function<void(const CalibrationProgress&)> Progress;
};

enum class ParamFinding { Fitted, NotIdentifiable, NotSeparable };
std::string_view FindingText(ParamFinding f);  // "fitted", "not identifiable", "not separable"

// One local search.
struct StartOutcome {
    std::string Kind;           // "initial", "latin hypercube", "global"
    std::vector<double> From;   // workbook units
    std::vector<double> To;     // its best point (empty when it never ran)
    double Criterion = 0;       // at To; NaN when it never ran
    std::int64_t Runs = 0;
    bool Interrupted = false;   // stopped before it converged
};

struct CalibrationResult {
    int Years = 0;
    std::vector<double> Initial, Fitted;  // workbook units
    std::vector<double> Se;               // NaN where there is none
    std::vector<bool> AtBound;
    std::vector<ParamFinding> Findings;
    std::vector<std::vector<double>> Correlation;  // k × k, NaN where there is none
    double InitialCriterion = 0, Criterion = 0;
    std::vector<double> Weights;                   // per observation
    std::vector<double> InitialSimulated, FittedSimulated;  // per observation; NaN when the run failed
    std::string InitialProblem;            // why the initial values could not be run, or empty
    std::vector<StartOutcome> Starts;
    std::vector<std::string> Warnings;     // for the user: what the data cannot tell
    std::int64_t Runs = 0;
    bool Interrupted = false;
};

class Calibrator {
public:
    // Checks the problem: each observation's quantity is an output column, its
    // year lies within the run (year 0 only where the sheet has it), there is
    // at least one. Throws PlanError naming the observation.
    explicit Calibrator(CalibrationProblem problem);
    ~Calibrator();

    const CalibrationProblem& Problem() const { return problem_; }
    int Years() const { return years_; }
    const std::vector<double>& Weights() const { return weights_; }

    CalibrationResult Run(const CalibrationOptions& options) const;

    // One run at `values` (workbook units) on a model of the caller's: the
    // simulated value of each observation, or why the run was refused or stopped.
    struct Model;
    std::unique_ptr<Model> NewModel() const;
    struct Simulation {
        std::vector<double> Values;  // per observation
        std::string Problem;         // empty: the run was made
        double Criterion = 0;        // the penalty when the run was not made
    };
    Simulation Simulate(const std::vector<double>& values, Model& model) const;

private:
    // Where an observation's simulated value lies in the output tables.
    struct Target {
        OutputSheetId Sheet{};
        int Column = 0;  // in the sheet's table, from 0
        int Row = 0;
    };
    void ResolveTargets();
    double CriterionOf(const std::vector<double>& simulated) const;
    std::vector<double> ToValues(const std::vector<double>& unit) const;
    std::vector<double> ToUnit(const std::vector<double>& values) const;
    std::vector<StartOutcome> PlanStarts(const CalibrationOptions& options, Model& model) const;
    StartOutcome Search(StartOutcome start, const CalibrationOptions& options, Model& model,
                        std::atomic<std::int64_t>& runs, std::function<void(double)> seen) const;
    void Assess(CalibrationResult& r, Model& model) const;

    CalibrationProblem problem_;
    int years_ = 0;
    std::vector<Target> targets_;        // per observation
    std::vector<OutputSheetId> sheets_;  // the sheets the targets read
    std::vector<double> weights_;
    std::vector<double> scale_;          // per observation: its quantity's √(mean O²)
    std::vector<bool> wholeCheck_;       // per parameter: a rule between cells reads it
    double penalty_ = 0;
};

struct Calibrator::Model {
    TParameterStore Store;
    TDataCollector Collector;
    TFarmMgr Farm{Store, Collector};
    OutputTable Table;
};

}  // namespace pkavra
