/*
 * Turns a plan into rows of results, one for each run, and hands them over in run order however
 * many threads compute them. The constructor prepares what the runs share: base parameters,
 * columns, follower cells and samples. After that the runner is only read, and each worker changes
 * a Model of its own. RunOne needs no more than a run's number to find its values, set them, check
 * them, run the farm and read the outputs. Run deals the work out in blocks through RowQueue. A
 * refused or stopped run is a row like the others, while an exception ends the batch.
 */
#include "BatchRunner.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "BatchRandom.h"
#include "BatchSobol.h"
#include "io/WorkbookValues.h"

namespace pkavra {

namespace fs = std::filesystem;

std::string_view StatusText(BatchRow::Status s) {
    switch (s) {
        case BatchRow::Status::Ok: return "ok";
        case BatchRow::Status::Refused: return "refused";
        case BatchRow::Status::Stopped: return "stopped";
    }
    return {};
}

namespace {

// The ranges that rules between cells read, and the counts that decide which
// cells are in use: varying one of them needs the whole check.
bool TakesPartInRules(std::string_view range) {
    static constexpr std::string_view kRanges[] = {"NPeriods", "NLayers",  "LandUse",    "Harvest", "Losses",
                                                   "Prunings", "Retained", "CutYrRules", "Apportion", "Layers"};
    return std::find(std::begin(kRanges), std::end(kRanges), range) != std::end(kRanges);
}

// The runs' outputs from the tables of one finished run.
class OutputReader {
public:
    OutputReader(const TDataCollector& data, int years) : data_(data), years_(years) {}

    double Value(const PlanOutput& o, const OutputTable& t) const {
        // A table with one row more than LastYear() is read as starting at year 0, others as
        // starting at year 1. With LastYear() 100, year 50 is row 50 of a table of 101 rows but
        // row 49 of a table of 100.
        const bool yearZero = t.Rows() == data_.LastYear() + 1;
        auto at = [&](int year) -> double {
            const int row = yearZero ? year : year - 1;
            // A year outside the table or an empty cell gives NaN, not an error. Year 0 of a table
            // that starts at year 1 comes here as row -1.
            if (row < 0 || row >= t.Rows() || t.IsEmpty(row, o.Column)) return std::nan("");
            return t.Number(row, o.Column);
        };
        switch (o.Reduce) {
            case Reduction::Final: return at(years_);
            case Reduction::At: return at(o.Year);
            default: break;
        }
        double sum = 0, lo = INFINITY, hi = -INFINITY;
        int n = 0;
        // Year 0 is left out of these reductions even where the table has it. Empty years are
        // skipped and not counted, so a mean is over the years that hold a value.
        for (int y = 1; y <= years_; ++y) {
            const double v = at(y);
            if (std::isnan(v)) continue;
            sum += v, lo = std::min(lo, v), hi = std::max(hi, v), ++n;
        }
        // Without this a column with no values would report a sum of 0 and infinite limits.
        if (n == 0) return std::nan("");
        switch (o.Reduce) {
            case Reduction::Mean: return sum / n;
            case Reduction::Sum: return sum;
            case Reduction::Min: return lo;
            default: return hi;
        }
    }

    // Every year's value, years 0 to the last, into `out`.
    void Series(const PlanOutput& o, const OutputTable& t, double* out) const {
        // Needs room for years_ + 1 values in out. Rows are found as in Value, so year 0 is NaN
        // for a table that starts at year 1.
        const bool yearZero = t.Rows() == data_.LastYear() + 1;
        for (int year = 0; year <= years_; ++year) {
            const int row = yearZero ? year : year - 1;
            out[year] = row < 0 || row >= t.Rows() || t.IsEmpty(row, o.Column) ? std::nan("") : t.Number(row, o.Column);
        }
    }

private:
    const TDataCollector& data_;
    int years_;
};

// Hands rows from the workers to the caller in the order of the runs. Work
// goes out in blocks; a worker waits while it is far ahead of the caller, so
// only a few blocks of rows are ever held.
class RowQueue {
public:
    RowQueue(std::int64_t blocks, std::int64_t window) : blocks_(blocks), window_(window) {}

