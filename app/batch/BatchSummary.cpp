/*
 * Gathers the rows of a batch and turns them into the sheets and charts of its summary workbook.
 * Add files the outputs of a row in outputs_, whose layout depends on the design: by run number
 * for Morris, by scenario for plain scenarios, in order of arrival for the rest. Sheets picks the
 * builders that fit that layout, so the two choices must change together. In the arrival layout a
 * value's position alone tells its scenario and sample, so rows must come in run order with none
 * left out. Runs without a result stay as NaN to hold their place.
 */
#include "BatchSummary.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace pkavra {

namespace {

constexpr std::size_t kProblemsListed = 20;

// `sorted` must be ascending and not empty, since size() - 1 would wrap around at zero. The rank h
// counts from 0 and may fall between two values: for {10, 20, 30, 40} and p = 0.25, h is 0.75, so
// the result lies three quarters of the way from 10 to 20, at 17.5.
double Percentile(const std::vector<double>& sorted, double p) {
    const double h = (static_cast<double>(sorted.size()) - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    // Keeps the upper neighbour inside the vector when lo is already the last value, as with a
    // single value, where h is 0 and both neighbours are that value.
    const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

// NaN and infinities become a default cell, so that a figure which could not be computed shows no
// number.
SummaryCell Number(double v) { return std::isfinite(v) ? SummaryCell(v) : SummaryCell(); }

}  // namespace

OutputStatistics Statistics(std::vector<double>& values) {
    // NaN has to go before the sort: it compares false with everything, which breaks the ordering
    // std::sort requires. Infinities stay in.
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }), values.end());
    OutputStatistics s;
    s.Count = static_cast<std::int64_t>(values.size());
    // Without values the figures are NaN rather than the struct's zeros, so Number leaves their
    // cells blank instead of showing a mean of 0. Count stays 0.
    if (values.empty()) {
        s.Mean = s.Sd = s.Min = s.Max = s.P5 = s.P25 = s.P50 = s.P75 = s.P95 = std::nan("");
        return s;
    }
    std::sort(values.begin(), values.end());
    const double n = static_cast<double>(values.size());
    s.Mean = std::accumulate(values.begin(), values.end(), 0.0) / n;
    double squares = 0;
    for (double v : values) squares += (v - s.Mean) * (v - s.Mean);
    // One value has no spread to estimate and would give 0 / 0. For {2, 4, 6} the mean is 4, the
    // squares add up to 8, and the result is sqrt(8 / 2) = 2.
    s.Sd = values.size() > 1 ? std::sqrt(squares / (n - 1)) : std::nan("");
    s.Min = values.front();
    s.Max = values.back();
    s.P5 = Percentile(values, 0.05);
    s.P25 = Percentile(values, 0.25);
    s.P50 = Percentile(values, 0.50);
    s.P75 = Percentile(values, 0.75);
    s.P95 = Percentile(values, 0.95);
    return s;
}

// The plan is held by reference, like `morris`, so it too must outlive the summary. The body reads
// the member paramNames_, because the argument has been moved from by then.
BatchSummary::BatchSummary(const BatchPlan& plan, std::vector<std::string> paramNames,
                           const std::vector<MorrisPoint>& morris)
    : plan_(plan), paramNames_(std::move(paramNames)), morris_(morris), outputs_(plan.Outputs.size()) {
    // NaN stands for a scenario whose row has not arrived. For other designs params_ stays empty,
    // which also makes Add skip its copy of the parameters.
    if (plan.Design == DesignKind::Scenarios)
        params_.assign(plan.Scenarios.size(), std::vector<double>(paramNames_.size(), std::nan("")));
    // One slot per design point from the start, so runs that never arrive are NaN and the vector
    // still lines up with morris_.
    if (plan.Design == DesignKind::Morris)
        for (auto& o : outputs_) o.assign(morris_.size(), std::nan(""));
}

