// pkavra-run: the command-line front end of the farm model.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchCommand.h"
#include "CalibrateCommand.h"
#include "CommandLine.h"
#include "ObserveCommand.h"
#include "ParameterListing.h"
#include "app/FarmSession.h"
#include "io/FileOps.h"
#include "model/UDefaults.h"
#include "model/UParamRanges.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

using cli::UsageError;

// Anything else that stops the job: reported as it is, exit status 1.
struct JobError {
    std::string message;
};

// The options as typed; each is checked and turned into its value once the
// whole command line has been read.
struct TypedOptions {
    // An option that was not typed stays nullopt, which differs from one typed with an empty text:
    // PathOption skips the first and refuses the second.
    std::optional<std::string> years, input, output, csvDir, site, writeDefaults, erosionFactor;
    bool defaults = false;
    bool listParameters = false;
    bool parameterTable = false;
    bool parameterTableCsv = false;
};

// The checked form of TypedOptions. The two parameter-table flags have no place here because Main
// answers them before CheckOptions runs.
struct Options {
    int years = 30;
    bool defaults = false;
    bool listParameters = false;
    std::optional<fs::path> input;
    std::optional<fs::path> output;
    std::optional<fs::path> csvDir;
    std::optional<SiteChoice> site;
    std::optional<fs::path> writeDefaults;
    std::optional<float> erosionFactor;
};

// The callback stores into the optional by reference, so the TypedOptions object must outlive the
// parse; main keeps it beside the parser.
void AddValue(CLI::App& app, const char* name, const char* value, const char* group, const char* help,
              std::optional<std::string>& into) {
    app.add_option_function<std::string>(name, [&into](const std::string& v) { into = v; }, help)
        ->option_text(value)
        ->group(group);
}

// With the override disabled, a flag can only be switched on: --defaults=false is refused instead
// of being read as a value.
void AddFlag(CLI::App& app, const char* name, const char* group, const char* help, bool& into) {
    app.add_flag(name, into, help)->group(group)->disable_flag_override();
}

void AddMainOptions(CLI::App& app, TypedOptions& t) {
    cli::SetUpCommand(app, "Usage: pkavra-run [OPTION]...");
    app.description(
        "Run the Pkavra farm model on an input workbook and write its results.\n"
        "Without --input or --defaults the bundled example input workbook is run.");
    const char* input = "Input";
    AddValue(app, "--input", "FILE.xlsx", input, "read the parameters from an input workbook", t.input);
    AddFlag(app, "--defaults", input, "use the built-in default parameters instead", t.defaults);
    AddValue(app, "--site", "C,S,D,M,T,R,F", input,
             "apply a site classification first (climate 1-7,\n"
             "slope 1-4, drainage 0-2, parent material 0-2,\n"
             "texture 0-2, reaction 1-4, fertility 0-2);\n"
             "an input workbook still overrides what it holds",
             t.site);
    const char* run = "Run and results";
    AddValue(app, "--years", "N", run, "years to simulate, 1 to 100 (default 30)", t.years);
    AddValue(app, "--output", "FILE.xlsx", run,
             "write the results into this workbook: an existing\n"
             "one keeps everything else, a new one is made from\n"
             "the output template (default: results.xlsx, unless\n"
             "--csv is given)",
             t.output);
    AddValue(app, "--csv", "DIR", run,
             "write the results as CSV files into DIR, one per\n"
             "output sheet, and Info.csv",
             t.csvDir);
    const char* other = "Other jobs";
    AddValue(app, "--write-defaults", "FILE.xlsx", other,
             "write the default parameters of the site\n"
             "classification (--site, or the default one) into\n"
             "FILE.xlsx: an existing input workbook keeps its land\n"
             "use, a new one is made from the input template",
             t.writeDefaults);
    AddValue(app, "--erosion-factor", "X", other,
             "run one year and print the farm's erosion for the\n"
             "erosion adjustment factor X (0 to 100)",
             t.erosionFactor);
    AddFlag(app, "--parameters", other, "print the parameter set and exit", t.listParameters);
    AddFlag(app, "--parameter-table", other,
            "print every parameter's allowed and usual values\n"
            "(a Markdown table) and exit",
            t.parameterTable);
    AddFlag(app, "--parameter-table-csv", other, "the same as CSV", t.parameterTableCsv);
    cli::AddHelp(app, other);
    app.footer("An option's value follows it after a space or '=': --years 50 or --years=50.");
    app.set_version_flag("--version", std::string("pkavra-run ") + PKAVRA_VERSION, "show the version and exit")
        ->group(other);
}

