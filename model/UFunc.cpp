/*
 * Reads a spin edit back into model units: 150 in a 0..100 range with Scale 100 gives 1.
 */
#include "UFunc.h"

namespace pkavra {

float SpinFromControl(const SpinRange& control, float Scale) {
    float v = control.Value;
    if (control.Max > control.Min) {
        v = MinOf(v, control.Max);
        v = MaxOf(v, control.Min);
    }
    return Single(static_cast<double>(v) / Scale);
}

}  // namespace pkavra
