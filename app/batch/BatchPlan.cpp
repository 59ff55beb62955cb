/*
 * Turns a plan's TOML text into a checked BatchPlan, refusing what cannot run and collecting
 * warnings about runs that will be refused. ReadBatchPlan loads the file and hands its text to
 * ParseBatchPlan, where PlanReader goes through the tables in an order in which each step can use
 * what earlier ones stored. A runs design then gets its parameters from its CSV file, and two
 * checks over the finished plan follow. The functions for cell names, distributions and design
 * names serve both the reading and its messages.
 */
#include "BatchPlan.h"

#include <toml++/toml.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "BatchMorris.h"
#include "BatchRandom.h"
#include "BatchSampling.h"
#include "PlanToml.h"
#include "io/CsvTable.h"
#include "io/FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

// --- parameter names --------------------------------------------------------------

namespace {

// "2.3 %" for 0.023; shares under 10 % with one decimal.
std::string PercentText(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, share < 0.1 ? "%.1f %%" : "%.0f %%", 100.0 * share);
    return buf;
}

// Spaces around the number are allowed, but what remains must be a number to its end, so "1x" and
// "" fail. A negative number passes, so callers check the range; value means something only when
// the result is true.
bool ParseIndex(std::string_view text, int& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string ShapeText(const ParamRange& s) {
    if (s.Cols == 1) return std::to_string(s.Rows) + (s.Rows == 1 ? " cell" : " rows");
    return std::to_string(s.Rows) + (s.Rows == 1 ? " row" : " rows") + " and " + std::to_string(s.Cols) + " columns";
}

}  // namespace

// Takes "Range" for a single cell, "Range[3]" for a range of one column and "Range[3,2]" for any
// range. Errors are std::invalid_argument without a place in the plan, which the callers add.
ParamAddress ParseParamAddress(std::string_view text) {
    const std::size_t open = text.find('[');
    const std::string range(text.substr(0, open));
    const ParamRange* shape = ParamRangeOf(range);
    if (shape == nullptr)
        throw std::invalid_argument("\"" + range +
                                    "\" is not a parameter range of the input workbook (pkavra-run "
                                    "--parameter-table lists them)");
    // Row and column start at 1, so "Range[3]" means [3,1] and the bare name of a single cell
    // means [1,1].
    ParamAddress a{range, 1, 1, nullptr};
    if (open != std::string_view::npos) {
        if (!text.ends_with(']'))
            throw std::invalid_argument("\"" + std::string(text) + "\": an index is written [row,column] or [row]");
        // Drops the name and both brackets: in "H[1,2]" open is 1 and the size 6, which leaves the
        // 3 characters "1,2".
        const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
        const std::size_t comma = inside.find(',');
        // Splits at the first comma only; in "1,2,3" the second part is "2,3", which ParseIndex
        // refuses.
        const bool ok = comma == std::string_view::npos
                            ? ParseIndex(inside, a.Row)
                            : ParseIndex(inside.substr(0, comma), a.Row) && ParseIndex(inside.substr(comma + 1), a.Col);
        if (!ok) throw std::invalid_argument("\"" + std::string(text) + "\": an index is written [row,column] or [row]");
        // One index does not name a cell when there are several columns, so it is refused rather
        // than read as column 1.
        if (comma == std::string_view::npos && shape->Cols > 1)
            throw std::invalid_argument("\"" + std::string(text) + "\": " + range + " has " + ShapeText(*shape) +
                                        ", so a cell is named " + range + "[row,column]");
    } else if (!shape->SingleCell()) {
        throw std::invalid_argument("\"" + range + "\" has " + ShapeText(*shape) + "; name one cell, such as " +
                                    StoreCellName(range, 1, 1));
    }
    if (a.Row < 1 || a.Row > shape->Rows || a.Col < 1 || a.Col > shape->Cols)
        throw std::invalid_argument("\"" + std::string(text) + "\" lies outside " + range + ", which has " +
                                    ShapeText(*shape));
    // A cell can lie within the range's shape and still have no entry. The plan's checks use Entry
    // without testing it, so the refusal of null here is what they rest on.
    a.Entry = EntryFor(range, a.Row, a.Col);
    if (a.Entry == nullptr)
        throw std::invalid_argument("\"" + std::string(text) + "\" is a cell the model does not read");
    return a;
}

// --- distributions ------------------------------------------------------------------

double Distribution::Sample(RandomStream& random) const {
    // A truncated distribution of whatever kind leaves the switch through the Beta case, so its
    // value comes from one uniform number by FromUnit and nothing is drawn again until it fits.
    switch (Truncated() ? Kind::Beta : Type) {
        case Kind::Uniform: return A + (B - A) * random.Uniform();
        case Kind::Normal: return A + B * random.StandardNormal();
        // A and B are the mean and standard deviation of the logarithm, so the median of the
        // values is exp(A).
        case Kind::LogNormal: return std::exp(A + B * random.StandardNormal());
        case Kind::Triangular: {
            // The inverse of the distribution function.
            const double u = random.Uniform();
            // The probability of a value below the mode. With min 0, mode 1 and max 4 it is 0.25;
            // u = 0.25 gives 4 - √(0.75 · 4 · 3) = 1, the mode, and u = 0.8125 gives 4 - √2.25 =
            // 2.5. The plan reader ensures min < max, so the divisor is not 0.
            const double split = (B - A) / (C - A);
            if (u < split) return A + std::sqrt(u * (C - A) * (B - A));
            return C - std::sqrt((1 - u) * (C - A) * (C - B));
        }
        case Kind::Beta: break;  // and every truncated distribution
    }
    return FromUnit(random.UniformOpen());
}

// The probability that a draw falls outside the limits, from 0 to 1. A uniform distribution from 0
// to 1 under limits 0.2 to 0.9 gives 0.2 + 0.1 = 0.3.
double Distribution::OutsideShare(const Bounds& limits) const {
    // The share of the truncated distribution below Lo, or above Hi.
    const double lo = Truncated() ? Cdf(Lo) : 0.0, hi = Truncated() ? Cdf(Hi) : 1.0;
    // The distribution function after truncation: 0 up to Lo, 1 from Hi on, and between them the
    // whole distribution's function rescaled to that stretch.
    const auto cdf = [&](double x) {
        if (x <= Lo) return 0.0;
        if (x >= Hi) return 1.0;
        // Far out in a tail both ends can round to the same probability; the fixed 0.5 avoids
        // dividing 0 by 0.
        return hi > lo ? (Cdf(x) - lo) / (hi - lo) : 0.5;
    };
    // When the distribution lies wholly on one side of the limits, one term is 1 and the other 0,
    // which callers test as >= 1.0.
    return cdf(limits.Lo) + (1.0 - cdf(limits.Hi));
}