    // The next block to compute, or -1 when there is none (or stopping).
    std::int64_t Take(const std::atomic<bool>* stop) {
        std::unique_lock lock(mutex_);
        // The difference is the number of blocks handed out and not yet collected by the caller.
        // It is what bounds the memory when the caller is slower than the workers.
        space_.wait(lock, [&] { return next_ - written_ < window_ || abandoned_; });
        // The stop flag is looked at between blocks only. Blocks go out in order and one that was
        // taken is still finished, so a stopped batch ends with an unbroken series of rows from
        // its start, which a later batch can continue.
        if (abandoned_ || next_ >= blocks_ || (stop && stop->load())) return -1;
        return next_++;
    }
    void Put(std::int64_t block, std::vector<BatchRow> rows) {
        std::lock_guard lock(mutex_);
        // Blocks may be finished in any order; they wait here until their number comes up.
        done_.emplace(block, std::move(rows));
        ready_.notify_all();
    }
    // Each worker has to call this once, after a failure too: Next would otherwise wait for ever
    // for a block that nobody is computing.
    void Finished() {
        std::lock_guard lock(mutex_);
        ++finishedWorkers_;
        ready_.notify_all();
    }
    // The next block in order; false when no more will come.
    bool Next(std::vector<BatchRow>& rows, int workers) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return done_.count(written_) || finishedWorkers_ == workers; });
        // Looked up again after the wait, because the last worker may have finished while blocks
        // are still waiting to be collected. The end is reported only when the next block in order
        // is missing; later blocks behind a failed one are not delivered.
        auto it = done_.find(written_);
        if (it == done_.end()) return false;
        rows = std::move(it->second);
        done_.erase(it);
        ++written_;
        space_.notify_all();
        return true;
    }
    void Abandon() {
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        space_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::map<std::int64_t, std::vector<BatchRow>> done_;
    std::int64_t blocks_, window_;
    // Both count blocks, with 0 ≤ written_ ≤ next_ ≤ blocks_, and are touched only under mutex_.
    std::int64_t next_ = 0, written_ = 0;
    int finishedWorkers_ = 0;
    bool abandoned_ = false;
};

}  // namespace

// --- setting up -------------------------------------------------------------------------

BatchRunner::BatchRunner(const BatchPlan& plan, const ProgramFiles& files, const std::atomic<bool>* stop) : plan_(plan) {
    LoadBases(files);
    std::set<std::string> seen;
    if (plan.Design == DesignKind::Scenarios) {
        // These must come first and in the plan's order, because DesignValues writes a sample into
        // the first Params.size() columns.
        for (const VariedParam& p : plan.Params) columns_.push_back(p.Address);  // crossed with a sampled design
        // A cell changed by several scenarios gets one column, where it is first named: changes to
        // X and Y, then to Y and Z, give the columns X, Y, Z.
        for (const Scenario& s : plan.Scenarios)
            for (const auto& [address, value] : s.Changes)
                if (seen.insert(address.Name()).second) columns_.push_back(address);
    } else {
        for (const VariedParam& p : plan.Params) columns_.push_back(p.Address);
    }
    // Keeps a rule's target, offset and factor, not a computed value, so that SetFollowers can
    // apply it to each run's own number. Targets raise the check flags like columns do, since a
    // run changes them too.
    const auto derivedOf = [&](const ParamAddress& a) {
        std::vector<Derived> out;
        for (const DerivedValue& d : DerivedValuesOf(a.Range, a.Row, a.Col, 0)) {
            out.push_back({ParseParamAddress(StoreCellName(d.Cell.Range, d.Cell.Row, d.Cell.Col)), d.Declaration->Offset,
                           d.Declaration->Factor});
            fullCheck_ = fullCheck_ || TakesPartInRules(d.Cell.Range);
            countsVary_ = countsVary_ || IsCount(*ParamRangeOf(d.Cell.Range));
        }
        return out;
    };
    // paramNames_ and derived_ run parallel to columns_, as linkDerived_ does to the plan's links;
    // RunOne finds the followers by the same index. One cell that takes part in rules is enough to
    // set the flags for the whole batch.
    for (const ParamAddress& a : columns_) {
        paramNames_.push_back(a.Name());
        fullCheck_ = fullCheck_ || TakesPartInRules(a.Range);
        countsVary_ = countsVary_ || IsCount(*ParamRangeOf(a.Range));
        derived_.push_back(derivedOf(a));
    }
    for (const PlanLink& l : plan.Links) {
        fullCheck_ = fullCheck_ || TakesPartInRules(l.Target.Range);
        countsVary_ = countsVary_ || IsCount(*ParamRangeOf(l.Target.Range));
        linkDerived_.push_back(derivedOf(l.Target));
    }
    MakeSamples();
    // Each sheet is listed once, however many outputs use it, so a run builds its table once.
    for (const auto* outputs : {&plan.Outputs, &plan.Series})
        for (const PlanOutput& o : *outputs)
            if (std::find(sheets_.begin(), sheets_.end(), o.Sheet) == sheets_.end()) sheets_.push_back(o.Sheet);
    if (plan.Design == DesignKind::Morris)
        morris_ = MorrisTrajectories(static_cast<int>(plan.Params.size()), plan.Trajectories, plan.Levels, plan.Seed,
                                     plan.Optimised, plan.Candidates, stop);
}

