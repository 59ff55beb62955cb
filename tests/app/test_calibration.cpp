// Calibration: twin experiments (observations that the model itself made
// from known parameter values, found again by the fit), parameters the
// observations cannot see, runs the checks refuse, the same answer on any
// number of threads, and plans that must be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "app/batch/BatchRandom.h"
#include "app/calibration/CalibrationPlan.h"
#include "app/calibration/CalibrationReport.h"
#include "app/calibration/Calibrator.h"
#include "io/CsvTable.h"
#include "io/Workbook.h"

using namespace pkavra;
using pkavra::test::ProgramFolder;
using pkavra::test::ReadBytes;
using pkavra::test::WriteBytes;
namespace fs = std::filesystem;

namespace {

// One estimated parameter of a twin experiment: its address as text, the box Lo to Hi the fit may
// search, and the Truth the observations are made at. Truth has to lie inside the box, since the
// tests expect the fit to come back to it.
struct TwinParam {
    const char* Name;
    double Lo, Hi, Truth;
};

// The example farm's parameters, read once.
const TParameterStore& ExampleStore() {
    // The lambda runs at the first call and returns the store by value, so the copy stays usable
    // after the session and its program folder have gone out of scope. Later calls reuse it, which
    // spares each test from opening the workbook again.
    static const TParameterStore store = [] {
        ProgramFolder program;
        FarmSession s(program.Files());
        s.OpenInput(program.ExampleInput());
        return s.Store();
    }();
    return store;
}

// Passes on the address and the box but leaves Truth out, so the fit gets no hint of the answer.
// With nullopt no parameter has a start value of its own.
std::vector<CalibratedParam> Params(const std::vector<TwinParam>& twin) {
    std::vector<CalibratedParam> out;
    for (const TwinParam& p : twin) out.push_back({ParseParamAddress(p.Name), p.Lo, p.Hi, std::nullopt, 0});
    return out;
}

// Observations of `quantities` every `every` years up to `years`, made by the
// model at the true values; with `noise` > 0, each gets normal noise of that
// share of its value as its sd (drawn from `seed`), and says so.
std::vector<Observation> TwinObservations(const std::vector<TwinParam>& twin, const std::vector<std::string>& quantities,
                                          int years, int every, double noise = 0, std::uint64_t seed = 1) {
    // A Calibrator needs its observations before it can simulate, so this list first fixes the
    // years and quantities with a dummy value of 1. With years 20 and every 2, each quantity gets
    // ten observations, for years 2, 4, ... 20; year 0 is not among them.
    std::vector<Observation> obs;
    for (const std::string& q : quantities)
        for (int y = every; y <= years; y += every) {
            Observation o;
            o.Year = y, o.Quantity = q, o.Value = 1.0;
            obs.push_back(o);
        }
    // This calibrator serves as the model that makes the data and is never asked to fit. Its
    // criterion compares with the dummy values and means nothing here, so only Values is read from
    // the simulation.
    const Calibrator maker({ExampleStore(), Params(twin), obs, years});
    std::vector<double> truth;
    for (const TwinParam& p : twin) truth.push_back(p.Truth);
    const auto model = maker.NewModel();
    const Calibrator::Simulation s = maker.Simulate(truth, *model);
    // A non-fatal check, because the ASSERT macros of GoogleTest cannot be used in a function that
    // returns a value.
    EXPECT_EQ(s.Problem, "");
    // The noise depends on the seed and on the order of the observations, one draw for each, so
    // the same arguments give the same data every time.
    RandomStream random = RandomStream::For(seed, 0);
    for (std::size_t i = 0; i < obs.size(); ++i) {
        // Values runs parallel to obs, so the index alone pairs a simulated value with its year
        // and quantity.
        obs[i].Value = s.Values[i];
        if (noise > 0) {
            // The sd is taken from the noiseless value, before the draw is added. With noise 0.02
            // a value of 50 gets an sd of 1, and a draw of -1.5 turns it into 48.5. Without noise
            // Sd keeps its default.
            obs[i].Sd = noise * std::abs(s.Values[i]);
            obs[i].Value += obs[i].Sd * random.StandardNormal();
        }
    }
    return obs;
}

// A set of parameters together with the quantities, the number of years and the spacing of the
// observations they are to be found from.
struct TwinCase {
    const char* Name;
    std::vector<TwinParam> Params;
    std::vector<std::string> Quantities;
    int Years, Every;
};

// Some tests pick a case by its index (0, 1 or 2) while others loop over the whole list, so new
// cases belong at the end; a change of order would change what the indexing tests run.
const std::vector<TwinCase>& TwinCases() {
    static const std::vector<TwinCase> cases = {
        {"two decomposition rates",
         {{"Decomp[1,2]", 0.01, 0.2, 0.06}, {"Decomp[2,2]", 0.0005, 0.01, 0.003}},
         {"SoilC.Total", "SoilC.Labile"}, 20, 2},
        {"decomposition and the crop's growth",
         {{"Decomp[1,2]", 0.01, 0.2, 0.06}, {"Decomp[2,2]", 0.0005, 0.01, 0.003}, {"BaseNPP[2,2]", 4000, 20000, 12000}},
         {"SoilC.Total", "Growth.CropTotal"}, 20, 2},
        {"decomposition, oxidation and the crop's growth",
         {{"Decomp[1,2]", 0.01, 0.2, 0.06}, {"Decomp[2,2]", 0.0005, 0.01, 0.003}, {"BaseNPP[2,2]", 4000, 20000, 12000},
          {"Oxid[2]", 0.3, 0.9, 0.5}},
         {"SoilC.Total", "SoilC.Humus", "Growth.CropTotal"}, 20, 2},
    };
    return cases;
}

}  // namespace

