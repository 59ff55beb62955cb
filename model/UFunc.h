// Small numeric helpers used throughout the model. Arguments are single
// precision; each result is rounded to single precision.
#pragma once

#include "UGlobalDef.h"

namespace pkavra {

// Num / Den, or 0 when either is 0: an amount divided by a zero area fraction
// or a zero base gives 0 instead of a division error.
inline float SafeDiv(float Num, float Den) {
    if (Num == 0.0f || Den == 0.0f) return 0.0f;
    return static_cast<float>(static_cast<double>(Num) / Den);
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
    return static_cast<float>(static_cast<double>(Value) * Scale);
}
// From the control: its value clamped into its range (when it has one:
// Max > Min), then divided by Scale, which must not be 0.
float SpinFromControl(const SpinRange& control, float Scale);

}  // namespace pkavra
