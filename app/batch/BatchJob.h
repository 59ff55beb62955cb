// The batch commands: run a plan (or one shard of it) into its results
// folder, and merge the shards' results.
//
// The results folder receives
//   runs.csv      one row per run: run, (scenario,) each varied cell, each
//                 output, status ("ok", "refused", "stopped") and reason;
//   summary.xlsx  the summary workbook (see BatchSummary);
//   SCENARIO.xlsx with Full, each scenario's whole output workbook.
// A shard writes runs-shard-I-of-N.csv only; merging the N files writes
// runs.csv and summary.xlsx as the whole batch would have.
//
// Every file is written beside its target and takes its place only when
// complete. A stopped batch (Ctrl+C) keeps the runs it finished.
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
    std::optional<std::filesystem::path> ResultsFolder;  // else the plan's
    const std::atomic<bool>* Stop = nullptr;
    std::function<void(std::int64_t done, std::int64_t total)> Progress;
};

struct BatchJobReport {
    std::filesystem::path Folder;
    std::vector<std::filesystem::path> Files;  // written
    std::int64_t Planned = 0;                  // runs of the design (of the shard)
    std::int64_t Runs = 0, Refused = 0, Stopped = 0;
    std::vector<std::string> Problems;         // the first refused or stopped runs
};

// The shard's file name: "runs-shard-2-of-3.csv".
std::string ShardFileName(int index, int count);

// Runs the plan; throws PlanError (a base that cannot be run), FileError.
BatchJobReport RunBatch(const BatchPlan& plan, const ProgramFiles& files, const BatchJobOptions& options);

// Joins the shards' CSV files (all shards of one plan, in any order; none
// given: the runs-shard-*-of-*.csv files of the results folder) into runs.csv
// and summary.xlsx. Throws PlanError when a file does not belong to the plan
// or a shard is missing, FileError when a file cannot be read or written.
BatchJobReport MergeBatch(const BatchPlan& plan, const ProgramFiles& files, std::vector<std::filesystem::path> shards,
                          const std::optional<std::filesystem::path>& resultsFolder);

}  // namespace pkavra
