#pragma once
// Moves a real value between a variable and a float spin edit with a scale:
// the control shows Value * Scale; reading back clamps the control's value
// into its range (when it has one) and divides by Scale, which must not be 0.

namespace pkavra {

class TSSpinEdit;

void SpinTransfer(float& Value, TSSpinEdit& Spin, bool ToControl, float Scale);

}  // namespace pkavra