TEST(CalibrationTwin, WithoutNoiseEveryStartFindsTheTrueValues) {
    for (const TwinCase& c : TwinCases()) {
        SCOPED_TRACE(c.Name);
        // The closing 0 gives no number of years, and the calibrator then runs to the last
        // observed year, here 20. The observations carry no noise, so the true values reproduce
        // them.
        const Calibrator calibrator({ExampleStore(), Params(c.Params), TwinObservations(c.Params, c.Quantities, c.Years, c.Every), 0});
        CalibrationOptions options;
        options.Search.Starts = 6;
        options.Threads = 2;
        const CalibrationResult r = calibrator.Run(options);
        ASSERT_EQ(r.Starts.size(), 6u);
        // Every start is checked, not just the best one, so a search caught in a local minimum
        // fails the test even when another start succeeded. The tolerance is a thousandth of the
        // truth: for 0.06 the end point must lie within 0.00006.
        for (std::size_t s = 0; s < r.Starts.size(); ++s)
            for (std::size_t j = 0; j < c.Params.size(); ++j) {
                SCOPED_TRACE("start " + std::to_string(s) + ", " + c.Params[j].Name);
                EXPECT_NEAR(r.Starts[s].To[j], c.Params[j].Truth, 1e-3 * c.Params[j].Truth);
            }
        for (std::size_t j = 0; j < c.Params.size(); ++j) {
            EXPECT_NEAR(r.Fitted[j], c.Params[j].Truth, 1e-3 * c.Params[j].Truth) << c.Params[j].Name;
            EXPECT_EQ(r.Findings[j], ParamFinding::Fitted);
        }
    }
}

// With noise of a known sd, the true values lie within about two standard
// errors of the fitted ones, and the standard errors are neither zero nor
// as wide as the box.
TEST(CalibrationTwin, WithNoiseTheTrueValuesLieWithinTheStandardErrors) {
    for (const TwinCase& c : TwinCases()) {
        SCOPED_TRACE(c.Name);
        // Noise of 2 % with the fixed seed 11: the data, and with them the outcome of the checks
        // below, stay the same from run to run.
        const Calibrator calibrator(
            {ExampleStore(), Params(c.Params), TwinObservations(c.Params, c.Quantities, c.Years, c.Every, 0.02, 11), 0});
        CalibrationOptions options;
        options.Search.Starts = 4;
        options.Threads = 2;
        const CalibrationResult r = calibrator.Run(options);
        for (std::size_t j = 0; j < c.Params.size(); ++j) {
            SCOPED_TRACE(c.Params[j].Name);
            // A standard error that is NaN or infinite says nothing about the fit, so the test
            // stops here before comparing with it.
            ASSERT_TRUE(std::isfinite(r.Se[j]));
            EXPECT_GT(r.Se[j], 0);
            // Half the box's width is the upper limit: for Decomp[1,2], with its box 0.01 to 0.2,
            // the standard error must stay below 0.095. Without such a limit a huge error would
            // let the distance check below pass for almost any fitted value.
            EXPECT_LT(r.Se[j], 0.5 * (c.Params[j].Hi - c.Params[j].Lo));
            EXPECT_LE(std::abs(r.Fitted[j] - c.Params[j].Truth), 2.5 * r.Se[j]);
        }
    }
}

