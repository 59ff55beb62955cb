// pkavra-run observe FILE.csv [--quantity NAME] --into FILE.xlsx: adds the
// observations of a CSV file to an input workbook's sheet "Observed".
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

namespace pkavra {

class ObserveCommand {
public:
    // Adds the subcommand "observe" to the program's command line.
    explicit ObserveCommand(CLI::App& program);
    ObserveCommand(const ObserveCommand&) = delete;
    ObserveCommand& operator=(const ObserveCommand&) = delete;

    bool Chosen() const;
    // Adds the observations and says what was done. Returns 0; a mistake in
    // the command line throws cli::UsageError, and a file or line that
    // cannot be taken the error that names it.
    int Run() const;

private:
    CLI::App* command_;
    std::optional<std::string> file_, quantity_, into_;
};

}  // namespace pkavra