std::string Distribution::Text() const {
    const auto n = [](double v) { return FormatCellNumber(v); };
    if (Truncated()) {
        // Describes the distribution without its bounds first and then adds them. Clearing Lo and
        // Hi in the copy is what ends the recursion.
        Distribution whole = *this;
        whole.Lo = -HUGE_VAL, whole.Hi = HUGE_VAL;
        return whole.Text() + " within " + n(Lo) + " to " + n(Hi);
    }
    switch (Type) {
        case Kind::Uniform: return "uniform(min " + n(A) + ", max " + n(B) + ")";
        case Kind::Normal: return "normal(mean " + n(A) + ", sd " + n(B) + ")";
        case Kind::LogNormal: return "lognormal(mu " + n(A) + ", sigma " + n(B) + ")";
        case Kind::Triangular: return "triangular(min " + n(A) + ", mode " + n(B) + ", max " + n(C) + ")";
        case Kind::Beta: return "beta(alpha " + n(A) + ", beta " + n(B) + ", min " + n(C) + ", max " + n(D) + ")";
    }
    return {};
}

// Writes the form that PlanReader::Reduce reads, such as "at:50". It also ends the default name of
// an output, so a change here renames columns.
std::string PlanOutput::ReduceText() const {
    switch (Reduce) {
        case Reduction::Final: return "final";
        case Reduction::At: return "at:" + std::to_string(Year);
        case Reduction::Mean: return "mean";
        case Reduction::Sum: return "sum";
        case Reduction::Min: return "min";
        case Reduction::Max: return "max";
        case Reduction::Series: return "series";
    }
    return {};
}

// These names are also what a plan may write: the reader finds the design by comparing the plan's
// type with them, so changing one changes which plans are accepted.
std::string_view DesignName(DesignKind kind) {
    switch (kind) {
        case DesignKind::Scenarios: return "scenarios";
        case DesignKind::Grid: return "grid";
        case DesignKind::MonteCarlo: return "monte-carlo";
        case DesignKind::Morris: return "morris";
        case DesignKind::Runs: return "runs";
        case DesignKind::Sobol: return "sobol";
    }
    return {};
}

// As with DesignName, the reader matches a plan's "sampling" against these names.
std::string_view SamplingName(SamplingKind kind) {
    switch (kind) {
        case SamplingKind::Random: return "random";
        case SamplingKind::LatinHypercube: return "latin-hypercube";
        case SamplingKind::Sobol: return "sobol";
    }
    return {};
}

std::optional<std::int64_t> GridRunCount(const std::vector<VariedParam>& params) {
    std::int64_t runs = 1;
    for (const VariedParam& p : params) {
        const auto n = static_cast<std::int64_t>(p.Values.size());
        // Divides the limit instead of multiplying first: with 2^39 runs so far and 3 values, 2^39
        // exceeds 2^40 / 3, so the count is refused before the product is formed. A parameter
        // without values skips the division and makes the count 0.
        if (n > 0 && runs > kMaxRuns / n) return std::nullopt;  // runs * n > kMaxRuns, without overflow
        runs *= n;
    }
    return runs;
}

// --- reading the plan -----------------------------------------------------------------

namespace {

// Reads the TOML document, keeping the plan file's name and each node's line
// for the messages.
class PlanReader : PlanToml {
public:
    PlanReader(const toml::table& root, const fs::path& file) : PlanToml(root, file, plan_.Warnings) {}

    // The order matters. Base sets the years that at:YEAR is checked against; Design sets the kind
    // that decides how parameters and scenarios are read; Parameters fills the list that Scenarios
    // and Correlations search; SampledRunsFit needs the counts of both parameters and scenarios.
    // The plan is moved out at the end, so a reader serves once.
    BatchPlan Read() {
        plan_.File = file_;
        Keys(root_, {"base", "design", "parameter", "scenario", "output", "results", "correlation"}, "the plan");
        Base();
        Design();
        Parameters();
        Scenarios();
        Correlations();
        SampledRunsFit();
        Outputs();
        Results();
        return std::move(plan_);
    }

private:
    // The share of a parameter's values that its hard limits refuse: a plan
    // whose values all lie outside is refused, one where some do is warned about.
    void CheckReach(const toml::node& n, const VariedParam& p, double outside, const std::string& what) {
        // outside is a share from 0 to 1, and what is the subject of the message, such as "the
        // normal distribution".
        const ParamEntry& e = *p.Address.Entry;
        const std::string limits = e.Hard.Text(e.Kind) + " (" + e.Meaning + ")";
        if (outside >= 1.0)
            Fail(&n, p.Address.Name() + ": " + what + " lies wholly outside the limits " + limits +
                         ", so every run would be refused");
        // Up to one run in a thousand passes without a warning. A share of 0.023 is reported as
        // "about 2.3 % of the runs".
        if (outside > 0.001)
            Warn(&n, p.Address.Name() + ": " + what + " reaches outside the limits " + limits + "; about " +
                         PercentText(outside) + " of the runs will be refused");
    }

    void Base() {
        const PlanBase base = ReadBase();
        plan_.BaseInput = base.Input;
        plan_.BaseInputLine = base.InputLine;
        plan_.BaseSite = base.Site;
        // Without years in the plan, the value plan_ starts with stays and is the one at:YEAR is
        // checked against.
        if (base.Years) plan_.Years = *base.Years;
    }

