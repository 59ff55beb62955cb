/*
 * Fits parameter cells of a farm model to observed values by repeated simulation. The constructor
 * turns the observations into table positions, weights and a penalty, which the const methods only
 * read, so threads can share a Calibrator when each brings its own Model. Run simulates the base
 * values, plans the starts, spreads the local searches over threads, takes the lowest criterion
 * and, if the model could run there, lets Assess judge it. Simulate takes workbook units, while
 * the optimiser and the finite differences work in the unit box; ToValues and ToUnit convert
 * between the two.
 */
#include "Calibrator.h"

#include <nlopt.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

#include "app/FarmSession.h"
#include "app/StoreEdits.h"
#include "app/batch/BatchRandom.h"
#include "io/WorkbookValues.h"
#include "io/OutputColumns.h"

namespace pkavra {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A step of the finite differences, in the box scaled to [0, 1].
constexpr double kStep = 1e-3;
// A parameter whose min and max change no simulated value by more than this
// share of its quantity's scale is not seen by the observations.
constexpr double kUnseen = 1e-5;
// A fitted value within this share of the box from a bound is at the bound.
constexpr double kAtBound = 1e-3;
// Correlations beyond this say that the data hardly separate two parameters.
constexpr double kCorrelated = 0.95;
// The most rounds of one local search (see Search).
constexpr int kRounds = 10;

std::string Number(double v) { return FormatCellNumber(v); }

std::string Rounded(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

double BaseValue(const TParameterStore& store, const ParamAddress& a) {
    return TypedNumber(static_cast<float>(StoreCellValue(store, a.Range, a.Row, a.Col)));
}

}  // namespace

std::string_view FindingText(ParamFinding f) {
    switch (f) {
        case ParamFinding::Fitted: return "fitted";
        case ParamFinding::NotIdentifiable: return "not identifiable";
        case ParamFinding::NotSeparable: return "not separable";
    }
    return {};
}

// --- the problem ----------------------------------------------------------------------

Calibrator::Calibrator(CalibrationProblem problem) : problem_(std::move(problem)) {
    const std::vector<Observation>& obs = problem_.Observations;
    if (obs.empty()) throw PlanError("there are no observations to fit");
    years_ = problem_.Years;
    if (years_ == 0)
        for (const Observation& o : obs) years_ = std::max(years_, o.Year);
    if (years_ < 1) throw PlanError("the observations are all of year 0; give [base] years = N");
    if (years_ > MaxYears)
        throw PlanError("an observation of year " + std::to_string(years_) + " lies beyond the " +
                        std::to_string(MaxYears) + " years a run can take");
    // Needs years_ to be settled, since it bounds the years that are accepted.
    ResolveTargets();
    // Kept per parameter so that Simulate can skip the check of the whole store when no fitted
    // cell takes part in a rule.
    for (const CalibratedParam& p : problem_.Params) wholeCheck_.push_back(TakesPartInRules(p.Address.Range));
}

Calibrator::~Calibrator() = default;

// Fills targets_, scale_ and weights_ in the order of the observations; Simulate, CriterionOf and
// Assess rely on that common index.
void Calibrator::ResolveTargets() {
    const std::vector<Observation>& obs = problem_.Observations;
    const auto where = [](const Observation& o) {
        return "the observation of " + o.Quantity + " in year " + std::to_string(o.Year) +
               (o.Line > 0 ? " (line " + std::to_string(o.Line) + ")" : "");
    };
    for (const Observation& o : obs) {
        const OutputColumn* c = FindQuantity(o.Quantity);
        if (c == nullptr) throw PlanError(where(o) + ": \"" + o.Quantity + "\" is no quantity of the output sheets");
        const bool yearZero = HasYearZeroRow(c->Sheet);
        if (o.Year > years_ || o.Year < (yearZero && c->InYearZero ? 0 : 1))
            throw PlanError(where(o) + " lies outside the run's years " + (yearZero && c->InYearZero ? "0" : "1") +
                            " to " + std::to_string(years_));
        if (!std::isfinite(o.Value)) throw PlanError(where(o) + " has no finite value");
        // On a sheet with a row for year 0 the year is the row index, else the rows begin at year
        // 1: year 3 is row 3 or row 2.
        targets_.push_back({c->Sheet, c->Column - 1, yearZero ? o.Year : o.Year - 1});
        if (std::find(sheets_.begin(), sheets_.end(), c->Sheet) == sheets_.end()) sheets_.push_back(c->Sheet);
    }
    // Each quantity's scale: the root of the mean of its observations' squares.
    scale_.assign(obs.size(), 1.0);
    // Observations of 1 and 7 for one quantity give a scale of √((1 + 49) / 2) = 5. A quantity
    // observed as 0 throughout keeps the scale 1, which avoids dividing by zero in the weights.
    for (std::size_t i = 0; i < obs.size(); ++i) {
        double squares = 0;
        int n = 0;
        for (const Observation& o : obs)
            if (o.Quantity == obs[i].Quantity) squares += o.Value * o.Value, ++n;
        if (squares > 0) scale_[i] = std::sqrt(squares / n);
    }
    double zero = 0;
    for (std::size_t i = 0; i < obs.size(); ++i) {
        const Observation& o = obs[i];
        const double weight = std::isnan(o.Weight) ? 1.0 : o.Weight;
        const bool sd = !std::isnan(o.Sd) && o.Sd > 0;
        // Going on with 1 and 7, without sd or weight: each weight is 1 / 25 = 0.04, the criterion
        // of simulating 0 is 0.04 · 50 = 2, and the penalty below becomes 1000 · (2 + 2) = 4000.
        // The count of observations keeps the penalty above 0 even when the observed values are
        // all 0.
        weights_.push_back(weight / (sd ? o.Sd * o.Sd : scale_[i] * scale_[i]));
        zero += weights_.back() * o.Value * o.Value;
    }
    // Far above the criterion of simulating 0 everywhere, so that a refused
    // or stopped run is never the best; a constant, so that every search
    // sees the same landscape.
    penalty_ = 1e3 * (zero + static_cast<double>(obs.size()));
}

std::unique_ptr<Calibrator::Model> Calibrator::NewModel() const { return std::make_unique<Model>(); }

double Calibrator::CriterionOf(const std::vector<double>& simulated) const {
    double s = 0;
    for (std::size_t i = 0; i < simulated.size(); ++i) {
        const double r = simulated[i] - problem_.Observations[i].Value;
        s += weights_[i] * r * r;
    }
    return std::isfinite(s) ? s : penalty_;
}

// Expects one value per parameter, in the order of the problem's Params. The result is preset to
// that of a failure, so an early return only has to add its reason; callers tell success by an
// empty Problem. The model's previous contents are overwritten.
Calibrator::Simulation Calibrator::Simulate(const std::vector<double>& values, Model& m) const {
    Simulation out;
    out.Values.assign(targets_.size(), kNaN);
    out.Criterion = penalty_;
    // Copying the whole base undoes the cells set by the model's previous run, including one that
    // was refused halfway.
    m.Store = problem_.Base;
    bool whole = false;
    for (std::size_t j = 0; j < values.size(); ++j) {
        const ParamAddress& a = problem_.Params[j].Address;
        // The value is tested as ValueAsUsed gives it and before it is written, so one outside the
        // hard range never reaches the store.
        if (!a.Entry->Hard.Contains(ValueAsUsed(a.Entry->Kind, values[j]))) {
            out.Problem = CheckCellChange(a, values[j]).Refusal;
            return out;
        }
        SetStoreCell(m.Store, a.Range, a.Row, a.Col, values[j]);
        whole = whole || wholeCheck_[j];
    }
    // Rules between cells can only be judged once all the values are in place, hence after the
    // loop. Problems of another severity do not stop the run.
    if (whole)
        for (const ParamProblem& p : CheckParameterCells(StoreCells(m.Store)))
            if (p.Level == ParamProblem::Severity::Refused) {
                out.Problem = "refused: " + DescribeStoreCell(p);
                return out;
            }
    if (std::string stopped = RunFarm(m.Farm, years_); !stopped.empty()) {
        out.Problem = std::move(stopped);
        return out;
    }
    m.Collector.Aggregate();
    // The one table is reused, so the targets of a sheet are read out before the next sheet is
    // built. A row beyond the table or an empty cell leaves the NaN set above.
    for (OutputSheetId sheet : sheets_) {
        BuildOutputTable(sheet, m.Collector, m.Table);
        for (std::size_t i = 0; i < targets_.size(); ++i) {
            const Target& t = targets_[i];
            if (t.Sheet == sheet && t.Row < m.Table.Rows() && !m.Table.IsEmpty(t.Row, t.Column))
                out.Values[i] = m.Table.Number(t.Row, t.Column);
        }
    }
    // One missing value fails the whole run: leaving it out of the sum would lower the criterion
    // and draw the search towards such points.
    for (double v : out.Values)
        if (!std::isfinite(v)) {
            out.Problem = "the run has no value for an observation";
            return out;
        }
    out.Criterion = CriterionOf(out.Values);
    return out;
}

// With Lo 2 and Hi 6, a coordinate of 0.25 becomes 3. Clamping keeps a coordinate outside the box
// from leaving the parameter's bounds.
std::vector<double> Calibrator::ToValues(const std::vector<double>& unit) const {
    std::vector<double> v(unit.size());
    for (std::size_t j = 0; j < unit.size(); ++j) {
        const CalibratedParam& p = problem_.Params[j];
        v[j] = p.Lo + std::clamp(unit[j], 0.0, 1.0) * (p.Hi - p.Lo);
    }
    return v;
}

// Undoes ToValues for values within the bounds; one outside lands on the nearer bound. The
// division needs Lo and Hi to differ.
std::vector<double> Calibrator::ToUnit(const std::vector<double>& values) const {
    std::vector<double> u(values.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
        const CalibratedParam& p = problem_.Params[j];
        u[j] = std::clamp((values[j] - p.Lo) / (p.Hi - p.Lo), 0.0, 1.0);
    }
    return u;
}

// --- the search -----------------------------------------------------------------------

namespace {

int Budget(const SearchSettings& s, std::size_t k) {
    return s.Evaluations > 0 ? s.Evaluations : 300 * static_cast<int>(std::max<std::size_t>(k, 1));
}

// What an NLopt objective needs: the calibrator's run at a point of the unit
// box, the best point so far (NLopt's own answer is lost when it is stopped)
// and the flag that stops it.
struct Objective {
    using ValuesOf = std::function<std::vector<double>(const std::vector<double>&)>;
    Objective(const Calibrator& owner, Calibrator::Model& model, ValuesOf values, const std::atomic<bool>* stop,
              std::atomic<std::int64_t>& runs, std::function<void(double)> seen)
        : Owner(&owner), Model(&model), Values(std::move(values)), Stop(stop), Runs(&runs), Seen(std::move(seen)) {}

