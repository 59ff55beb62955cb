// Runs a batch plan: every run of its design, on as many threads as asked,
// each thread with a model of its own, and hands the runs' rows over in the
// order of their numbers whatever thread made them. A run's parameter values
// depend on the plan, its seed and the run's number only, so the rows are
// the same for any number of threads and any split into shards.
//
// Every run starts from a copy of its base parameters (the model writes into
// its store while it runs), takes its design's values and is checked: a value
// outside its hard limits, or one that breaks a rule between cells, refuses
// the run, which is reported with its reason and has no outputs. The cells
// that follow from a set cell (model/UParamRanges.h, DerivedCells) and the
// plan's links are set before the check. A run that
// the model stops (a quantity not finite) is reported the same way, with the
// message of RunFarm, as a single run gives it.
//
//   BatchRunner runner(plan, ProgramFiles::OfRunningProgram());
//   runner.Run({.Threads = 2}, [](const BatchRow& row) { ... });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "BatchMorris.h"
#include "BatchPlan.h"
#include "BatchSampling.h"
#include "app/FarmSession.h"
#include "io/UOutputTables.h"

namespace pkavra {

struct BatchRow {
    enum class Status { Ok, Refused, Stopped };
    std::int64_t Run = 0;             // from 1
    int Scenario = -1;                // scenarios: the index in the plan
    std::vector<double> Params;       // the varied cells' values, workbook units
    std::vector<double> Outputs;      // NaN where the run has no value
    // The plan's series outputs, each with years 0 to the last in turn
    // (SeriesValues): NaN where there is no value. Empty unless the run ran.
    std::vector<double> Series;
    Status State = Status::Ok;
    std::string Reason;               // why a run was refused or stopped
};

std::string_view StatusText(BatchRow::Status s);  // "ok", "refused", "stopped"

struct BatchOptions {
    int Threads = 1;
    int ShardIndex = 1, ShardCount = 1;      // runs ShardIndex, ShardIndex + ShardCount, ...
    std::int64_t Skip = 0;                   // the shard's first runs, done before (resumed)
    const std::atomic<bool>* Stop = nullptr;  // set: no new runs are started
    // Called on the calling thread after rows were handed over.
    std::function<void(std::int64_t done, std::int64_t total)> Progress;
};

class BatchRunner {
public:
    // Loads the base (and each scenario's input workbook) and checks them;
    // PlanError when one cannot be read or is refused. A Morris design's
    // points are made here: `stop`, when set meanwhile, leaves them empty
    // (Stopped() is then true).
    BatchRunner(const BatchPlan& plan, const ProgramFiles& files, const std::atomic<bool>* stop = nullptr);
    ~BatchRunner();

    const BatchPlan& Plan() const { return plan_; }
    // The design was stopped before its runs could be made.
    bool Stopped() const { return plan_.Design == DesignKind::Morris && morris_.empty(); }
    std::int64_t RunCount() const;
    // The runs of one shard.
    std::int64_t ShardRunCount(int index, int count) const;
    // Names of the varied cells, in the order of BatchRow::Params.
    const std::vector<std::string>& ParamNames() const { return paramNames_; }
    // Morris: the points of the trajectories in the unit cube, one per run.
    const std::vector<MorrisPoint>& MorrisPoints() const { return morris_; }

    // Runs the shard and calls `sink` for each row in the order of the runs.
    // Returns false when stopped before the end.
    bool Run(const BatchOptions& options, const std::function<void(const BatchRow&)>& sink) const;

    // One run, as Run makes it (the row for run number `run`, from 1), on a
    // model of the caller's; for tests and for writing a run's workbook.
    struct Model;
    BatchRow RunOne(std::int64_t run, Model& model) const;
    std::unique_ptr<Model> NewModel() const;

    // Sampled designs (monte-carlo, sobol, and either crossed with scenarios):
    // the values of the varied parameters in sample `index` (from 0; for
    // sobol, the Saltelli design's run), in the order of the plan's Params.
    void SampleValues(std::int64_t index, std::span<double> out) const;
    // The runs of the sampled design for one scenario.
    std::int64_t SampleRuns() const;

private:
    // A cell that follows from a set one: Offset + Factor × its value.
    struct Derived {
        ParamAddress Target;
        double Offset = 0, Factor = 0;
    };
    void LoadBases(const ProgramFiles& files);
    void MakeSamples();
    void DesignValues(std::int64_t index, BatchRow& row) const;
    void SetFollowers(Model& m, const std::vector<Derived>& derived, double value,
                      std::vector<std::pair<const ParamAddress*, double>>& set) const;
    std::string Refusal(const TParameterStore& store, const std::vector<std::pair<const ParamAddress*, double>>& set) const;

    const BatchPlan& plan_;
    std::vector<TParameterStore> bases_;  // [0] the plan's base, then one per scenario with its own input
    std::vector<int> scenarioBase_;       // the base of each scenario
    std::vector<std::string> baseNames_;  // the input file of each base, for the output workbooks
    std::vector<ParamAddress> columns_;   // the varied cells
    std::vector<std::string> paramNames_;
    std::vector<MorrisPoint> morris_;
    std::unique_ptr<LatinHypercube> hypercube_;   // monte-carlo, latin-hypercube
    std::unique_ptr<SobolSequence> sequence_;     // sobol, or monte-carlo with sobol sampling
    std::vector<double> correlated_;              // with rank correlations: every sample's values, row-major
    std::vector<std::vector<Derived>> derived_;   // of each column
    std::vector<std::vector<Derived>> linkDerived_;  // of each link's cell
    bool fullCheck_ = false;              // a varied cell takes part in a rule between cells
    bool countsVary_ = false;             // ... and is a count (NPeriods, NLayers): every cell is checked
    std::vector<OutputSheetId> sheets_;   // the output tables needed
};

// The model that a worker thread owns.
struct BatchRunner::Model {
    TParameterStore Store;
    TDataCollector Collector;
    TFarmMgr Farm{Store, Collector};
    OutputTable Table;  // the output table being read, its storage kept from run to run
};

}  // namespace pkavra
