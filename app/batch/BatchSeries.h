// The series outputs of a batch (reduce = "series"): every run's value in
// every year, written to series.csv in long form, one line per run, year and
// output ("run,year,quantity,value"), and summarised by year over the runs
// as a mean and a 5 to 95 % band.
//
// Neither the file nor the summary holds the runs: the lines are streamed as
// the runs come, and the band keeps a fixed budget of values (below).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "BatchRunner.h"
#include "io/SummaryWorkbook.h"

namespace pkavra {

// The lines of series.csv.
class SeriesFormat {
public:
    explicit SeriesFormat(const BatchPlan& plan);

    static constexpr const char* kHeader = "run,year,quantity,value\n";
    // The first year of series output `s`: 0 on the sheets with a row for the
    // initial state (SoilC, OrgN, ...), else 1.
    int FirstYear(std::size_t s) const { return firstYears_[s]; }
    // The run's lines (none for a run that did not run): each series output
    // in the plan's order, year by year; a year without a value has an empty
    // value, as runs.csv writes it.
    void Append(std::string& out, const BatchRow& row) const;

private:
    int years_;
    std::vector<int> firstYears_;
    std::vector<std::string> middles_;  // ",YEAR,QUANTITY," of each line of a run
};

// One line of a series file, read back.
struct SeriesFileLine {
    std::int64_t Run = 0;
    int Year = 0;
    std::size_t Series = 0;  // the index in plan.Series
    double Value = 0;        // NaN: empty
    std::string Text;        // the line as written, with its line end
};

// Reads a series file that a batch wrote, a line at a time. Throws PlanError
// naming the file and line when a line is not one the plan's batch writes,
// FileError when the file cannot be read.
class SeriesReader {
public:
    SeriesReader(const std::filesystem::path& file, const BatchPlan& plan);
    bool Next(SeriesFileLine& line);
    const std::filesystem::path& File() const { return file_; }
    int LineNumber() const { return lineNumber_; }

private:
    [[noreturn]] void Fail(const std::string& what) const;

    std::filesystem::path file_;
    std::ifstream in_;
    std::vector<std::string> quantities_;
    int years_;
    int lineNumber_ = 1;
};

// A percentile estimated from a stream of values without keeping them: the
// P-square algorithm (Jain and Chlamtac, 1985), five markers whose heights
// follow the minimum, the p/2, p and (1 + p)/2 quantiles and the maximum.
class StreamingQuantile {
public:
    // Starts from at least five values with the markers on their order
    // statistics: the values need be in sorted order only at Places(p, n).
    StreamingQuantile(double p, const std::vector<double>& ordered);
    // The places (from 0) of the markers' order statistics among n values.
    static std::array<std::size_t, 5> Places(double p, std::size_t n);
    void Add(double x);
    double Value() const { return q_[2]; }

private:
    double Parabolic(int i, double d) const;
    double Linear(int i, int d) const;

    std::array<double, 5> q_{}, n_{}, want_{}, step_{};
};

// The mean and the 5th and 95th percentiles of each series output in each
// year over the runs that ran, in the order the runs are added; in a plan of
// scenarios (plain, or crossed with samples) for each scenario apart, as
// their land uses differ: a plain scenario's line is its one run. Percentiles
// are exact (linear between the sorted values, as the Statistics sheet) while
// the values fit in the budget; beyond it every year with enough values goes
// over to StreamingQuantile, started from its exact values so far.
class SeriesBands {
public:
    static constexpr std::size_t kExactValues = std::size_t{1} << 22;  // 32 MiB

    explicit SeriesBands(const BatchPlan& plan, std::size_t exactValues = kExactValues);

    void Add(const BatchRow& row);
    void Add(const SeriesFileLine& line) { Add(line.Series, line.Year, line.Value, ScenarioOf(line.Run)); }
    void Add(std::size_t series, int year, double value, std::size_t scenario = 0);

    struct Band {
        std::int64_t Count = 0;  // runs with a value
        double Mean = 0, P5 = 0, P95 = 0;
        bool Exact = true;
    };
    Band At(std::size_t series, int year, std::size_t scenario = 0) const;
    // The scenario whose band takes run `run` (0 without scenarios).
    std::size_t ScenarioOf(std::int64_t run) const;

    // The sheet "Series": a row per output (and scenario) and year, a chart
    // per output; crossed with samples, per output and scenario.
    SummarySheet Sheet() const;

private:
    struct Cell {
        std::int64_t Count = 0;
        double Sum = 0;
        std::vector<double> Values;  // exact, until estimated
        std::vector<StreamingQuantile> Estimates;  // P5, P95 once estimated
    };
    void Overflow();
    Cell& CellOf(std::size_t scenario, std::size_t series, int year);
    const Cell& CellOf(std::size_t scenario, std::size_t series, int year) const;

    const BatchPlan& plan_;
    SeriesFormat format_;
    std::size_t scenarios_;  // 1 without scenarios
    std::size_t budget_, stored_ = 0;
    std::vector<Cell> cells_;  // [(scenario * series outputs + series) * (years + 1) + year]
};

}  // namespace pkavra
