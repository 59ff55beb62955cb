// pkavra-run: the command-line front end of the farm model.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchCommand.h"
#include "ParameterListing.h"
#include "app/FarmSession.h"
#include "io/UCsvExport.h"
#include "io/UOutputTables.h"
#include "model/UDefaults.h"
#include "model/UOutputRec.h"
#include "model/UParamRanges.h"

namespace {

using namespace pkavra;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "Usage: pkavra-run [OPTION]...\n"
    "Run the Pkavra farm model on an input workbook and write its results.\n"
    "Without --input or --defaults the bundled example input workbook is run.\n"
    "\n"
    "Input:\n"
    "  --input FILE.xlsx     read the parameters from an input workbook\n"
    "  --defaults            use the built-in default parameters instead\n"
    "  --site C,S,D,M,T,R,F  apply a site classification first (climate 1-7,\n"
    "                        slope 1-4, drainage 0-2, parent material 0-2,\n"
    "                        texture 0-2, reaction 1-4, fertility 0-2);\n"
    "                        an input workbook still overrides what it holds\n"
    "\n"
    "Run and results:\n"
    "  --years N             years to simulate, 1 to 100 (default 30)\n"
    "  --output FILE.xlsx    write the results into this workbook: an existing\n"
    "                        one keeps everything else, a new one is made from\n"
    "                        the output template (default: results.xlsx, unless\n"
    "                        --csv is given)\n"
    "  --csv DIR             write the results as CSV files into DIR, one per\n"
    "                        output sheet, and Info.csv\n"
    "\n"
    "Other jobs:\n"
    "  --write-defaults FILE.xlsx\n"
    "                        write the default parameters of the site\n"
    "                        classification (--site, or the default one) into\n"
    "                        FILE.xlsx: an existing input workbook keeps its land\n"
    "                        use, a new one is made from the input template\n"
    "  --erosion-factor X    run one year and print the farm's erosion for the\n"
    "                        erosion adjustment factor X (0 to 100)\n"
    "  --parameters          print the parameter set and exit\n"
    "  --parameter-table     print every parameter's allowed and usual values\n"
    "                        (a Markdown table) and exit\n"
    "  --parameter-table-csv the same as CSV\n"
    "  batch PLAN.toml ...   many runs from a plan file (pkavra-run batch --help)\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n";

// A mistake in the command line: reported with a hint, exit status 2.
struct UsageError {
    std::string message;
};
// Anything else that stops the job: reported as it is, exit status 1.
struct JobError {
    std::string message;
};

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

int ParseYears(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > MaxYears)
        throw UsageError{"--years must be a whole number from 1 to 100, not '" + std::string(text) + "'"};
    return value;
}

float ParseFactor(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 100.0))
        throw UsageError{"--erosion-factor must be a number from 0 to 100, not '" + std::string(text) + "'"};
    return static_cast<float>(value);
}

SiteChoice ParseSite(std::string_view text) {
    int v[7] = {};
    std::size_t pos = 0;
    for (int i = 0; i < 7; ++i) {
        const std::size_t comma = i < 6 ? text.find(',', pos) : text.size();
        const std::string_view part = comma == std::string_view::npos ? std::string_view() : text.substr(pos, comma - pos);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v[i]);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size())
            throw UsageError{"--site needs seven whole numbers separated by commas, such as 2,2,0,0,0,2,1; not '" +
                             std::string(text) + "'"};
        pos = comma + 1;
    }
    const SiteChoice c{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    if (const std::string problem = SiteChoiceRangeError(c); !problem.empty())
        throw UsageError{"--site: " + problem};
    return c;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view inlineValue;
        bool hasInlineValue = false;
        if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            inlineValue = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasInlineValue = true;
        }
        auto value = [&]() -> std::string_view {
            if (hasInlineValue) return inlineValue;
            if (i + 1 >= argc) throw UsageError{"option '" + std::string(arg) + "' needs a value"};
            return argv[++i];
        };
        auto flag = [&]() {
            if (hasInlineValue) throw UsageError{"option '" + std::string(arg) + "' takes no value"};
            return true;
        };
        if (arg == "--years")
            o.years = ParseYears(value());
        else if (arg == "--input")
            o.input = fs::path(value());
        else if (arg == "--output")
            o.output = fs::path(value());
        else if (arg == "--csv")
            o.csvDir = fs::path(value());
        else if (arg == "--site")
            o.site = ParseSite(value());
        else if (arg == "--write-defaults")
            o.writeDefaults = fs::path(value());
        else if (arg == "--erosion-factor")
            o.erosionFactor = ParseFactor(value());
        else if (arg == "--defaults")
            o.defaults = flag();
        else if (arg == "--parameters")
            o.listParameters = flag();
        else
            throw UsageError{"unknown option '" + std::string(argv[i]) + "'"};
    }
    if (o.input && o.defaults) throw UsageError{"--input and --defaults cannot be used together"};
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
    for (int r = 1; r <= 7; ++r) site += (r > 1 ? ", " : "") + s.Store().SiteInfo.Env[r];
    std::printf("Wrote the defaults of the site (%s) into %s\n", site.c_str(), fs::absolute(target).c_str());
}

