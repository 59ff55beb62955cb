/*
 * One call copies one way only; SetValue rounds to the box's decimals, so a round trip can lose
 * digits.
 */
#include "SpinTransfer.h"

#include "SSpinEdit.h"
#include "model/UFunc.h"

namespace pkavra {

void SpinTransfer(float& Value, TSSpinEdit& Spin, bool ToControl, float Scale) {
    if (ToControl) {
        Spin.SetValue(SpinToControl(Value, Scale));
    } else {
        Value = SpinFromControl({Spin.Value(), Spin.MinValue, Spin.MaxValue}, Scale);
    }
}

}  // namespace pkavra
