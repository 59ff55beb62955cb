// Random numbers for batches whose every bit the program controls: the same
// seed gives the same numbers with any compiler, standard library and number
// of threads. (The standard library's distributions differ between
// implementations, so none of them is used.)
//
// Each run draws from a stream of its own, made from the batch's seed and the
// run's number, so a run's numbers do not depend on which thread, shard or
// order runs it.
//
//   RandomStream r = RandomStream::For(seed, run);
//   double u = r.Uniform();            // [0, 1)
//   double z = r.StandardNormal();
#pragma once

#include <cstdint>

namespace pkavra {

class RandomStream {
public:
    // The stream of `index` (a run, a trajectory) under `seed`.
    static RandomStream For(std::uint64_t seed, std::uint64_t index);

    // xoshiro256** of Blackman and Vigna: 64 random bits.
    std::uint64_t NextBits();
    // Uniform on [0, 1) with 53 random bits.
    double Uniform();
    // Uniform on (0, 1): never 0, for logarithms and inverse distributions.
    double UniformOpen();
    // A whole number from 0 to n - 1, without bias (n ≥ 1).
    std::uint64_t Below(std::uint64_t n);
    // Standard normal by the inverse of its distribution function (one
    // uniform per number, so streams never get out of step).
    double StandardNormal();

private:
    std::uint64_t s_[4] = {};
};

// The standard normal quantile: z with Φ(z) = p, for 0 < p < 1 (Acklam's
// rational approximation refined by one Halley step; error below 1e-15).
double NormalQuantile(double p);

}  // namespace pkavra