// Counts the row, notes why it failed if it did, and stores one value per output. A failed run is
// stored as NaN rather than skipped, so the values after it keep their positions.
void BatchSummary::Add(const BatchRow& row) {
    ++runs_;
    if (row.State != BatchRow::Status::Ok) {
        // Whatever is neither Ok nor Refused counts as stopped.
        ++(row.State == BatchRow::Status::Refused ? refused_ : stopped_);
        // A stopped run's reason is the single run's message, which says that it stopped.
        if (problems_.size() < kProblemsListed)
            problems_.push_back("run " + std::to_string(row.Run) +
                                (row.State == BatchRow::Status::Refused ? " refused: " : ": ") + row.Reason);
    }
    // Scenario counts from 0, and a negative one means that the row belongs to none. In a crossed
    // design each further run of a scenario overwrites its entry.
    if (row.Scenario >= 0 && static_cast<std::size_t>(row.Scenario) < params_.size())
        params_[static_cast<std::size_t>(row.Scenario)] = row.Params;
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
        // Outputs is read for Ok rows alone and must then hold a value for each output of the
        // plan, in the plan's order.
        const double v = row.State == BatchRow::Status::Ok ? row.Outputs[o] : std::nan("");
        if (plan_.Design == DesignKind::Morris) {
            // Run counts from 1, so run 1 fills slot 0. A number outside the design is ignored.
            if (row.Run >= 1 && static_cast<std::size_t>(row.Run) <= outputs_[o].size())
                outputs_[o][static_cast<std::size_t>(row.Run - 1)] = v;
        } else if (plan_.Design == DesignKind::Scenarios && !plan_.Crossed) {
            // Sized when the first row arrives; scenarios still to come read as NaN until then.
            // ScenarioSheets copes with a vector that is still empty.
            if (outputs_[o].size() < plan_.Scenarios.size()) outputs_[o].resize(plan_.Scenarios.size(), std::nan(""));
            outputs_[o][static_cast<std::size_t>(row.Scenario)] = v;
        } else {
            // NaN is appended too: Sampled and SobolIndexSheet work out the scenario and the
            // sample from the index, and one dropped value would shift all that follow.
            outputs_[o].push_back(v);
        }
    }
}

std::vector<OutputStatistics> BatchSummary::OutputStats() const {
    std::vector<OutputStatistics> out;
    // The loop variable is a copy on purpose: Statistics sorts its argument and erases from it,
    // which would destroy the run order in outputs_.
    for (std::vector<double> values : outputs_) out.push_back(Statistics(values));
    return out;
}

std::vector<std::vector<MorrisEffect>> BatchSummary::Morris() const {
    std::vector<std::vector<MorrisEffect>> out;
    for (const std::vector<double>& y : outputs_)
        out.push_back(MorrisEffects(morris_, y, static_cast<int>(paramNames_.size())));
    return out;
}

std::vector<SummarySheet> BatchSummary::Sheets(std::int64_t planned) const {
    std::vector<SummarySheet> sheets{PlanSheet(planned)};
    // Tested before the switch because a crossed plan may also have the design Scenarios, yet its
    // outputs_ hold many values per scenario, which ScenarioSheets would misread.
    if (plan_.Crossed || plan_.Design == DesignKind::Sobol) {
        for (SummarySheet& s : SampledSheets()) sheets.push_back(std::move(s));
        return sheets;
    }
    switch (plan_.Design) {
        case DesignKind::Scenarios:
            for (SummarySheet& s : ScenarioSheets()) sheets.push_back(std::move(s));
            break;
        case DesignKind::Morris: sheets.push_back(MorrisSheet()); break;
        default: sheets.push_back(StatisticsSheet()); break;
    }
    return sheets;
}

SummarySheet BatchSummary::PlanSheet(std::int64_t planned) const {
    SummarySheet s;
    s.Name = "Batch";
    // An input workbook takes precedence over a site classification, and the example workbook is
    // named when neither is given.
    std::string base = plan_.BaseInput ? plan_.BaseInput->string() : plan_.BaseSite ? "the built-in defaults of a site classification" : "the example input workbook";
    std::string design(DesignName(plan_.Design));
    if (plan_.Crossed) design += " crossed with " + std::string(DesignName(*plan_.Crossed)) + " samples";
    if (plan_.SampleDesign() == DesignKind::MonteCarlo || plan_.SampleDesign() == DesignKind::Sobol)
        design += " (" + std::to_string(plan_.Samples) + (plan_.SampleDesign() == DesignKind::Sobol ? " points" : " samples") +
                  (plan_.SampleDesign() == DesignKind::MonteCarlo ? ", " + std::string(SamplingName(plan_.Sampling)) : "") + ")";
    // The runs that ran are what remains after both kinds of failure: with 100 rows added, 3
    // refused and 2 stopped, the note says 95 ran.
    s.Notes = {"Batch " + plan_.File.filename().string(),
               "Plan: " + plan_.File.string(),
               "Design: " + design + ", " + std::to_string(plan_.Years) + " years, base " + base,
               "Runs: " + std::to_string(runs_) + " of " + std::to_string(planned) + " planned; " +
                   std::to_string(runs_ - refused_ - stopped_) + " ran, " + std::to_string(refused_) +
                   " refused by the parameter check, " + std::to_string(stopped_) + " stopped by the model",
               "Refused and stopped runs have no outputs and take no part in the statistics."};
    if (plan_.SampleDesign() == DesignKind::MonteCarlo || plan_.Design == DesignKind::Morris ||
        plan_.SampleDesign() == DesignKind::Sobol)
        s.Notes.push_back("Seed: " + std::to_string(plan_.Seed));
    for (const PlanLink& l : plan_.Links) s.Notes.push_back("Linked: " + l.Target.Name() + " = " + l.Text);
    s.Headings = {"Refused or stopped runs (the first " + std::to_string(kProblemsListed) + ")"};
    s.ColumnWidths = {120};
    // The list ends at kProblemsListed entries, while the counts in the notes cover all rows
    // added.
    for (const std::string& p : problems_) s.Rows.push_back({p});
    return s;
}