BatchRunner::~BatchRunner() = default;

namespace {

// The parameters of one input workbook, or of the built-in defaults with a
// site classification; PlanError when they cannot be read or are refused.
TParameterStore LoadBase(const ProgramFiles& files, const std::optional<fs::path>& input,
                         const std::optional<SiteChoice>& site, const std::string& what) {
    FarmSession s(files);
    try {
        if (site) s.SetSiteChoice(*site);
        if (input) {
            // OpenInput reports a problem by returning text. Throwing it here sends it through the
            // catch below, which puts the plan's line or the scenario's name in front.
            if (const std::string missing = s.OpenInput(*input); !missing.empty()) throw CommandError(missing);
        }
        const ParameterReport report = s.CheckParameters();
        if (!report.CanRun()) throw CommandError("refused: " + report.Refusals.front());
    } catch (const std::exception& e) {
        throw PlanError(what + ": " + e.what());
    }
    return s.Store();
}

}  // namespace

void BatchRunner::LoadBases(const ProgramFiles& files) {
    std::optional<fs::path> input = plan_.BaseInput;
    if (!input && !plan_.BaseSite) input = files.InputTemplate();  // the example input workbook
    const auto at = [&](int line) { return plan_.File.string() + (line > 0 ? ":" + std::to_string(line) : ""); };
    const std::string where = at(plan_.BaseInputLine) + ": the base";
    // Base 0 is the plan's own, and a scenario without an input points to it. With three scenarios
    // of which only the second names a workbook, scenarioBase_ becomes 0, 1, 0.
    bases_.push_back(LoadBase(files, input, plan_.BaseSite, where));
    baseNames_.push_back(input ? fs::absolute(*input).string() : std::string());
    for (const Scenario& s : plan_.Scenarios) {
        if (!s.Input) {
            scenarioBase_.push_back(0);
            continue;
        }
        bases_.push_back(LoadBase(files, s.Input, std::nullopt,
                                  at(s.InputLine) + ": scenario \"" + s.Name + "\""));
        baseNames_.push_back(fs::absolute(*s.Input).string());
        scenarioBase_.push_back(static_cast<int>(bases_.size()) - 1);
    }
}

