// pkavra-run: the command-line front end of the farm model.
#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParameterListing.h"
#include "UCsvExport.h"
#include "UFarmMgr.h"
#include "UOutputRec.h"
#include "UOutputTables.h"

namespace {

using namespace pkavra;

constexpr const char* kUsage =
    "Usage: pkavra-run [OPTION]...\n"
    "Run the Pkavra farm model and report its results.\n"
    "\n"
    "  --defaults            run on the built-in default parameters (the default\n"
    "                        site classification and land use)\n"
    "  --years N             years to simulate, 1 to 100 (default 30)\n"
    "  --csv DIR             write the results as CSV files into DIR, one per\n"
    "                        output sheet, and Info.csv\n"
    "  --parameters          print the parameter set and exit\n"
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
    std::optional<std::string> csvDir;
};

int ParseYears(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > MaxYears)
        throw UsageError{"--years must be a whole number from 1 to 100, not '" + std::string(text) + "'"};
    return value;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool hasInlineValue = false;
        if (arg.starts_with("--") && arg.find('=') != std::string_view::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasInlineValue = true;
        }
        auto takeValue = [&]() -> std::string_view {
            if (hasInlineValue) return value;
            if (i + 1 >= argc) throw UsageError{"option '" + std::string(arg) + "' needs a value"};
            return argv[++i];
        };
        if (arg == "--years")
            o.years = ParseYears(takeValue());
        else if (arg == "--csv")
            o.csvDir = std::string(takeValue());
        else if (arg == "--defaults" && !hasInlineValue)
            o.defaults = true;
        else if (arg == "--parameters" && !hasInlineValue)
            o.listParameters = true;
        else
            throw UsageError{"unknown option '" + std::string(argv[i]) + "'"};
    }
    return o;
}

// The model as the program holds it at start: the farm manager applies the
// default site classification and land use; the site texts are then reset as
// the input reader does when it is created.
struct Model {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm{store, collector};
    Model() { store.ResetSiteInfo(); }
};

void RunModel(Model& m, int years) {
    const auto problems = m.farm.CheckParameters();
    if (!problems.empty()) {
        std::string text = "the parameters cannot be run:";
        for (const auto& p : problems) text += "\n  " + p;
        throw JobError{text};
    }
    m.farm.PrepareRun();
    if (m.farm.Run(years) == TFarmMgr::RunStatus::NoYears)
        throw JobError{"the land use has no period with a year, so no year can be simulated"};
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

int Main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "pkavra-run " << PKAVRA_VERSION << "\n";
            return 0;
        }
    }
    const Options o = ParseOptions(argc, argv);
    Model m;
    if (o.listParameters) {
        ListParameters(m.store, std::cout);
        return 0;
    }
    RunModel(m, o.years);
    const auto sheets = BuildOutputSheets(m.collector, m.store.SiteInfo);
    std::printf("Pkavra: %d years on the built-in default parameters.\n\n", o.years);
    PrintSummary(m.collector, o.years);
    if (o.csvDir) {
        const auto files = WriteCsvFiles(sheets, *o.csvDir);
        std::printf("\nWrote %zu CSV files to %s\n", files.size(), o.csvDir->c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
