#pragma once
// A session file keeps a day's work for later: the picture's path and
// checksum, the axis types, the reference points with their values and the
// kind of calibration, and the data sets with each point's place on the
// picture (fractional for points placed between pixels), its values and
// whether it is doubtful. Every number is written in the shortest form that
// reads back to the same double, with a period, whatever the locale:
//
//     Plotpick session 1
//     picture /home/me/fig3.png
//     checksum sha256 9f86d08...
//     axes 0 1
//     calibration three-point          (or axis-parallel, or none)
//     origin 60 320 1980 0             (column row x y; top and right alike)
//     name Soil carbon
//     point 131.5 204.25 1990 24.6 0   (column row x y doubtful)
//
// A session of one data set is written as above. With several sets the
// first line reads "Plotpick session 2", each "name" line begins a set whose
// points follow it, and "current 2" names the set the user was working on
// (from 1), so that a program that knows one set only refuses the file
// rather than running the sets together.

#include "Convert.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace plotpick {

struct TSessionPoint {
    double Column = 0.0;
    double Row = 0.0;
    ValuePair Value;
    bool Doubtful = false;
};

struct TSessionSet {
    std::string Name;
    std::vector<TSessionPoint> Points;
};

enum class TCalibrationKind { None, AxisParallel, ThreePoint };

struct TSession {
    std::string Picture;   // the picture's path
    std::string Checksum;  // SHA-256 of the picture file, in hex
    Byte XType = LinearAxis;
    Byte YType = LinearAxis;
    TCalibrationKind Calibration = TCalibrationKind::None;
    std::array<std::optional<RefPoint>, 3> Refs;  // origin, top and right point
    std::vector<TSessionSet> Sets;  // at least one
    std::size_t Current = 0;        // index into Sets
};

std::string SessionText(const TSession& Session);
// Throws std::runtime_error naming the line that cannot be read, or when a
// set holds more than DataCapacity points.
TSession ReadSession(const std::string& Text);

}  // namespace plotpick