// Cuts the text at its commas into exactly seven numbers, in the order climate, slope, drainage,
// parent material, texture, reaction, fertility.
SiteChoice ParseSite(std::string_view text) {
    int v[7] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 7; ++i) {
        // The first six parts end at the next comma, the seventh at the end of the text. In
        // 2,2,0,0,0,2,1 the first comma is at 1, so the part is "2" and the next search starts at
        // 2. With an eighth number the last part would still contain a comma.
        const std::size_t comma = i < 6 ? text.find(',', pos) : text.size();
        // When a comma is missing the part is empty, so npos never enters the subtraction.
        const std::string_view part = comma == std::string_view::npos ? std::string_view() : text.substr(pos, comma - pos);
        if (!cli::ReadWholeNumber(part, v[i]))
            throw UsageError{"--site needs seven whole numbers separated by commas, such as 2,2,0,0,0,2,1; not '" +
                             std::string(text) + "'"};
        pos = comma + 1;
    }
    const SiteChoice c{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    // The loop settles only that there are seven whole numbers; whether each lies in its class's
    // range is asked here, and a non-empty text is the complaint.
    if (const std::string problem = SiteChoiceRangeError(c); !problem.empty())
        throw UsageError{"--site: " + problem};
    return c;
}

// A path option's value: an empty one (--output "") names no file.
std::optional<fs::path> PathOption(const char* option, const std::optional<std::string>& value, const char* what) {
    if (!value) return std::nullopt;
    if (value->empty()) throw UsageError{std::string(option) + " needs the name of " + what + ", not an empty text"};
    return fs::path(*value);
}

// Turns each typed text into its value first and looks for options that exclude each other
// afterwards. The first fault found is thrown, so a bad --years is reported before a clash of
// --input with --defaults.
Options CheckOptions(const TypedOptions& t) {
    Options o;
    if (t.years) o.years = cli::WholeNumberOption("--years", *t.years, 1, MaxYears);
    o.input = PathOption("--input", t.input, "a workbook");
    o.output = PathOption("--output", t.output, "a workbook");
    o.csvDir = PathOption("--csv", t.csvDir, "a folder");
    if (t.site) o.site = ParseSite(*t.site);
    o.writeDefaults = PathOption("--write-defaults", t.writeDefaults, "a workbook");
    // The range is checked on the double, before it is narrowed to the float the session takes.
    if (t.erosionFactor)
        o.erosionFactor = static_cast<float>(cli::NumberOption("--erosion-factor", *t.erosionFactor, 0.0, 100.0));
    o.defaults = t.defaults;
    o.listParameters = t.listParameters;
    if (o.input && o.defaults) throw UsageError{"--input and --defaults cannot be used together"};
    // Writing defaults ends the job in Main before any input is opened or any year is run, so an
    // option that would need either is refused rather than silently ignored.
    if (o.writeDefaults && (o.input || o.output || o.csvDir || o.erosionFactor))
        throw UsageError{"--write-defaults makes an input workbook; it does not run the model"};
    if (o.erosionFactor && (o.output || o.csvDir))
        throw UsageError{"--erosion-factor prints the erosion only; it writes no results"};
    return o;
}

// Anything the user's commands refuse ends the job with their message.
void Fail(const std::string& message) { throw JobError{message}; }

void WriteDefaultsWorkbook(FarmSession& s, const fs::path& target) {
    s.WriteDefaultsTo(target);
    std::string site;
    // Env is read from index 1, and its seven texts are joined with commas. They are taken from
    // the store, so the message also names the site when --site was not given.
    for (int r = 1; r <= 7; ++r) site += (r > 1 ? ", " : "") + s.Store().SiteInfo.Env[r];
    std::printf("Wrote the defaults of the site (%s) into %s\n", site.c_str(), fs::absolute(target).c_str());
}

void WriteOutputWorkbook(FarmSession& s, const fs::path& target) {
    s.WriteOutputTo(target);
    std::printf("Results written to %s\n", fs::absolute(target).c_str());
}

// The two heading lines and the rows share their column widths (4, five times 10, three times 9);
// change one format and the others must follow.
void PrintSummary(const std::vector<SummaryYear>& years) {
    std::printf("%4s %10s %10s %10s %10s %10s %9s %9s %9s\n", "Year", "TreeGrowth", "CropGrowth", "Harvest",
                "Standing", "SoilC", "MineralN", "MineralP", "Erosion");
    std::printf("%4s %10s %10s %10s %10s %10s %9s %9s %9s\n", "", "kg/ha", "kg/ha", "kg/ha", "kg/ha", "kg C/ha",
                "kg/ha", "kg/ha", "kg/ha");
    for (const SummaryYear& y : years)
        std::printf("%4d %10.1f %10.1f %10.1f %10.1f %10.1f %9.2f %9.2f %9.1f\n", y.Year, y.TreeGrowth, y.CropGrowth,
                    y.Harvest, y.Standing, y.SoilC, y.MineralN, y.MineralP, y.Erosion);
    std::printf("Per hectare of farm; year 0 is the initial state.\n");
}

// Values outside what field data support do not stop the run; each is told.
void WarnImplausible(FarmSession& s) {
    // Warnings go to the error stream, so they do not mix with results that are redirected from
    // standard output.
    for (const std::string& w : s.CheckParameters().Warnings) std::cerr << "pkavra-run: warning: " << w << "\n";
}

