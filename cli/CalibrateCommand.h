// pkavra-run calibrate PLAN.toml: estimates parameter cells from
// observations, on all cores, with a progress line on a terminal.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace pkavra {

class CalibrateCommand {
public:
    // Adds the subcommand "calibrate" to the program's command line.
    explicit CalibrateCommand(CLI::App& program);
    CalibrateCommand(const CalibrateCommand&) = delete;
    CalibrateCommand& operator=(const CalibrateCommand&) = delete;

    bool Chosen() const;
    // Returns the exit status: 0 done, 1 failed, 2 a bad plan (nothing
    // written), 130 stopped by Ctrl+C (the best values so far written); a
    // mistake in the command line throws cli::UsageError.
    int Run() const;

private:
    struct Typed {
        std::vector<std::string> files;
        std::optional<std::string> threads, out;
        bool quiet = false;
    };

    CLI::App* command_;
    Typed typed_;
};

}  // namespace pkavra
