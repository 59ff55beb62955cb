/*
 * Compares observations with a run and measures how well they agree. PairWithRun looks up, for
 * every observation, the value that the output tables hold for its quantity and year, and
 * FitByQuantity splits the pairs by quantity and passes two parallel series to FitStatisticsOf.
 * NaN is the shared mark for "no value": it enters in the pairing, is left out of the grouping,
 * and comes back as the result of a statistic that is undefined.
 */
#include "GoodnessOfFit.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

#include "io/OutputColumns.h"
#include "io/UOutputTables.h"

namespace pkavra {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Compares exactly, without a tolerance. An empty series counts as constant, and one holding a NaN
// does not, since NaN differs from itself.
bool IsConstant(const std::vector<double>& v) {
    for (double x : v)
        if (x != v.front()) return false;
    return true;
}

// The mean, exactly the value of a constant series (a sum divided by n can
// be an ulp off, which would make its squared deviations tiny, not zero).
double Mean(const std::vector<double>& v) {
    // Needs a non-empty series, because an empty one passes as constant and has no front().
    if (IsConstant(v)) return v.front();
    double sum = 0;
    for (double x : v) sum += x;
    return sum / static_cast<double>(v.size());
}

// Σ(a − ā)(b − b̄), from the means given.
double CoSum(const std::vector<double>& a, double meanA, const std::vector<double>& b, double meanB) {
    // Given the same series twice this is its sum of squared deviations. b is indexed by a's
    // length, so it must be at least as long.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - meanA) * (b[i] - meanB);
    return sum;
}

}  // namespace

FitStatistics FitStatisticsOf(const std::string& quantity, const std::vector<double>& observed,
                              const std::vector<double>& simulated) {
    if (observed.size() != simulated.size())
        throw std::invalid_argument("goodness of fit of " + quantity + ": " + std::to_string(observed.size()) +
                                    " observed values but " + std::to_string(simulated.size()) + " simulated");
    FitStatistics s;
    s.Quantity = quantity;
    s.N = static_cast<int>(observed.size());
    // Must come before the means, which read the first element.
    if (s.N == 0) {
        s.Bias = s.Rmse = s.RelRmse = s.Nse = s.R2 = s.D = kNaN;
        return s;
    }
    const double meanO = Mean(observed);
    const double meanP = Mean(simulated);
    double sumError = 0, sumSquaredError = 0, sumAgreement = 0;
    // Example: observed 1, 3 and simulated 2, 4 give errors 1, 1, so Bias = 1, Rmse = 1 and, with
    // a mean of 2, RelRmse = 0.5. The squared deviations of the observed sum to 2, so Nse = 1 -
    // 2/2 = 0. The spreads are 1 and 3, so D = 1 - 2/10 = 0.8.
    for (std::size_t i = 0; i < observed.size(); ++i) {
        const double e = simulated[i] - observed[i];
        sumError += e;
        sumSquaredError += e * e;
        const double spread = std::fabs(simulated[i] - meanO) + std::fabs(observed[i] - meanO);
        sumAgreement += spread * spread;
    }
    const double n = static_cast<double>(s.N);
    const double sumSquaresO = CoSum(observed, meanO, observed, meanO);
    const double sumSquaresP = CoSum(simulated, meanP, simulated, meanP);
    s.Bias = sumError / n;
    s.Rmse = std::sqrt(sumSquaredError / n);
    s.RelRmse = meanO == 0 ? kNaN : s.Rmse / std::fabs(meanO);
    const bool constantO = IsConstant(observed);
    // A single pair is constant too, so Nse needs at least two observations that differ.
    s.Nse = constantO ? kNaN : 1 - sumSquaredError / sumSquaresO;
    const double co = CoSum(observed, meanO, simulated, meanP);
    // Measures linear association, not closeness: in the example above co = 2 and R2 = 4 / (2 · 2)
    // = 1, although the simulated values are 1 too high.
    s.R2 = s.N < 2 || constantO || IsConstant(simulated) ? kNaN : co * co / (sumSquaresO * sumSquaresP);
    s.D = sumAgreement == 0 ? kNaN : 1 - sumSquaredError / sumAgreement;
    return s;
}

std::vector<FitStatistics> FitByQuantity(const std::vector<ObservedPoint>& points) {
    std::vector<std::string> order;
    // First the observed, second the simulated values. The map sorts by name, so `order` keeps the
    // order of first appearance.
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> values;
    for (const ObservedPoint& p : points) {
        // The quantity is registered before the NaN test, so one without a simulated value still
        // gets an entry, with N = 0 and NaN statistics.
        auto [it, added] = values.try_emplace(p.Obs.Quantity);
        if (added) order.push_back(p.Obs.Quantity);
        if (std::isnan(p.Simulated)) continue;
        // Both lists grow together, which keeps them at the equal length that FitStatisticsOf
        // demands.
        it->second.first.push_back(p.Obs.Value);
        it->second.second.push_back(p.Simulated);
    }
    std::vector<FitStatistics> out;
    out.reserve(order.size());
    for (const std::string& q : order) out.push_back(FitStatisticsOf(q, values[q].first, values[q].second));
    return out;
}

std::vector<ObservedPoint> PairWithRun(const std::vector<Observation>& observations, const TDataCollector& data) {
    // Each sheet's table is built once, when an observation first needs it.
    std::map<OutputSheetId, OutputTable> tables;
    std::vector<ObservedPoint> out;
    out.reserve(observations.size());
    for (const Observation& o : observations) {
        const OutputColumn* column = FindQuantity(o.Quantity);
        // One unknown quantity, or the year column itself, ends the whole pairing with an
        // exception.
        if (column == nullptr || column->Source == ValueSource::Year)
            throw ObservationError("there is no quantity \"" + o.Quantity + "\" to compare observations with");
        auto table = tables.find(column->Sheet);
        if (table == tables.end()) table = tables.emplace(column->Sheet, BuildOutputTable(column->Sheet, data)).first;
        // With a year-0 row the year is the row index; without one, year 1 is row 0, and year 0
        // becomes row -1 and so gets NaN.
        const int row = o.Year - (HasYearZeroRow(column->Sheet) ? 0 : 1);
        const int col = column->Column - 1;
        const OutputTable& t = table->second;
        // The range tests come first so that IsEmpty is asked about existing rows only.
        const bool has = row >= 0 && row < t.Rows() && !t.IsEmpty(row, col);
        out.push_back({o, has ? t.Number(row, col) : kNaN});
    }
    return out;
}

}  // namespace pkavra
