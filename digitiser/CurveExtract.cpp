/*
 * Finds a curve of one colour in a picture and turns it into pixel positions. TraceCurve gathers
 * the vertical runs of matching pixels in each column, links them across columns into the longest
 * continuous chain and gives one sample per column of that chain, ordered left to right.
 * PlaceByColumns and PlaceAtValues both work on those samples: the first picks points at chosen
 * columns, the second interpolates where the curve reaches given X values. ExtractCurve runs
 * tracing and column placement in one call. Nothing is kept between calls.
 */
#include "CurveExtract.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plotpick {

namespace {

// A vertical stretch of matching pixels in one column, both ends included: rows 10 to 13 have
// length 4 and middle 11.5.
struct TRun {
    int First;
    int Last;
    double Middle() const { return 0.5 * (First + Last); }
    int Length() const { return Last - First + 1; }
};

// Rows between two runs, 0 when they overlap or touch.
int RowsBetween(const TRun& A, const TRun& B) { return std::max({0, B.First - A.Last - 1, A.First - B.Last - 1}); }

// Compares the three low bytes one by one, so a single channel outside the tolerance rejects the
// pixel; the top byte is ignored.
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

// The edges of an area belong to it, so an area with Left equal to Right still blocks one column.
bool Excluded(const TExtractOptions& O, int X, int Y) {
    return std::any_of(O.Excluded.begin(), O.Excluded.end(), [X, Y](const TPixelArea& A) {
        return X >= A.Left && X <= A.Right && Y >= A.Top && Y <= A.Bottom;
    });
}

// The runs of every column of the region, found row by row so that the
// picture is read in memory order.
std::vector<std::vector<TRun>> ColumnRuns(const std::uint32_t* Pixels, long Stride, const TExtractOptions& O) {
    const int width = O.Right - O.Left + 1;
    std::vector<std::vector<TRun>> runs(static_cast<std::size_t>(width));
    // Per column, the row where the run in progress began, or -1 between runs. Row 0 is a valid
    // start, hence the tests against 0 rather than for zero.
    std::vector<int> open(static_cast<std::size_t>(width), -1);
    for (int y = O.Top; y <= O.Bottom; ++y) {
        const std::uint32_t* row = Pixels + y * Stride + O.Left;
        for (int i = 0; i < width; ++i) {
            const bool in = Matches(row[i], O.Color, O.Tolerance) && !Excluded(O, O.Left + i, y);
            int& start = open[static_cast<std::size_t>(i)];
            if (in && start < 0) {
                start = y;
            } else if (!in && start >= 0) {
                runs[static_cast<std::size_t>(i)].push_back({start, y - 1});
                start = -1;
            }
        }
    }
    // A run that reaches the bottom row meets no differing pixel below it, so it is closed here.
    for (int i = 0; i < width; ++i) {
        if (open[static_cast<std::size_t>(i)] >= 0) {
            runs[static_cast<std::size_t>(i)].push_back({open[static_cast<std::size_t>(i)], O.Bottom});
        }
    }
    return runs;
}

// Best chain ending in one run, with a back reference to its predecessor; Column -1 marks the
// start of a chain.
struct TLink {
    int Score = 0;    // columns of the longest chain ending in this run
    int Column = -1;  // the run before it in that chain
    int Run = -1;
};

// The longest chain of runs that continue each other; for each column the
// index of its run in the chain, -1 where the chain has none.
std::vector<int> LongestChain(const std::vector<std::vector<TRun>>& Runs, int MaxJump, int MaxGap) {
    std::vector<std::vector<TLink>> links(Runs.size());
    int bestColumn = -1, bestRun = -1, bestScore = 0;
    for (int c = 0; c < static_cast<int>(Runs.size()); ++c) {
        const auto& here = Runs[static_cast<std::size_t>(c)];
        auto& linked = links[static_cast<std::size_t>(c)];
        linked.resize(here.size());
        for (std::size_t j = 0; j < here.size(); ++j) {
            TLink& l = linked[j];
            l.Score = 1;
            // Looks back over up to MaxGap columns, whose links are already final because columns
            // are handled left to right. The permitted row distance grows with the gap: with
            // MaxJump 2, a run three columns back may lie up to 6 empty rows away.
            for (int g = 1; g <= MaxGap && c - g >= 0; ++g) {
                const auto& before = Runs[static_cast<std::size_t>(c - g)];
                for (std::size_t k = 0; k < before.size(); ++k) {
                    const int score = links[static_cast<std::size_t>(c - g)][k].Score + 1;
                    // The strict comparison lets the nearest column win among equal scores, and
                    // within a column the upper run.
                    if (RowsBetween(before[k], here[j]) <= g * MaxJump && score > l.Score) {
                        l = {score, c - g, static_cast<int>(k)};
                    }
                }
            }
            if (l.Score > bestScore) {
                bestScore = l.Score;
                bestColumn = c;
                bestRun = static_cast<int>(j);
            }
        }
    }
    std::vector<int> chain(Runs.size(), -1);
    // Walks the back references from the chain's last run to its first. Without any run bestColumn
    // is still -1 and the chain stays empty.
    for (int c = bestColumn, j = bestRun; c >= 0;) {
        chain[static_cast<std::size_t>(c)] = j;
        const TLink& l = links[static_cast<std::size_t>(c)][static_cast<std::size_t>(j)];
        c = l.Column;
        j = l.Run;
    }
    return chain;
}

}  // namespace

