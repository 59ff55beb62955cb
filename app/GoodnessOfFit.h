// How well a run matches observations: each observation beside the value
// the run simulated for its quantity and year, and per quantity the usual
// measures of agreement.
//
//   std::vector<ObservedPoint> pts = PairWithRun(observations, collector);
//   std::vector<FitStatistics> fit = FitByQuantity(pts);
#pragma once

#include <string>
#include <vector>

#include "io/Observations.h"
#include "model/UOutputRec.h"

namespace pkavra {

struct ObservedPoint {
    Observation Obs;
    double Simulated = 0;  // NaN: the run has no value for that year
    double Residual() const { return Simulated - Obs.Value; }
};

// Per quantity, over the points with a simulated value (O observed, P
// simulated, Ō the mean of O):
//   Bias    mean of P − O
//   Rmse    √(mean of (P − O)²)
//   RelRmse Rmse / |Ō| (a fraction; NaN when Ō = 0)
//   Nse     1 − Σ(P − O)² / Σ(O − Ō)²  (Nash–Sutcliffe; NaN when O is constant)
//   R2      the squared Pearson correlation of O and P (NaN when n < 2 or
//           either is constant)
//   D       1 − Σ(P − O)² / Σ(|P − Ō| + |O − Ō|)²  (Willmott; NaN when the
//           denominator is 0)
struct FitStatistics {
    std::string Quantity;
    int N = 0;
    double Bias = 0, Rmse = 0, RelRmse = 0, Nse = 0, R2 = 0, D = 0;
};

// The statistics of one quantity's observed and simulated values (same length).
FitStatistics FitStatisticsOf(const std::string& quantity, const std::vector<double>& observed,
                              const std::vector<double>& simulated);
// One entry per quantity, in the order in which quantities first appear.
std::vector<FitStatistics> FitByQuantity(const std::vector<ObservedPoint>& points);

// Each observation with the value of its quantity in its year, from a run
// whose collector has been aggregated. Years outside the run give NaN.
std::vector<ObservedPoint> PairWithRun(const std::vector<Observation>& observations, const TDataCollector& data);

}  // namespace pkavra
