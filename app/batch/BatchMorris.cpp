/*
 * Makes the points of a screening design and turns the outputs of their runs into statistics per
 * factor. MorrisTrajectories draws each candidate from a random stream of its own, may keep the
 * subset that Spread picks, and lays the trajectories end to end. MorrisEffects relies on that
 * layout: it cuts the list into blocks of k + 1 points and finds the factor that moved by
 * comparing neighbours, so points and outputs must stay in the order they were made.
 */
#include "BatchMorris.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "BatchRandom.h"

namespace pkavra {

namespace {

using Trajectory = std::vector<MorrisPoint>;

// B* = (J x* + Δ/2 [(2B - J) D* + J]) P*: a start x* on the levels below
// 1 - Δ, the factors in a random order, each moved up or down by Δ.
Trajectory RandomTrajectory(int k, int levels, double delta, RandomStream& random) {
    const double step = 1.0 / (levels - 1);
    // With 4 levels the step is 1/3 and Δ is 2/3, so the starts are 0 and 1/3, and adding Δ
    // reaches 2/3 and 1.
    const auto starts = static_cast<std::uint64_t>(levels / 2);  // levels j/(p-1) ≤ 1 - Δ
    MorrisPoint x(static_cast<std::size_t>(k));
    std::vector<int> order(static_cast<std::size_t>(k));
    std::iota(order.begin(), order.end(), 0);
    // A Fisher-Yates shuffle. The order of the draws here and below is part of the design:
    // changing it changes the points a seed gives.
    for (int i = k - 1; i > 0; --i)
        std::swap(order[static_cast<std::size_t>(i)], order[random.Below(static_cast<std::uint64_t>(i + 1))]);
    std::vector<bool> up(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) {
        x[static_cast<std::size_t>(i)] = static_cast<double>(random.Below(starts)) * step;
        up[static_cast<std::size_t>(i)] = random.Below(2) == 1;
        // A factor that moves down starts Δ higher, so both ends lie on the grid.
        if (!up[static_cast<std::size_t>(i)]) x[static_cast<std::size_t>(i)] += delta;
    }
    // Each later point copies the one before and changes one coordinate; the others stay equal bit
    // for bit, which the exact comparison in MorrisEffects needs.
    Trajectory t{x};
    for (int f : order) {
        x[static_cast<std::size_t>(f)] += up[static_cast<std::size_t>(f)] ? delta : -delta;
        t.push_back(x);
    }
    return t;
}

double Distance(const Trajectory& a, const Trajectory& b) {
    double sum = 0;
    for (const MorrisPoint& p : a)
        for (const MorrisPoint& q : b) {
            double d2 = 0;
            for (std::size_t i = 0; i < p.size(); ++i) d2 += (p[i] - q[i]) * (p[i] - q[i]);
            sum += std::sqrt(d2);
        }
    return sum;
}

bool Stopped(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

// The distance between candidates a and b, the same whichever is named first.
double DistanceBetween(const std::vector<Trajectory>& candidates, std::size_t a, std::size_t b) {
    // Rounding depends on the order of the terms, so the lower index goes first. Equal indices
    // need their own case, since Distance of a trajectory to itself also sums the gaps between its
    // different points.
    return a == b ? 0.0 : Distance(candidates[std::min(a, b)], candidates[std::max(a, b)]);
}

// Empty when stopped.
std::vector<Trajectory> Spread(const std::vector<Trajectory>& candidates, int r, const std::atomic<bool>* stop) {
    // Needs at least two candidates and no more picks than candidates.
    const std::size_t m = candidates.size();
    std::size_t bestA = 0, bestB = 1;
    double widest = DistanceBetween(candidates, 0, 1);
    for (std::size_t a = 0; a < m; ++a) {
        if (Stopped(stop)) return {};
        for (std::size_t b = a + 1; b < m; ++b)
            if (const double d = Distance(candidates[a], candidates[b]); d > widest) widest = d, bestA = a, bestB = b;
    }
    std::vector<std::size_t> picked{bestA, bestB};
    // Sums of distances to the picked ones; each round adds only the distance to the newest pick.
    std::vector<double> toPicked(m);
    std::vector<bool> used(m, false);
    used[bestA] = used[bestB] = true;
    for (std::size_t c = 0; c < m; ++c)
        if (!used[c]) toPicked[c] = DistanceBetween(candidates, c, bestA) + DistanceBetween(candidates, c, bestB);
    while (picked.size() < static_cast<std::size_t>(r)) {
        if (Stopped(stop)) return {};
        // m means none found yet. Equal sums go to the lower index, so the choice is repeatable.
        std::size_t best = m;
        for (std::size_t c = 0; c < m; ++c)
            if (!used[c] && (best == m || toPicked[c] > toPicked[best])) best = c;
        used[best] = true;
        picked.push_back(best);
        for (std::size_t c = 0; c < m; ++c)
            if (!used[c]) toPicked[c] += DistanceBetween(candidates, c, best);
    }
    std::vector<Trajectory> out;
    for (std::size_t i : picked) out.push_back(candidates[i]);
    return out;
}

}  // namespace

// For example 20 trajectories give 200 candidates, 500 give 1000 and 2000 give 2000.
int DefaultMorrisCandidates(int trajectories) { return std::max(trajectories, std::min(10 * trajectories, 1000)); }

std::vector<MorrisPoint> MorrisTrajectories(int k, int r, int levels, std::uint64_t seed, bool optimised,
                                            int candidates, const std::atomic<bool>* stop) {
    // Δ is levels / 2 grid steps, a whole number only when the levels are even.
    if (k < 1 || r < 1 || levels < 2 || levels % 2 != 0)
        throw std::invalid_argument("a Morris design needs k ≥ 1, r ≥ 1 and an even number of levels");
    const double delta = levels / (2.0 * (levels - 1));
    const int count = optimised ? std::max(candidates, r) : r;
    std::vector<Trajectory> made;
    for (int t = 0; t < count; ++t) {
        // The stream depends on the seed and t alone, so trajectory t is the same however many are
        // drawn.
        RandomStream random = RandomStream::For(seed, static_cast<std::uint64_t>(t));
        made.push_back(RandomTrajectory(k, levels, delta, random));
    }
    if (optimised && count > r && r >= 2) {
        made = Spread(made, r, stop);
        // Spread returns nothing only when stopped; the empty list passes that on to the caller.
        if (made.empty()) return {};
    }
    std::vector<MorrisPoint> points;
    for (const Trajectory& t : made) points.insert(points.end(), t.begin(), t.end());
    return points;
}

std::vector<MorrisEffect> MorrisEffects(const std::vector<MorrisPoint>& points, const std::vector<double>& y, int k) {
    const std::size_t n = static_cast<std::size_t>(k) + 1;
    if (points.size() != y.size() || points.size() % n != 0)
        throw std::invalid_argument("Morris effects need whole trajectories and one output per point");
    std::vector<std::vector<double>> effects(static_cast<std::size_t>(k));
    for (std::size_t start = 0; start < points.size(); start += n)
        for (std::size_t j = start; j + 1 < start + n; ++j) {
            const MorrisPoint& a = points[j];
            const MorrisPoint& b = points[j + 1];
            std::size_t f = 0;
            while (f < a.size() && a[f] == b[f]) ++f;
            // Two equal points have no step to divide by.
            if (f == a.size()) continue;
            if (!std::isfinite(y[j]) || !std::isfinite(y[j + 1])) continue;
            // The step keeps its sign, so a downward move counts correctly: from 1 to 1/3 with y
            // going from 5 to 3 gives -2 / (-2/3) = 3.
            effects[f].push_back((y[j + 1] - y[j]) / (b[f] - a[f]));
        }
    std::vector<MorrisEffect> out(static_cast<std::size_t>(k));
    for (std::size_t f = 0; f < out.size(); ++f) {
        const std::vector<double>& e = effects[f];
        MorrisEffect& m = out[f];
        m.Effects = static_cast<int>(e.size());
        if (e.empty()) {
            // NaN keeps a factor without usable effects apart from one whose effect is 0.
            m.Mu = m.MuStar = m.Sigma = std::nan("");
            continue;
        }
        double sum = 0, sumAbs = 0;
        for (double v : e) sum += v, sumAbs += std::fabs(v);
        m.Mu = sum / static_cast<double>(e.size());
        m.MuStar = sumAbs / static_cast<double>(e.size());
        double squares = 0;
        for (double v : e) squares += (v - m.Mu) * (v - m.Mu);
        // One effect has no spread to estimate. Effects 2 and -2 give μ 0, μ* 2 and σ √8.
        m.Sigma = e.size() > 1 ? std::sqrt(squares / static_cast<double>(e.size() - 1)) : std::nan("");
    }
    return out;
}

}  // namespace pkavra
