/*
 * Turns a session into text and back, leaving files and dialogs to the caller. Each line is a
 * keyword, a space and the rest; SessionText writes them in a fixed order, while ReadSession takes
 * them in nearly any order and fills the session as it goes. What depends on the whole text, the
 * size of each set and the index of the current one, is checked after the last line.
 */
#include "Session.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace plotpick {

namespace {

const char* const Heading = "Plotpick session 1";
const char* const SetsHeading = "Plotpick session 2";  // several data sets
const char* const RefNames[] = {"origin", "top", "right"};
// The position is the value of TCalibrationKind, in writing and in reading; a new kind needs its
// name at the same place and a higher bound in ReadSession.
const char* const KindNames[] = {"none", "axis-parallel", "three-point"};

std::string Number(double Value) {
    // The shortest form of a double is at most 24 characters, as in -2.2250738585072014e-308, so
    // the buffer always suffices and the error code is not looked at. to_chars writes no final
    // null, hence the end pointer.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, written.ptr);
}

// The numbers of Rest, separated by single spaces; exactly Count of them.
std::optional<std::vector<double>> Numbers(const std::string& Rest, std::size_t Count) {
    std::vector<double> values;
    const char* p = Rest.data();
    const char* end = p + Rest.size();
    while (p < end) {
        double v = 0.0;
        const auto read = std::from_chars(p, end, v);
        if (read.ec != std::errc() || (read.ptr != end && *read.ptr != ' ')) {
            return std::nullopt;
        }
        values.push_back(v);
        // from_chars skips no blanks, so p must land on the next number: a second space between
        // two numbers fails, one at the very end passes.
        p = read.ptr == end ? end : read.ptr + 1;
    }
    return values.size() == Count ? std::optional(values) : std::nullopt;
}

}  // namespace

std::string SessionText(const TSession& S) {
    const bool several = S.Sets.size() > 1;
    std::string t = std::string(several ? SetsHeading : Heading) + "\n";
    t += "picture " + S.Picture + "\n";
    t += "checksum sha256 " + S.Checksum + "\n";
    t += "axes " + std::to_string(S.XType) + " " + std::to_string(S.YType) + "\n";
    t += std::string("calibration ") + KindNames[static_cast<int>(S.Calibration)] + "\n";
    for (std::size_t i = 0; i < S.Refs.size(); ++i) {
        if (const auto& r = S.Refs[i]) {
            t += std::string(RefNames[i]) + " " + std::to_string(r->PixelX) + " " + std::to_string(r->PixelY) + " " +
                 Number(r->ValueX) + " " + Number(r->ValueY) + "\n";
        }
    }
    for (const TSessionSet& set : S.Sets) {
        t += "name " + set.Name + "\n";
        for (const TSessionPoint& p : set.Points) {
            t += "point " + Number(p.Column) + " " + Number(p.Row) + " " + Number(p.Value.X) + " " +
                 Number(p.Value.Y) + (p.Doubtful ? " 1\n" : " 0\n");
        }
    }
    if (several) {
        // Counted from 1 in the file, so index 1 is written as "current 2"; ReadSession takes the
        // 1 off again.
        t += "current " + std::to_string(S.Current + 1) + "\n";
    }
    return t;
}

TSession ReadSession(const std::string& Text) {
    std::istringstream lines(Text);
    std::string line;
    if (std::getline(lines, line) && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line != Heading && line != SetsHeading) {
        throw std::runtime_error("the first line is not \"" + std::string(Heading) + "\": not a Plotpick session");
    }
    // In a session of one set every point belongs to it, wherever its name
    // line stands.
    const bool several = line == SetsHeading;
    TSession s;
    std::optional<std::size_t> current;
    for (int number = 2; std::getline(lines, line); ++number) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // "name Soil carbon" splits into "name" and "Soil carbon"; a line without a space is all
        // key, with an empty rest.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        auto fail = [number, &line]() {
            return std::runtime_error("line " + std::to_string(number) + " cannot be read: \"" + line + "\"");
        };
        if (key == "picture") {
            s.Picture = rest;
        } else if (key == "checksum") {
            if (rest.rfind("sha256 ", 0) != 0) {
                throw fail();
            }
            s.Checksum = rest.substr(7);
        } else if (key == "axes") {
            const auto v = Numbers(rest, 2);
            if (!v || (*v)[0] < 0 || (*v)[0] > 2 || (*v)[1] < 0 || (*v)[1] > 2) {
                throw fail();
            }
            s.XType = static_cast<Byte>((*v)[0]);
            s.YType = static_cast<Byte>((*v)[1]);
        } else if (key == "calibration") {
            int k = 0;
            while (k < 3 && rest != KindNames[k]) {
                ++k;
            }
            if (k == 3) {
                throw fail();
            }
            s.Calibration = static_cast<TCalibrationKind>(k);
        } else if (key == "origin" || key == "top" || key == "right") {
            const auto v = Numbers(rest, 4);
            // Reference points lie on whole pixels: 60 passes, 60.5 fails.
            if (!v || (*v)[0] != int((*v)[0]) || (*v)[1] != int((*v)[1])) {
                throw fail();
            }
            const std::size_t i = key == "origin" ? 0 : key == "top" ? 1 : 2;
            s.Refs[i] = RefPoint{int((*v)[0]), int((*v)[1]), (*v)[2], (*v)[3]};
        } else if (key == "name") {
            // With several sets each name line begins one; with one set, a second name line
            // renames it.
            if (several || s.Sets.empty()) {
                s.Sets.emplace_back();
            }
            s.Sets.back().Name = rest;
        } else if (key == "point") {
            const auto v = Numbers(rest, 5);
            // With several sets, a point before the first name would belong to none and is
            // refused.
            if (!v || ((*v)[4] != 0 && (*v)[4] != 1) || (several && s.Sets.empty())) {
                throw fail();
            }
            if (s.Sets.empty()) {
                s.Sets.emplace_back();
            }
            s.Sets.back().Points.push_back({(*v)[0], (*v)[1], {(*v)[2], (*v)[3]}, (*v)[4] == 1});
        } else if (key == "current" && several) {
            const auto v = Numbers(rest, 1);
            if (!v || (*v)[0] < 1 || (*v)[0] != int((*v)[0])) {
                throw fail();
            }
            // Only kept here, as more sets may follow; the upper bound is tested after the loop.
            current = std::size_t((*v)[0]) - 1;
        } else if (!line.empty()) {
            // An unknown keyword fails, as does "current" under the one-set heading; empty lines
            // pass.
            throw fail();
        }
    }
    // Sets is promised to hold at least one, even when the text has no name or point line.
    if (s.Sets.empty()) {
        s.Sets.emplace_back();
    }
    for (const TSessionSet& set : s.Sets) {
        if (set.Points.size() > std::size_t(DataCapacity)) {
            throw std::runtime_error("the data set \"" + set.Name + "\" of the session holds more than " +
                                     std::to_string(DataCapacity) + " points");
        }
    }
    if (current && *current >= s.Sets.size()) {
        throw std::runtime_error("the session names data set " + std::to_string(*current + 1) + " as current, but holds " +
                                 std::to_string(s.Sets.size()));
    }
    s.Current = current.value_or(0);
    return s;
}

}  // namespace plotpick
