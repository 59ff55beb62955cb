#include "MarkerSnap.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace plotpick {

namespace {

constexpr int Tolerance = 60;  // per channel: anti-aliased edges may differ a little

bool Near(QRgb A, QRgb B) {
    return std::abs(qRed(A) - qRed(B)) <= Tolerance && std::abs(qGreen(A) - qGreen(B)) <= Tolerance &&
           std::abs(qBlue(A) - qBlue(B)) <= Tolerance;
}

bool IsPaper(QRgb C) { return Near(C, qRgb(255, 255, 255)); }

// The pixel whose colour the marker has: the click, or the nearest pixel
// within SnapReach that is not paper.
std::optional<QPoint> Seed(const QImage& Picture, QPoint Click) {
    if (!IsPaper(Picture.pixel(Click))) {
        return Click;
    }
    std::optional<QPoint> best;
    int bestDistance = SnapReach * SnapReach + 1;
    for (int dy = -SnapReach; dy <= SnapReach; ++dy) {
        for (int dx = -SnapReach; dx <= SnapReach; ++dx) {
            const QPoint p = Click + QPoint(dx, dy);
            const int d = dx * dx + dy * dy;
            if (d < bestDistance && Picture.valid(p) && !IsPaper(Picture.pixel(p))) {
                best = p;
                bestDistance = d;
            }
        }
    }
    return best;
}

// The pixels connected to From that have From's colour, all within Box;
// none when they reach beyond it.
std::optional<std::vector<QPoint>> Region(const QImage& Picture, QPoint From, const QRect& Box) {
    const QRgb colour = Picture.pixel(From);
    std::vector<char> seen(std::size_t(Box.width()) * std::size_t(Box.height()), 0);
    auto index = [&Box](QPoint P) {
        return std::size_t(P.y() - Box.top()) * std::size_t(Box.width()) + std::size_t(P.x() - Box.left());
    };
    std::vector<QPoint> region;
    std::vector<QPoint> todo{From};
    seen[index(From)] = 1;
    while (!todo.empty()) {
        const QPoint p = todo.back();
        todo.pop_back();
        region.push_back(p);
        for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
            const QPoint q = p + step;
            if (!Picture.valid(q) || !Near(Picture.pixel(q), colour)) {
                continue;
            }
            if (!Box.contains(q)) {
                return std::nullopt;  // too large for a marker
            }
            if (!seen[index(q)]) {
                seen[index(q)] = 1;
                todo.push_back(q);
            }
        }
    }
    return region;
}

// How far a colour is from the paper's.
int Ink(QRgb C) { return 3 * 255 - qRed(C) - qGreen(C) - qBlue(C); }

}  // namespace

std::optional<QPointF> MarkerCentre(const QImage& Picture, QPoint Click) {
    if (!Picture.valid(Click)) {
        return std::nullopt;
    }
    const std::optional<QPoint> seed = Seed(Picture, Click);
    if (!seed) {
        return std::nullopt;
    }
    const QRect box(Click - QPoint(LargestMarker, LargestMarker), QSize(2 * LargestMarker + 1, 2 * LargestMarker + 1));
    std::optional<std::vector<QPoint>> region = Region(Picture, *seed, box);
    if (!region) {
        return std::nullopt;
    }
    // A click on a smoothed edge has a paler colour than the marker: the
    // marker is the region of its most inked pixel's colour, so that the
    // edges count alike all round. Each round goes darker; a few reach the
    // marker's own colour from its palest edge.
    for (int round = 0; round < 8; ++round) {
        const QRgb colour = Picture.pixel(region->front());
        // The most inked pixel of the region or next to it.
        QPoint core = region->front();
        for (const QPoint p : *region) {
            for (const QPoint step : {QPoint(0, 0), QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint q = p + step;
                if (box.contains(q) && Picture.valid(q) && Ink(Picture.pixel(q)) > Ink(Picture.pixel(core))) {
                    core = q;
                }
            }
        }
        if (Ink(Picture.pixel(core)) <= Ink(colour)) {
            break;
        }
        region = Region(Picture, core, box);
        if (!region) {
            return std::nullopt;
        }
    }
    double sumX = 0;
    double sumY = 0;
    for (const QPoint p : *region) {
        sumX += p.x();
        sumY += p.y();
    }
    const double n = double(region->size());
    return QPointF(sumX / n, sumY / n);
}

}  // namespace plotpick
