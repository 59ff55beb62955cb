/*
 * Maps the origin and each axis's second value back to pixels and extends the line through both
 * across the picture. If any of the three mappings fails, no axis is returned.
 */
#include "AxisLines.h"

#include <cmath>

namespace plotpick {

std::vector<QLineF> CalibratedAxes(TConvert& Converter, QSize Picture) {
    std::vector<QLineF> axes;
    const ValuePair origin{Converter.Origin.ValueX, Converter.Origin.ValueY};
    double c0 = 0, r0 = 0, cx = 0, rx = 0, cy = 0, ry = 0;
    if (Converter.Ready && Converter.PixelOf(origin, c0, r0) &&
        Converter.PixelOf({Converter.Right.ValueX, origin.Y}, cx, rx) &&
        Converter.PixelOf({origin.X, Converter.Top.ValueY}, cy, ry)) {
        // Pixel (c, r) covers the square from (c, r) to (c + 1, r + 1).
        const QPointF start(c0 + 0.5, r0 + 0.5);
        // For a 400 by 300 picture this is 1400 pixels each way, well beyond its 500-pixel
        // diagonal.
        const double reach = 2.0 * (Picture.width() + Picture.height());
        for (const QPointF towards : {QPointF(cx + 0.5, rx + 0.5), QPointF(cy + 0.5, ry + 0.5)}) {
            const QPointF d = towards - start;
            const double length = std::hypot(d.x(), d.y());
            // Two values on one pixel give length 0, which the next line would divide by.
            if (length > 0 && std::isfinite(length)) {
                const QPointF unit = d / length * reach;
                axes.emplace_back(start - unit, start + unit);
            }
        }
    }
    return axes;
}

}  // namespace plotpick
