// Small numeric helpers used throughout the model. Arguments are single
// precision; each result is rounded to single precision.
#pragma once

#include <bit>
#include <cstdint>

#include "UGlobalDef.h"

namespace pkavra {

// Evaluate in double, store as single: every model quantity is a float, and
// an expression that makes one is evaluated in double precision (cast its
// first float operand to double) and rounded once, here, when it is stored:
//   Out = Single(static_cast<double>(A) * B + C);
constexpr float Single(double V) { return static_cast<float>(V); }

// X is +0 or -0: all bits but the sign clear. The same as X == 0, which a
// run asks tens of times a year and which compiles to a longer sequence for
// the case of NaN.
inline bool IsZero(float X) { return (std::bit_cast<std::uint32_t>(X) << 1) == 0; }

// Num / Den, or 0 when either is 0: an amount divided by a zero area fraction
// or a zero base gives 0 instead of a division error.
inline float SafeDiv(float Num, float Den) {
    if (IsZero(Num) || IsZero(Den)) return 0.0f;
    return Single(static_cast<double>(Num) / Den);
}

// Ties go to the first argument.
inline float MinOf(float X, float Y) { return X > Y ? Y : X; }
inline float MaxOf(float X, float Y) { return X < Y ? Y : X; }
inline int IMax(int A, int B) { return A < B ? B : A; }

inline void ClearPair(Pair& p) { p = {0.0f, 0.0f}; }
inline void ClearTriple(Triple& t) { t = {0.0f, 0.0f, 0.0f}; }
inline void ClearTriplePair(Triple& a, Triple& b) {
    ClearTriple(a);
    ClearTriple(b);
}

// Exact comparison of both elements.
inline bool PairEqual(const Pair& A, const Pair& B) { return A[0] == B[0] && A[1] == B[1]; }

// The value part of moving a real between the model and a float spin edit.
struct SpinRange {
    float Value;  // the control's value
    float Min;
    float Max;
};
// Into the control: the control's value for Value shown with Scale.
inline float SpinToControl(float Value, float Scale) {
    return Single(static_cast<double>(Value) * Scale);
}
// From the control: its value clamped into its range (when it has one:
// Max > Min), then divided by Scale, which must not be 0.
float SpinFromControl(const SpinRange& control, float Scale);

}  // namespace pkavra
