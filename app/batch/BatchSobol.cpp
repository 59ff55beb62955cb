/*
 * Estimates how much of an output's variance each of k parameters accounts for, from runs laid out
 * in groups of k + 2. SaltelliPoint fixes that layout: it gives the parameter values of a run in
 * the order A, B, then A with one coordinate taken from B. SobolIndices reads the outputs in the
 * same order, sums squared differences in Sums, and resamples whole groups for the intervals.
 * SobolSheet ranks the results and writes rows, charts and notes. The group order is shared by the
 * first two functions and must be changed in both together.
 */
#include "BatchSobol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "BatchRandom.h"

namespace pkavra {

// The sequence needs 2k dimensions, the first k for A and the rest for B, and out at least k
// places. With k = 3, index 7 is point 1 in role 2: A's coordinates, but the first one from B.
void SaltelliPoint(const SobolSequence& sequence, int k, std::int64_t index, std::span<double> out) {
    const std::int64_t point = index / (k + 2);
    const auto role = static_cast<int>(index % (k + 2));  // 0 A, 1 B, 2 + i A_B^i
    std::vector<double> ab(static_cast<std::size_t>(2 * k));
    sequence.Point(static_cast<std::uint64_t>(point), ab);
    const auto K = static_cast<std::size_t>(k);
    for (std::size_t c = 0; c < K; ++c) out[c] = role == 1 ? ab[K + c] : ab[c];
    if (role >= 2) out[static_cast<std::size_t>(role - 2)] = ab[K + static_cast<std::size_t>(role - 2)];
}

namespace {

// The sums of one sample of points (all of them, or a bootstrap replicate).
struct Sums {
    double A = 0, AA = 0, B = 0, BB = 0;  // of f(A) and f(B) less the mean, and their squares
    std::vector<double> First, Total;     // per factor: sum (f(B) - f(A_B^i))^2, sum (f(A) - f(A_B^i))^2
    std::int64_t N = 0;

    explicit Sums(std::size_t k) : First(k, 0.0), Total(k, 0.0) {}

    // f points to the k + 2 outputs of one point. The mean cancels in the differences, so it is
    // taken off only for the variance, where it keeps the squares small and the rounding error
    // low.
    void Add(const double* f, std::size_t k, double mean) {
        const double a = f[0] - mean, b = f[1] - mean;
        A += a, AA += a * a, B += b, BB += b * b;
        for (std::size_t i = 0; i < k; ++i) {
            const double d1 = f[1] - f[2 + i], d2 = f[0] - f[2 + i];
            First[i] += d1 * d1;
            Total[i] += d2 * d2;
        }
        ++N;
    }