    const Calibrator* Owner;
    Calibrator::Model* Model;
    ValuesOf Values;
    const std::atomic<bool>* Stop;
    std::atomic<std::int64_t>* Runs;
    std::function<void(double)> Seen;
    // Set by Optimise to the optimiser now running, as Search makes a new one each round; Call
    // needs it to force the stop.
    nlopt::opt* Opt = nullptr;
    std::vector<double> Best;
    double BestCriterion = std::numeric_limits<double>::infinity();
    std::int64_t Count = 0;
    bool Stopped = false;

    // NLopt passes the objective back through the data pointer. The gradient argument goes unused
    // because the algorithms chosen here need no derivatives.
    static double Call(const std::vector<double>& u, std::vector<double>&, void* data) {
        auto& self = *static_cast<Objective*>(data);
        // Tested before each run, so a stop lets the simulation under way finish and begins no
        // other. force_stop makes optimize end with an exception, which Optimise catches, leaving
        // Best as it was.
        if (self.Stop != nullptr && self.Stop->load()) {
            self.Stopped = true;
            self.Opt->force_stop();
            return self.BestCriterion;
        }
        const double s = self.Owner->Simulate(self.Values(u), *self.Model).Criterion;
        ++self.Count;
        self.Runs->fetch_add(1);
        // A refused run counts too, with the penalty, so Best may be a point that the model could
        // not run; Run tests for that.
        if (s < self.BestCriterion) {
            self.BestCriterion = s;
            self.Best = u;
            if (self.Seen) self.Seen(s);
        }
        return s;
    }
};

// Runs the optimiser; whatever ends it (converged, budget spent, stopped,
// NLopt giving up on round-off), the best point seen is the answer.
void Optimise(nlopt::opt& opt, Objective& f, std::vector<double> start) {
    f.Opt = &opt;
    opt.set_min_objective(&Objective::Call, &f);
    double value = 0;
    try {
        opt.optimize(start, value);
    } catch (const std::exception&) {
        // nlopt::forced_stop, nlopt::roundoff_limited, a failure: the best so far stands.
    }
}

nlopt::opt MakeOptimiser(nlopt::algorithm a, std::size_t k, int budget) {
    nlopt::opt opt(a, static_cast<unsigned>(k));
    opt.set_lower_bounds(std::vector<double>(k, 0.0));
    opt.set_upper_bounds(std::vector<double>(k, 1.0));
    opt.set_maxeval(budget);
    opt.set_stopval(0.0);  // a perfect fit cannot be bettered
    opt.set_xtol_abs(1e-8);
    opt.set_ftol_abs(1e-30);
    return opt;
}

}  // namespace

// Completes its own copy of the start and returns it. Only runs and whatever seen updates are
// written in common with other threads.
StartOutcome Calibrator::Search(StartOutcome start, const CalibrationOptions& options, Model& model,
                                std::atomic<std::int64_t>& runs, std::function<void(double)> seen) const {
    const std::size_t k = problem_.Params.size();
    const auto algorithm = options.Search.Local == LocalMethod::Bobyqa ? nlopt::LN_BOBYQA : nlopt::LN_NELDERMEAD;
    Objective f(*this, model, [this](const std::vector<double>& u) { return ToValues(u); }, options.Stop, runs,
                std::move(seen));
    // A search that ends in a long narrow valley (two parameters that act
    // alike) has often shrunk its steps too early: it starts again from where
    // it ended, with fresh steps, until a round gains nothing.
    const int budget = Budget(options.Search, k);
    std::vector<double> from = ToUnit(start.From);
    for (int round = 0; round < kRounds && f.Count < budget && !f.Stopped; ++round) {
        // Each round gets the runs still left: of a budget of 900, a first round that took 700
        // leaves 200.
        nlopt::opt opt = MakeOptimiser(algorithm, k, static_cast<int>(budget - f.Count));
        opt.set_xtol_rel(1e-7);
        const double before = f.BestCriterion;
        Optimise(opt, f, from);
        // The criterion before the first round is infinite, so that round counts as a gain once it
        // has made a run; later ones must lower the criterion by more than a millionth.
        if (f.Best.empty() || !(f.BestCriterion < before * (1 - 1e-6))) break;
        from = f.Best;
    }
    start.Runs = f.Count;
    start.Interrupted = f.Stopped;
    // A search stopped before its first run has no point to offer: To stays empty, and the NaN
    // keeps Run from choosing it.
    if (!f.Best.empty()) {
        start.To = ToValues(f.Best);
        start.Criterion = f.BestCriterion;
    } else {
        start.Criterion = kNaN;
    }
    return start;
}

// The starts: the initial point, then a Latin hypercube of the others (each
// parameter's range cut into as many equal slices as there are such starts,
// each slice taken once, at a random place within it); with a global search,
// its best point first.
std::vector<StartOutcome> Calibrator::PlanStarts(const CalibrationOptions& options, Model& model) const {
    const std::size_t k = problem_.Params.size();
    std::vector<StartOutcome> starts;
    std::vector<double> first(k);
    for (std::size_t j = 0; j < k; ++j) {
        const CalibratedParam& p = problem_.Params[j];
        // The search needs a start inside the box, so a value beyond a bound is moved onto it. Run
        // keeps the unclamped base value as Initial.
        first[j] = std::clamp(p.Start.value_or(BaseValue(problem_.Base, p.Address)), p.Lo, p.Hi);
    }
    starts.push_back({"initial", first, {}, kNaN, 0, false});
    const int m = options.Search.Starts - 1;
    if (m > 0) {
        RandomStream random = RandomStream::For(options.Search.Seed, 0);
        std::vector<std::vector<double>> unit(static_cast<std::size_t>(m), std::vector<double>(k));
        for (std::size_t j = 0; j < k; ++j) {
            // A separate shuffle for each parameter, so that the coordinates of a point do not
            // rise together. With m = 4, a point given slice 2 and a draw of 0.5 lies at (2 + 0.5)
            // / 4 = 0.625.
            std::vector<int> slice(static_cast<std::size_t>(m));
            for (int i = 0; i < m; ++i) slice[static_cast<std::size_t>(i)] = i;
            for (int i = m - 1; i > 0; --i)  // Fisher–Yates
                std::swap(slice[static_cast<std::size_t>(i)],
                          slice[random.Below(static_cast<std::uint64_t>(i) + 1)]);
            for (int i = 0; i < m; ++i)
                unit[static_cast<std::size_t>(i)][j] = (slice[static_cast<std::size_t>(i)] + random.Uniform()) / m;
        }
        for (const auto& u : unit) starts.push_back({"latin hypercube", ToValues(u), {}, kNaN, 0, false});
    }
    if (options.Search.Global != GlobalMethod::None && !(options.Stop && options.Stop->load())) {
        // The global search draws from NLopt's random numbers: seeded here,
        // on the one thread that runs it.
        nlopt::srand(options.Search.Seed);
        const auto algorithm = options.Search.Global == GlobalMethod::Crs ? nlopt::GN_CRS2_LM : nlopt::GN_DIRECT_L;
        nlopt::opt opt = MakeOptimiser(algorithm, k, 2 * Budget(options.Search, k));
        std::atomic<std::int64_t> runs{0};
        // This counter is local: the runs travel in the start's Runs, and Run adds them to the
        // total.
        Objective f(*this, model, [this](const std::vector<double>& u) { return ToValues(u); }, options.Stop, runs, {});
        Optimise(opt, f, ToUnit(first));
        // Being first, it also wins a tie in Run. A global search that was stopped still passes on
        // its best point.
        if (!f.Best.empty()) starts.insert(starts.begin(), {"global", ToValues(f.Best), {}, kNaN, f.Count, false});
    }
    return starts;
}

CalibrationResult Calibrator::Run(const CalibrationOptions& options) const {
    CalibrationResult r;
    r.Years = years_;
    r.Weights = weights_;
    const std::size_t k = problem_.Params.size();
    std::unique_ptr<Model> model = NewModel();
    for (const CalibratedParam& p : problem_.Params)
        r.Initial.push_back(BaseValue(problem_.Base, p.Address));
    const Simulation before = Simulate(r.Initial, *model);
    r.InitialSimulated = before.Values;
    r.InitialCriterion = before.Problem.empty() ? before.Criterion : kNaN;
    r.InitialProblem = before.Problem;

    r.Starts = PlanStarts(options, *model);
    std::int64_t globalRuns = 0;
    for (const StartOutcome& s : r.Starts) globalRuns += s.Runs;

    // The local searches, on the threads; each outcome goes to its start's place.
    std::atomic<std::int64_t> runs{globalRuns};
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    double best = std::numeric_limits<double>::infinity();
    std::exception_ptr failed;
    const int threads = std::clamp(options.Threads, 1, static_cast<int>(r.Starts.size()));
    int active = threads;
    // Called from the worker threads, hence the lock. The value serves the progress report only;
    // the result is chosen from the finished starts.
    const auto seen = [&](double s) {
        const std::lock_guard lock(mutex);
        best = std::min(best, s);
    };
    auto work = [&] {
        try {
            const std::unique_ptr<Model> own = NewModel();
            // Each index is handed out once and Starts does not grow while the threads run, so a
            // worker writes its element without the lock.
            for (std::size_t i; (i = next.fetch_add(1)) < r.Starts.size();) {
                // Starts not yet taken keep the NaN criterion from PlanStarts and are passed over
                // in the choice.
                if (options.Stop && options.Stop->load()) break;
                StartOutcome planned = r.Starts[i];
                planned.Runs = 0;
                r.Starts[i] = Search(std::move(planned), options, *own, runs, seen);
                done.fetch_add(1);
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            // An exception leaving a thread would end the program, so the first is kept and thrown
            // again on the calling thread after the join.
            if (!failed) failed = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        // Reached after a failure too; otherwise the waiting loop would never see active fall to
        // 0.
        --active;
        finished.notify_all();
    };
    {
        // Declared before the lock, so that on leaving the block the mutex is free again before
        // the workers are joined.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) workers.emplace_back(work);
        std::unique_lock lock(mutex);
        while (active > 0) {
            if (finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return active == 0; })) break;
            if (options.Progress) {
                const CalibrationProgress p{done.load(), static_cast<int>(r.Starts.size()), runs.load(),
                                            std::isfinite(best) ? best : kNaN};
                // Released during the callback, so that a slow one does not hold up the workers.
                // The progress was copied while best was still guarded.
                lock.unlock();
                options.Progress(p);
                lock.lock();
            }
        }
    }  // joined
    if (failed) std::rethrow_exception(failed);
    r.Runs = runs.load();
    r.Interrupted = options.Stop && options.Stop->load();

    // The best start; on a tie the first, so that the answer does not depend on timing.
    const StartOutcome* chosen = nullptr;
    for (const StartOutcome& s : r.Starts)
        if (!std::isnan(s.Criterion) && (chosen == nullptr || s.Criterion < chosen->Criterion)) chosen = &s;
    r.Fitted = chosen != nullptr ? chosen->To : r.Initial;
    r.Criterion = chosen != nullptr ? chosen->Criterion : r.InitialCriterion;
    r.Se.assign(k, kNaN);
    r.AtBound.assign(k, false);
    r.Findings.assign(k, ParamFinding::Fitted);
    r.Correlation.assign(k, std::vector<double>(k, kNaN));
    // A criterion at the penalty means that even the best start found no point the model could
    // run. After a stop that left no start with a run, the warning is omitted, as the search had
    // no chance.
    if (chosen == nullptr || chosen->Criterion >= penalty_) {
        if (!(r.Interrupted && chosen == nullptr))
            r.Warnings.push_back("no start found parameter values that the model could run; nothing was fitted");
        r.Fitted = r.Initial;
        r.FittedSimulated = r.InitialSimulated;
        return r;
    }
    Assess(r, *model);
    return r;
}

// --- what the data tell ---------------------------------------------------------------

namespace {

// The inverse of a symmetric positive matrix by Gauss–Jordan elimination
// with pivoting; false when it is (nearly) singular.
bool Invert(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& inverse) {
    const std::size_t n = a.size();
    inverse.assign(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1.0;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) largest = std::max(largest, std::abs(a[i][i]));
    if (!(largest > 0)) return n == 0;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
        // The limit is relative to the largest diagonal entry. For [[5, 10], [10, 20]] the first
        // pivot is 10, elimination leaves 0 in the second column, and 0 is not above 1e-10 · 20:
        // singular.
        if (!(std::abs(a[pivot][c]) > 1e-10 * largest)) return false;
        std::swap(a[c], a[pivot]);
        std::swap(inverse[c], inverse[pivot]);
        const double d = a[c][c];
        for (std::size_t j = 0; j < n; ++j) a[c][j] /= d, inverse[c][j] /= d;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            for (std::size_t j = 0; j < n; ++j) a[r][j] -= f * a[c][j], inverse[r][j] -= f * inverse[c][j];
        }
    }
    return true;
}

}  // namespace