// BaseNPP[3,2] belongs to a third period, which the example farm does not
// have: no observation can see it.
TEST(CalibrationTwin, AParameterTheObservationsCannotSeeIsNotFitted) {
    // The observations are made from `seen` alone, while the fit is asked for both parameters. In
    // the results index 0 is therefore the one that shows in the data and index 1 the one that
    // does not; the truth given for the latter is not used.
    const std::vector<TwinParam> seen = {{"Decomp[1,2]", 0.01, 0.2, 0.06}};
    std::vector<TwinParam> asked = seen;
    asked.push_back({"BaseNPP[3,2]", 1000, 20000, 5000});
    const Calibrator calibrator(
        {ExampleStore(), Params(asked), TwinObservations(seen, {"SoilC.Total", "SoilC.Labile"}, 20, 2), 0});
    CalibrationOptions options;
    options.Search.Starts = 3;
    const CalibrationResult r = calibrator.Run(options);
    EXPECT_EQ(r.Findings[0], ParamFinding::Fitted);
    // The tolerance is again a thousandth of the true value, so the unseen parameter must not
    // spoil the fit of the other.
    EXPECT_NEAR(r.Fitted[0], 0.06, 0.06e-3);
    EXPECT_TRUE(std::isfinite(r.Se[0]));
    EXPECT_EQ(r.Findings[1], ParamFinding::NotIdentifiable);
    // An unidentifiable parameter keeps its initial value even where that lies outside the box: 0
    // is below the lower bound of 1000 and is not moved up to it. That is also why AtBound must
    // stay false and the standard error is NaN rather than 0.
    EXPECT_EQ(r.Fitted[1], r.Initial[1]);
    EXPECT_EQ(r.Initial[1], 0);  // the example's value of the unused cell
    EXPECT_TRUE(std::isnan(r.Se[1]));
    EXPECT_FALSE(r.AtBound[1]);
    ASSERT_EQ(r.Warnings.size(), 1u);
    EXPECT_NE(r.Warnings[0].find("BaseNPP[3,2] is not identifiable"), std::string::npos) << r.Warnings[0];
}

// Each start's search depends on its start point only, and the global search
// runs on one thread: the same seed gives the same numbers, bit for bit,
// whatever the number of threads.
TEST(Calibration, TheSameSeedGivesTheSameResultOnAnyNumberOfThreads) {
    const TwinCase& c = TwinCases()[1];
    const Calibrator calibrator(
        {ExampleStore(), Params(c.Params), TwinObservations(c.Params, c.Quantities, c.Years, c.Every, 0.02, 5), 0});
    std::vector<CalibrationResult> results;
    // One calibrator serves all three runs, so anything a run left behind in it would show up as a
    // difference as well. Five starts do not divide evenly over two or three threads, which varies
    // who searches what.
    for (const int threads : {1, 2, 3}) {
        CalibrationOptions options;
        options.Search.Starts = 5;
        options.Search.Seed = 42;
        options.Search.Global = GlobalMethod::Crs;
        options.Search.Evaluations = 150;
        options.Threads = threads;
        results.push_back(calibrator.Run(options));
    }
    const CalibrationResult& one = results[0];
    // Starts = 5 counts the initial values and the hypercube's points; the end point of the global
    // search comes on top and stands first.
    ASSERT_EQ(one.Starts.size(), 6u);  // the global search's best, the initial values, 4 of the hypercube
    EXPECT_EQ(one.Starts[0].Kind, "global");
    for (std::size_t t = 1; t < results.size(); ++t) {
        SCOPED_TRACE("threads " + std::to_string(t + 1));
        const CalibrationResult& other = results[t];
        // The comparisons are exact, with no tolerance. They also need real numbers on both sides:
        // a NaN in Se would differ from itself and fail the test.
        EXPECT_EQ(other.Fitted, one.Fitted);
        EXPECT_EQ(other.Se, one.Se);
        EXPECT_EQ(other.Criterion, one.Criterion);
        EXPECT_EQ(other.Runs, one.Runs);
        ASSERT_EQ(other.Starts.size(), one.Starts.size());
        for (std::size_t s = 0; s < one.Starts.size(); ++s) {
            EXPECT_EQ(other.Starts[s].From, one.Starts[s].From);
            EXPECT_EQ(other.Starts[s].To, one.Starts[s].To);
            EXPECT_EQ(other.Starts[s].Criterion, one.Starts[s].Criterion);
        }
    }
    // Another seed spreads the starts elsewhere.
    CalibrationOptions options;
    // No global search is asked for here, so the list is one shorter and the first hypercube point
    // stands at index 1, against index 2 in the runs above. Ten evaluations are enough, because
    // only the start points are compared.
    options.Search.Starts = 5;
    options.Search.Seed = 43;
    options.Search.Evaluations = 10;
    const CalibrationResult otherSeed = calibrator.Run(options);
    EXPECT_NE(otherSeed.Starts[1].From, one.Starts[2].From);
}

