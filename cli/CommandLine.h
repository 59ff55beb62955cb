// What pkavra-run and its batch and merge commands share on the command line:
// the option parser (CLI11), its help layout, the reading of numbers, and the
// usage error that names the option and says what is wrong.
//
// Every option takes its value as `--opt value` or `--opt=value`; given
// twice, the last one counts. Options are read as text by CLI11 and turned
// into numbers here, after parsing, so that every number is read one way
// (digits, a point, an exponent; no sign, no spaces, no locale) and every
// message has the same shape.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace pkavra::cli {

// A mistake in the command line: one line naming the option, then a hint to
// the help of `command` ("pkavra-run", "pkavra-run batch"); exit status 2.
struct UsageError {
    std::string message;
    std::string command = "pkavra-run";
};

// A whole number written in digits alone, or a decimal number (a point,
// optionally an exponent); nothing else, whatever the process locale.
bool ReadWholeNumber(std::string_view text, int& value);
bool ReadNumber(std::string_view text, double& value);

// The value of `option` as a whole number from lo to hi, else UsageError
// "--years must be a whole number from 1 to 100, not 'x'".
int WholeNumberOption(std::string_view option, std::string_view text, int lo, int hi);
// The same for a decimal number: "--erosion-factor must be a number from 0 to 100, not 'x'".
double NumberOption(std::string_view option, std::string_view text, double lo, double hi);

// Sets up a command (the program or one of its subcommands): the last value
// of an option given twice wins, and the help layout: `usage` as
// its first line(s); for a subcommand, its `arguments` ("PLAN.toml ...") and
// one-line `summary` as the program's help lists it.
void SetUpCommand(CLI::App& command, std::string usage, std::string arguments = {}, std::string summary = {});
// Adds -h/--help to a command, after its other options in `group`.
void AddHelp(CLI::App& command, const std::string& group = "Options");

// Parses the command line. The help and the version are printed and their
// exit status (0) returned; any other mistake throws UsageError naming the
// option (or the argument) and what is wrong. Empty when the parse went
// through and the job is to be done.
std::optional<int> ParseCommandLine(CLI::App& program, int argc, const char* const* argv);

}  // namespace pkavra::cli
