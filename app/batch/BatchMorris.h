// Morris's elementary-effects screening.
//
// A trajectory walks through the unit cube [0,1]^k on a grid of p levels:
// it starts at a random grid point and moves one factor at a time, each by
// Δ = p / (2 (p - 1)), in a random order and direction (Morris 1991), so k + 1
// points give one elementary effect per factor:
//   EE_i = (y(x + Δ e_i) - y(x)) / Δ.
// Over r trajectories each factor gets r effects; μ is their mean, μ* the
// mean of their absolute values (Campolongo et al. 2007) and σ their
// standard deviation (divisor r - 1). The effects are per unit of the scaled
// factor: a factor's change from its min to its max is 1.
//
// Optimised trajectories: from `candidates` random trajectories the r that
// lie furthest apart are kept, picked one by one, each the candidate with the
// largest summed distance to those already picked (the first pair the one
// furthest apart), which spreads the points over the cube. That takes
// m (m - 1) / 2 distances between m candidates, each of (k + 1)^2 point
// pairs, but only memory for m sums: the distances are not kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace pkavra {

using MorrisPoint = std::vector<double>;  // k coordinates in [0, 1]

// The most coordinates a design's points may hold (r (k + 1) points of k
// coordinates): 2^26, 512 MiB.
inline constexpr std::int64_t kMaxMorrisCoordinates = std::int64_t{1} << 26;

// The candidates of an optimised design when the plan names none: 10 r, at
// most 1000 (or r, when r is more: the trajectories are then kept as drawn),
// which bounds the time of picking them.
int DefaultMorrisCandidates(int trajectories);

// r trajectories of k + 1 points each, one after another. Empty when `stop`
// was set while the optimised trajectories were being picked.
std::vector<MorrisPoint> MorrisTrajectories(int k, int r, int levels, std::uint64_t seed, bool optimised,
                                            int candidates, const std::atomic<bool>* stop = nullptr);

struct MorrisEffect {
    double Mu = 0, MuStar = 0, Sigma = 0;
    int Effects = 0;  // elementary effects counted
};

// The statistics of each factor from the trajectories' points and their
// outputs y (one per point). A step whose output is not finite at either end
// (a refused or stopped run) gives no effect.
std::vector<MorrisEffect> MorrisEffects(const std::vector<MorrisPoint>& points, const std::vector<double>& y, int k);

}  // namespace pkavra