// The starts of a Latin hypercube take each slice of each parameter's box once.
TEST(Calibration, TheStartsCoverEveryParametersBoxInEqualSlices) {
    const TwinCase& c = TwinCases()[2];
    // Two observed years and few evaluations keep this short: the test looks at where the searches
    // begin, not at where they end.
    const Calibrator calibrator({ExampleStore(), Params(c.Params), TwinObservations(c.Params, c.Quantities, 10, 5), 0});
    CalibrationOptions options;
    options.Search.Starts = 9;
    options.Search.Evaluations = 10;
    const CalibrationResult r = calibrator.Run(options);
    ASSERT_EQ(r.Starts.size(), 9u);
    for (std::size_t j = 0; j < c.Params.size(); ++j) {
        // Of the nine starts the first is the initial values, which follow no slicing, so the loop
        // begins at 1. That leaves eight hypercube points for eight slices, and each slice must be
        // hit exactly once.
        std::vector<int> slices(8, 0);
        for (std::size_t s = 1; s < r.Starts.size(); ++s) {
            // The point's place in the box as a share from 0 to 1. For BaseNPP[2,2], with its box
            // 4000 to 20000, a start of 9000 gives 0.3125, times 8 is 2.5, so slice 2 is counted.
            const double u = (r.Starts[s].From[j] - c.Params[j].Lo) / (c.Params[j].Hi - c.Params[j].Lo);
            // A point exactly on the upper bound gives 8, one past the last slice; the clamp
            // counts it in slice 7 and keeps the index inside the vector.
            ++slices[static_cast<std::size_t>(std::clamp(static_cast<int>(u * 8), 0, 7))];
        }
        EXPECT_EQ(slices, std::vector<int>(8, 1)) << c.Params[j].Name;
    }
}

// The tree area's share in the second period must add up to 1 with the
// crop's: every other value is refused by the checks, and costs a penalty
// instead of ending the fit.
TEST(Calibration, RefusedRunsArePenalisedNotFatal) {
    const std::vector<TwinParam> twin = {{"LandUse[2,2]", 0.1, 0.3, 0.2}};
    const Calibrator calibrator({ExampleStore(), Params(twin), TwinObservations(twin, {"SoilC.Total"}, 10, 2), 0});
    const auto model = calibrator.NewModel();
    // Simulate reports a refused run through Problem and a large criterion instead of throwing,
    // which lets a search go on past such a point.
    const Calibrator::Simulation refused = calibrator.Simulate({0.25}, *model);
    EXPECT_NE(refused.Problem.find("refused"), std::string::npos) << refused.Problem;
    EXPECT_GT(refused.Criterion, 1e3);
    CalibrationOptions options;
    options.Search.Starts = 3;
    const CalibrationResult r = calibrator.Run(options);
    // Exact comparisons, as no value near 0.2 would do: the checks accept that one only. The
    // observations came from the same model at 0.2 without noise, so the residuals are zero and so
    // is the criterion.
    EXPECT_EQ(r.Fitted[0], 0.2);
    EXPECT_EQ(r.Criterion, 0);
}

TEST(Calibration, StoppedBeforeItBeganKeepsTheInitialValues) {
    const TwinCase& c = TwinCases()[0];
    const Calibrator calibrator({ExampleStore(), Params(c.Params), TwinObservations(c.Params, c.Quantities, 10, 5), 0});
    // Already set when Run is called, so no search gets going. The options hold a pointer to the
    // flag, which therefore has to outlive the run.
    std::atomic<bool> stop{true};
    CalibrationOptions options;
    options.Stop = &stop;
    const CalibrationResult r = calibrator.Run(options);
    EXPECT_TRUE(r.Interrupted);
    EXPECT_EQ(r.Fitted, r.Initial);
    EXPECT_TRUE(r.Warnings.empty());
}

