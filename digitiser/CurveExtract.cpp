#include "CurveExtract.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plotpick {

namespace {

struct TRun {
    int First;
    int Last;
    double Middle() const { return 0.5 * (First + Last); }
};

bool Matches(std::uint32_t Pixel, std::uint32_t Color, int Tolerance) {
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((Pixel >> shift) & 0xFF);
        const int b = static_cast<int>((Color >> shift) & 0xFF);
        if (std::abs(a - b) > Tolerance) {
            return false;
        }
    }
    return true;
}

// The runs of every column of the region, found row by row so that the
// picture is read in memory order.
std::vector<std::vector<TRun>> ColumnRuns(const std::uint32_t* Pixels, long Stride, const TExtractOptions& O) {
    const int width = O.Right - O.Left + 1;
    std::vector<std::vector<TRun>> runs(static_cast<std::size_t>(width));
    std::vector<int> open(static_cast<std::size_t>(width), -1);
    for (int y = O.Top; y <= O.Bottom; ++y) {
        const std::uint32_t* row = Pixels + y * Stride + O.Left;
        for (int i = 0; i < width; ++i) {
            const bool in = Matches(row[i], O.Color, O.Tolerance);
            int& start = open[static_cast<std::size_t>(i)];
            if (in && start < 0) {
                start = y;
            } else if (!in && start >= 0) {
                runs[static_cast<std::size_t>(i)].push_back({start, y - 1});
                start = -1;
            }
        }
    }
    for (int i = 0; i < width; ++i) {
        if (open[static_cast<std::size_t>(i)] >= 0) {
            runs[static_cast<std::size_t>(i)].push_back({open[static_cast<std::size_t>(i)], O.Bottom});
        }
    }
    return runs;
}

}  // namespace

std::vector<IntPair> ExtractCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
                                  const TExtractOptions& Options) {
    TExtractOptions o = Options;
    o.Left = std::clamp(o.Left, 0, Width - 1);
    o.Right = std::clamp(o.Right, 0, Width - 1);
    o.Top = std::clamp(o.Top, 0, Height - 1);
    o.Bottom = std::clamp(o.Bottom, 0, Height - 1);
    if (Width <= 0 || Height <= 0 || o.Left > o.Right || o.Top > o.Bottom) {
        return {};
    }
    const std::vector<std::vector<TRun>> runs = ColumnRuns(Pixels, Stride, o);

    // The curve's row in each column (NaN where it has no pixels).
    std::vector<double> middle(runs.size(), std::nan(""));
    double previous = std::nan("");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].empty()) {
            continue;
        }
        const TRun* best = &runs[i].front();
        for (const TRun& r : runs[i]) {
            const bool better = std::isnan(previous)
                                    ? r.Last - r.First > best->Last - best->First
                                    : std::abs(r.Middle() - previous) < std::abs(best->Middle() - previous);
            if (better) {
                best = &r;
            }
        }
        middle[i] = best->Middle();
        previous = middle[i];
    }
    const auto first = std::find_if(middle.begin(), middle.end(), [](double m) { return !std::isnan(m); });
    if (first == middle.end()) {
        return {};
    }
    const long firstColumn = first - middle.begin();
    const long lastColumn =
        static_cast<long>(middle.rend() - std::find_if(middle.rbegin(), middle.rend(), [](double m) {
                              return !std::isnan(m);
                          })) - 1;

    // Wanted columns, then the nearest column with curve pixels to each.
    std::vector<long> wanted;
    if (o.XStep > 0) {
        for (long c = firstColumn; c <= lastColumn; c += o.XStep) {
            wanted.push_back(c);
        }
    } else if (o.Count == 1) {
        wanted.push_back(firstColumn);
    } else if (o.Count > 1) {
        for (int k = 0; k < o.Count; ++k) {
            wanted.push_back(firstColumn + std::lround(double(k) * double(lastColumn - firstColumn) / (o.Count - 1)));
        }
    }
    std::vector<IntPair> points;
    long lastTaken = -1;
    for (long c : wanted) {
        long found = -1;
        for (long d = 0; found < 0 && d <= lastColumn - firstColumn; ++d) {
            if (c - d >= firstColumn && !std::isnan(middle[static_cast<std::size_t>(c - d)])) {
                found = c - d;
            } else if (c + d <= lastColumn && !std::isnan(middle[static_cast<std::size_t>(c + d)])) {
                found = c + d;
            }
        }
        if (found < 0 || found == lastTaken) {
            continue;  // two wanted columns found the same curve column
        }
        lastTaken = found;
        points.push_back({static_cast<int>(found + o.Left),
                          static_cast<int>(std::lround(middle[static_cast<std::size_t>(found)]))});
    }
    return points;
}

}  // namespace plotpick
