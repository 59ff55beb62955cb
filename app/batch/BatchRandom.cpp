/*
 * Makes reproducible streams of random numbers with 64-bit integer arithmetic, turned into doubles
 * only at the end. For fills the four state words from a seed and an index, NextBits steps them,
 * and the other methods shape the bits it returns. A stream has to come from For: with its state
 * left at zero, NextBits would return zero for ever.
 */
#include "BatchRandom.h"

#include <cmath>
#include <numbers>

namespace pkavra {

namespace {

// SplitMix64: spreads a seed over the state, as xoshiro's authors advise.
std::uint64_t SplitMix(std::uint64_t& x) {
    // The caller's x moves on with the call, so repeated calls on one variable give successive
    // words of a sequence.
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// k must lie between 1 and 63, since a shift by 64 bits is undefined.
std::uint64_t RotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

RandomStream RandomStream::For(std::uint64_t seed, std::uint64_t index) {
    // The index is mixed in before the state is spread, so neighbouring runs
    // get unrelated streams.
    std::uint64_t x = seed;
    const std::uint64_t a = SplitMix(x);
    // The multiplier is odd, so under one seed two different indices cannot give the same y.
    std::uint64_t y = a ^ (index * 0xd1342543de82ef95ull + 0x2545f4914f6cdd1dull);
    RandomStream r;
    for (std::uint64_t& s : r.s_) s = SplitMix(y);
    return r;
}

std::uint64_t RandomStream::NextBits() {
    const std::uint64_t result = RotateLeft(s_[1] * 5, 7) * 9;
    // Kept before s_[1] changes. The steps below read words already updated by the steps above
    // them, so their order is part of the generator and changing it would change every batch's
    // numbers.
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = RotateLeft(s_[3], 45);
    return result;
}

// The upper 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and 1 is not reached.
double RandomStream::Uniform() { return static_cast<double>(NextBits() >> 11) * 0x1.0p-53; }

double RandomStream::UniformOpen() { return (static_cast<double>(NextBits() >> 11) + 0.5) * 0x1.0p-53; }

std::uint64_t RandomStream::Below(std::uint64_t n) {
    // Rejection of the top values that would favour the small numbers.
    const std::uint64_t limit = -n % n;  // 2^64 mod n
    for (;;) {
        const std::uint64_t bits = NextBits();
        // With n = 10 the limit is 6: the draws 0 to 5 are repeated, and the 2^64 - 6 values left
        // fall evenly on the ten remainders. For a power of two the limit is 0 and the first draw
        // is used.
        if (bits >= limit) return bits % n;
    }
}

double RandomStream::StandardNormal() { return NormalQuantile(UniformOpen()); }

double NormalQuantile(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01,  -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double low = 0.02425, high = 1 - low;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= high) {
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        // The upper tail mirrors the lower one, with 1 - p in place of p and the sign turned.
        const double q = std::sqrt(-2 * std::log1p(-p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // One step of Halley's method on Φ(x) - p.
    const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
    // The error divided by the normal density at x, which is Newton's step; the divisor in the
    // return adds Halley's correction for curvature.
    const double u = e * std::sqrt(2 * std::numbers::pi) * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

}  // namespace pkavra
