// Sobol's variance-based sensitivity indices by Saltelli's scheme.
//
// Two matrices A and B of N points each are drawn together as the first and
// the second k coordinates of one (scrambled) Sobol sequence in 2k
// dimensions; A_B^i is A with its column i taken from B. The design runs,
// for each point j, A_j, B_j, then A_B^1_j ... A_B^k_j: N (k + 2) runs.
// Jansen's estimators (Saltelli et al. 2010, table 2) give each factor's
// first-order and total index:
//   V    = the variance of f over the 2N runs of A and B,
//   S_i  = 1 - (1/2N) sum_j (f(B)_j - f(A_B^i)_j)^2 / V,
//   ST_i = (1/2N) sum_j (f(A)_j - f(A_B^i)_j)^2 / V.
// Confidence intervals come from a percentile bootstrap over the N points
// (the replicates drawn from the seed). A point any of whose k + 2 runs has
// no output (refused or stopped) takes no part.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BatchSampling.h"
#include "io/SummaryWorkbook.h"

namespace pkavra {

// The runs of a Saltelli design: the number of its points times k + 2.
inline std::int64_t SaltelliRuns(std::int64_t points, int k) { return points * (k + 2); }

// The coordinates in (0, 1) of the design's run `index` (from 0), from a
// Sobol sequence of 2k dimensions.
void SaltelliPoint(const SobolSequence& sequence, int k, std::int64_t index, std::span<double> out);

struct SobolIndex {
    double First = 0, FirstLo = 0, FirstHi = 0;
    double Total = 0, TotalLo = 0, TotalHi = 0;
};

struct SobolResult {
    std::int64_t Points = 0;  // points whose runs all have an output
    double Mean = 0, Variance = 0;
    std::vector<SobolIndex> Factors;
};

struct SobolOptions {
    int Bootstrap = 1000;     // replicates; 0: no intervals (they are NaN)
    double Confidence = 0.95;
    std::uint64_t Seed = 1;
};

// The indices from the outputs y of a design's runs in its order (N (k + 2)
// values; NaN where a run has none).
SobolResult SobolIndices(std::span<const double> y, int k, const SobolOptions& options);

// The widest interval of any index above which the summary says that the
// sample is too small.
inline constexpr double kWideInterval = 0.1;

// The summary sheet "Sobol": per output the indices of each factor with their
// intervals, ranked by total index, a column chart of both per output, and a
// note for each output whose intervals are wider than kWideInterval.
// `results[o]` belongs to `outputs[o]`.
SummarySheet SobolSheet(const std::vector<std::string>& outputs, const std::vector<std::string>& headings,
                        const std::vector<std::string>& factors, const std::vector<SobolResult>& results,
                        std::int64_t points, const SobolOptions& options);

}  // namespace pkavra