std::vector<TCurveSample> TraceCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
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
    // Without a given gap, a twentieth of the region's width is bridged, but at least 8 columns:
    // 600 columns give 30, 100 give 8.
    const int gap = o.MaxGap > 0 ? o.MaxGap : std::max(8, (o.Right - o.Left + 1) / 20);
    const std::vector<int> chain = LongestChain(runs, std::max(0, o.MaxJump), gap);

    std::vector<int> lengths;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (chain[i] >= 0) {
            lengths.push_back(runs[i][static_cast<std::size_t>(chain[i])].Length());
        }
    }
    if (lengths.empty()) {
        return {};
    }
    // The median length stands for the line's thickness, since a few very tall runs hardly shift
    // it. This reorders lengths, which is no longer tied to columns afterwards.
    std::nth_element(lengths.begin(), lengths.begin() + static_cast<long>(lengths.size() / 2), lengths.end());
    const int usual = lengths[lengths.size() / 2];

    std::vector<TCurveSample> curve;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (chain[i] < 0) {
            continue;
        }
        const TRun& run = runs[i][static_cast<std::size_t>(chain[i])];
        TCurveSample s{static_cast<int>(i) + o.Left, run.Middle(), runs[i].size() > 1};
        // A run far taller than usual says little about the curve's row, so the previous row is
        // kept as far as the run allows. With a usual length of 3 the limit is 11 rows; for a run
        // from 100 to 180 after row 120.5, the sample stays at 120.5 instead of the middle, 140.
        // The first sample has no predecessor and keeps its middle.
        if (run.Length() > 3 * usual + 2 && !curve.empty()) {
            s.Row = std::clamp(curve.back().Row, double(run.First), double(run.Last));
            s.Doubtful = true;
        }
        curve.push_back(s);
    }
    return curve;
}

std::vector<TCurvePoint> PlaceByColumns(const std::vector<TCurveSample>& Curve, const TExtractOptions& Options) {
    if (Curve.empty()) {
        return {};
    }
    const long firstColumn = Curve.front().Column;
    const long lastColumn = Curve.back().Column;
    std::vector<long> wanted;
    // A positive XStep takes precedence over Count. The last column is included only when a step
    // lands on it.
    if (Options.XStep > 0) {
        for (long c = firstColumn; c <= lastColumn; c += Options.XStep) {
            wanted.push_back(c);
        }
    } else if (Options.Count == 1) {
        wanted.push_back(firstColumn);
    } else if (Options.Count > 1) {
        // Spreads the columns evenly with both ends included: 3 points over columns 100 to 205
        // give 100, 153 and 205. A count of 1 is handled above because it would divide by zero
        // here.
        for (int k = 0; k < Options.Count; ++k) {
            wanted.push_back(firstColumn +
                             std::lround(double(k) * double(lastColumn - firstColumn) / (Options.Count - 1)));
        }
    }
    std::vector<TCurvePoint> points;
    const TCurveSample* lastTaken = nullptr;
    for (long c : wanted) {
        // The curve's column nearest to c, the left one on a tie.
        auto after = std::lower_bound(Curve.begin(), Curve.end(), c,
                                      [](const TCurveSample& s, long col) { return s.Column < col; });
        if (after == Curve.end() || (after != Curve.begin() && c - (after - 1)->Column <= after->Column - c)) {
            --after;
        }
        // Comparing with the last taken sample is enough, because the wanted columns ascend and
        // their nearest samples never step back.
        if (&*after == lastTaken) {
            continue;  // two wanted columns found the same curve column
        }
        lastTaken = &*after;
        points.push_back({double(after->Column), double(std::lround(after->Row)),
                          after->Doubtful || std::abs(after->Column - c) > 2});
    }
    return points;
}

// Gives at most one point per value, in the order of Values; a value that no pair of neighbouring
// samples encloses gives none.
std::vector<TCurvePoint> PlaceAtValues(const std::vector<TCurveSample>& Curve, const std::vector<double>& Values,
                                       const std::function<double(double Column, double Row)>& XOf) {
    std::vector<double> xs;
    xs.reserve(Curve.size());
    for (const TCurveSample& s : Curve) {
        xs.push_back(XOf(s.Column, s.Row));
    }
    std::vector<TCurvePoint> points;
    for (double v : Values) {
        for (std::size_t i = 0; i + 1 < Curve.size(); ++i) {
            const double a = xs[i], b = xs[i + 1];
            // Taking the smaller and larger end accepts X values that rise or fall along the
            // curve.
            if (!(std::min(a, b) <= v && v <= std::max(a, b))) {
                continue;
            }
            // The share of the way from one sample to the next: for X values 2.0 and 2.5, the
            // value 2.1 gives 0.2, so columns 50 and 51 yield 50.2. Equal ends would divide by
            // zero and take the left sample.
            const double t = a == b ? 0.0 : (v - a) / (b - a);
            const TCurveSample& p = Curve[i];
            const TCurveSample& q = Curve[i + 1];
            // A point is also doubtful when at least two columns are missing between its samples,
            // as it then lies on a bridged gap.
            points.push_back({p.Column + t * (q.Column - p.Column), p.Row + t * (q.Row - p.Row),
                              p.Doubtful || q.Doubtful || q.Column - p.Column > 2});
            // Only the leftmost crossing counts when the curve meets the value repeatedly.
            break;
        }
    }
    return points;
}

std::vector<IntPair> ExtractCurve(const std::uint32_t* Pixels, int Width, int Height, long Stride,
                                  const TExtractOptions& Options) {
    std::vector<IntPair> pixels;
    for (const TCurvePoint& p : PlaceByColumns(TraceCurve(Pixels, Width, Height, Stride, Options), Options)) {
        // The casts lose nothing, since PlaceByColumns gives whole columns and rows; the doubtful
        // marks are dropped here.
        pixels.push_back({static_cast<int>(p.Column), static_cast<int>(p.Row)});
    }
    return pixels;
}

}  // namespace plotpick