void BatchRunner::MakeSamples() {
    const auto k = static_cast<int>(plan_.Params.size());
    const DesignKind design = plan_.SampleDesign();
    // Two coordinates for each parameter, as a point of the design supplies one row of matrix A
    // and one of matrix B.
    if (design == DesignKind::Sobol) sequence_ = std::make_unique<SobolSequence>(2 * k, plan_.Seed);
    if (design != DesignKind::MonteCarlo) return;
    if (plan_.Sampling == SamplingKind::LatinHypercube)
        hypercube_ = std::make_unique<LatinHypercube>(plan_.Samples, k, plan_.Seed);
    if (plan_.Sampling == SamplingKind::Sobol) sequence_ = std::make_unique<SobolSequence>(k, plan_.Seed);
    if (plan_.Correlations.empty()) return;
    // Iman and Conover reorder the samples as a whole, so they are made here.
    const auto K = static_cast<std::size_t>(k);
    // The whole table of samples is held in memory, one row per sample: 100 000 samples of 20
    // parameters take 16 MB.
    std::vector<double> values(static_cast<std::size_t>(plan_.Samples) * K);
    // correlated_ must still be empty here, because SampleValues answers from it once it is
    // filled. The table is therefore built in a local variable and moved over at the end.
    for (std::int64_t j = 0; j < plan_.Samples; ++j)
        SampleValues(j, std::span<double>(values).subspan(static_cast<std::size_t>(j) * K, K));
    std::vector<double> target(K * K, 0.0);
    // The target is a symmetric matrix with ones on its diagonal. Pairs the plan does not mention
    // keep 0, which asks for no correlation between them.
    for (std::size_t i = 0; i < K; ++i) target[i * K + i] = 1;
    for (const PlanCorrelation& c : plan_.Correlations)
        target[static_cast<std::size_t>(c.First) * K + static_cast<std::size_t>(c.Second)] =
            target[static_cast<std::size_t>(c.Second) * K + static_cast<std::size_t>(c.First)] = c.Rank;
    // Ranks that are possible one by one can contradict each other: 0.9 between the first and
    // second and between the second and third, with -0.9 between the first and third, gives a
    // negative determinant, which no correlation matrix has.
    if (!ImanConover(values, k, target, plan_.Seed))
        throw PlanError(plan_.File.string() + ": the rank correlations together are impossible");
    correlated_ = std::move(values);
}

std::int64_t BatchRunner::SampleRuns() const {
    switch (plan_.SampleDesign()) {
        case DesignKind::MonteCarlo: return plan_.Samples;
        case DesignKind::Sobol: return SaltelliRuns(plan_.Samples, static_cast<int>(plan_.Params.size()));
        default: return 0;
    }
}

// The result depends on the index alone, so any thread can ask for any sample in any order. out
// must have room for one value per parameter.
void BatchRunner::SampleValues(std::int64_t index, std::span<double> out) const {
    const std::size_t k = plan_.Params.size();
    if (!correlated_.empty()) {
        std::copy_n(correlated_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(index) * k), k, out.begin());
        return;
    }
    if (plan_.SampleDesign() == DesignKind::MonteCarlo && plan_.Sampling == SamplingKind::Random) {
        // The parameters draw from the sample's stream in the plan's order, so a parameter added
        // at the end leaves the values of those before it unchanged.
        RandomStream random = RandomStream::For(plan_.Seed, static_cast<std::uint64_t>(index));
        for (std::size_t c = 0; c < k; ++c) out[c] = plan_.Params[c].Dist.Sample(random);
        return;
    }
    // The other designs give a point with coordinates between 0 and 1, and FromUnit turns each
    // into a value of its parameter's distribution. The last branch relies on MakeSamples having
    // made sequence_.
    std::vector<double> u(k);
    if (plan_.SampleDesign() == DesignKind::Sobol) SaltelliPoint(*sequence_, static_cast<int>(k), index, u);
    else if (hypercube_) hypercube_->Point(index, u);
    else sequence_->Point(static_cast<std::uint64_t>(index), u);
    for (std::size_t c = 0; c < k; ++c) out[c] = plan_.Params[c].Dist.FromUnit(u[c]);
}

std::int64_t BatchRunner::RunCount() const {
    switch (plan_.Design) {
        case DesignKind::Scenarios:
            // Three scenarios crossed with 1000 samples make 3000 runs; without a sampled design
            // they make 3.
            return static_cast<std::int64_t>(plan_.Scenarios.size()) * (plan_.Crossed ? SampleRuns() : 1);
        case DesignKind::Grid: return GridRunCount(plan_.Params).value_or(0);  // a plan read is never larger
        case DesignKind::MonteCarlo: return plan_.Samples;
        case DesignKind::Morris: return static_cast<std::int64_t>(morris_.size());
        case DesignKind::Runs: return static_cast<std::int64_t>(plan_.RunsValues.size());
        case DesignKind::Sobol: return SampleRuns();
    }
    return 0;
}

std::int64_t BatchRunner::ShardRunCount(int index, int count) const {
    const std::int64_t n = RunCount();
    // Shards are numbered from 1 and take every count-th run. Of 10 runs in 3 shards the first
    // gets 1, 4, 7 and 10, the second 2, 5 and 8, the third 3, 6 and 9. A shard numbered above the
    // number of runs gets none.
    return n >= index ? (n - index) / count + 1 : 0;
}

// --- one run --------------------------------------------------------------------------------