    void Design() {
        const toml::table* d = Table(root_, "design");
        if (d == nullptr) Fail(nullptr, "the plan has no [design] (type = \"scenarios\", \"grid\", \"monte-carlo\", "
                                        "\"morris\" or \"runs\")");
        Keys(*d, {"type", "samples", "seed", "trajectories", "levels", "optimised", "candidates", "file", "sampling",
                  "bootstrap", "confidence"},
             "[design]");
        // A missing type becomes "" and so gets the same refusal as an unknown one, with the list
        // of valid types.
        const std::string type = Text(*d, "type").value_or("");
        static constexpr DesignKind kinds[] = {DesignKind::Scenarios, DesignKind::Grid, DesignKind::MonteCarlo,
                                               DesignKind::Morris, DesignKind::Runs, DesignKind::Sobol};
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds), [&](DesignKind k) { return DesignName(k) == type; });
        if (kind == std::end(kinds))
            Fail(d->get("type") ? d->get("type") : d, "[design] type must be \"scenarios\", \"grid\", \"monte-carlo\", "
                                                      "\"morris\", \"sobol\" or \"runs\", not \"" + type + "\"");
        plan_.Design = *kind;
        // TOML integers are signed 64-bit numbers, so a seed runs from 0 to 2^63 - 1.
        if (auto seed = Whole(*d, "seed", 0, INT64_MAX)) plan_.Seed = static_cast<std::uint64_t>(*seed);
        if (plan_.Design == DesignKind::MonteCarlo || plan_.Design == DesignKind::Sobol) {
            // The range starts at 0, not 1, so that samples = 0 reaches the message below, which
            // says what the design needs.
            const auto samples = Whole(*d, "samples", 0, kMaxRuns);
            if (!samples || *samples == 0)
                Fail(d->get("samples") ? d->get("samples") : d,
                     "a " + type + " design needs samples = N, at least " + (plan_.Design == DesignKind::Sobol ? "2" : "1"));
            if (plan_.Design == DesignKind::Sobol && *samples < 2) Fail(d->get("samples"), "a sobol design needs samples = N, at least 2");
            plan_.Samples = *samples;
            // [[scenario]] with a sampled design: each scenario runs on the same samples.
            if (root_.get("scenario") != nullptr) {
                // The sampled kind moves to Crossed and the design becomes Scenarios. Later steps
                // therefore ask SampleDesign() when they mean the sampling and Design when they
                // mean the scenarios. With 100 monte-carlo samples and 3 scenarios the plan makes
                // 300 runs.
                plan_.Crossed = plan_.Design;
                plan_.Design = DesignKind::Scenarios;
            }
        }
        // Called for each kind of design, so that a sampling key in the wrong one is refused, and
        // after the crossing above, because it asks SampleDesign().
        SamplingKeys(*d);
        if (plan_.Design == DesignKind::Morris) Morris(*d);
        if (plan_.Design == DesignKind::Runs) {
            const auto file = Text(*d, "file");
            if (!file) Fail(d, "a runs design needs file = \"runs.csv\"");
            // Only the path is kept here; ParseBatchPlan has the file read once the reader is
            // done.
            plan_.RunsFile = PathFrom(*file);
        }
    }

    // sampling (monte-carlo), bootstrap and confidence (sobol).
    void SamplingKeys(const toml::table& d) {
        const DesignKind design = plan_.SampleDesign();
        if (const auto sampling = Text(d, "sampling")) {
            if (design != DesignKind::MonteCarlo) Fail(d.get("sampling"), "\"sampling\" belongs to a monte-carlo design");
            static constexpr SamplingKind kinds[] = {SamplingKind::Random, SamplingKind::LatinHypercube, SamplingKind::Sobol};
            const auto kind =
                std::find_if(std::begin(kinds), std::end(kinds), [&](SamplingKind k) { return SamplingName(k) == *sampling; });
            if (kind == std::end(kinds))
                Fail(d.get("sampling"), "sampling must be \"random\", \"latin-hypercube\" or \"sobol\", not \"" + *sampling + "\"");
            plan_.Sampling = *kind;
        }
        // These keys are refused outside a sobol design, not ignored, so a plan cannot seem to ask
        // for something it does not get.
        for (const char* key : {"bootstrap", "confidence"})
            if (d.get(key) != nullptr && design != DesignKind::Sobol)
                Fail(d.get(key), "\"" + std::string(key) + "\" belongs to a sobol design");
        if (auto b = Whole(d, "bootstrap", 0, 100000)) plan_.Bootstrap = static_cast<int>(*b);
        if (auto c = Number(d, "confidence")) {
            // Written as a negation so that NaN, which TOML can express and which fails both
            // comparisons, is refused too.
            if (!(*c >= 0.5 && *c < 1)) Fail(d.get("confidence"), "\"confidence\" must lie from 0.5 to below 1, such as 0.95");
            plan_.Confidence = *c;
        }
    }

    void Morris(const toml::table& d) {
        if (auto r = Whole(d, "trajectories", 0, 100000)) plan_.Trajectories = static_cast<int>(*r);
        // Tests the stored value, so the number used when the key is absent is checked as well.
        // With one trajectory each factor would have a single effect and no standard deviation.
        if (plan_.Trajectories < 2) Fail(d.get("trajectories"), "a morris design needs at least 2 trajectories");
        if (auto p = Whole(d, "levels", 2, 100)) plan_.Levels = static_cast<int>(*p);
        // MorrisTrajectories throws on an odd number of levels; refusing it here gives the message
        // a place in the plan.
        if (plan_.Levels % 2 != 0) Fail(d.get("levels"), "morris levels must be even (4, 6, 8, ...)");
        if (const toml::node* o = d.get("optimised")) {
            if (!o->is_boolean()) Fail(o, "\"optimised\" must be true or false");
            plan_.Optimised = *o->value<bool>();
        }
        // Comes after the trajectories are read, since the default depends on them: 20
        // trajectories give 200 candidates.
        plan_.Candidates =
            static_cast<int>(Whole(d, "candidates", 2, 10000).value_or(DefaultMorrisCandidates(plan_.Trajectories)));
        // Only the optimised design picks among candidates, so their number does not matter
        // otherwise.
        if (plan_.Optimised && plan_.Candidates < plan_.Trajectories)
            Fail(d.get("candidates"), "\"candidates\" must be at least the number of trajectories");
    }

    // Goes through the [[parameter]] tables twice: first the links, which are allowed in each
    // design, then the varied parameters, which are read by the rules of the design. The two sorts
    // may be mixed in any order in the plan.
    void Parameters() {
        const toml::array* all = Tables("parameter");
        const bool scenarios = plan_.Design == DesignKind::Scenarios && !plan_.Crossed;
        // Links take part in every design; the other parameters are the design's.
        const toml::node* firstVaried = nullptr;
        if (all != nullptr)
            for (const toml::node& n : *all) {
                if (n.as_table()->get("link") != nullptr) Link(n);
                else if (firstVaried == nullptr) firstVaried = &n;
            }
        // Null when there is no varied parameter, even if there are links; links alone do not give
        // a grid or a sampled design anything to vary.
        const toml::array* list = firstVaried == nullptr ? nullptr : all;
        if (list == nullptr) {
            if (!scenarios && plan_.Design != DesignKind::Runs)
                Fail(root_.get("design"), "a " + std::string(DesignName(plan_.SampleDesign())) +
                                              " design needs at least one [[parameter]]");
            return;
        }
        // A scenarios design crossed with a sampled one is not meant here: its parameters are
        // those of the sampling, and scenarios is false for it.
        if (scenarios) Fail(firstVaried, "a scenarios design sets its parameters in each [[scenario]]");
        if (plan_.Design == DesignKind::Runs) Fail(firstVaried, "a runs design takes its parameters from the CSV file's columns");
        std::set<std::string> seen;
        for (const toml::node& n : *list) {
            const toml::table& t = *n.as_table();
            const std::string name = Text(t, "name").value_or("");
            if (name.empty()) Fail(&n, "a [[parameter]] needs name = \"Range[row,column]\"");
            if (t.get("link") != nullptr) continue;
            VariedParam p{Address(&n, name), {}, {}, 0, 0};
            // Compares the names made from the parsed address, not the plan's spelling, so
            // "Range[1, 2]" and "Range[1,2]" count as the same cell.
            if (!seen.insert(p.Address.Name()).second) Fail(&n, p.Address.Name() + " is varied twice");
            // Asks for the sampled kind, so the parameters of a crossed design are read as
            // distributions although Design says Scenarios.
            switch (plan_.SampleDesign()) {
                case DesignKind::Grid: GridValues(t, n, p); break;
                case DesignKind::MonteCarlo:
                case DesignKind::Sobol: Dist(t, n, p); break;
                case DesignKind::Morris: MorrisRange(t, n, p); break;
                default: break;
            }
            plan_.Params.push_back(std::move(p));
        }
        if (plan_.Design == DesignKind::Morris) {
            // Each of the r trajectories has k + 1 points of k coordinates. Over 100 parameters,
            // 1000 trajectories hold 10,100,000 coordinates and pass, while 10,000 hold
            // 101,000,000 and exceed 2^26 = 67,108,864.
            const auto k = static_cast<std::int64_t>(plan_.Params.size());
            if (plan_.Trajectories * (k + 1) * k > kMaxMorrisCoordinates)
                Fail(root_.get("design"), "a morris design of " + std::to_string(plan_.Trajectories) + " trajectories over " +
                                              std::to_string(k) + " parameters keeps more than " +
                                              std::to_string(kMaxMorrisCoordinates) +
                                              " coordinates (512 MiB) of its points; use fewer trajectories");
        }
        // GridRunCount gives no number when the limit is passed, so the message shows the factors,
        // such as "2000000 x 1000000", instead of the product.
        if (plan_.Design == DesignKind::Grid && !GridRunCount(plan_.Params)) {
            std::string sizes;
            for (const VariedParam& p : plan_.Params) sizes += (sizes.empty() ? "" : " x ") + std::to_string(p.Values.size());
            Fail(root_.get("design"), "the grid makes " + sizes + " runs, more than " + std::to_string(kMaxRuns) +
                                          " (2^40), the most a plan may make; give fewer values");
        }
    }

    void GridValues(const toml::table& t, const toml::node& n, VariedParam& p) {
        Keys(t, {"name", "values"}, "a grid's [[parameter]]");
        const toml::array* values = t.get_as<toml::array>("values");
        if (values == nullptr || values->empty()) Fail(&n, p.Address.Name() + " needs values = [v1, v2, ...]");
        for (const toml::node& v : *values) {
            if (!v.is_number()) Fail(&v, p.Address.Name() + ": the values must be numbers");
            p.Values.push_back(*v.value<double>());
        }
        const Bounds& hard = p.Address.Entry->Hard;
        const ParamKind kind = p.Address.Entry->Kind;
        // Judges each value in the form the model uses, not as written. Each listed value occurs
        // in equally many of the grid's runs, so the share of refused values is also the share of
        // refused runs: 1 value of 4 is 25 %.
        const auto refused = std::count_if(p.Values.begin(), p.Values.end(),
                                           [&](double v) { return !hard.Contains(ValueAsUsed(kind, v)); });
        CheckReach(n, p, static_cast<double>(refused) / static_cast<double>(p.Values.size()),
                   refused == 1 ? "one of the values" : std::to_string(refused) + " of the values");
    }

    // What A, B, C and D hold depends on the kind: min and max for uniform, mean and sd for
    // normal, mu and sigma for lognormal, min, mode and max for triangular, and alpha, beta, min
    // and max for beta. Sample and Text read them by the same scheme, so a new kind needs all
    // three places.
    void Dist(const toml::table& t, const toml::node& n, VariedParam& p) {
        const std::string kind = Text(t, "distribution").value_or("");
        const std::string name = p.Address.Name();
        // Braced lists are evaluated from left to right, so when several keys are missing the
        // message names the first one in the order written below.
        auto need = [&](std::string_view key) {
            auto v = Number(t, key);
            if (!v) Fail(&n, name + ": a " + kind + " distribution needs " + std::string(key));
            return *v;
        };
        Distribution& d = p.Dist;
        if (kind == "uniform") {
            Keys(t, {"name", "distribution", "min", "max", "truncate"}, "a uniform [[parameter]]");
            d = {Distribution::Kind::Uniform, need("min"), need("max"), 0};
            // The negated comparison also refuses NaN, as in the checks of the other kinds.
            if (!(d.A < d.B)) Fail(&n, name + ": a uniform distribution needs min < max");
        } else if (kind == "normal") {
            Keys(t, {"name", "distribution", "mean", "sd", "truncate"}, "a normal [[parameter]]");
            d = {Distribution::Kind::Normal, need("mean"), need("sd"), 0};
            if (!(d.B > 0)) Fail(&n, name + ": a normal distribution needs sd > 0");
        } else if (kind == "truncated-normal") {
            Keys(t, {"name", "distribution", "mean", "sd", "min", "max", "truncate"}, "a truncated-normal [[parameter]]");
            // A truncated normal is stored as a normal with bounds. The bounds are set after this
            // assignment, because it replaces the whole distribution, Lo and Hi included.
            d = {Distribution::Kind::Normal, need("mean"), need("sd"), 0};
            d.Lo = Number(t, "min").value_or(-HUGE_VAL);
            d.Hi = Number(t, "max").value_or(HUGE_VAL);
            if (!(d.B > 0)) Fail(&n, name + ": a truncated-normal distribution needs sd > 0");
            // With neither bound this would be a plain normal under a name that promises limits.
            if (!d.Truncated()) Fail(&n, name + ": a truncated-normal distribution needs min, max or both");
            if (!(d.Lo < d.Hi)) Fail(&n, name + ": a truncated-normal distribution needs min < max");
        } else if (kind == "lognormal") {
            Keys(t, {"name", "distribution", "mu", "sigma", "truncate"}, "a lognormal [[parameter]]");
            d = {Distribution::Kind::LogNormal, need("mu"), need("sigma"), 0};
            if (!(d.B > 0)) Fail(&n, name + ": a lognormal distribution needs sigma > 0 (mu and sigma are of the logarithm)");
        } else if (kind == "triangular") {
            Keys(t, {"name", "distribution", "min", "mode", "max", "truncate"}, "a triangular [[parameter]]");
            d = {Distribution::Kind::Triangular, need("min"), need("mode"), need("max")};
            // The mode may equal either end, but min and max must differ, since Sample divides by
            // max - min.
            if (!(d.A <= d.B && d.B <= d.C && d.A < d.C))
                Fail(&n, name + ": a triangular distribution needs min <= mode <= max and min < max");
        } else if (kind == "beta") {
            Keys(t, {"name", "distribution", "alpha", "beta", "min", "max", "truncate"}, "a beta [[parameter]]");
            // The shape parameters take A and B, so the range sits in C and D; without min and max
            // it is 0 to 1.
            d = {Distribution::Kind::Beta, need("alpha"), need("beta"), Number(t, "min").value_or(0)};
            d.D = Number(t, "max").value_or(1);
            if (!(d.A > 0 && d.B > 0)) Fail(&n, name + ": a beta distribution needs alpha > 0 and beta > 0");
            if (!(d.C < d.D)) Fail(&n, name + ": a beta distribution needs min < max (0 and 1 when not given)");
        } else {
            Fail(&n, name + ": distribution must be \"uniform\", \"normal\", \"truncated-normal\", \"lognormal\", "
                            "\"triangular\" or \"beta\", not \"" + kind + "\"");
        }
        if (const toml::node* truncate = t.get("truncate")) {
            if (!truncate->is_boolean()) Fail(truncate, "\"truncate\" must be true or false");
            if (*truncate->value<bool>()) {
                const Bounds& hard = p.Address.Entry->Hard;
                // Tested before truncating: with no probability inside the limits, nothing would
                // be left to draw from.
                if (d.OutsideShare(hard) >= 1.0)
                    Fail(&n, name + ": the " + kind + " distribution lies wholly outside the limits " +
                                 hard.Text(p.Address.Entry->Kind) + ", so there is nothing to draw within them");
                d.TruncateTo(hard);
            }
        }
        // Measured after any truncation, so the warning speaks of the values that will really be
        // drawn.
        CheckReach(n, p, d.OutsideShare(p.Address.Entry->Hard), "the " + kind + " distribution");
    }

    // A [[parameter]] with link = "EXPRESSION": a cell that follows from others.
    void Link(const toml::node& n) {
        const toml::table& t = *n.as_table();
        Keys(t, {"name", "link"}, "a linked [[parameter]]");
        const std::string name = Text(t, "name").value_or("");
        if (name.empty()) Fail(&n, "a [[parameter]] needs name = \"Range[row,column]\"");
        // The line is stored because CellsAreSetOnce reports conflicts after the TOML document is
        // no longer at hand.
        PlanLink link{Address(&n, name), {}, Text(t, "link").value_or(""), {}, static_cast<int>(n.source().begin.line)};
        try {
            // The parser knows only the expression's text, so its error is caught here and
            // reported again with the linked cell and the place in the plan.
            link.Expression = LinkExpression::Parse(link.Text);
        } catch (const std::invalid_argument& e) {
            Fail(t.get("link"), link.Target.Name() + ": " + e.what());
        }
        // Sources follows the order of Expression.Cells(), the order in which Evaluate expects the
        // values; keep the two in step.
        for (const std::string& cell : link.Expression.Cells()) link.Sources.push_back(Address(t.get("link"), cell));
        for (const PlanLink& other : plan_.Links)
            if (other.Target.Name() == link.Target.Name()) Fail(&n, link.Target.Name() + " is linked twice");
        plan_.Links.push_back(std::move(link));
    }

    void MorrisRange(const toml::table& t, const toml::node& n, VariedParam& p) {
        Keys(t, {"name", "min", "max"}, "a morris [[parameter]]");
        const Bounds& usual = p.Address.Entry->Plausible;
        const auto lo = Number(t, "min"), hi = Number(t, "max");
        // Each end falls back on its own, so a plan may give min alone and take max from the usual
        // range.
        p.Lo = lo.value_or(usual.Lo);
        p.Hi = hi.value_or(usual.Hi);
        // The usual range can be open at an end, and a grid of levels cannot be laid over an
        // infinite stretch.
        if ((!lo || !hi) && !(std::isfinite(p.Lo) && std::isfinite(p.Hi)))
            Fail(&n, p.Address.Name() + " has no finite usual range; give min and max");
        if (!(p.Lo < p.Hi)) Fail(&n, p.Address.Name() + ": min must be below max");
        // A uniform distribution stands in for the range only to reuse OutsideShare: from 0 to 2
        // under limits 0 to 1 it gives 0.5. The runs lie on the grid's levels, so that share is an
        // estimate.
        const Distribution range{Distribution::Kind::Uniform, p.Lo, p.Hi, 0};
        CheckReach(n, p, range.OutsideShare(p.Address.Entry->Hard), "the range from min to max");
    }

    void Scenarios() {
        const toml::array* list = Tables("scenario");
        // True for a crossed design as well, because Design() has already turned it into
        // Scenarios.
        if (plan_.Design != DesignKind::Scenarios) {
            if (list != nullptr)
                Fail(&(*list)[0], "[[scenario]] belongs to a scenarios design, or crosses a monte-carlo or sobol design");
            return;
        }
        if (list == nullptr || list->empty()) Fail(root_.get("design"), "a scenarios design needs at least one [[scenario]]");
        std::set<std::string> names;
        for (const toml::node& n : *list) {
            const toml::table& t = *n.as_table();
            Keys(t, {"name", "input", "set"}, "a [[scenario]]");
            Scenario s;
            s.Name = Text(t, "name").value_or("");
            if (s.Name.empty()) Fail(&n, "a [[scenario]] needs name = \"...\"");
            if (!names.insert(s.Name).second) Fail(&n, "two scenarios are named \"" + s.Name + "\"");
            if (auto input = Text(t, "input")) {
                s.Input = PathFrom(*input);
                s.InputLine = static_cast<int>(t.get("input")->source().begin.line);
            }
            // The keys are cell names, and TOML wants quotes around a key with brackets, as in
            // "BaseNPP[1,2]" = 0.5. A scenario without a set table changes no cells and is
            // accepted.
            if (const toml::table* set = Table(t, "set"))
                for (const auto& [key, value] : *set) {
                    if (!value.is_number()) Fail(&value, s.Name + ": " + std::string(key.str()) + " must be set to a number");
                    s.Changes.emplace_back(Address(&value, key.str()), *value.value<double>());
                    const auto& [address, v] = s.Changes.back();
                    // Params holds something here only in a crossed design. A cell both varied and
                    // set would have two values in one run, so it is refused.
                    for (const VariedParam& p : plan_.Params)
                        if (p.Address.Name() == address.Name())
                            Fail(&value, "scenario \"" + s.Name + "\" sets " + address.Name() + ", which the " +
                                             std::string(DesignName(plan_.SampleDesign())) +
                                             " design varies; a cell is either varied or set by the scenarios");
                    const ParamEntry& e = *address.Entry;
                    // Only a warning, since the other scenarios can still run.
                    if (!e.Hard.Contains(ValueAsUsed(e.Kind, v)))
                        Warn(&value, "scenario \"" + s.Name + "\": " + address.Name() + " = " + FormatCellNumber(v) +
                                         " is outside the limits " + e.Hard.Text(e.Kind) + " (" + e.Meaning +
                                         "); the scenario will be refused");
                }
            plan_.Scenarios.push_back(std::move(s));
        }
    }

    // [[correlation]] parameters = ["A", "B"], rank = r: Iman and Conover's
    // rank correlation between two of a monte-carlo design's parameters.
    void Correlations() {
        const toml::array* list = Tables("correlation");
        if (list == nullptr) return;
        if (plan_.SampleDesign() != DesignKind::MonteCarlo)
            Fail(&(*list)[0], "[[correlation]] belongs to a monte-carlo design (a sobol design's parameters are independent)");
        // The matrix is k by k, stored row by row, with the pair (i, j) at i * k + j. The diagonal
        // is 1, and a pair the plan does not name stays 0, uncorrelated.
        const auto k = static_cast<int>(plan_.Params.size());
        std::vector<double> matrix(static_cast<std::size_t>(k * k), 0.0);
        for (int i = 0; i < k; ++i) matrix[static_cast<std::size_t>(i * k + i)] = 1;
        for (const toml::node& n : *list) {
            const toml::table& t = *n.as_table();
            Keys(t, {"parameters", "rank"}, "a [[correlation]]");
            const toml::array* names = t.get_as<toml::array>("parameters");
            if (names == nullptr || names->size() != 2 || !(*names)[0].is_string() || !(*names)[1].is_string())
                Fail(&n, "a [[correlation]] needs parameters = [\"A\", \"B\"], two of the plan's parameters");
            PlanCorrelation c;
            c.Line = static_cast<int>(n.source().begin.line);
            // Lets one loop fill First and Second, which are positions in plan_.Params.
            int* index[2] = {&c.First, &c.Second};
            for (int i = 0; i < 2; ++i) {
                // Going through Address brings the name to the form the parameters have, so a
                // different spacing still matches.
                const std::string name = Address(&(*names)[static_cast<std::size_t>(i)], *(*names)[static_cast<std::size_t>(i)].value<std::string>()).Name();
                const auto found = std::find_if(plan_.Params.begin(), plan_.Params.end(),
                                                [&](const VariedParam& p) { return p.Address.Name() == name; });
                if (found == plan_.Params.end()) Fail(&(*names)[static_cast<std::size_t>(i)], name + " is not one of the plan's varied parameters");
                *index[i] = static_cast<int>(found - plan_.Params.begin());
            }
            if (c.First == c.Second) Fail(&n, "a [[correlation]] needs two different parameters");
            const auto rank = Number(t, "rank");
            // At exactly 1 or -1 the matrix would be singular and the check by Cholesky below
            // would fail without naming the pair at fault.
            if (!rank || !(*rank > -1 && *rank < 1)) Fail(&n, "a [[correlation]] needs rank = r, between -1 and 1 (excluded)");
            c.Rank = *rank;
            // Both mirrored cells are written, so a pair given again as B, A is found as well as
            // A, B.
            double& cell = matrix[static_cast<std::size_t>(c.First * k + c.Second)];
            if (cell != 0) Fail(&n, "the correlation of these two parameters is given twice");
            cell = matrix[static_cast<std::size_t>(c.Second * k + c.First)] = c.Rank;
            plan_.Correlations.push_back(c);
        }
        // Ranks that are each possible can contradict each other: with A-B 0.9, B-C 0.9 and A-C
        // -0.9 the determinant is 1 - 1.458 - 2.43 = -2.888, so no such samples exist.
        if (Cholesky(matrix, k).empty())
            Fail(&(*list)[0], "the rank correlations together are impossible (their matrix is not positive definite); "
                              "make the strongest ones weaker");
    }

    // The runs of a sampled design, and what a design keeps in memory, within bounds.
    void SampledRunsFit() {
        const DesignKind design = plan_.SampleDesign();
        if (design != DesignKind::MonteCarlo && design != DesignKind::Sobol) return;
        const auto k = static_cast<std::int64_t>(plan_.Params.size());
        // A plan without scenarios counts as one, so the product below is not 0.
        const auto scenarios = std::max<std::int64_t>(1, static_cast<std::int64_t>(plan_.Scenarios.size()));
        const toml::node* at = root_.get("design");
        // A sobol design runs k + 2 points per sample: two independent points and k mixtures of
        // them, one per parameter. With 3 parameters and 2 scenarios that makes 2 * 5 = 10 runs
        // per sample.
        const std::int64_t perSample = scenarios * (design == DesignKind::Sobol ? k + 2 : 1);
        // Dividing the limit avoids an overflow of the product; at 10 runs per sample, up to
        // 109,951,162,777 samples pass.
        if (plan_.Samples > kMaxRuns / perSample)
            Fail(at, "the plan makes " + std::to_string(plan_.Samples) + " samples of " + std::to_string(perSample) +
                         " runs, more than " + std::to_string(kMaxRuns) + " (2^40), the most a plan may make; take fewer samples");
        const bool sobolPoints = design == DesignKind::Sobol || plan_.Sampling == SamplingKind::Sobol;
        // n & (n - 1) clears the lowest set bit, so it is 0 only for a power of 2. For 1000
        // samples the warning suggests 1024.
        if (sobolPoints && (plan_.Samples & (plan_.Samples - 1)) != 0)
            Warn(at, "samples = " + std::to_string(plan_.Samples) + " is not a power of 2; Sobol points spread most evenly "
                     "over 2^m of them (such as " + std::to_string(std::bit_ceil(static_cast<std::uint64_t>(plan_.Samples))) + ")");
        // The two independent points of each sample take k dimensions each, hence 2 k; plain Sobol
        // sampling below needs only k.
        if (design == DesignKind::Sobol && 2 * k > SobolSequence::kMaxDimensions)
            Fail(at, "a sobol design takes at most " + std::to_string(SobolSequence::kMaxDimensions / 2) + " parameters");
        if (design == DesignKind::MonteCarlo && plan_.Sampling == SamplingKind::Sobol && k > SobolSequence::kMaxDimensions)
            Fail(at, "Sobol sampling takes at most " + std::to_string(SobolSequence::kMaxDimensions) + " parameters");
        // k is at least 1 here, because Parameters refuses a sampled design without a varied
        // parameter; the divisions by k rely on that.
        if (design == DesignKind::MonteCarlo && plan_.Sampling == SamplingKind::LatinHypercube &&
            plan_.Samples > LatinHypercube::kMaxStrata / k)
            Fail(at, "a Latin hypercube of " + std::to_string(plan_.Samples) + " samples of " + std::to_string(k) +
                         " parameters keeps more than " + std::to_string(LatinHypercube::kMaxStrata) +
                         " strata (512 MiB); take fewer samples");
        // Iman and Conover's method reorders whole columns of values, so all samples must be in
        // memory together. The limit is the one for Morris coordinates: with 10 parameters,
        // 6,710,886 samples pass.
        if (!plan_.Correlations.empty() && plan_.Samples > kMaxMorrisCoordinates / k)
            Fail(at, "correlated samples are made all at once: " + std::to_string(plan_.Samples) + " samples of " +
                         std::to_string(k) + " parameters are more than " + std::to_string(kMaxMorrisCoordinates) +
                         " values (512 MiB); take fewer samples");
    }

    void Outputs() {
        const toml::array* list = Tables("output");
        if (list == nullptr || list->empty())
            Fail(nullptr, "the plan names no [[output]] (column = \"SoilC.Total\", reduce = \"final\")");
        std::set<std::string> names;
        for (const toml::node& n : *list) {
            const toml::table& t = *n.as_table();
            Keys(t, {"sheet", "column", "reduce", "name"}, "an [[output]]");
            PlanOutput o = Output(t, n);
            // Kept for OutputsHaveColumnsOfTheirOwn, which runs after the TOML document has been
            // read.
            o.Line = static_cast<int>(n.source().begin.line);
            // Only an explicit name = "" can be empty, since the default name is put together from
            // the sheet, the heading and the reduction.
            if (o.Name.empty()) Fail(&n, "an output's name = \"\" is empty; give it a name or leave name out");
            // One set of names covers both lists, so a series output cannot share its name with a
            // reduced one either.
            if (!names.insert(o.Name).second) Fail(&n, "two outputs are named \"" + o.Name + "\"");
            (o.Reduce == Reduction::Series ? plan_.Series : plan_.Outputs).push_back(std::move(o));
        }
    }

    // The column is named by its quantity name (the sheet is then optional)
    // or, with its sheet, by its heading (io/OutputColumns.h says which names
    // a column answers to, and which old headings it refuses).
    PlanOutput Output(const toml::table& t, const toml::node& n) const {
        PlanOutput o;
        std::optional<OutputSheetId> sheet;
        if (const auto name = Text(t, "sheet")) {
            sheet = OutputSheetNamed(*name);
            // The Info sheet exists but is not offered for outputs, so it gets the same refusal as
            // an unknown name and is left out of the list in the message.
            if (!sheet || *sheet == OutputSheetId::Info) {
                std::string sheets;
                for (OutputSheetId id : OutputSheetOrder)
                    if (id != OutputSheetId::Info)
                        sheets.append(sheets.empty() ? "" : ", ").append(OutputSheetLayoutOf(id).Name);
                Fail(t.get("sheet"), "an output's sheet must be one of " + sheets + ", not \"" + *name + "\"");
            }
        }
        const std::string column = Text(t, "column").value_or("");
        if (column.empty())
            Fail(&n, "an [[output]] needs column = \"SHEET.NAME\" (a quantity, e.g. \"SoilC.Total\") or a sheet and "
                     "the column's heading");
        // sheet is empty when the plan gives none; the column's name alone must then settle which
        // sheet is meant.
        const OutputColumnLookup found = LookUpOutputColumn(sheet, column);
        if (found.Column == nullptr) Fail(t.get("column"), found.Error);
        const OutputColumn& c = *found.Column;
        o.Sheet = c.Sheet;
        o.SheetName = std::string(OutputSheetLayoutOf(c.Sheet).Name);
        o.Quantity = std::string(c.Quantity);
        o.Heading = HeadingWithUnit(c);
        // The layout counts columns from 1, o.Column from 0.
        o.Column = c.Column - 1;
        // Must follow the sheet, which decides whether year 0 is allowed, and precede the name,
        // whose default ends in the reduction's text.
        Reduce(Text(t, "reduce").value_or("final"), n, o);
        o.Name = Text(t, "name").value_or(o.SheetName + ": " + std::string(c.Heading) + " " + o.ReduceText());
        return o;
    }

    void Reduce(const std::string& text, const toml::node& n, PlanOutput& o) const {
        static const std::pair<const char*, Reduction> kinds[] = {{"final", Reduction::Final}, {"mean", Reduction::Mean},
                                                                  {"sum", Reduction::Sum},     {"min", Reduction::Min},
                                                                  {"max", Reduction::Max},     {"series", Reduction::Series}};
        for (const auto& [name, kind] : kinds)
            if (text == name) {
                o.Reduce = kind;
                return;
            }
        int year = -1;
        // ParseIndex allows spaces, so "at: 50" works too. The last year is included, and a year
        // beyond the plan's falls through to the general message below.
        if (text.starts_with("at:") && ParseIndex(std::string_view(text).substr(3), year) && year >= 0 &&
            year <= plan_.Years) {
            // Year 0 is the state before the first year, which only some sheets have a row for.
            if (year == 0 && !HasYearZeroRow(o.Sheet))
                Fail(&n, "the sheet " + o.SheetName + " has no row for year 0; at:YEAR takes 1 to " +
                             std::to_string(plan_.Years) + " there");
            o.Reduce = Reduction::At;
            o.Year = year;
            return;
        }
        Fail(&n, "reduce must be final, at:YEAR (0 to " + std::to_string(plan_.Years) +
                     "), mean, sum, min, max or series, not \"" + text + "\"");
    }

    void Results() {
        // The default lies beside the plan: "plans/test.toml" gives "plans/test-results". It stays
        // when [results] is present but names no folder.
        plan_.ResultsFolder = file_.parent_path() / (file_.stem().string() + "-results");
        const toml::table* r = Table(root_, "results");
        if (r == nullptr) return;
        Keys(*r, {"folder"}, "[results]");
        if (auto folder = Text(*r, "folder")) plan_.ResultsFolder = PathFrom(*folder);
    }

    BatchPlan plan_;
};