std::vector<SummarySheet> BatchSummary::ScenarioSheets() const {
    SummarySheet s;
    s.Name = "Scenarios";
    s.Notes = {"Outputs of each scenario, side by side", "An empty cell: the scenario was refused or stopped (see Batch)."};
    s.Headings = {"Output"};
    s.ColumnWidths = {40};
    for (const Scenario& sc : plan_.Scenarios) s.Headings.push_back(sc.Name);
    const int columns = static_cast<int>(plan_.Scenarios.size());
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
        std::vector<SummaryCell> row{plan_.Outputs[o].Name};
        // The vector is still empty when no row has been added, and is then read as NaN.
        for (int c = 0; c < columns; ++c)
            row.push_back(Number(static_cast<std::size_t>(c) < outputs_[o].size() ? outputs_[o][static_cast<std::size_t>(c)] : std::nan("")));
        s.Rows.push_back(std::move(row));
        // Chart ranges count rows from the headings, which are row 0, so output o stands in row o
        // + 1.
        const int r = static_cast<int>(o) + 1;
        // Ranges are first row, first column, last row, last column. For the second output of
        // three scenarios the categories are {0, 1, 0, 3}, the scenario names in the headings, and
        // the values {2, 1, 2, 3}.
        s.Charts.push_back({SummaryChart::Kind::Column, plan_.Outputs[o].Name, "Scenario", plan_.Outputs[o].Heading,
                            {{plan_.Outputs[o].Name, {0, 1, 0, columns}, {r, 1, r, columns}}}});
    }
    SummarySheet p;
    p.Name = "Scenario parameters";
    p.Notes = {"The varied cells' values in each scenario (workbook units)"};
    p.Headings = {"Scenario"};
    p.Headings.insert(p.Headings.end(), paramNames_.begin(), paramNames_.end());
    for (std::size_t sc = 0; sc < plan_.Scenarios.size(); ++sc) {
        std::vector<SummaryCell> row{plan_.Scenarios[sc].Name};
        for (double v : params_[sc]) row.push_back(Number(v));
        p.Rows.push_back(std::move(row));
    }
    return {std::move(s), std::move(p)};
}

// Reads whatever outputs_ holds. SampledSheets relies on this and calls it on a copy whose
// outputs_ it has narrowed down.
SummarySheet BatchSummary::StatisticsSheet() const {
    SummarySheet s;
    s.Name = "Statistics";
    s.Notes = {"Outputs over the runs that ran", "SD: sample standard deviation; P5 to P95: percentiles, linear between the sorted values."};
    s.Headings = {"Output", "Column", "Reduced", "Runs", "Mean", "SD", "Min", "P5", "P25", "P50", "P75", "P95", "Max"};
    s.ColumnWidths = {40, 36, 10};
    const std::vector<OutputStatistics> stats = OutputStats();
    for (std::size_t o = 0; o < stats.size(); ++o) {
        const OutputStatistics& t = stats[o];
        const PlanOutput& output = plan_.Outputs[o];
        s.Rows.push_back({output.Name, output.SheetName + ": " + output.Heading, output.ReduceText(), static_cast<double>(t.Count),
                          Number(t.Mean), Number(t.Sd), Number(t.Min), Number(t.P5), Number(t.P25), Number(t.P50),
                          Number(t.P75), Number(t.P95), Number(t.Max)});
    }
    return s;
}