void WriteOutputWorkbook(FarmSession& s, const fs::path& target) {
    s.WriteOutputTo(target);
    std::printf("Results written to %s\n", fs::absolute(target).c_str());
}

void PrintSummary(const TDataCollector& c, int years) {
    const TOutData& tree = c.AreaData(0);
    const TOutData& crop = c.AreaData(1);
    std::printf("%4s %10s %10s %10s %10s %10s %9s %9s %9s\n", "Year", "TreeGrowth", "CropGrowth", "Harvest",
                "Standing", "SoilC", "MineralN", "MineralP", "Erosion");
    std::printf("%4s %10s %10s %10s %10s %10s %9s %9s %9s\n", "", "kg/ha", "kg/ha", "kg/ha", "kg/ha", "kg C/ha",
                "kg/ha", "kg/ha", "kg/ha");
    for (int y = 0; y <= years; ++y) {
        if (y % 5 != 0 && y != years && y != 1) continue;
        double growth[2] = {0, 0}, harvest = 0;
        for (int k = 0; k < 4; ++k) {
            growth[0] += tree.PartGrowth(y)[k] * tree.AreaFraction(y);
            growth[1] += crop.PartGrowth(y)[k] * crop.AreaFraction(y);
        }
        for (int k = 0; k < 3; ++k)
            harvest += tree.PartHarvest(y)[k] * tree.AreaFraction(y) + crop.PartHarvest(y)[k] * crop.AreaFraction(y);
        const double standing = tree.Standing(y).PlantStanding() * tree.AreaFraction(y) +
                                crop.Standing(y).PlantStanding() * crop.AreaFraction(y);
        std::printf("%4d %10.1f %10.1f %10.1f %10.1f %10.1f %9.2f %9.2f %9.1f\n", y, growth[0], growth[1], harvest,
                    standing, c.Standing(y).SoilC(), c.Mineral(y).MineralPool(0), c.Mineral(y).MineralPool(1),
                    c.FarmYears(y).FarmErosion);
    }
    std::printf("Per hectare of farm; year 0 is the initial state.\n");
}

// Values outside what field data support do not stop the run; each is told.
void WarnImplausible(FarmSession& s) {
    for (const std::string& w : s.CheckParameters().Warnings) std::cerr << "pkavra-run: warning: " << w << "\n";
}

int Main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--parameter-table" || arg == "--parameter-table-csv") {
            std::cout << (arg == "--parameter-table" ? ParameterTableMarkdown() : ParameterTableCsv());
            return 0;
        }
        if (arg == "--version") {
            std::cout << "pkavra-run " << PKAVRA_VERSION << "\n";
            return 0;
        }
    }
    const Options o = ParseOptions(argc, argv);
    FarmSession s(ProgramFiles::OfRunningProgram());
    if (o.site) s.SetSiteChoice(*o.site);
    if (o.writeDefaults) {
        WriteDefaultsWorkbook(s, *o.writeDefaults);
        return 0;
    }

    std::string source = "the built-in default parameters";
    if (!o.defaults) {
        const fs::path input = o.input ? *o.input : s.Files().InputTemplate();
        if (!o.input && !fs::exists(input)) Fail("cannot find the template \"" + input.string() + "\"");
        if (const std::string missing = s.OpenInput(input); !missing.empty()) Fail(missing);
        source = o.input ? input.string() : "the example input workbook " + input.string();
    }
    if (o.listParameters) {
        ListParameters(s.Store(), std::cout);
        return 0;
    }
    WarnImplausible(s);
    if (o.erosionFactor) {
        s.RunYears(1);
        const double erosion = std::nearbyint(static_cast<double>(s.ErosionFor(*o.erosionFactor)));
        std::printf("Calculated Erosion = %.0f kg/ha/yr)\n", erosion);
        return 0;
    }

    const bool toWorkbook = o.output || !o.csvDir;
    const fs::path output = o.output ? *o.output : fs::path("results.xlsx");
    if (toWorkbook) s.CheckOutputTarget(output);  // before the run, not after it
    s.RunYears(o.years);
    s.Collector().Aggregate();
    std::printf("Pkavra: %d years on %s.\n\n", o.years, source.c_str());
    PrintSummary(s.Collector(), o.years);
    std::printf("\n");
    if (o.csvDir) {
        const auto files = WriteCsvFiles(BuildOutputSheets(s.Collector(), s.Store().SiteInfo), *o.csvDir);
        std::printf("Wrote %zu CSV files to %s\n", files.size(), fs::absolute(*o.csvDir).c_str());
    }
    if (toWorkbook) WriteOutputWorkbook(s, output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string_view(argv[1]) == "batch" || std::string_view(argv[1]) == "merge"))
        return pkavra::BatchMain(argc, argv);
    try {
        return Main(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "pkavra-run: " << e.message << "\nTry 'pkavra-run --help' for more information.\n";
        return 2;
    } catch (const JobError& e) {
        std::cerr << "pkavra-run: " << e.message << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 1;
    }
}
