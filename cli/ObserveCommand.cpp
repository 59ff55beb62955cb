/*
 * Registers the "observe" subcommand with the parser and, once chosen, hands a CSV file's
 * observations to AddObservations. The constructor only sets up callbacks; parsing the command
 * line fills file_, quantity_ and into_, so Chosen and Run give a useful answer only after the
 * parse. Run checks the three texts itself, then prints what was added.
 */
#include "ObserveCommand.h"

#include <cstdio>
#include <filesystem>

#include "CommandLine.h"
#include "app/AddObservations.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommand = "pkavra-run observe";

// The callback keeps a reference to the optional, so that optional must stay in place until
// parsing is over. Left empty, it means the option was not typed.
void AddValue(CLI::App& command, const char* name, const char* value, const char* help,
              std::optional<std::string>& into) {
    command.add_option_function<std::string>(name, [&into](const std::string& v) { into = v; }, help)
        ->option_text(value);
}

}  // namespace

ObserveCommand::ObserveCommand(CLI::App& program) : command_(program.add_subcommand("observe", "")) {
    command_->group("Observations");
    cli::SetUpCommand(*command_, "Usage: pkavra-run observe FILE.csv [--quantity NAME] --into FILE.xlsx", "FILE.csv",
                      "add observations to an input workbook (pkavra-run observe --help)");
    command_->description(
        "Add the observations of a CSV file to the sheet \"Observed\" of an input\n"
        "workbook (a workbook without it gets it). The file is Plotpick's CSV export\n"
        "(name,x,y: x the year, y the value, the data set's name the source) or has\n"
        "the headings year,quantity,value and optionally sd, weight, source.\n"
        "Quantities are named as the output columns are (SoilC.Total); values are in\n"
        "that column's unit. Nothing is written when a line cannot be taken.");
    command_->add_option_function<std::string>("FILE.csv", [this](const std::string& v) { file_ = v; },
                                               "the CSV file");
    AddValue(*command_, "--quantity", "NAME",
             "the quantity of the values (needed for a Plotpick\n"
             "export; a file's quantity column must agree)",
             quantity_);
    AddValue(*command_, "--into", "FILE.xlsx", "the input workbook that takes them", into_);
    cli::AddHelp(*command_);
}

bool ObserveCommand::Chosen() const { return command_->parsed(); }

int ObserveCommand::Run() const {
    // The parser is not told that the file or --into is required; these checks refuse a missing
    // and an empty text alike, with the subcommand's name for the help hint.
    if (!file_ || file_->empty()) throw cli::UsageError{"name the CSV file: pkavra-run observe FILE.csv", kCommand};
    if (!into_ || into_->empty())
        throw cli::UsageError{"name the input workbook that takes the observations: --into FILE.xlsx", kCommand};
    // Leaving --quantity out is allowed and passes an empty optional on; typing it with an empty
    // text is not.
    if (quantity_ && quantity_->empty()) throw cli::UsageError{"--quantity needs a quantity's name", kCommand};
    const ObserveReport r = AddObservations(*file_, quantity_, *into_);
    // By now the observations have been added, so the path for the message is made with the
    // overload that reports through ec instead of throwing.
    std::error_code ec;
    std::printf("Added %d observation%s from %s to the sheet \"Observed\" of %s%s.\n", r.Added,
                r.Added == 1 ? "" : "s", fs::path(*file_).filename().c_str(), fs::absolute(*into_, ec).c_str(),
                r.SheetAdded ? " (a new sheet)"
                             : (", which held " + std::to_string(r.OnSheetBefore) + " before").c_str());
    return 0;
}

}  // namespace pkavra
