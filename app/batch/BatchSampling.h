// Ways of spreading a batch's samples over the unit cube, besides plain
// random draws: Sobol's low-discrepancy sequence (Joe and Kuo's direction
// numbers, as Boost.Random carries them), optionally scrambled, and Latin
// hypercubes. A distribution then takes each coordinate u in (0, 1) to a
// value through its quantile function (Distribution::FromUnit).
//
// Every point is a function of the seed and its index only, so a run's
// values do not depend on the thread, shard or order that makes it.
//
//   SobolSequence s(k, seed);           // scrambled; SobolSequence(k) is not
//   std::vector<double> u(k);
//   s.Point(run, u);                    // run 0, 1, 2, ...
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pkavra {

// The first `dimensions` coordinates of Sobol's sequence in base 2, in the
// Gray-code order of Antonov and Saleev: point 0 is the origin, point 1 is
// (1/2, ..., 1/2), and every 2^m consecutive points from 0 put one point into
// each of the 2^m intervals of width 2^-m of every coordinate.
//
// With a seed the sequence is scrambled (Matoušek's random linear scramble
// followed by a random digital shift, both drawn from the seed): the points
// keep that stratification, but no longer sit on the grid's corners, and an
// estimate's error can be judged by repeating with other seeds.
class SobolSequence {
public:
    // At most kMaxDimensions; std::invalid_argument otherwise.
    explicit SobolSequence(int dimensions, std::optional<std::uint64_t> scrambleSeed = std::nullopt);

    static constexpr int kMaxDimensions = 3667;  // Boost.Random's table
    int Dimensions() const { return dimensions_; }

    // The point's coordinates as 64-bit binary fractions.
    void Bits(std::uint64_t index, std::span<std::uint64_t> out) const;
    // The point's coordinates in (0, 1): each binary fraction to 53 bits,
    // moved to the middle of its last bit, so never 0 or 1.
    void Point(std::uint64_t index, std::span<double> out) const;

private:
    int dimensions_;
    std::vector<std::uint64_t> directions_;  // [bit * dimensions + dimension]
    std::vector<std::uint64_t> shift_;       // [dimension]; zeros unscrambled
};

// A Latin hypercube of n points in k dimensions: each coordinate's n strata
// [i/n, (i+1)/n) are each taken by exactly one point. The strata of
// coordinate c are a random permutation drawn from (seed, c); the position
// within the stratum is drawn from the point's own stream.
class LatinHypercube {
public:
    LatinHypercube(std::int64_t points, int dimensions, std::uint64_t seed);

    // The stratum of point `index` (from 0) in coordinate c.
    std::int64_t Stratum(std::int64_t index, int c) const;
    // The point's coordinates in (0, 1) (index from 0).
    void Point(std::int64_t index, std::span<double> out) const;

    // The most points times dimensions a hypercube may hold: 2^27 strata of 4 bytes (512 MiB).
    static constexpr std::int64_t kMaxStrata = std::int64_t{1} << 27;

private:
    std::int64_t points_;
    int dimensions_;
    std::uint64_t seed_;
    std::vector<std::uint32_t> strata_;  // [c * points + index]
};

// The random streams that are not a run's: their indices lie far above any
// run number (runs stay below 2^40).
inline constexpr std::uint64_t kScrambleStream = std::uint64_t{1} << 62;     // + dimension
inline constexpr std::uint64_t kStrataStream = std::uint64_t{3} << 61;       // + dimension
inline constexpr std::uint64_t kCorrelationStream = std::uint64_t{7} << 60;  // + dimension
inline constexpr std::uint64_t kBootstrapStream = std::uint64_t{15} << 59;   // + replicate

// Iman and Conover's reordering: the columns of `values` (n rows of k values,
// row-major) are put into the order that gives them about the rank
// correlations `target` (k × k, row-major, positive definite, ones on the
// diagonal), keeping each column's values, so each parameter keeps its
// distribution (and a Latin hypercube its strata). The scores are van der
// Waerden's, shuffled per column from (seed, column). False when `target` is
// not positive definite.
bool ImanConover(std::vector<double>& values, int k, const std::vector<double>& target, std::uint64_t seed);

// The Cholesky factor of a symmetric k × k matrix (row-major, lower
// triangle); empty when the matrix is not positive definite.
std::vector<double> Cholesky(const std::vector<double>& a, int k);

// Spearman's rank correlation of two equally long columns (no ties).
double RankCorrelation(std::span<const double> x, std::span<const double> y);

}  // namespace pkavra