// Changes r in place. Parameters that the data do not see are put back and left out first, since
// their columns of zeros would make the matrix singular for the others as well.
void Calibrator::Assess(CalibrationResult& r, Model& model) const {
    const std::size_t k = problem_.Params.size(), n = targets_.size();
    const std::vector<Observation>& obs = problem_.Observations;
    // Which parameters the observations see: each at its min and its max, the others at the optimum.
    const Simulation atBest = Simulate(r.Fitted, model);
    std::vector<std::size_t> seen;
    for (std::size_t j = 0; j < k; ++j) {
        double largest = 0;
        bool ran = false;
        for (const double end : {problem_.Params[j].Lo, problem_.Params[j].Hi}) {
            std::vector<double> x = r.Fitted;
            x[j] = end;
            const Simulation s = Simulate(x, model);
            // A refused end tells nothing. If both are refused, the parameter stays among the
            // fitted ones, as nothing shows that it is unseen.
            if (!s.Problem.empty()) continue;
            ran = true;
            for (std::size_t i = 0; i < n; ++i)
                largest = std::max(largest, std::abs(s.Values[i] - atBest.Values[i]) / scale_[i]);
        }
        r.Runs += 2;
        if (ran && largest <= kUnseen) {
            r.Findings[j] = ParamFinding::NotIdentifiable;
            r.Fitted[j] = r.Initial[j];
            r.Warnings.push_back(problem_.Params[j].Address.Name() +
                                 " is not identifiable: no observation changes between its min " +
                                 Number(problem_.Params[j].Lo) + " and max " + Number(problem_.Params[j].Hi) +
                                 "; it keeps its value " + Number(r.Initial[j]) + " and is not fitted");
        } else {
            seen.push_back(j);
        }
    }
    // Putting unseen parameters back can shift the simulated values slightly, so the reported ones
    // and the criterion are taken from the final set.
    const Simulation fitted = Simulate(r.Fitted, model);
    r.FittedSimulated = fitted.Values;
    r.Criterion = fitted.Criterion;
    const std::vector<double> u = ToUnit(r.Fitted);
    // In a range from 0 to 50, a fitted 0.04 or 49.97 counts as at the bound. Unseen parameters
    // keep false.
    for (std::size_t j : seen) r.AtBound[j] = u[j] <= kAtBound || u[j] >= 1 - kAtBound;

    // The Jacobian of the weighted residuals by central differences (one-sided
    // at a bound or where a run is refused), per unit of the scaled box.
    const std::size_t m = seen.size();
    if (m == 0) return;
    std::vector<double> jac(n * m, kNaN);  // row i, column c at i * m + c
    bool complete = true;
    for (std::size_t c = 0; c < m; ++c) {
        const std::size_t j = seen[c];
        std::vector<double> lo = u, hi = u;
        // At u = 0.5 the two runs lie at 0.499 and 0.501, a distance of 0.002; at u = 0 the lower
        // stays at 0 and the distance is 0.001.
        lo[j] = std::max(0.0, u[j] - kStep);
        hi[j] = std::min(1.0, u[j] + kStep);
        Simulation a = Simulate(ToValues(lo), model), b = Simulate(ToValues(hi), model);
        r.Runs += 2;
        // A refused side is replaced by the fitted run at u itself, which makes the difference
        // one-sided. With both refused no distance is left, and the column cannot be filled.
        if (!a.Problem.empty()) a = fitted, lo[j] = u[j];
        if (!b.Problem.empty()) b = fitted, hi[j] = u[j];
        if (!(hi[j] > lo[j])) {
            complete = false;
            continue;
        }
        // The root of the weight goes into each row, so that JᵀJ already contains the weights.
        for (std::size_t i = 0; i < n; ++i) jac[i * m + c] = std::sqrt(weights_[i]) * (b.Values[i] - a.Values[i]) / (hi[j] - lo[j]);
    }
    std::string names;
    for (std::size_t j : seen) names += (names.empty() ? "" : ", ") + problem_.Params[j].Address.Name();
    if (!complete) {
        r.Warnings.push_back("the standard errors could not be estimated: the model refuses the values next to the "
                             "fitted ones");
        return;
    }
    bool allSd = true;
    for (const Observation& o : obs) allSd = allSd && !std::isnan(o.Sd) && o.Sd > 0;
    // Without an sd for each observation, the residual variance comes from the n − m surplus
    // observations; n = m would divide by zero below.
    if (!allSd && n <= m) {
        r.Warnings.push_back("there are no more observations (" + std::to_string(n) + ") than fitted parameters (" +
                             std::to_string(m) + "), so the standard errors cannot be estimated");
        return;
    }
    std::vector<std::vector<double>> jtj(m, std::vector<double>(m, 0.0)), cov;
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = 0; b < m; ++b)
            for (std::size_t i = 0; i < n; ++i) jtj[a][b] += jac[i * m + a] * jac[i * m + b];
    // One dependent pair spoils the whole inverse, so all the seen parameters are marked; their
    // fitted values stand.
    if (!Invert(jtj, cov)) {
        for (std::size_t j : seen) r.Findings[j] = ParamFinding::NotSeparable;
        r.Warnings.push_back("the data cannot separate " + names +
                             ": other values of them fit as well, so they have no standard errors");
        return;
    }
    const double s2 = allSd ? 1.0 : r.Criterion / static_cast<double>(n - m);
    for (std::size_t a = 0; a < m; ++a) {
        const CalibratedParam& p = problem_.Params[seen[a]];
        // The covariance is per unit of the box, and the range brings it back to workbook units:
        // with s2 = 1, a variance of 0.0004 and a range of 50, the error is 0.02 · 50 = 1. The max
        // keeps a variance just below 0 from round-off out of the root.
        r.Se[seen[a]] = std::sqrt(std::max(0.0, s2 * cov[a][a])) * (p.Hi - p.Lo);
        for (std::size_t b = 0; b < m; ++b)
            r.Correlation[seen[a]][seen[b]] = cov[a][b] / std::sqrt(cov[a][a] * cov[b][b]);
    }
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = a + 1; b < m; ++b) {
            const double c = r.Correlation[seen[a]][seen[b]];
            if (std::abs(c) > kCorrelated)
                r.Warnings.push_back("the data hardly separate " + problem_.Params[seen[a]].Address.Name() + " and " +
                                     problem_.Params[seen[b]].Address.Name() + " (correlation " + Rounded(c) +
                                     "): their standard errors are large");
        }
}

}  // namespace pkavra
