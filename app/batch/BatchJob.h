// The batch commands: run a plan (or one shard of it) into its results
// folder, and merge the shards' results.
//
// The results folder receives
//   runs.csv      one row per run: run, (scenario,) each varied cell, each
//                 output, status ("ok", "refused", "stopped") and reason;
//   series.csv    the series outputs' values of every run and year (BatchSeries);
//   summary.xlsx  the summary workbook (see BatchSummary, SeriesBands);
//   provenance.csv, plan.toml  what made them (BatchProvenance);
//   SCENARIO.xlsx with Full, each scenario's whole output workbook;
//   Manifest.csv  the size and digest of each file above.
// A shard writes runs-shard-I-of-N.csv (series-, provenance-shard-I-of-N.csv,
// plan-shard-I-of-N.toml) and no summary; merging the N shards writes the
// files of the whole batch as it would have.
//
// The files of a batch are one set (see ReplacementFileSet): the rows are
// streamed into its temporary folder as the runs come, and all files take
// their places together, only when all are complete. A stopped batch (Ctrl+C,
// SIGTERM, SIGHUP) keeps the runs it finished as runs-partial.csv and
// summary-partial.xlsx (runs-shard-I-of-N-partial.csv), beside the complete
// results of an earlier batch, which stay; a complete batch removes the
// partial files. A batch stopped before its first run writes nothing.
//
// A resumed batch takes the runs of the partial files, after checking that
// the plan, the inputs and the program are those that made them, and runs the
// rest: its files are those of a batch that was never stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "app/FarmSession.h"

namespace pkavra {

struct BatchJobOptions {
    int Threads = 1;
    int ShardIndex = 1, ShardCount = 1;
    bool Full = false;                                 // scenarios: each run's output workbook too
    bool Resume = false;                               // from the partial files in the folder, if any
    std::string Program;                               // the program and its version, for the provenance
    std::optional<std::filesystem::path> ResultsFolder;  // else the plan's
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(std::int64_t done, std::int64_t total)> Progress;
};

struct BatchJobReport {
    std::filesystem::path Folder;
    std::vector<std::filesystem::path> Files;  // written
    std::int64_t Planned = 0;                  // runs of the design (of the shard)
    std::int64_t Runs = 0, Refused = 0, Stopped = 0;
    std::int64_t Resumed = 0;                  // runs taken from the partial files
    std::vector<std::string> Problems;         // the first refused or stopped runs
    bool Interrupted = false;                  // stopped before every run was made
};

// The shard's file name: "runs-shard-2-of-3.csv".
std::string ShardFileName(int index, int count);

// The file names of the scenarios' output workbooks (Full), in the plan's
// order: each scenario's name as it reads, letters of every script kept,
// only what common file systems refuse (/ \ : * ? " < > | and control
// characters) made "_", a leading dot too; cut to 200 bytes. Names that
// would be the same (also but for the case of their letters, as on
// case-insensitive disks), or the summary's, get " (2)", " (3)", ...
std::vector<std::string> ScenarioFileNames(const BatchPlan& plan);

// Runs the plan; throws PlanError (a base that cannot be run, partial files
// that cannot be resumed), FileError.
BatchJobReport RunBatch(const BatchPlan& plan, const ProgramFiles& files, const BatchJobOptions& options);

// Joins the shards' CSV files (all shards of one plan, in any order; none
// given: the runs-shard-*-of-*.csv files of the results folder) into runs.csv
// and summary.xlsx (and the series). Throws PlanError when a file does not
// belong to the plan, a shard is missing or the shards' provenance differs,
// FileError when a file cannot be read or written.
BatchJobReport MergeBatch(const BatchPlan& plan, const ProgramFiles& files, std::vector<std::filesystem::path> shards,
                          const std::optional<std::filesystem::path>& resultsFolder);

}  // namespace pkavra