// A heading such as BaseNPP[1,2] written without quotes is split at its comma,
// and the rows then seem to have too few fields; this names the real cause.
std::optional<std::string> SplitHeading(const fs::path& file) {
    // Called only after the table could not be read. Whenever the heading does not explain the
    // failure it returns nothing, and the caller keeps the original message.
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // A UTF-8 byte order mark would otherwise become part of the first heading.
    if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    std::vector<std::string> fields;
    int number = 0;
    try {
        CsvReader reader(line, file);
        if (!reader.Next(fields, number)) return std::nullopt;
    } catch (const CsvError&) {
        return std::nullopt;
    }
    // An unquoted BaseNPP[1,2] arrives as "BaseNPP[1" and "2]", so a field that opens a bracket
    // without closing it gives the cut away.
    for (const std::string& f : fields)
        if (f.find('[') != std::string::npos && f.find(']') == std::string::npos)
            return file.string() + ", line 1: the heading \"" + f +
                   "...\" is cut at the comma inside it; put names with a comma in double quotes, as in "
                   "\"BaseNPP[1,2]\"";
    return std::nullopt;
}

// The runs design's table: a column per parameter, a row per run.
void ReadRunsFile(BatchPlan& plan) {
    // Fills Params with the addresses only; the values go to RunsValues, one row per run, where
    // the value in column c belongs to Params[c]. Values are not compared with the limits here.
    CsvTable table;
    try {
        table = ReadCsvTable(plan.RunsFile);
    } catch (const CsvError& e) {
        // A cut heading makes the rows look wrong, so that cause is looked for first and replaces
        // the reader's message.
        if (auto cause = SplitHeading(plan.RunsFile)) throw PlanError(*cause);
        throw PlanError(plan.File.string() + ": the runs file cannot be read: " + e.what());
    } catch (const FileError& e) {
        throw PlanError(plan.File.string() + ": the runs file cannot be read: " + e.what());
    }
    const std::string where = plan.RunsFile.string();
    if (table.Rows.empty()) throw PlanError(where + ": the runs file has no runs (a header line and no rows)");
    std::set<std::string> seen;
    for (const std::string& heading : table.Header) {
        try {
            VariedParam p{ParseParamAddress(heading), {}, {}, 0, 0};
            // Thrown inside the try so that a repeated column gets the same file and line in its
            // message as a name that cannot be parsed.
            if (!seen.insert(p.Address.Name()).second) throw std::invalid_argument(p.Address.Name() + " has two columns");
            plan.Params.push_back(std::move(p));
        } catch (const std::invalid_argument& e) {
            throw PlanError(where + ", line 1: " + e.what());
        }
    }
    for (std::size_t r = 0; r < table.Rows.size(); ++r) {
        std::vector<double> values(table.Header.size());
        // The index c relies on each row having as many fields as the header. Infinite values and
        // NaN are refused like text.
        for (std::size_t c = 0; c < values.size(); ++c)
            if (!ParseCsvNumber(table.Rows[r][c], values[c]) || !std::isfinite(values[c]))
                throw PlanError(where + ", line " + std::to_string(table.Lines[r]) + ": " + table.Header[c] +
                                " is \"" + table.Rows[r][c] + "\", not a number");
        plan.RunsValues.push_back(std::move(values));
    }
}