// Observations that no run can match are refused before anything runs.
TEST(Calibration, ObservationsOutsideTheRunAreRefused) {
    // Years is the length asked for, with 0 leaving it to the observations; that is how year 101
    // meets the limit of 100 years without a length being given. The first possible year depends
    // on the quantity's sheet: SoilC.Total starts at year 0, Growth.CropTotal at year 1.
    struct Case {
        const char* Name;
        int Year;
        const char* Quantity;
        int Years;
        const char* Message;
    } cases[] = {
        {"unknown quantity", 5, "SoilC.Nothing", 0, "\"SoilC.Nothing\" is no quantity"},
        {"beyond the years", 12, "SoilC.Total", 10, "outside the run's years 0 to 10"},
        {"year 0 of a sheet without it", 0, "Growth.CropTotal", 10, "outside the run's years 1 to 10"},
        {"beyond 100 years", 101, "SoilC.Total", 0, "beyond the 100 years"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Observation o;
        o.Year = c.Year, o.Quantity = c.Quantity, o.Value = 1;
        try {
            // The constructor itself must throw, before any model is made. Reaching the line after
            // it means the observation was accepted, and an exception of another type is not
            // caught here and fails the test too.
            Calibrator({ExampleStore(), Params({{"Decomp[1,2]", 0.01, 0.2, 0.06}}), {o}, c.Years});
            ADD_FAILURE() << "accepted";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

// --- plans --------------------------------------------------------------------------

namespace {

// The first parameter leaves out its box and the second gives everything, so both ways are read.
// The search settings differ from the defaults checked further down, so a key that was ignored
// would be noticed.
const char* const kGoodPlan = R"(
[base]
input = "farm.xlsx"
[[parameter]]
name = "Decomp[1,2]"
[[parameter]]
name = "Decomp[2,2]"
min = 0.001
max = 0.02
start = 0.004
[observations]
file = "soil/obs.csv"
quantity = "SoilC.Total"
[search]
starts = 12
seed = 7
method = "nelder-mead"
global = "direct"
evaluations = 500
)";

}  // namespace

TEST(CalibrationPlan, AGoodPlanIsReadWithItsDefaults) {
    // The text is handed over directly and the path tells where the plan would lie. Relative names
    // in the plan are resolved against that folder, so "soil/obs.csv" becomes
    // /work/fits/soil/obs.csv.
    const CalibrationPlan p = ParseCalibrationPlan(kGoodPlan, "/work/fits/farm.toml");
    EXPECT_EQ(p.BaseInput, fs::path("/work/fits/farm.xlsx"));
    EXPECT_FALSE(p.Years);
    ASSERT_EQ(p.Params.size(), 2u);
    // Decomp[1,2]'s usual range, 0 to 0.5, when the plan gives none.
    EXPECT_EQ(p.Params[0].Lo, 0);
    EXPECT_EQ(p.Params[0].Hi, 0.5);
    EXPECT_FALSE(p.Params[0].Start);
    EXPECT_EQ(p.Params[1].Lo, 0.001);
    EXPECT_EQ(p.Params[1].Hi, 0.02);
    EXPECT_EQ(p.Params[1].Start, 0.004);
    EXPECT_EQ(p.ObservationsFile, fs::path("/work/fits/soil/obs.csv"));
    EXPECT_EQ(p.ObservationsQuantity, "SoilC.Total");
    EXPECT_EQ(p.Search.Starts, 12);
    EXPECT_EQ(p.Search.Seed, 7u);
    EXPECT_EQ(p.Search.Local, LocalMethod::NelderMead);
    EXPECT_EQ(p.Search.Global, GlobalMethod::Direct);
    EXPECT_EQ(p.Search.Evaluations, 500);
    EXPECT_EQ(p.ResultsFolder, fs::path("/work/fits/farm-results"));

    // The smallest plan that is accepted: one parameter and nothing else. Input and observations
    // file then stay empty, and the search settings show their defaults.
    const CalibrationPlan least = ParseCalibrationPlan("[[parameter]]\nname = \"Humus[3]\"\n", "p.toml");
    EXPECT_FALSE(least.BaseInput);
    EXPECT_FALSE(least.ObservationsFile);
    EXPECT_EQ(least.Search.Starts, 8);
    EXPECT_EQ(least.Search.Local, LocalMethod::Bobyqa);
    EXPECT_EQ(least.Search.Global, GlobalMethod::None);
}

TEST(CalibrationPlan, PlansThatCannotBeFittedAreRefusedAtTheirLine) {
    struct Case {
        const char* Name;
        const char* Text;
        const char* Message;
    } cases[] = {
        {"no parameter", "[base]\nyears = 10\n", "p.toml: the plan names no [[parameter]]"},
        {"a whole-number cell", "[[parameter]]\nname = \"NPeriods\"\n", "p.toml:1: NPeriods takes whole numbers"},
        {"a flag", "[[parameter]]\nname = \"LandUse[1,4]\"\n", "takes 0 or 1"},
        {"min above max", "[[parameter]]\nname = \"Humus[3]\"\nmin = 0.1\nmax = 0.05\n", "p.toml:1: Humus[3]: min must be below max"},
        {"min outside the limits", "[[parameter]]\nname = \"Humus[3]\"\nmin = -0.1\nmax = 0.05\n",
         "min -0.1 is outside the limits 0 to 1"},
        {"start outside the box", "[[parameter]]\nname = \"Humus[3]\"\nmin = 0.01\nmax = 0.05\nstart = 0.2\n",
         "p.toml:5: Humus[3]: start 0.2 lies outside min 0.01 to max 0.05"},
        {"twice", "[[parameter]]\nname = \"Humus[3]\"\n[[parameter]]\nname = \"Humus[3]\"\n", "p.toml:3: Humus[3] is estimated twice"},
        {"not a cell", "[[parameter]]\nname = \"Humus[7]\"\n", "p.toml:1: \"Humus[7]\" lies outside Humus"},
        {"a batch's key", "[design]\ntype = \"grid\"\n[[parameter]]\nname = \"Humus[3]\"\n", "p.toml:1: unknown key \"design\""},
        {"an unknown method", "[[parameter]]\nname = \"Humus[3]\"\n[search]\nmethod = \"powell\"\n",
         "p.toml:4: method must be \"bobyqa\" or \"nelder-mead\""},
        {"an unknown global method", "[[parameter]]\nname = \"Humus[3]\"\n[search]\nglobal = \"anneal\"\n",
         "global must be \"crs\", \"direct\" or \"none\""},
        {"no starts", "[[parameter]]\nname = \"Humus[3]\"\n[search]\nstarts = 0\n", "\"starts\" must lie between 1 and 10000"},
        {"a quantity without a file", "[[parameter]]\nname = \"Humus[3]\"\n[observations]\nquantity = \"SoilC.Total\"\n",
         "p.toml:4: \"quantity\" names what the values of an observations file are"},
        {"a workbook and a site", "[base]\ninput = \"a.xlsx\"\nsite = [2, 2, 0, 0, 0, 2, 1]\n[[parameter]]\nname = \"Humus[3]\"\n",
         "not both"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            ParseCalibrationPlan(c.Text, "p.toml");
            ADD_FAILURE() << "accepted";
        } catch (const PlanError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}

// --- the command's results ----------------------------------------------------------

namespace {

// A plan on a copy of the example farm, fitted to observations the model
// made at the true values, written as a year,quantity,value file.
struct TwinJob {
    // The folder must be declared before the paths, because members are initialised in this order
    // and both paths are built from it. Its files are needed for as long as the job is in use.
    ProgramFolder program;
    fs::path input = program.ExampleInput();
    fs::path plan = program.dir / "farm.toml";
    // BaseNPP[3,2] is the parameter the observations cannot see. It stands last, so the tests
    // check the first two as fitted and the third on its own.
    std::vector<TwinParam> twin = {{"Decomp[1,2]", 0.01, 0.2, 0.06}, {"Decomp[2,2]", 0.0005, 0.01, 0.003},
                                   {"BaseNPP[3,2]", 1000, 9000, 5000}};

    // Writes the observations first and then a plan naming them, both in the program's folder so
    // that relative names work. The file has no column for an sd, and the true values appear in
    // neither the observations' header nor the plan, which holds just the boxes.
    TwinJob() {
        std::string csv = "year,quantity,value\n";
        for (const Observation& o : TwinObservations(twin, {"SoilC.Total", "SoilC.Labile"}, 20, 2))
            csv += std::to_string(o.Year) + "," + o.Quantity + "," + CsvNumber(o.Value) + "\n";
        WriteBytes(program.dir / "obs.csv", csv);
        std::string text = "[base]\ninput = \"farm.xlsx\"\n[observations]\nfile = \"obs.csv\"\n[search]\nstarts = 4\n";
        for (const TwinParam& p : twin)
            text += "[[parameter]]\nname = \"" + std::string(p.Name) + "\"\nmin = " + CsvNumber(p.Lo) + "\nmax = " +
                    CsvNumber(p.Hi) + "\n";
        WriteBytes(plan, text);
    }
};

}  // namespace

// The fit's files: the fitted values in calibration.csv and in their cells
// of fitted.xlsx (run again, they give the observations back), the unseen
// cell left as it was, and the input workbook untouched.
TEST(CalibrationJob, TheResultsHoldTheFitAndTheFittedWorkbookRunsIt) {
    TwinJob job;
    // Read before the fit, to prove afterwards byte by byte that the input was not written to.
    const std::string inputBefore = ReadBytes(job.input);
    CalibrationJobOptions options;
    options.Threads = 2;
    const CalibrationJobReport report = RunCalibration(ReadCalibrationPlan(job.plan), job.program.Files(), options);
    EXPECT_FALSE(report.Interrupted);
    const fs::path folder = job.program.dir / "farm-results";
    std::vector<std::string> names;
    for (const fs::path& f : report.Files) names.push_back(f.filename().string());
    // The order counts as well as the names: the report lists the files in this sequence.
    EXPECT_EQ(names, (std::vector<std::string>{"calibration.csv", "fit.csv", "summary.xlsx", "fitted.xlsx", "Manifest.csv"}));
    EXPECT_EQ(ReadBytes(job.input), inputBefore);

    const CsvTable calibration = ReadCsvTable(folder / "calibration.csv");
    EXPECT_EQ(calibration.Header, (std::vector<std::string>{"parameter", "initial", "fitted", "min", "max", "se", "at_bound", "status"}));
    ASSERT_EQ(calibration.Rows.size(), 3u);
    for (std::size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(job.twin[j].Name);
        const std::vector<std::string>& row = calibration.Rows[j];
        EXPECT_EQ(row[0], job.twin[j].Name);
        double fitted = 0;
        ASSERT_TRUE(ParseCsvNumber(row[2], fitted));
        EXPECT_NEAR(fitted, job.twin[j].Truth, 1e-3 * job.twin[j].Truth);
        EXPECT_EQ(row[7], "fitted");
    }
    // The whole row is compared as text. For a parameter that is not identifiable the file leaves
    // fitted and se blank, so nobody takes the unchanged initial value for a result.
    EXPECT_EQ(calibration.Rows[2], (std::vector<std::string>{"BaseNPP[3,2]", "0", "", "1000", "9000", "", "false", "not identifiable"}));

    const CsvTable fit = ReadCsvTable(folder / "fit.csv");
    ASSERT_EQ(fit.Rows.size(), 4u);  // two quantities, for the base and the fitted values
    EXPECT_EQ(fit.Rows[0][0] + " " + fit.Rows[0][1], "base SoilC.Total");
    EXPECT_EQ(fit.Rows[3][0] + " " + fit.Rows[3][1], "fitted SoilC.Labile");
    for (const std::vector<std::string>& row : fit.Rows) {
        // The two limits work together. An error above 0.001 at the base values shows that the fit
        // had something to improve, and one below 0.0001 at the fitted values shows that it did.
        double rrmse = 0;
        ASSERT_TRUE(ParseCsvNumber(row[5], rrmse));
        if (row[0] == "fitted") EXPECT_LT(rrmse, 1e-4) << row[1];
        else EXPECT_GT(rrmse, 1e-3) << row[1];
    }

    // A fresh session reads the workbook from disk, so what is checked is what a user would open,
    // not values still held in memory by the fit.
    FarmSession fitted(job.program.Files());
    fitted.OpenInput(folder / "fitted.xlsx");
    const TParameterStore& store = fitted.Store();
    for (std::size_t j = 0; j < 2; ++j) {
        const ParamAddress a = ParseParamAddress(job.twin[j].Name);
        // The cell must agree with the result to a millionth of its value; for 0.06 that is
        // 0.00000006.
        EXPECT_NEAR(StoreCellValue(store, a.Range, a.Row, a.Col), report.Result.Fitted[j], 1e-6 * report.Result.Fitted[j]);
    }
    // Neither a parameter left unfitted nor a cell the plan does not name may change: the first
    // keeps its 0, the second the example's value.
    EXPECT_EQ(StoreCellValue(store, "BaseNPP", 3, 2), 0);
    EXPECT_EQ(StoreCellValue(store, "Decomp", 1, 1), StoreCellValue(ExampleStore(), "Decomp", 1, 1));

    Workbook summary(folder / "summary.xlsx");
    EXPECT_EQ(summary.sheetNames(), (std::vector<std::string>{"Calibration", "Correlation", "Observations", "Fit", "Starts"}));
}

// Stopped before its first search, the fit still writes its files: the base's
// values, which the summary calls interrupted.
TEST(CalibrationJob, AnInterruptedFitWritesTheBestSoFar) {
    TwinJob job;
    std::atomic<bool> stop{true};
    CalibrationJobOptions options;
    options.Stop = &stop;
    const CalibrationJobReport report = RunCalibration(ReadCalibrationPlan(job.plan), job.program.Files(), options);
    EXPECT_TRUE(report.Interrupted);
    const CsvTable calibration = ReadCsvTable(job.program.dir / "farm-results" / "calibration.csv");
    // Compared as text, so the initial and the fitted value must be written in the same digits.
    EXPECT_EQ(calibration.Rows[0][1], calibration.Rows[0][2]);  // initial, fitted
    Workbook summary(job.program.dir / "farm-results" / "summary.xlsx");
    const std::string title = summary.sheet("Calibration").cell(1, 1).text();
    EXPECT_NE(title.find("interrupted"), std::string::npos) << title;
}

TEST(CalibrationJob, ABaseWithoutObservationsIsRefused) {
    TwinJob job;
    // Replaces the job's plan with one that has no [observations]. The obs.csv still in the folder
    // is not picked up by itself; the input's sheet Observed is searched instead, and the message
    // says so.
    WriteBytes(job.plan, "[base]\ninput = \"farm.xlsx\"\n[[parameter]]\nname = \"Humus[3]\"\n");
    try {
        RunCalibration(ReadCalibrationPlan(job.plan), job.program.Files(), {});
        ADD_FAILURE() << "accepted";
    } catch (const PlanError& e) {
        EXPECT_NE(std::string(e.what()).find("there are no observations in the sheet Observed of"), std::string::npos)
            << e.what();
    }
    // The refusal comes before any output, so not even an empty results folder may be left behind.
    EXPECT_FALSE(fs::exists(job.program.dir / "farm-results"));
}

// The fit's simulated value of an observation is the run's value of its
// quantity in its year, as a run of the session pairs it with observations
// (year 0 included where its sheet has the row).
TEST(Calibration, SimulatedValuesAreTheRunsValuesOfTheObservedYears) {
    // The quantities are mixed on purpose, with SoilC.Total at three places in the list, so a
    // result grouped by quantity or sheet would land on the wrong observation. The value 1000 is
    // arbitrary.
    std::vector<Observation> obs;
    for (const auto& [year, quantity] : std::vector<std::pair<int, std::string>>{
             {0, "SoilC.Total"}, {1, "SoilC.Total"}, {7, "SoilC.Humus"}, {12, "Growth.CropTotal"}, {12, "SoilC.Total"}}) {
        Observation o;
        o.Year = year, o.Quantity = quantity, o.Value = 1000;
        obs.push_back(o);
    }
    const Calibrator calibrator({ExampleStore(), Params({{"Decomp[1,2]", 0.01, 0.2, 0.06}}), obs, 0});
    // No length was given, so the latest observed year decides.
    EXPECT_EQ(calibrator.Years(), 12);
    const auto model = calibrator.NewModel();
    const Calibrator::Simulation s = calibrator.Simulate({0.07}, *model);
    ASSERT_EQ(s.Problem, "");

    ProgramFolder program;
    FarmSession session(program.Files());
    session.OpenInput(program.ExampleInput());
    // The same cell and value that Simulate was given, followed by the same number of years. The
    // collector is aggregated before the pairing, which reads the run's values from it.
    SetStoreCell(session.Store(), "Decomp", 1, 2, 0.07);
    session.RunYears(12);
    session.Collector().Aggregate();
    const std::vector<ObservedPoint> paired = PairWithRun(obs, session.Collector());
    ASSERT_EQ(paired.size(), obs.size());
    for (std::size_t i = 0; i < obs.size(); ++i) {
        SCOPED_TRACE(obs[i].Quantity + " " + std::to_string(obs[i].Year));
        // Exact equality: the fit's way of running the model must not differ from the session's
        // even by rounding.
        EXPECT_EQ(s.Values[i], paired[i].Simulated);
    }
    // The criterion with each residual relative to its quantity's scale.
    double expected = 0;
    // Each squared residual is divided by the mean square of its quantity's observed values.
    // SoilC.Total has three values of 1000, so squares is 3,000,000, n is 3 and the divisor
    // 1,000,000; a simulated 1100 would then add 10,000 / 1,000,000 = 0.01. No observation gives
    // an sd, so this scale applies to them all.
    for (std::size_t i = 0; i < obs.size(); ++i) {
        double squares = 0;
        for (const Observation& o : obs)
            if (o.Quantity == obs[i].Quantity) squares += o.Value * o.Value;
        const double n = static_cast<double>(std::count_if(obs.begin(), obs.end(), [&](const Observation& o) { return o.Quantity == obs[i].Quantity; }));
        expected += (s.Values[i] - 1000) * (s.Values[i] - 1000) / (squares / n);
    }
    // The tolerance is relative and very small, leaving room for rounding in the sum and nothing
    // more.
    EXPECT_NEAR(s.Criterion, expected, 1e-12 * expected);
}