SummarySheet BatchSummary::MorrisSheet() const {
    SummarySheet s;
    s.Name = "Morris";
    s.Notes = {"Elementary effects: mu, mu* (mean absolute effect) and sigma per parameter and output, ranked by mu*",
               "Effects are per change of the parameter from its min to its max; " + std::to_string(plan_.Trajectories) +
                   " trajectories, " + std::to_string(plan_.Levels) + " levels" + (plan_.Optimised ? ", optimised" : "")};
    s.Headings = {"Output", "Parameter", "Min", "Max", "mu", "mu*", "sigma", "Rank", "Effects"};
    s.ColumnWidths = {36, 18};
    const auto effects = Morris();
    // paramNames_ and plan_.Params must have the same order and length, since one index i serves
    // both and the effects.
    const int k = static_cast<int>(paramNames_.size());
    for (std::size_t o = 0; o < effects.size(); ++o) {
        std::vector<int> order(static_cast<std::size_t>(k));
        std::iota(order.begin(), order.end(), 0);
        // A mean absolute effect is never negative, so -1 puts parameters without one last.
        // Comparing NaN itself would give the sort an inconsistent order.
        auto key = [&](int i) { const double m = effects[o][static_cast<std::size_t>(i)].MuStar; return std::isnan(m) ? -1.0 : m; };
        // Stable, so parameters with equal mu* keep the order of the plan.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
        // The sheet row where this output's block begins, below the headings in row 0. With k = 3
        // the blocks begin at rows 1, 4, 7 and so on.
        const int first = static_cast<int>(s.Rows.size()) + 1;
        for (int rank = 0; rank < k; ++rank) {
            const int i = order[static_cast<std::size_t>(rank)];
            const MorrisEffect& e = effects[o][static_cast<std::size_t>(i)];
            const VariedParam& p = plan_.Params[static_cast<std::size_t>(i)];
            s.Rows.push_back({plan_.Outputs[o].Name, paramNames_[static_cast<std::size_t>(i)], p.Lo, p.Hi, Number(e.Mu),
                              Number(e.MuStar), Number(e.Sigma), static_cast<double>(rank + 1), static_cast<double>(e.Effects)});
        }
        // A series per parameter, named after it, so that every spreadsheet
        // program shows which point is which in the legend.
        SummaryChart chart{SummaryChart::Kind::Scatter, plan_.Outputs[o].Name + ": mu* and sigma", "mu*", "sigma", {}};
        // Columns 5 and 6 are mu* and sigma, counted from 0 in the headings above; moving a column
        // means changing them here. row - first is the rank from 0, which leads back to the
        // parameter's name.
        for (int row = first; row < first + k; ++row)
            chart.Series.push_back({paramNames_[static_cast<std::size_t>(order[static_cast<std::size_t>(row - first)])],
                                    {row, 5, row, 5}, {row, 6, row, 6}});
        s.Charts.push_back(std::move(chart));
    }
    return s;
}

// --- sampled designs: sobol, and scenarios crossed with samples ---------------------------------

std::vector<double> BatchSummary::Sampled(std::size_t output, int scenario) const {
    const std::vector<double>& all = outputs_[output];
    // Scenarios vary fastest: value i belongs to scenario i % scenarios and to sample i /
    // scenarios. With 3 scenarios, scenario 1 owns the values 1, 4, 7, which are its samples 0, 1,
    // 2.
    const auto scenarios = static_cast<std::size_t>(plan_.Crossed ? plan_.Scenarios.size() : 1);
    const std::size_t k = plan_.Params.size();
    std::vector<double> out;
    for (std::size_t i = static_cast<std::size_t>(std::max(scenario, 0)); i < all.size(); i += scenarios) {
        const std::size_t run = i / scenarios;  // of the sampled design
        // Of the k + 2 runs of a Saltelli point only the first two, A and B, are independent
        // draws; the others mix their columns. With k = 2 the runs 0, 1, 4, 5 are kept. NaN values
        // are passed on, so the results for different scenarios stay aligned.
        if (plan_.SampleDesign() == DesignKind::Sobol && run % (k + 2) >= 2) continue;
        out.push_back(all[i]);
    }
    return out;
}

std::vector<SummarySheet> BatchSummary::SampledSheets() const {
    std::vector<SummarySheet> sheets;
    if (plan_.Crossed) {
        sheets.push_back(CrossedSheet());
    } else {
        // The Statistics sheet over the runs of A and B.
        BatchSummary copy = *this;
        // Narrowing a copy lets StatisticsSheet be reused as it is, while the full design stays
        // here for SobolIndexSheet.
        for (std::size_t o = 0; o < outputs_.size(); ++o) copy.outputs_[o] = Sampled(o, -1);
        sheets.push_back(copy.StatisticsSheet());
        sheets.back().Notes.push_back("Over the " + std::to_string(2 * plan_.Samples) +
                                      " runs of the matrices A and B, which sample the parameters' distributions");
    }
    if (plan_.SampleDesign() == DesignKind::Sobol) sheets.push_back(SobolIndexSheet());
    return sheets;
}