// runs.csv has a column per output beside "run", "scenario", the varied
// parameters, "status" and "reason": an output named like one of them would
// give two columns of one heading.
void OutputsHaveColumnsOfTheirOwn(const BatchPlan& plan) {
    // Only the reduced outputs are compared: the series outputs go to series.csv. Params must be
    // complete, so for a runs design the CSV file has to be read first.
    std::set<std::string> taken{"run", "status", "reason"};
    if (plan.Design == DesignKind::Scenarios) {
        taken.insert("scenario");
        for (const Scenario& s : plan.Scenarios)
            for (const auto& change : s.Changes) taken.insert(change.first.Name());
    }
    for (const VariedParam& p : plan.Params) taken.insert(p.Address.Name());
    for (const PlanOutput& o : plan.Outputs)
        if (taken.count(o.Name))
            throw PlanError(plan.File.string() + ":" + std::to_string(o.Line) + ": the output's name \"" + o.Name +
                            "\" is already a column of runs.csv (run, status, reason" +
                            (plan.Design == DesignKind::Scenarios ? ", scenario" : "") +
                            " and the varied parameters); give the output another name = \"...\"");
}

// Each cell gets its value in a run from one place only: the design, a
// scenario, a link of the plan, or a rule that derives it from one of those.
// (A scenario, or a runs file, that sets both cells of a rule keeps both
// values, as it always did; the check before the run then judges them.)
void CellsAreSetOnce(const BatchPlan& plan) {
    using Claims = std::map<std::string, std::string>;  // cell → what sets it
    // The first claim on a cell stays in the map, and a later one by something else is refused
    // with both named. The same claimant may repeat itself. A line of 0 means that none is known
    // and is left out of the message.
    const auto claim = [&](Claims& claims, const std::string& cell, const std::string& by, int line) {
        const auto [it, fresh] = claims.emplace(cell, by);
        if (!fresh && it->second != by)
            throw PlanError(plan.File.string() + (line > 0 ? ":" + std::to_string(line) : "") + ": " + cell + " is set by " +
                            it->second + " and by " + by + "; a cell can take its value from one of them only");
    };
    // Claims the cell and also the cells that rules derive from it. The value 0 is a filler, as
    // only the derived cells and their rules are used. Cells named in explicitly are not claimed
    // for the rule, so their given value does not count as a conflict.
    const auto withDerived = [&](Claims& claims, const ParamAddress& a, const std::string& by, int line,
                                 const std::set<std::string>& explicitly) {
        claim(claims, a.Name(), by, line);
        for (const DerivedValue& d : DerivedValuesOf(a.Range, a.Row, a.Col, 0)) {
            const std::string cell = StoreCellName(d.Cell.Range, d.Cell.Row, d.Cell.Col);
            if (!explicitly.count(cell))
                claim(claims, cell, "the rule from " + a.Name() + " (" + d.Declaration->Rule + ")", line);
        }
    };
    Claims claims;
    // A runs file gives each run's values as they are: one with both cells of a rule keeps both.
    std::set<std::string> given;
    // Stays empty for the other designs, so a grid that varies both a cell and one derived from it
    // is refused.
    if (plan.Design == DesignKind::Runs)
        for (const VariedParam& p : plan.Params) given.insert(p.Address.Name());
    for (const VariedParam& p : plan.Params) withDerived(claims, p.Address, "the design", 0, given);
    // With no exceptions passed, a link conflicts with the design when its target, or a cell
    // derived from it, is varied or derived there.
    for (const PlanLink& l : plan.Links) withDerived(claims, l.Target, "its link = \"" + l.Text + "\"", l.Line, {});
    for (const Scenario& s : plan.Scenarios) {
        // Each scenario starts from a copy of the claims of the design and the links. Two
        // scenarios may therefore set the same cell, while one that sets a linked cell is refused.
        Claims own = claims;
        std::set<std::string> names;
        // All names are gathered before the first claim, so the result does not depend on which of
        // a rule's two cells comes first.
        for (const auto& change : s.Changes) names.insert(change.first.Name());
        for (const auto& change : s.Changes)
            withDerived(own, change.first, "scenario \"" + s.Name + "\"", 0, names);
    }
}

}  // namespace

