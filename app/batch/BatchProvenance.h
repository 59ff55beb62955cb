// What made a batch's results: the plan as run, the program's version, each
// input file's SHA-256, the seed and the date. The results folder holds it as
// provenance.csv ("item,value,sha256") beside a copy of the plan (plan.toml);
// the summary's Batch sheet shows it. Resuming a batch and merging shards
// compare it, the date left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchPlan.h"

namespace pkavra {

struct BatchProvenance {
    struct Input {
        std::string What;  // "base input", "scenario \"alley\" input", "runs file"
        std::string File;  // absolute
        std::string Sha256;
    };
    std::string Program;     // "pkavra-run 0.1.0"
    std::string Plan;        // the plan file, absolute
    std::string PlanSha256;  // of the plan's text as read
    std::vector<Input> Inputs;
    std::uint64_t Seed = 0;
    std::string Date;        // when the batch started, UTC: "2026-12-15T22:40:05Z"
    std::vector<std::string> Resumed;  // when it was resumed, the same way
};

// The provenance of a batch of `plan` made now by `program`. The example
// input workbook (a plan with neither input nor site) is `exampleInput`.
// Throws PlanError when an input cannot be read.
BatchProvenance ProvenanceOf(const BatchPlan& plan, const std::string& program,
                             const std::filesystem::path& exampleInput);

// provenance.csv and back; ReadProvenance throws PlanError naming the file
// and line of what it cannot read, FileError when it cannot be read at all.
std::string ProvenanceCsv(const BatchProvenance& p);
BatchProvenance ReadProvenance(const std::filesystem::path& file);

// What differs between two provenances but the date, for a user: "the plan
// (its SHA-256 differs)", "the program (pkavra-run 0.1.0, not 0.2.0)"; empty
// when nothing does.
std::vector<std::string> ProvenanceDifferences(const BatchProvenance& was, const BatchProvenance& now);

// The lines of the summary's Batch sheet.
std::vector<std::string> ProvenanceNotes(const BatchProvenance& p);

}  // namespace pkavra
