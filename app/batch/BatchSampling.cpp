/*
 * Makes repeatable random samples: a seed and a point's number fix the point, whatever was asked
 * for before. The constructors of the two point generators do the heavy work once, filling tables
 * of direction numbers or shuffled strata that the const calls only read, so a point can be
 * computed on its own and in any order. A unit coordinate becomes a parameter value through the
 * inverse distribution function in Distribution, squeezed into the truncation limits. Rank
 * correlation comes last and needs the whole sample at once, since it only rearranges finished
 * values within their columns.
 */
#include "BatchSampling.h"

#include <boost/math/special_functions/beta.hpp>
#include <boost/random/sobol.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "BatchPlan.h"
#include "BatchRandom.h"

namespace pkavra {

// --- Sobol's sequence -------------------------------------------------------------------

namespace {

constexpr int kBits = 64;

// Matoušek's linear scramble of one coordinate's direction numbers: digit i
// of the result (from the most significant) is digit i of the number plus a
// random combination of the digits before it, which keeps the points'
// stratification into dyadic intervals.
void ScrambleLinearly(std::span<std::uint64_t> directions, RandomStream& random) {
    std::uint64_t rows[kBits];
    for (int bit = 0; bit < kBits; ++bit) {
        // Row of output bit `bit` (0 the least significant): the digits above it are random, its own is kept.
        const std::uint64_t above = bit == kBits - 1 ? 0 : ~std::uint64_t{0} << (bit + 1);
        // Random bits are drawn for the top row too, though its mask is zero, so a scramble uses
        // the same number of draws for every coordinate. The shift drawn afterwards from the same
        // stream relies on that.
        rows[bit] = (random.NextBits() & above) | (std::uint64_t{1} << bit);
    }
    // A matrix product modulo 2: output bit `bit` is the parity of the digits of v that its row
    // selects. The kept diagonal digit makes the matrix invertible, so different inputs stay
    // different.
    for (std::uint64_t& v : directions) {
        std::uint64_t out = 0;
        for (int bit = 0; bit < kBits; ++bit)
            out |= static_cast<std::uint64_t>(std::popcount(rows[bit] & v) & 1) << bit;
        v = out;
    }
}

}  // namespace

// The sizes are clamped at 0 because the tables are allocated before the range check in the body;
// a negative count would otherwise turn into a huge size instead of the intended exception.
SobolSequence::SobolSequence(int dimensions, std::optional<std::uint64_t> scrambleSeed)
    : dimensions_(dimensions),
      directions_(static_cast<std::size_t>(kBits) * static_cast<std::size_t>(std::max(dimensions, 0))),
      shift_(static_cast<std::size_t>(std::max(dimensions, 0))) {
    if (dimensions < 1 || dimensions > kMaxDimensions)
        throw std::invalid_argument("a Sobol sequence has 1 to " + std::to_string(kMaxDimensions) + " dimensions, not " +
                                    std::to_string(dimensions));
    // Boost's engine yields the points from point 1 on in Gray-code order:
    // after seed(n) its next point is point n + 1, the sum (exclusive or) of
    // the direction numbers of the bits of gray(n + 1). Point 2^(b+1) - 1 has
    // the Gray code 2^b, so it is direction number b itself.
    boost::random::sobol engine(static_cast<std::size_t>(dimensions));
    const auto d = static_cast<std::size_t>(dimensions);
    for (int b = 0; b < kBits; ++b) {
        // For b = 2 the index is 7, whose Gray code is 7 ^ 3 = 4, bit 2 alone. The engine is
        // therefore seeded with 6.
        const std::uint64_t index = b == kBits - 1 ? ~std::uint64_t{0} : (std::uint64_t{2} << b) - 1;
        engine.seed(index - 1);
        // The engine gives one coordinate per call, so d calls read one point. The table holds all
        // coordinates of bit 0, then those of bit 1, and so on, the order in which Bits walks it.
        for (std::size_t c = 0; c < d; ++c) directions_[static_cast<std::size_t>(b) * d + c] = engine();
    }
    // Without a seed the shifts stay zero and point 0 is the origin.
    if (!scrambleSeed) return;
    std::vector<std::uint64_t> column(kBits);
    for (std::size_t c = 0; c < d; ++c) {
        // Each coordinate has a stream of its own. The scramble must be drawn before the shift:
        // swapping them would change every scrambled point for a given seed.
        RandomStream random = RandomStream::For(*scrambleSeed, kScrambleStream + c);
        for (int b = 0; b < kBits; ++b) column[static_cast<std::size_t>(b)] = directions_[static_cast<std::size_t>(b) * d + c];
        ScrambleLinearly(column, random);
        for (int b = 0; b < kBits; ++b) directions_[static_cast<std::size_t>(b) * d + c] = column[static_cast<std::size_t>(b)];
        shift_[c] = random.NextBits();
    }
}

// Exclusive-ors the direction numbers picked by the Gray code onto the shift. Index 5 gives 5 ^ 2
// = 7, so bits 0, 1 and 2 take part; index 0 gives the shift alone. `out` needs room for every
// dimension.
void SobolSequence::Bits(std::uint64_t index, std::span<std::uint64_t> out) const {
    const auto d = static_cast<std::size_t>(dimensions_);
    std::copy(shift_.begin(), shift_.end(), out.begin());
    std::uint64_t gray = index ^ (index >> 1);
    for (std::size_t b = 0; gray != 0; ++b, gray >>= 1)
        if (gray & 1)
            for (std::size_t c = 0; c < d; ++c) out[c] ^= directions_[b * d + c];
}

void SobolSequence::Point(std::uint64_t index, std::span<double> out) const {
    // Up to 64 dimensions fit on the stack, which spares the common call an allocation.
    std::uint64_t bits[64];
    std::vector<std::uint64_t> many;
    std::span<std::uint64_t> x(bits, static_cast<std::size_t>(std::min(dimensions_, 64)));
    if (dimensions_ > 64) {
        many.resize(static_cast<std::size_t>(dimensions_));
        x = many;
    }
    Bits(index, x);
    // The upper 53 bits are kept, as many as a double's significand holds. The added half turns a
    // zero coordinate into 2^-54, since a normal quantile at 0 would be infinite.
    for (std::size_t c = 0; c < x.size(); ++c) out[c] = (static_cast<double>(x[c] >> 11) + 0.5) * 0x1.0p-53;
}

// --- Latin hypercubes --------------------------------------------------------------------

LatinHypercube::LatinHypercube(std::int64_t points, int dimensions, std::uint64_t seed)
    : points_(points), dimensions_(dimensions), seed_(seed) {
    // Dividing the limit avoids an overflow in points × dimensions, and testing dimensions < 1
    // first keeps the division from meeting a zero.
    if (points < 1 || dimensions < 1 || points > kMaxStrata / dimensions)
        throw std::invalid_argument("a Latin hypercube of " + std::to_string(points) + " points in " +
                                    std::to_string(dimensions) + " dimensions is more than " +
                                    std::to_string(kMaxStrata) + " strata");
    const auto n = static_cast<std::size_t>(points);
    strata_.resize(n * static_cast<std::size_t>(dimensions));
    for (int c = 0; c < dimensions; ++c) {
        // Strata are stored one dimension after another. Each column is a permutation of 0 to n -
        // 1, so every stratum of every dimension is used exactly once.
        const auto column = strata_.begin() + static_cast<std::ptrdiff_t>(n * static_cast<std::size_t>(c));
        std::iota(column, column + static_cast<std::ptrdiff_t>(n), std::uint32_t{0});
        // Fisher and Yates's shuffle with the program's own random numbers.
        RandomStream random = RandomStream::For(seed, kStrataStream + static_cast<std::uint64_t>(c));
        for (std::size_t i = n; i > 1; --i) std::swap(column[static_cast<std::ptrdiff_t>(i - 1)],
                                                      column[static_cast<std::ptrdiff_t>(random.Below(i))]);
    }
}

// `index` counts from 0 and, like `c`, isn't checked.
std::int64_t LatinHypercube::Stratum(std::int64_t index, int c) const {
    return strata_[static_cast<std::size_t>(c) * static_cast<std::size_t>(points_) + static_cast<std::size_t>(index)];
}

void LatinHypercube::Point(std::int64_t index, std::span<double> out) const {
    // The stream depends on the point's number, not on earlier calls. With 4 points, stratum 2 and
    // a draw of 0.5 the coordinate is 2.5 / 4 = 0.625.
    RandomStream random = RandomStream::For(seed_, static_cast<std::uint64_t>(index));
    const auto n = static_cast<double>(points_);
    for (int c = 0; c < dimensions_; ++c)
        out[static_cast<std::size_t>(c)] = (static_cast<double>(Stratum(index, c)) + random.UniformOpen()) / n;
}

// --- distributions -----------------------------------------------------------------------

namespace {

// Using erfc rather than 1 + erf keeps small probabilities accurate far down the lower tail, where
// the sum would cancel to 0.
double NormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

// The untruncated distribution function: Lo and Hi play no part, and FromUnit applies them. A to D
// change meaning with the type: for a triangle they are low end, mode and high end, for a beta two
// shapes and then the range C to D.
double Distribution::Cdf(double x) const {
    switch (Type) {
        case Kind::Uniform: return std::clamp((x - A) / (B - A), 0.0, 1.0);
        case Kind::Normal: return NormalCdf((x - A) / B);
        case Kind::LogNormal: return x <= 0 ? 0.0 : NormalCdf((std::log(x) - A) / B);
        case Kind::Triangular:
            // Testing the ends first also covers a mode at either end: with B equal to A or C, the
            // branch that would divide by zero is never reached.
            if (x <= A) return 0.0;
            if (x >= C) return 1.0;
            if (x <= B) return (x - A) * (x - A) / ((C - A) * (B - A));
            return 1.0 - (C - x) * (C - x) / ((C - A) * (C - B));
        case Kind::Beta:
            if (x <= C) return 0.0;
            if (x >= D) return 1.0;
            return boost::math::ibeta(A, B, (x - C) / (D - C));
    }
    return 0.0;
}

double Distribution::Quantile(double p) const {
    switch (Type) {
        case Kind::Uniform: return A + (B - A) * p;
        case Kind::Normal: return A + B * NormalQuantile(p);
        case Kind::LogNormal: return std::exp(A + B * NormalQuantile(p));
        case Kind::Triangular: {
            // The probability below the mode. With A = 0, B = 2, C = 10 it is 0.2, and p = 0.05
            // takes the lower branch: sqrt(0.05 × 10 × 2) = 1.
            const double split = (B - A) / (C - A);
            if (p < split) return A + std::sqrt(p * (C - A) * (B - A));
            return C - std::sqrt((1 - p) * (C - A) * (C - B));
        }
        case Kind::Beta: return C + (D - C) * boost::math::ibeta_inv(A, B, p);
    }
    return A;
}

// Scales u into the probabilities between the limits and inverts. A uniform from 0 to 10 cut to 2
// to 4 has lo = 0.2 and hi = 0.4, so u = 0.5 gives p = 0.3 and the value 3.
double Distribution::FromUnit(double u) const {
    if (!Truncated()) return Quantile(u);
    double x;
    if (Type == Kind::Normal && (Lo - A) / B > 0) {
        // Wholly in the upper tail, where the distribution function is 1 to
        // double precision: draw the mirror image from the lower tail.
        Distribution mirror = *this;
        // Passing 1 - u and negating the result keeps x rising with u. The mirrored limits lie
        // below the mirrored mean, so the recursion goes one level deep.
        mirror.A = -A, mirror.Lo = -Hi, mirror.Hi = -Lo;
        x = -mirror.FromUnit(1 - u);
    } else {
        const double lo = Cdf(Lo), hi = Cdf(Hi);
        const double p = lo + u * (hi - lo);
        // A limit far out can have a probability of exactly 0 or 1, where the normal quantile is
        // infinite; the limit itself is taken instead.
        x = p <= 0 ? Lo : p >= 1 ? Hi : Quantile(p);
    }
    // The quantile's rounding may step a hair outside.
    return std::clamp(x, Lo, Hi);
}

// An open limit becomes the nearest double inside it, so FromUnit can treat both ends as closed.
// Repeated calls only narrow the range. Limits that don't overlap leave Lo above Hi, which the
// clamp in FromUnit doesn't allow.
void Distribution::TruncateTo(const Bounds& limits) {
    const double lo = limits.LoOpen ? std::nextafter(limits.Lo, HUGE_VAL) : limits.Lo;
    const double hi = limits.HiOpen ? std::nextafter(limits.Hi, -HUGE_VAL) : limits.Hi;
    Lo = std::max(Lo, lo);
    Hi = std::min(Hi, hi);
}

// --- rank correlation ----------------------------------------------------------------------

std::vector<double> Cholesky(const std::vector<double>& a, int k) {
    // Only the lower triangle of `a` is read.
    const auto n = static_cast<std::size_t>(k);
    std::vector<double> l(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double sum = a[i * n + j];
            for (std::size_t m = 0; m < j; ++m) sum -= l[i * n + m] * l[j * n + m];
            if (i == j) {
                // An empty result means not positive definite. Two variables with correlation 1
                // leave a second pivot of 1 - 1 = 0. The negated test catches NaN as well.
                if (!(sum > 1e-12)) return {};
                l[i * n + i] = std::sqrt(sum);
            } else {
                l[i * n + j] = sum / l[j * n + j];
            }
        }
    return l;
}

namespace {

// Ranks count from 0, and ties go by position, so the result is always a permutation: 3, 1, 3 has
// ranks 1, 0, 2.
std::vector<std::size_t> Ranks(std::span<const double> x) {
    std::vector<std::size_t> order(x.size()), rank(x.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
}

double Correlation(std::span<const double> x, std::span<const double> y) {
    const double n = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n, my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    return sxy / std::sqrt(sxx * syy);
}

}  // namespace

double RankCorrelation(std::span<const double> x, std::span<const double> y) {
    const std::vector<std::size_t> rx = Ranks(x), ry = Ranks(y);
    std::vector<double> a(rx.begin(), rx.end()), b(ry.begin(), ry.end());
    return Correlation(a, b);
}

// `values` holds one row per sample and k columns. False means that the target isn't positive
// definite. True doesn't promise a reordering, as the early returns below show.
bool ImanConover(std::vector<double>& values, int k, const std::vector<double>& target, std::uint64_t seed) {
    const std::vector<double> p = Cholesky(target, k);
    if (p.empty()) return false;
    const auto K = static_cast<std::size_t>(k);
    const std::size_t n = values.size() / K;
    // Two rows correlate at exactly 1 or -1, so there is nothing to adjust.
    if (n < 3) return true;
    // Scores: van der Waerden's normal scores, each column shuffled.
    std::vector<double> scores(n * K), column(n);
    for (std::size_t c = 0; c < K; ++c) {
        // Dividing by n + 1 keeps the probabilities off 0 and 1: three rows use 0.25, 0.5 and
        // 0.75.
        for (std::size_t i = 0; i < n; ++i)
            column[i] = NormalQuantile(static_cast<double>(i + 1) / static_cast<double>(n + 1));
        RandomStream random = RandomStream::For(seed, kCorrelationStream + c);
        // Unshuffled, the columns would be identical and their correlation matrix singular.
        for (std::size_t i = n; i > 1; --i) std::swap(column[i - 1], column[random.Below(i)]);
        for (std::size_t i = 0; i < n; ++i) scores[i * K + c] = column[i];
    }
    // The scores' own correlation E = Q Q^T; R Q^-T P^T has the target's.
    std::vector<double> e(K * K);
    std::vector<double> x(n), y(n);
    for (std::size_t a = 0; a < K; ++a)
        for (std::size_t b = 0; b <= a; ++b) {
            for (std::size_t i = 0; i < n; ++i) x[i] = scores[i * K + a], y[i] = scores[i * K + b];
            e[a * K + b] = e[b * K + a] = a == b ? 1.0 : Correlation(x, y);
        }
    const std::vector<double> q = Cholesky(e, k);
    if (q.empty()) return true;  // scores that happen to be dependent: leave the draws as they are
    // T = P Q^-1 (lower triangular); each row's new scores are T times its scores.
    std::vector<double> t(K * K, 0.0);
    // Forward substitution, one column of the inverse at a time. T E T^T then reduces to P P^T,
    // the target, which cancels the chance correlation of the shuffled scores.
    for (std::size_t col = 0; col < K; ++col) {
        // Solve Q z = e_col for column col of Q^-1.
        std::vector<double> z(K, 0.0);
        for (std::size_t i = 0; i < K; ++i) {
            double s = i == col ? 1.0 : 0.0;
            for (std::size_t m = 0; m < i; ++m) s -= q[i * K + m] * z[m];
            z[i] = s / q[i * K + i];
        }
        for (std::size_t i = 0; i < K; ++i) {
            double s = 0;
            for (std::size_t m = 0; m < K; ++m) s += p[i * K + m] * z[m];
            t[i * K + col] = s;
        }
    }
    // A separate matrix, because each new score needs the row's original scores.
    std::vector<double> target2(n * K);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t i = 0; i < K; ++i) {
            double s = 0;
            for (std::size_t m = 0; m < K; ++m) s += t[i * K + m] * scores[r * K + m];
            target2[r * K + i] = s;
        }
    // Each column of values takes the ranks of its column of new scores.
    for (std::size_t c = 0; c < K; ++c) {
        for (std::size_t i = 0; i < n; ++i) x[i] = values[i * K + c], y[i] = target2[i * K + c];
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::size_t> rank = Ranks(y);
        // Values 5, 1, 9 with new scores 0.2, 0.9, -1 have score ranks 1, 2, 0 and become 5, 9, 1.
        // Each column keeps exactly its own values, so its distribution is untouched.
        for (std::size_t i = 0; i < n; ++i) values[i * K + c] = sorted[rank[i]];
    }
    return true;
}

}  // namespace pkavra