// file serves the messages and the base for relative paths; the plan itself comes from text, so
// nothing is read from file here. For a runs design the CSV file must exist, since it is read as
// part of this call.
BatchPlan ParseBatchPlan(std::string_view text, const fs::path& file) {
    toml::table root;
    try {
        // Syntax errors are turned into PlanError with file and line, the form the reader's own
        // messages have.
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        throw PlanError(file.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                        std::string(e.description()));
    }
    BatchPlan plan = PlanReader(root, file).Read();
    plan.Text = std::string(text);
    // Must come before the two checks, which look at Params: a runs design has none until its file
    // is read.
    if (plan.Design == DesignKind::Runs) ReadRunsFile(plan);
    OutputsHaveColumnsOfTheirOwn(plan);
    CellsAreSetOnce(plan);
    return plan;
}

BatchPlan ReadBatchPlan(const fs::path& file) {
    std::string text;
    try {
        // Refuses a plan above 16 MiB (16 · 2^20 bytes). A file error becomes a PlanError, so
        // callers meet one kind of failure whether the plan is unreadable or wrong.
        text = ReadWholeFile(file, std::uintmax_t{16} << 20);
    } catch (const FileError& e) {
        throw PlanError(e.what());
    }
    return ParseBatchPlan(text, file);
}

}  // namespace pkavra