void BatchRunner::DesignValues(std::int64_t index, BatchRow& row) const {
    const std::size_t k = columns_.size();
    // NaN marks a column the run does not set; RunOne then leaves the base's value in place.
    row.Params.assign(k, std::nan(""));
    switch (plan_.Design) {
        case DesignKind::Scenarios: {
            // Crossed with a sampled design, the scenarios of one sample follow one another.
            const auto scenarios = static_cast<std::int64_t>(plan_.Scenarios.size());
            // With 3 scenarios, index 7 is scenario 1 of sample 2, both counted from 0. Scenarios
            // with the same sample thus differ only by their own changes.
            row.Scenario = static_cast<int>(plan_.Crossed ? index % scenarios : index);
            if (plan_.Crossed) SampleValues(index / scenarios, std::span<double>(row.Params).first(plan_.Params.size()));
            const Scenario& s = plan_.Scenarios[static_cast<std::size_t>(row.Scenario)];
            for (const auto& [address, value] : s.Changes)
                for (std::size_t c = 0; c < k; ++c)
                    if (columns_[c].Name() == address.Name()) row.Params[c] = value;
            break;
        }
        case DesignKind::Grid: {
            // The last parameter varies fastest.
            std::int64_t rest = index;
            // Reads the index as a number whose digits have a base of their own, the count of a
            // parameter's values. With 2 and 3 values, index 4 gives 4 % 3 = 1 for the last
            // parameter and then 1 % 2 = 1 for the first, the second value of both.
            for (std::size_t c = k; c-- > 0;) {
                const auto n = static_cast<std::int64_t>(plan_.Params[c].Values.size());
                row.Params[c] = plan_.Params[c].Values[static_cast<std::size_t>(rest % n)];
                rest /= n;
            }
            break;
        }
        case DesignKind::MonteCarlo:
        case DesignKind::Sobol: SampleValues(index, row.Params); break;
        case DesignKind::Morris: {
            const MorrisPoint& x = morris_[static_cast<std::size_t>(index)];
            // A point holds fractions of each parameter's range: 0.5 between 10 and 20 gives 15.
            for (std::size_t c = 0; c < k; ++c) row.Params[c] = plan_.Params[c].Lo + x[c] * (plan_.Params[c].Hi - plan_.Params[c].Lo);
            break;
        }
        case DesignKind::Runs: row.Params = plan_.RunsValues[static_cast<std::size_t>(index)]; break;
    }
}

// Returns the first reason found not to run these values, or an empty string. Only problems of the
// level Refused count.
std::string BatchRunner::Refusal(const TParameterStore& store,
                                 const std::vector<std::pair<const ParamAddress*, double>>& set) const {
    // Tests the numbers as they were asked for, before the store's own precision plays a part. It
    // also sees a link's value that was not stored because it is not finite.
    for (const auto& [a, value] : set) {
        const ParamEntry& e = *a->Entry;
        if (!e.Hard.Contains(ValueAsUsed(e.Kind, value)))
            return a->Name() + ": " + FormatCellNumber(value) + " is outside " + e.Hard.Text(e.Kind) + " (" + e.Meaning + ")";
    }
    if (!fullCheck_) return {};
    // A changed count changes which cells are in use, so the check made of the base no longer
    // covers this run and the cells are checked anew.
    if (countsVary_) {
        for (const ParamProblem& p : CheckParameterCells(StoreCells(store)))
            if (p.Level == ParamProblem::Severity::Refused) return DescribeStoreCell(p);
        return {};
    }
    // The base's cells were checked and only `set` changed, so the cells in
    // use are the same: the set cells as the store holds them (a float may
    // round onto an open limit) and the rules between cells are what is left.
    for (const auto& [a, value] : set) {
        const ParamEntry& e = *a->Entry;
        const double stored = StoreCellValue(store, a->Range, a->Row, a->Col);
        if (!e.Hard.Contains(ValueAsUsed(e.Kind, stored)))
            return a->Name() + ": " + FormatCellNumber(stored) + " is outside " + e.Hard.Text(e.Kind) + " (" + e.Meaning + ")";
    }
    for (const ParamProblem& p : CheckParameterRules(StoreCells(store)))
        if (p.Level == ParamProblem::Severity::Refused) return DescribeStoreCell(p);
    return {};
}