SummarySheet BatchSummary::CrossedSheet() const {
    SummarySheet s;
    s.Name = "Scenario statistics";
    s.Notes = {"Each scenario's outputs over the same samples of the parameters, and the differences to the first "
               "scenario, run by run (paired)",
               "SD: sample standard deviation; P5 to P95: percentiles, linear between the sorted values; a difference "
               "counts the samples where both runs ran."};
    s.Headings = {"Output", "Scenario", "Runs", "Mean", "SD", "Min", "P5", "P25", "P50", "P75", "P95", "Max"};
    s.ColumnWidths = {36, 28};
    const auto scenarios = static_cast<int>(plan_.Scenarios.size());
    // Takes the values by copy or move because Statistics reorders them.
    const auto add = [&](const std::string& output, const std::string& name, std::vector<double> values) {
        const OutputStatistics t = Statistics(values);
        s.Rows.push_back({output, name, static_cast<double>(t.Count), Number(t.Mean), Number(t.Sd), Number(t.Min),
                          Number(t.P5), Number(t.P25), Number(t.P50), Number(t.P75), Number(t.P95), Number(t.Max)});
    };
    for (std::size_t o = 0; o < outputs_.size(); ++o) {
        const std::string& output = plan_.Outputs[o].Name;
        const int first = static_cast<int>(s.Rows.size()) + 1;
        // Scenario 0 comes first within each sample, so its vector is at least as long as the
        // others even if the batch ended in mid-sample: 5 values of 2 scenarios split into 3 and
        // 2.
        const std::vector<double> reference = Sampled(o, 0);
        for (int sc = 0; sc < scenarios; ++sc) add(output, plan_.Scenarios[static_cast<std::size_t>(sc)].Name, Sampled(o, sc));
        for (int sc = 1; sc < scenarios; ++sc) {
            std::vector<double> difference = Sampled(o, sc);
            // Both vectors have the same sample at index i. NaN on either side makes the
            // difference NaN, and Statistics then leaves the pair out. The subtraction must come
            // before add, which sorts.
            for (std::size_t i = 0; i < difference.size(); ++i) difference[i] -= reference[i];
            add(output, plan_.Scenarios[static_cast<std::size_t>(sc)].Name + " minus " + plan_.Scenarios[0].Name,
                std::move(difference));
        }
        // The chart stops at the scenarios' own rows and leaves out the differences below them.
        // With 3 scenarios the first block is rows 1 to 5, of which 1 to 3 are drawn.
        const int last = first + scenarios - 1;
        SummaryChart chart{SummaryChart::Kind::Column, output, "Scenario", plan_.Outputs[o].Heading, {}};
        // The numbers are the columns of P5, P50 and P95 in the headings, counted from 0.
        for (const auto& [name, column] : {std::pair{"P5", 6}, {"P50", 8}, {"P95", 10}})
            chart.Series.push_back({name, {first, 1, last, 1}, {first, column, last, column}});
        s.Charts.push_back(std::move(chart));
    }
    return s;
}

SummarySheet BatchSummary::SobolIndexSheet() const {
    const SobolOptions options{plan_.Bootstrap, plan_.Confidence, plan_.Seed};
    std::vector<std::string> names, headings;
    std::vector<SobolResult> results;
    const auto scenarios = static_cast<int>(plan_.Crossed ? plan_.Scenarios.size() : 1);
    const std::size_t per = static_cast<std::size_t>(scenarios);
    for (std::size_t o = 0; o < outputs_.size(); ++o)
        for (int sc = 0; sc < scenarios; ++sc) {
            std::vector<double> y;
            // Takes one scenario's values by the same stride as Sampled but keeps all k + 2 runs
            // of a point, since the index estimators compare A and B with the mixed runs.
            for (std::size_t i = static_cast<std::size_t>(sc); i < outputs_[o].size(); i += per) y.push_back(outputs_[o][i]);
            // Names, headings and results grow together, one entry per output and scenario,
            // because SobolSheet matches them by position.
            names.push_back(plan_.Outputs[o].Name + (plan_.Crossed ? " (" + plan_.Scenarios[static_cast<std::size_t>(sc)].Name + ")" : ""));
            headings.push_back(plan_.Outputs[o].Heading);
            results.push_back(SobolIndices(y, static_cast<int>(plan_.Params.size()), options));
        }
    std::vector<std::string> factors;
    for (const VariedParam& p : plan_.Params) factors.push_back(p.Address.Name());
    return SobolSheet(names, headings, factors, results, plan_.Samples, options);
}

}  // namespace pkavra