// Carries out one job per call. The jobs that need least come first and return early: the tables
// need no session, the defaults no input, and the listing no run.
int Main(const TypedOptions& typed) {
    // Answered before CheckOptions, so other options are not even checked here. If both table
    // flags are given, the Markdown table is the one printed.
    if (typed.parameterTable || typed.parameterTableCsv) {
        std::cout << (typed.parameterTable ? ParameterTableMarkdown() : ParameterTableCsv());
        return 0;
    }
    const Options o = CheckOptions(typed);
    FarmSession s(ProgramFiles::OfRunningProgram());
    // The site choice has to come before OpenInput, because a workbook is meant to override what
    // the site classification set.
    if (o.site) s.SetSiteChoice(*o.site);
    if (o.writeDefaults) {
        WriteDefaultsWorkbook(s, *o.writeDefaults);
        return 0;
    }

    std::string source = "the built-in default parameters";
    if (!o.defaults) {
        const fs::path input = o.input ? *o.input : s.Files().InputTemplate();
        // Only the bundled template is looked for here, so that the message can call it a
        // template; a path given with --input goes straight to OpenInput. The overload with ec
        // makes exists answer false instead of throwing.
        if (std::error_code ec; !o.input && !fs::exists(input, ec)) Fail("cannot find the template \"" + input.string() + "\"");
        // OpenInput answers with a text, and a non-empty one ends the job.
        if (const std::string missing = s.OpenInput(input); !missing.empty()) Fail(missing);
        source = o.input ? input.string() : "the example input workbook " + input.string();
    }
    // Listed after the site choice and the workbook have been applied, so the listing shows the
    // set that a run with the same options would start from.
    if (o.listParameters) {
        ListParameters(s.Store(), std::cout);
        return 0;
    }
    WarnImplausible(s);
    if (o.erosionFactor) {
        // The erosion is asked for after a run of a single year; --years has no effect on this
        // job.
        s.RunYears(1);
        std::printf("%s\n", ErosionCaption(s.ErosionFor(*o.erosionFactor)).c_str());
        return 0;
    }

    // With neither option the results go to results.xlsx in the current folder. --csv alone writes
    // no workbook, --output alone writes only the workbook, and both together write both.
    const bool toWorkbook = o.output || !o.csvDir;
    const fs::path output = o.output ? *o.output : fs::path("results.xlsx");
    // Before the run, not after it.
    if (toWorkbook) s.CheckOutputTarget(output);
    // A folder refused at this point costs no simulated years; WriteCsvTo comes only after the
    // run.
    if (o.csvDir) CheckSetFolder(*o.csvDir);
    s.RunYears(o.years);
    std::printf("Pkavra: %d years on %s.\n\n", o.years, source.c_str());
    PrintSummary(s.Summary());
    std::printf("\n");
    // An empty fit text prints nothing, not even a blank line.
    if (const std::string fit = FitSummaryText(s.Fit()); !fit.empty()) std::printf("%s\n", fit.c_str());
    if (o.csvDir) {
        const auto files = s.WriteCsvTo(*o.csvDir);
        std::printf("Wrote %zu CSV files to %s\n", files.size(), fs::absolute(*o.csvDir).c_str());
    }
    if (toWorkbook) WriteOutputWorkbook(s, output);
    return 0;
}

}  // namespace

// The parser's callbacks write into typed and the command objects, so all of them are set up
// before the parse and live until the end. Building them stands outside the try block; parsing and
// running stand inside it, where errors become messages and exit statuses.
int main(int argc, char** argv) {
    CLI::App program("", "pkavra-run");
    TypedOptions typed;
    AddMainOptions(program, typed);
    BatchCommands batch(program);
    ObserveCommand observe(program);
    CalibrateCommand calibrate(program);
    try {
        // A status returned by the parse ends the program at once; without one, the subcommands
        // are asked in turn and Main runs when none was chosen.
        if (const std::optional<int> status = cli::ParseCommandLine(program, argc, argv)) return *status;
        if (observe.Chosen()) return observe.Run();
        if (calibrate.Chosen()) return calibrate.Run();
        return batch.Chosen() ? batch.Run() : Main(typed);
    } catch (const UsageError& e) {
        // The hint uses the command carried by the error: one thrown by ObserveCommand reads
        // 'pkavra-run observe --help'.
        std::cerr << "pkavra-run: " << e.message << "\nTry '" << e.command << " --help' for more information.\n";
        // Status 2 marks a mistake in the command line; the other handlers return 1.
        return 2;
    } catch (const JobError& e) {
        std::cerr << "pkavra-run: " << e.message << "\n";
        return 1;
    } catch (const std::filesystem::filesystem_error& e) {
        // In the words of every other file error, not the library's.
        std::cerr << "pkavra-run: " << FileError(e.path1(), e.code().message()).what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        // filesystem_error derives from std::exception, so this general handler must stay behind
        // the one for file errors, or it would take them first.
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 1;
    }
}
