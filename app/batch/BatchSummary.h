// The summary of a batch: what the tidy CSV of its runs says, reduced to the
// tables and charts a user reads first. Rows are added in the order of the
// runs, from a running batch or from the CSV files of its shards, so both
// give the same summary.
//
// It holds the outputs of the runs (exact percentiles need them) but not the
// runs' other fields: 8 bytes per run and output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "BatchMorris.h"
#include "BatchPlan.h"
#include "BatchRunner.h"
#include "BatchSobol.h"
#include "io/SummaryWorkbook.h"

namespace pkavra {

struct OutputStatistics {
    std::int64_t Count = 0;  // runs with a value
    double Mean = 0, Sd = 0, Min = 0, Max = 0;
    double P5 = 0, P25 = 0, P50 = 0, P75 = 0, P95 = 0;
};

// Mean, standard deviation (divisor n - 1) and percentiles interpolated
// linearly between the sorted values (the default of R and NumPy).
// NaN values are left out; `values` is sorted.
OutputStatistics Statistics(std::vector<double>& values);

class BatchSummary {
public:
    // `morris` (a Morris design's points) must outlive the summary.
    BatchSummary(const BatchPlan& plan, std::vector<std::string> paramNames, const std::vector<MorrisPoint>& morris);

    void Add(const BatchRow& row);

    std::int64_t Runs() const { return runs_; }
    std::int64_t Refused() const { return refused_; }
    std::int64_t Stopped() const { return stopped_; }
    // The first refused or stopped runs: "run 12: BaseNPP[1,2]: -3 is outside ...".
    const std::vector<std::string>& Problems() const { return problems_; }

    // The statistics of each output over the runs that have a value.
    std::vector<OutputStatistics> OutputStats() const;
    // Morris: the effects of each parameter on each output [output][parameter].
    std::vector<std::vector<MorrisEffect>> Morris() const;

    // The summary workbook's sheets; `planned` is the number of runs the
    // design has (more than Runs() when the batch was stopped).
    std::vector<SummarySheet> Sheets(std::int64_t planned) const;

private:
    SummarySheet PlanSheet(std::int64_t planned) const;
    std::vector<SummarySheet> ScenarioSheets() const;
    SummarySheet StatisticsSheet() const;
    SummarySheet MorrisSheet() const;
    // Sampled designs: an output's values over the runs that sample the
    // parameters' distribution (a Saltelli design's runs of A and B), of one
    // scenario when crossed with scenarios (-1: not crossed).
    std::vector<double> Sampled(std::size_t output, int scenario) const;
    std::vector<SummarySheet> SampledSheets() const;
    SummarySheet CrossedSheet() const;
    SummarySheet SobolIndexSheet() const;

    const BatchPlan& plan_;
    std::vector<std::string> paramNames_;
    const std::vector<MorrisPoint>& morris_;
    std::vector<std::vector<double>> outputs_;  // [output][run in order], NaN: no value
    std::vector<std::vector<double>> params_;   // scenarios: [scenario][parameter]
    std::vector<std::int64_t> runIds_;
    std::int64_t runs_ = 0, refused_ = 0, stopped_ = 0;
    std::vector<std::string> problems_;
};

}  // namespace pkavra