// The cells that follow from one set to `value`, but not those the run has set
// already (a scenario may set both cells of a rule).
void BatchRunner::SetFollowers(Model& m, const std::vector<Derived>& derived, double value,
                               std::vector<std::pair<const ParamAddress*, double>>& set) const {
    for (const Derived& d : derived) {
        const auto same = [&](const std::pair<const ParamAddress*, double>& s) {
            return s.first->Range == d.Target.Range && s.first->Row == d.Target.Row && s.first->Col == d.Target.Col;
        };
        if (std::any_of(set.begin(), set.end(), same)) continue;
        // With offset 100 and factor -1, setting a cell to 30 sets its follower to 70.
        const double v = d.Offset + d.Factor * value;
        SetStoreCell(m.Store, d.Target.Range, d.Target.Row, d.Target.Col, v);
        // Recording the follower has two effects: Refusal checks its value too, and a later rule
        // with the same target leaves it alone.
        set.emplace_back(&d.Target, v);
    }
}

std::unique_ptr<BatchRunner::Model> BatchRunner::NewModel() const { return std::make_unique<Model>(); }

BatchRow BatchRunner::RunOne(std::int64_t run, Model& m) const {
    BatchRow row;
    row.Run = run;
    DesignValues(run - 1, row);
    const int base = row.Scenario >= 0 ? scenarioBase_[static_cast<std::size_t>(row.Scenario)] : 0;
    // The model is used again for run after run. Copying the base over its store removes whatever
    // the run before had set.
    m.Store = bases_[static_cast<std::size_t>(base)];
    m.Collector.SetInputFileName(baseNames_[static_cast<std::size_t>(base)]);
    std::vector<std::pair<const ParamAddress*, double>> set;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const ParamAddress& a = columns_[c];
        if (std::isnan(row.Params[c])) {
            // A scenario that keeps the base's value: reported as the base's cell holds it.
            row.Params[c] = TypedNumber(static_cast<float>(StoreCellValue(m.Store, a.Range, a.Row, a.Col)));
            continue;
        }
        SetStoreCell(m.Store, a.Range, a.Row, a.Col, row.Params[c]);
        set.emplace_back(&a, row.Params[c]);
    }
    // The count is taken first because set grows inside the loop. Only these first entries point
    // into columns_, which the subtraction below needs to find the column; the followers' entries
    // point elsewhere. As the run's own cells are all set by now, a follower cannot overwrite one
    // of them, whatever the order of the columns.
    const std::size_t explicitly = set.size();
    for (std::size_t i = 0; i < explicitly; ++i) {
        const auto c = static_cast<std::size_t>(set[i].first - columns_.data());
        if (!derived_[c].empty()) SetFollowers(m, derived_[c], set[i].second, set);
    }
    // Links are worked out one after the other on the store as it stands, so a link sees the run's
    // values, their followers and the results of links before it. Their order in the plan matters.
    for (std::size_t l = 0; l < plan_.Links.size(); ++l) {
        const PlanLink& link = plan_.Links[l];
        double sources[LinkExpression::kMaxLength];
        for (std::size_t i = 0; i < link.Sources.size(); ++i) {
            const ParamAddress& a = link.Sources[i];
            sources[i] = StoreCellValue(m.Store, a.Range, a.Row, a.Col);
        }
        const double value = link.Expression.Evaluate(std::span<const double>(sources, link.Sources.size()));
        const ParamAddress& a = link.Target;
        // A result that is not finite stays out of the store but still goes into set, where
        // Refusal looks at it.
        if (std::isfinite(value)) SetStoreCell(m.Store, a.Range, a.Row, a.Col, value);
        set.emplace_back(&a, value);
        if (!linkDerived_[l].empty()) SetFollowers(m, linkDerived_[l], value, set);
    }
    // Filled with NaN first, so a refused or stopped run has as many outputs as a finished one.
    row.Outputs.assign(plan_.Outputs.size(), std::nan(""));
    if (std::string why = Refusal(m.Store, set); !why.empty()) {
        row.State = BatchRow::Status::Refused;
        row.Reason = std::move(why);
        return row;
    }
    if (std::string stopped = RunFarm(m.Farm, plan_.Years); !stopped.empty()) {
        row.State = BatchRow::Status::Stopped;
        row.Reason = std::move(stopped);
        return row;
    }
    m.Collector.Aggregate();
    const OutputReader reader(m.Collector, plan_.Years);
    // One table is reused for the sheets in turn, so what the plan wants from a sheet has to be
    // read before the next is built.
    for (OutputSheetId sheet : sheets_) {
        BuildOutputTable(sheet, m.Collector, m.Table);
        for (std::size_t o = 0; o < plan_.Outputs.size(); ++o)
            if (plan_.Outputs[o].Sheet == sheet) row.Outputs[o] = reader.Value(plan_.Outputs[o], m.Table);
        for (std::size_t o = 0; o < plan_.Series.size(); ++o)
            if (plan_.Series[o].Sheet == sheet) {
                const std::size_t years = static_cast<std::size_t>(plan_.Years) + 1;
                // The series lie one after another, each with years + 1 values: over 100 years the
                // second starts at 101. Repeating the resize for a further series changes nothing
                // and keeps the values already there.
                row.Series.resize(plan_.Series.size() * years);
                reader.Series(plan_.Series[o], m.Table, row.Series.data() + o * years);
            }
    }
    return row;
}

