// pkavra-run batch PLAN.toml ... and pkavra-run merge PLAN.toml ...:
// many runs from a plan file, on all cores, with a progress bar on a terminal.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pkavra {

struct BatchArgs;

class BatchCommands {
public:
    // Adds the subcommands "batch" and "merge" to the program's command line.
    explicit BatchCommands(CLI::App& program);
    BatchCommands(const BatchCommands&) = delete;
    BatchCommands& operator=(const BatchCommands&) = delete;

    // True when the command line named one of them.
    bool Chosen() const;
    // Runs the one named. Returns the exit status: 0 done, 1 failed, 2 a bad
    // plan (nothing written), 130 stopped by Ctrl+C; a mistake in the command
    // line throws cli::UsageError.
    int Run() const;

private:
    // The options as typed, checked by Run.
    struct Typed {
        std::vector<std::string> files;  // the plan, then (merge) the shards
        std::optional<std::string> threads, shard, out;
        bool full = false;
        bool quiet = false;
        bool resume = false;
    };

    static BatchArgs Check(const Typed& t, bool merge);

    CLI::App* batch_;
    CLI::App* merge_;
    Typed batchTyped_;
    Typed mergeTyped_;
};

}  // namespace pkavra