    // Over the 2N values of A and B together. The term m * m corrects for a mean that is not quite
    // that of these values, as in a bootstrap replicate.
    double Variance() const {
        const double n = 2.0 * static_cast<double>(N);
        const double m = (A + B) / n;
        return (AA + BB) / n - m * m;
    }
    // With one factor, A_B^0 equals B. For (f(A), f(B)) = (1, 3), (1, 1), (3, 3), (3, 1) the
    // variance is 1, First is 0 and Total is 8, so both indices are 1. Sampling error can take an
    // index below 0 or above 1, as nothing clamps it.
    double FirstIndex(std::size_t i) const { return 1.0 - First[i] / (2.0 * static_cast<double>(N)) / Variance(); }
    double TotalIndex(std::size_t i) const { return Total[i] / (2.0 * static_cast<double>(N)) / Variance(); }
};

// Sorts v in place and needs at least one value. For 1000 values and p = 0.025, h is 24.975, so
// the result lies between the 25th and 26th smallest; hi is capped for p = 1.
double Percentile(std::vector<double>& v, double p) {
    std::sort(v.begin(), v.end());
    const double h = (static_cast<double>(v.size()) - 1) * p;
    const auto lo = static_cast<std::size_t>(std::floor(h));
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (h - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

}  // namespace

SobolResult SobolIndices(std::span<const double> y, int k, const SobolOptions& options) {
    const auto K = static_cast<std::size_t>(k);
    const std::size_t width = K + 2;
    // The points whose runs all have an output, one after another.
    std::vector<double> f;
    // One run without a finite output drops its whole point, since the differences need all k + 2
    // values. An incomplete group at the end is dropped too.
    for (std::size_t j = 0; j + width <= y.size(); j += width)
        if (std::all_of(y.begin() + static_cast<std::ptrdiff_t>(j), y.begin() + static_cast<std::ptrdiff_t>(j + width),
                        [](double v) { return std::isfinite(v); }))
            f.insert(f.end(), y.begin() + static_cast<std::ptrdiff_t>(j), y.begin() + static_cast<std::ptrdiff_t>(j + width));
    SobolResult r;
    r.Points = static_cast<std::int64_t>(f.size() / width);
    const double nan = std::nan("");
    r.Factors.assign(K, {nan, nan, nan, nan, nan, nan});
    r.Mean = r.Variance = nan;
    if (r.Points < 2) return r;
    const auto n = static_cast<std::size_t>(r.Points);
    double mean = 0;
    // Only A and B count towards the mean, as the mixed runs reuse their coordinates.
    for (std::size_t j = 0; j < n; ++j) mean += f[j * width] + f[j * width + 1];
    mean /= 2.0 * static_cast<double>(n);
    Sums all(K);
    for (std::size_t j = 0; j < n; ++j) all.Add(&f[j * width], K, mean);
    // The residual sums add back what rounding left out of the first mean.
    r.Mean = mean + (all.A + all.B) / (2.0 * static_cast<double>(n));
    r.Variance = all.Variance();
    if (!(r.Variance > 0)) return r;  // a constant output: no variance to apportion
    for (std::size_t i = 0; i < K; ++i) r.Factors[i].First = all.FirstIndex(i), r.Factors[i].Total = all.TotalIndex(i);
    if (options.Bootstrap < 1) return r;
    std::vector<std::vector<double>> first(K), total(K);
    for (int b = 0; b < options.Bootstrap; ++b) {
        // A stream per replicate, so that its draws do not depend on how many numbers the others
        // used.
        RandomStream random = RandomStream::For(options.Seed, kBootstrapStream + static_cast<std::uint64_t>(b));
        Sums s(K);
        // Drawn with replacement, a point at a time, so that the outputs of one point stay
        // together.
        for (std::size_t j = 0; j < n; ++j) s.Add(&f[random.Below(n) * width], K, mean);
        // With few points a replicate may repeat one value throughout; it has no indices and is
        // left out, so the lists can be shorter than Bootstrap.
        if (!(s.Variance() > 0)) continue;
        for (std::size_t i = 0; i < K; ++i) first[i].push_back(s.FirstIndex(i)), total[i].push_back(s.TotalIndex(i));
    }
    // A confidence of 0.95 leaves 0.025 at each end.
    const double tail = (1.0 - options.Confidence) / 2.0;
    for (std::size_t i = 0; i < K; ++i) {
        if (first[i].empty()) continue;
        SobolIndex& x = r.Factors[i];
        x.FirstLo = Percentile(first[i], tail), x.FirstHi = Percentile(first[i], 1.0 - tail);
        x.TotalLo = Percentile(total[i], tail), x.TotalHi = Percentile(total[i], 1.0 - tail);
    }
    return r;
}

namespace {

SummaryCell Number(double v) { return std::isfinite(v) ? SummaryCell(v) : SummaryCell(); }

std::string Fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

// outputs, headings and results run in parallel, and factors must match the Factors of each
// result.
SummarySheet SobolSheet(const std::vector<std::string>& outputs, const std::vector<std::string>& headings,
                        const std::vector<std::string>& factors, const std::vector<SobolResult>& results,
                        std::int64_t points, const SobolOptions& options) {
    SummarySheet s;
    s.Name = "Sobol";
    const std::string level = Fixed(100.0 * options.Confidence, 0) + " %";
    s.Notes = {"Sobol indices: the share of each output's variance due to each parameter alone (first order, S1) "
               "and with all its interactions (total, ST), ranked by ST",
               "Saltelli's design on a scrambled Sobol sequence, " + std::to_string(points) +
                   " points; Jansen's estimators; " + level + " intervals from " + std::to_string(options.Bootstrap) +
                   " bootstrap replicates"};
    s.Headings = {"Output", "Parameter", "S1", "S1 low", "S1 high", "ST", "ST low", "ST high", "Rank", "Points"};
    s.ColumnWidths = {36, 18};
    const std::size_t k = factors.size();
    for (std::size_t o = 0; o < results.size(); ++o) {
        const SobolResult& r = results[o];
        std::vector<std::size_t> order(k);
        for (std::size_t i = 0; i < k; ++i) order[i] = i;
        // NaN compares false with everything and would break the sort's ordering, so missing
        // indices rank last. The stable sort keeps ties in the order of factors.
        auto key = [&](std::size_t i) { return std::isnan(r.Factors[i].Total) ? -HUGE_VAL : r.Factors[i].Total; };
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
        const int first = static_cast<int>(s.Rows.size()) + 1;
        double widest = 0;
        for (std::size_t rank = 0; rank < k; ++rank) {
            const std::size_t i = order[rank];
            const SobolIndex& x = r.Factors[i];
            // widest stands first, so a NaN width does not replace it; without intervals it stays
            // 0 and gives no note.
            widest = std::max({widest, x.FirstHi - x.FirstLo, x.TotalHi - x.TotalLo});
            s.Rows.push_back({outputs[o], factors[i], Number(x.First), Number(x.FirstLo), Number(x.FirstHi),
                              Number(x.Total), Number(x.TotalLo), Number(x.TotalHi), static_cast<double>(rank + 1),
                              static_cast<double>(r.Points)});
        }
        const int last = first + static_cast<int>(k) - 1;
        // Columns count from 0: 1 is the parameter, 2 is S1 and 5 is ST. The bars follow the rows,
        // so they fall in order of ST.
        s.Charts.push_back({SummaryChart::Kind::Column, outputs[o] + ": Sobol indices", "Parameter", headings[o].empty() ? "index" : "share of the variance of " + headings[o],
                            {{"S1 (first order)", {first, 1, last, 1}, {first, 2, last, 2}},
                             {"ST (total)", {first, 1, last, 1}, {first, 5, last, 5}}}});
        if (r.Points < 2 || !(r.Variance > 0)) {
            s.Notes.push_back(outputs[o] + ": no indices (" +
                              (r.Points < 2 ? "fewer than 2 points whose runs all ran" : "the output does not vary") + ")");
        } else if (widest > kWideInterval) {
            s.Notes.push_back(outputs[o] + ": intervals up to " + Fixed(widest, 2) + " wide, too wide for " +
                              std::to_string(r.Points) + " points to rank the parameters reliably; four times the "
                              "samples halve the widths");
        }
    }
    return s;
}

}  // namespace pkavra