// --- the batch ------------------------------------------------------------------------------

bool BatchRunner::Run(const BatchOptions& options, const std::function<void(const BatchRow&)>& sink) const {
    const std::int64_t skip = std::max<std::int64_t>(options.Skip, 0);
    const std::int64_t all = ShardRunCount(options.ShardIndex, options.ShardCount);
    const std::int64_t total = std::max<std::int64_t>(all - skip, 0);
    // Blocks small enough to spread the work and show progress, large enough
    // to keep the hand-over cheap.
    const std::int64_t blockSize = std::clamp<std::int64_t>(total / (64 * std::max(options.Threads, 1)), 1, 256);
    const std::int64_t blocks = (total + blockSize - 1) / blockSize;
    // No more threads than blocks, but one even when there is nothing to run; it finds no block
    // and finishes, which ends the loop below.
    const int threads = static_cast<int>(std::clamp<std::int64_t>(options.Threads, 1, std::max<std::int64_t>(blocks, 1)));
    // With 4 threads at most 20 blocks are out at a time, or 5120 rows at the largest block size.
    RowQueue queue(blocks, 4 * threads + 4);
    std::mutex failedMutex;
    std::exception_ptr failed;  // the first error of a worker, raised again here
    auto work = [&] {
        try {
            const std::unique_ptr<Model> model = NewModel();
            for (std::int64_t b; (b = queue.Take(options.Stop)) >= 0;) {
                std::vector<BatchRow> rows;
                // Turns a place in the shard into a run number: in shard 2 of 3 with one run
                // skipped, the first is 2 + 1 × 3 = 5.
                for (std::int64_t i = b * blockSize; i < std::min(total, (b + 1) * blockSize); ++i)
                    rows.push_back(RunOne(options.ShardIndex + (skip + i) * options.ShardCount, *model));
                queue.Put(b, std::move(rows));
            }
        } catch (...) {
            const std::lock_guard lock(failedMutex);
            // An exception that left the thread would end the program, so it is kept for the
            // calling thread. Abandon then stops the other workers from taking more blocks.
            if (!failed) failed = std::current_exception();
            queue.Abandon();
        }
        queue.Finished();
    };
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    std::int64_t done = 0;
    std::vector<BatchRow> rows;
    try {
        while (queue.Next(rows, threads)) {
            // The sink is called on the caller's thread only and in the order of the runs, so it
            // needs no lock of its own.
            for (const BatchRow& row : rows) sink(row);
            done += static_cast<std::int64_t>(rows.size());
            // Skipped runs count as done, so a resumed batch goes on from where its progress
            // stood.
            if (options.Progress) options.Progress(skip + done, all);
        }
    } catch (...) {
        // Leaving this function joins the workers. Without Abandon, one waiting for space would
        // wait for a caller that no longer collects, and the join would not return.
        queue.Abandon();
        throw;
    }
    // Once the workers have ended, failed can be read without its mutex.
    workers.clear();  // joined
    if (failed) std::rethrow_exception(failed);
    // False when the stop flag ended the batch before its last run.
    return done == total;
}

}  // namespace pkavra
