#include "Convert.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define PLOTPICK_HAVE_FSYNC 1
#endif

namespace plotpick {

namespace fs = std::filesystem;

namespace {

bool IsLog(Byte Type) { return Type != LinearAxis; }

// Axis transform: the natural logarithm on a logarithmic axis, except for
// values of 0 or below, which are taken as they are.
double Transform(Byte Type, double Value) {
    if (IsLog(Type) && Value > 0.0) {
        return std::log(Value);
    }
    return Value;
}

std::string ErrnoText(int Code) { return std::generic_category().message(Code); }

// Writes all of Text to an open stream and closes it; the errno of the first
// failure, 0 on success. The stream is closed in every case.
int WriteAndClose(std::FILE* F, const std::string& Text) {
    int failure = 0;
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), F) != Text.size() || std::fflush(F) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
#ifdef PLOTPICK_HAVE_FSYNC
    // Some devices refuse fsync (EINVAL); only a real I/O failure counts.
    if (failure == 0 && ::fsync(fileno(F)) != 0 && errno == EIO) {
        failure = EIO;
    }
#endif
    errno = 0;
    if (std::fclose(F) != 0 && failure == 0) {
        failure = errno != 0 ? errno : EIO;
    }
    return failure;
}

// A data file is written only where there is no file yet or a regular one:
// a named pipe would block the write until some program reads it, a device
// would swallow the data, and renaming over either would put a file in its
// place.
void RequireRegularFile(const std::string& Path) {
    std::error_code ec;
    const fs::file_status status = fs::status(Path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        throw DataFileError(Path, "it is not a regular file");
    }
}

// Replacing a file goes through a temporary file beside it that is renamed
// over the target only once it has been written completely: a failure at any
// point leaves the old file as it was.
void ReplaceFile(const std::string& Path, const std::string& Text) {
    fs::path target(Path);
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) {
            target = resolved;
        }
    }
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");

    std::random_device seed;
    std::mt19937 rng(seed());
    std::FILE* f = nullptr;
    fs::path temp;
    int openError = 0;
    for (int attempt = 0; attempt < 100 && f == nullptr; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(rng()));
        temp = dir / (target.filename().string() + suffix);
        errno = 0;
        f = std::fopen(temp.c_str(), "wbx");
        openError = errno;
        if (f == nullptr && openError != EEXIST) {
            break;
        }
    }
    if (f == nullptr) {
        throw DataFileError(Path, ErrnoText(openError != 0 ? openError : EIO));
    }
    if (const int failure = WriteAndClose(f, Text); failure != 0) {
        fs::remove(temp, ec);
        throw DataFileError(Path, ErrnoText(failure));
    }
    const fs::file_status old = fs::status(target, ec);
    if (!ec && fs::exists(old)) {
        fs::permissions(temp, old.permissions(), ec);
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw DataFileError(Path, ec.message());
    }
}

// Appending cannot go through a temporary file; instead a failed append is
// cut off again, so the file keeps exactly its old content.
void AppendFile(const std::string& Path, const std::string& Text) {
    std::error_code ec;
    const bool existed = fs::exists(Path, ec);
    std::uintmax_t oldSize = 0;
    if (existed && fs::is_regular_file(Path, ec)) {
        oldSize = fs::file_size(Path, ec);
        if (ec) {
            throw DataFileError(Path, ec.message());
        }
    }
    errno = 0;
    std::FILE* f = std::fopen(Path.c_str(), "ab");
    if (f == nullptr) {
        throw DataFileError(Path, ErrnoText(errno != 0 ? errno : EIO));
    }
    const int failure = WriteAndClose(f, Text);
    if (failure == 0) {
        return;
    }
    std::string reason = ErrnoText(failure);
    if (existed) {
        fs::resize_file(Path, oldSize, ec);
    } else {
        fs::remove(Path, ec);
    }
    if (ec) {
        reason += " (the part already written could not be removed: " + ec.message() + ")";
    }
    throw DataFileError(Path, reason);
}

}  // namespace

DataFileError::DataFileError(std::string path, std::string reason)
    : std::runtime_error("Cannot write the data file \"" + path + "\": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

// The notation is that of printf's %.14E (correctly rounded to 15
// significant digits) with the exponent widened to four digits and a space
// in the sign position of positive numbers: 1.5 -> " 1.50000000000000E+0000".
// std::to_chars writes it the same in every locale; printf would write a
// decimal comma where the process locale has one.
std::string FormatDataNumber(double Value) {
    constexpr int width = 23;
    if (!std::isfinite(Value)) {
        const std::string word = std::isnan(Value) ? "NaN" : (Value > 0 ? "+Inf" : "-Inf");
        return std::string(width - word.size(), ' ') + word;
    }
    if (Value == 0.0) {
        Value = 0.0;  // no "-0"
    }
    char buffer[40];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, 14);
    const std::string printed(buffer, written.ptr);  // "-1.50000000000000e+00"
    const auto e = printed.find('e');
    std::string mantissa = printed.substr(0, e);
    const char expSign = printed[e + 1];
    std::string digits = printed.substr(e + 2);
    digits.insert(0, 4 - std::min<std::size_t>(4, digits.size()), '0');
    if (mantissa.front() != '-') {
        mantissa.insert(0, 1, ' ');
    }
    return mantissa + 'E' + expSign + digits;
}

TConvert::TConvert() { Restart(); }

void TConvert::Restart() {
    ClearData();
    OriginSet = false;
    TopSet = false;
    RightSet = false;
    Ready = false;
    XScale = 0.0;
    YScale = 0.0;
    XAxisType = LinearAxis;
    YAxisType = LinearAxis;
    XCal = {};
    YCal = {};
    Affine = {};
}

void TConvert::ClearData() {
    Data.fill(ValuePair{});
    Count = 0;
    SetName("No Name");
}

void TConvert::SetName(const std::string& Name) { DataName = Name; }

void TConvert::SetOrigin(const RefPoint& P) {
    Origin = P;
    OriginSet = true;
}

void TConvert::SetTop(const RefPoint& P) {
    Top = P;
    TopSet = true;
}

void TConvert::SetRight(const RefPoint& P) {
    Right = P;
    RightSet = true;
}

void TConvert::Derive(AxisCalibration& A, Byte Type, double& Scale) {
    A.Type = Type;
    A.Offset = Transform(Type, A.OriginValue);
    const double pixels = static_cast<double>(A.RefPixel) - static_cast<double>(A.OriginPixel);
    Scale = (Transform(Type, A.RefValue) - A.Offset) / pixels;
}

bool TConvert::Calibrate() {
    // The calibration keeps the values as given; transforms are applied to
    // copies, so calibrating again yields the same scales.
    Affine.Active = false;
    bool ok = true;
    if (Right.PixelX != Origin.PixelX) {
        XCal = {true, Origin.PixelX, Right.PixelX, Origin.ValueX, Right.ValueX, XAxisType, 0.0};
        Derive(XCal, XAxisType, XScale);
    } else {
        ok = false;
    }
    if (Top.PixelY != Origin.PixelY) {
        YCal = {true, Origin.PixelY, Top.PixelY, Origin.ValueY, Top.ValueY, YAxisType, 0.0};
        Derive(YCal, YAxisType, YScale);
    } else {
        ok = false;
    }
    return ok;
}

std::string TConvert::CalibrationFault() const {
    struct Check {
        char Axis;
        Byte Type;
        const char* Ref;  // the other point of the axis
        double OriginValue;
        double RefValue;
    };
    const Check checks[] = {{'X', XAxisType, "right point", Origin.ValueX, Right.ValueX},
                            {'Y', YAxisType, "top point", Origin.ValueY, Top.ValueY}};
    for (const Check& c : checks) {
        const std::string axis(1, c.Axis);
        if (IsLog(c.Type)) {
            for (const auto& [who, value] : {std::pair{"origin", c.OriginValue}, std::pair{c.Ref, c.RefValue}}) {
                if (!(value > 0.0)) {
                    return "The " + axis + " axis is logarithmic, so the " + who + "'s " + axis +
                           " value must be above 0: give a value above 0, or make the axis linear (Data > Axis Type).";
                }
            }
        }
        if (c.OriginValue == c.RefValue) {
            return std::string("The origin and the ") + c.Ref + " have the same " + axis + " value: give the " +
                   c.Ref + " another " + axis + " value.";
        }
    }
    return {};
}

void TConvert::RefreshTypes() {
    if (XCal.Derived && XCal.Type != XAxisType) {
        Derive(XCal, XAxisType, XScale);
    }
    if (YCal.Derived && YCal.Type != YAxisType) {
        Derive(YCal, YAxisType, YScale);
    }
}

// The sum is formed in extended precision and rounded to double once.
double TConvert::Convert(const AxisCalibration& A, double Scale, double Pixel) {
    const long double axis = static_cast<long double>(A.Offset) +
                             (static_cast<long double>(Pixel) - A.OriginPixel) * Scale;
    return static_cast<double>(IsLog(A.Type) ? std::exp(axis) : axis);
}

int TConvert::AddPoint(const IntPair& Pixel, ValuePair& V) {
    V = {NoValue, NoValue};
    if (!Ready) {
        return NotReady;
    }
    if (Count == DataCapacity) {
        return DataFull;
    }
    ValuePair& p = Data[static_cast<std::size_t>(Count)];
    p = ConvertPixel(Pixel);
    ++Count;
    V = p;
    return PointStored;
}

ValuePair TConvert::ConvertPixel(const IntPair& Pixel) { return ConvertAt(Pixel.X, Pixel.Y); }

ValuePair TConvert::ConvertAt(double Col, double Row) {
    if (!Ready) {
        return {NoValue, NoValue};
    }
    if (Affine.Active) {
        if (Affine.XType != XAxisType || Affine.YType != YAxisType) {
            // The reference points as calibrated, not as given since.
            DeriveAffine(Affine.Refs, XAxisType, YAxisType, Affine);
        }
        auto axis = [Col, Row](const std::array<double, 3>& A, Byte Type) {
            const long double t = static_cast<long double>(A[0]) * Col +
                                  static_cast<long double>(A[1]) * Row + A[2];
            return static_cast<double>(IsLog(Type) ? std::exp(t) : t);
        };
        return {axis(Affine.X, Affine.XType), axis(Affine.Y, Affine.YType)};
    }
    RefreshTypes();
    return {Convert(XCal, XScale, Col), Convert(YCal, YScale, Row)};
}

std::vector<ValuePair> TConvert::Points() const {
    return {Data.begin(), Data.begin() + Count};
}

void TConvert::SetPoints(const std::vector<ValuePair>& Points) {
    Data.fill(ValuePair{});
    Count = static_cast<int>(std::min<std::size_t>(Points.size(), DataCapacity));
    std::copy_n(Points.begin(), Count, Data.begin());
}

namespace {

// Solves a * col + b * row + c = t through three points (Cramer's rule);
// false when the three pixels lie on one line.
bool SolvePlane(const std::array<RefPoint, 3>& P, const std::array<double, 3>& T, std::array<double, 3>& Abc) {
    const double x0 = P[0].PixelX, y0 = P[0].PixelY;
    const double x1 = P[1].PixelX, y1 = P[1].PixelY;
    const double x2 = P[2].PixelX, y2 = P[2].PixelY;
    const double det = x0 * (y1 - y2) - y0 * (x1 - x2) + (x1 * y2 - x2 * y1);
    if (det == 0.0) {
        return false;
    }
    Abc[0] = (T[0] * (y1 - y2) - y0 * (T[1] - T[2]) + (T[1] * y2 - T[2] * y1)) / det;
    Abc[1] = (x0 * (T[1] - T[2]) - T[0] * (x1 - x2) + (x1 * T[2] - x2 * T[1])) / det;
    Abc[2] = (x0 * (y1 * T[2] - y2 * T[1]) - y0 * (x1 * T[2] - x2 * T[1]) + T[0] * (x1 * y2 - x2 * y1)) / det;
    return true;
}

}  // namespace

namespace {

// Whether the values of three reference points lie on one line in axis
// space, up to the rounding of the transforms: ln 10000 and 2 ln 100 need
// not be the same double.
bool ValuesOnOneLine(const std::array<RefPoint, 3>& P, Byte XType, Byte YType) {
    const double ox = Transform(XType, P[0].ValueX), oy = Transform(YType, P[0].ValueY);
    const double a = (Transform(XType, P[1].ValueX) - ox) * (Transform(YType, P[2].ValueY) - oy);
    const double b = (Transform(YType, P[1].ValueY) - oy) * (Transform(XType, P[2].ValueX) - ox);
    return std::abs(a - b) <= 1e-12 * (std::abs(a) + std::abs(b));
}

}  // namespace

std::string TConvert::AffineFault() const {
    const std::array<std::pair<const char*, const RefPoint*>, 3> points = {
        std::pair{"origin", &Origin}, std::pair{"top point", &Top}, std::pair{"right point", &Right}};
    for (const auto& [who, p] : points) {
        if (IsLog(XAxisType) && !(p->ValueX > 0.0)) {
            return std::string("The X axis is logarithmic, so the ") + who +
                   "'s X value must be above 0: give a value above 0, or make the axis linear (Data > Axis Type).";
        }
        if (IsLog(YAxisType) && !(p->ValueY > 0.0)) {
            return std::string("The Y axis is logarithmic, so the ") + who +
                   "'s Y value must be above 0: give a value above 0, or make the axis linear (Data > Axis Type).";
        }
    }
    const double pixelArea = double(Top.PixelX - Origin.PixelX) * (Right.PixelY - Origin.PixelY) -
                             double(Top.PixelY - Origin.PixelY) * (Right.PixelX - Origin.PixelX);
    if (pixelArea == 0.0) {
        return "The three reference points lie on one line of the picture: mark three points that do not.";
    }
    if (ValuesOnOneLine({Origin, Top, Right}, XAxisType, YAxisType)) {
        return "The values of the three reference points lie on one line of the chart: give values that do not "
               "(for example the origin, a point on the Y axis and a point on the X axis).";
    }
    return {};
}

bool TConvert::DeriveAffine(const std::array<RefPoint, 3>& Refs, Byte XType, Byte YType, AffineCalibration& A) {
    std::array<double, 3> tx{}, ty{};
    for (std::size_t i = 0; i < 3; ++i) {
        tx[i] = Transform(XType, Refs[i].ValueX);
        ty[i] = Transform(YType, Refs[i].ValueY);
    }
    AffineCalibration a;
    a.Refs = Refs;
    a.XType = XType;
    a.YType = YType;
    if (!SolvePlane(Refs, tx, a.X) || !SolvePlane(Refs, ty, a.Y)) {
        return false;
    }
    a.Active = true;
    A = a;
    return true;
}

bool TConvert::CalibrateAffine() {
    if (!OriginSet || !TopSet || !RightSet || !AffineFault().empty()) {
        return false;
    }
    return DeriveAffine({Origin, Top, Right}, XAxisType, YAxisType, Affine);
}

namespace {

std::string ShortNumber(double Value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, Value);
    return std::string(text, written.ptr);
}

// Why the value of reference point Who on axis Axis cannot serve a
// logarithmic axis; empty when it can.
std::string LogValueFault(char Axis, const char* Who, double Value) {
    if (Value > 0.0) {
        return {};
    }
    const std::string axis(1, Axis);
    return "The " + axis + " axis cannot be logarithmic with the calibration in force: the " + Who + "'s " + axis +
           " value is " + ShortNumber(Value) + ", and a logarithmic axis takes only values above 0. Give the " + Who +
           " an " + axis + " value above 0 and press Start, then choose the axis type again.";
}

}  // namespace

std::string TConvert::AxisTypesFault(Byte XType, Byte YType) const {
    if (!Ready) {
        return {};
    }
    struct Value {
        char Axis;
        Byte Type;
        const char* Who;
        double V;
    };
    std::vector<Value> values;
    if (Affine.Active) {
        const char* const who[] = {"origin", "top point", "right point"};
        for (std::size_t i = 0; i < 3; ++i) {
            values.push_back({'X', XType, who[i], Affine.Refs[i].ValueX});
        }
        for (std::size_t i = 0; i < 3; ++i) {
            values.push_back({'Y', YType, who[i], Affine.Refs[i].ValueY});
        }
    } else {
        if (XCal.Derived) {
            values.push_back({'X', XType, "origin", XCal.OriginValue});
            values.push_back({'X', XType, "right point", XCal.RefValue});
        }
        if (YCal.Derived) {
            values.push_back({'Y', YType, "origin", YCal.OriginValue});
            values.push_back({'Y', YType, "top point", YCal.RefValue});
        }
    }
    for (const Value& v : values) {
        if (IsLog(v.Type)) {
            if (std::string fault = LogValueFault(v.Axis, v.Who, v.V); !fault.empty()) {
                return fault;
            }
        }
    }
    if (Affine.Active && ValuesOnOneLine(Affine.Refs, XType, YType)) {
        return "With these axis types the values of the three reference points lie on one line of the chart: give "
               "the reference points other values and press Start, then choose the axis types again.";
    }
    return {};
}

bool TConvert::PixelOf(const ValuePair& V, double& Col, double& Row) {
    if (!Ready) {
        return false;
    }
    if (Affine.Active) {
        const double tx = Transform(Affine.XType, V.X) - Affine.X[2];
        const double ty = Transform(Affine.YType, V.Y) - Affine.Y[2];
        const double det = Affine.X[0] * Affine.Y[1] - Affine.X[1] * Affine.Y[0];
        if (det == 0.0) {
            return false;
        }
        Col = (tx * Affine.Y[1] - Affine.X[1] * ty) / det;
        Row = (Affine.X[0] * ty - tx * Affine.Y[0]) / det;
        return true;
    }
    RefreshTypes();
    if (XScale == 0.0 || YScale == 0.0 || !XCal.Derived || !YCal.Derived) {
        return false;
    }
    Col = XCal.OriginPixel + (Transform(XCal.Type, V.X) - XCal.Offset) / XScale;
    Row = YCal.OriginPixel + (Transform(YCal.Type, V.Y) - YCal.Offset) / YScale;
    return true;
}

bool TConvert::RemoveLastPoint() {
    if (Count == 0) {
        return false;
    }
    --Count;
    Data[static_cast<std::size_t>(Count)] = {};
    return true;
}

std::string TConvert::DataText() const { return DataFileText({{DataName, Points()}}); }

void TConvert::SaveToFile(const std::string& Path, bool AppendToFile) const {
    SaveDataFile(Path, {{DataName, Points()}}, AppendToFile);
}

std::string DataFileText(const std::vector<DataSet>& Sets) {
    std::string text;
    for (const DataSet& set : Sets) {
        text.reserve(text.size() + set.Name.size() + 4 + set.Points.size() * 50);
        text += '"';
        text += set.Name;
        text += "\"\r\n";
        for (const ValuePair& p : set.Points) {
            text += FormatDataNumber(p.X);
            text += ", ";
            text += FormatDataNumber(p.Y);
            text += "\r\n";
        }
    }
    return text;
}

void SaveDataFile(const std::string& Path, const std::vector<DataSet>& Sets, bool AppendToFile) {
    RequireRegularFile(Path);
    if (AppendToFile) {
        AppendFile(Path, DataFileText(Sets));
    } else {
        ReplaceFile(Path, DataFileText(Sets));
    }
}

namespace {

std::string_view Trim(std::string_view Text) {
    while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r')) {
        Text.remove_suffix(1);
    }
    return Text;
}

// A number of a point line; from_chars reads the same whatever the C
// locale of the program is.
bool ReadNumberText(std::string_view Text, double& Value) {
    Text = Trim(Text);
    if (!Text.empty() && Text.front() == '+') {
        Text.remove_prefix(1);
    }
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return error == std::errc() && end == Text.data() + Text.size();
}

// "X, Y" (or "X,Y") with periods as decimal points.
bool ReadPointLine(std::string_view Line, ValuePair& P) {
    const std::size_t comma = Line.find(',');
    return comma != std::string_view::npos && ReadNumberText(Line.substr(0, comma), P.X) &&
           ReadNumberText(Line.substr(comma + 1), P.Y);
}

// A number of the data file's notation with a decimal comma, as earlier
// versions of this program wrote them under a locale with one (German,
// French): a digit, the comma, digits and an exponent. The exponent keeps
// the comma from being taken for the one between X and Y.
bool ReadCommaNumber(std::string_view Text, double& Value) {
    Text = Trim(Text);
    std::string plain(Text);
    const std::size_t sign = !plain.empty() && (plain[0] == '-' || plain[0] == '+') ? 1 : 0;
    const auto isDigit = [](char C) { return C >= '0' && C <= '9'; };
    const std::size_t e = plain.find_first_of("Ee");
    if (plain.size() < sign + 3 || !isDigit(plain[sign]) || plain[sign + 1] != ',' || e == std::string::npos ||
        e <= sign + 2 || !std::all_of(plain.begin() + long(sign) + 2, plain.begin() + long(e), isDigit)) {
        return false;
    }
    plain[sign + 1] = '.';
    return ReadNumberText(plain, Value);
}

// "X, Y" with decimal commas: X and Y are parted by a comma and a space.
bool ReadCommaPointLine(std::string_view Line, ValuePair& P) {
    const std::size_t parting = Line.find(", ");
    return parting != std::string_view::npos && ReadCommaNumber(Line.substr(0, parting), P.X) &&
           ReadCommaNumber(Line.substr(parting + 2), P.Y);
}

void AppendNumber(std::string& Out, double Value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    Out.append(buffer, result.ptr);
}

}  // namespace

std::vector<DataSet> ReadDataText(const std::string& Text) {
    std::vector<DataSet> sets;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string::npos) {
            end = Text.size();
        }
        const std::string_view line = Trim(std::string_view(Text).substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"') {
            sets.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        ValuePair p;
        if (sets.empty() || !(ReadPointLine(line, p) || ReadCommaPointLine(line, p))) {
            throw std::runtime_error("line " + std::to_string(lineNumber) +
                                     " is neither a data set's name in double quotes nor a point \"X, Y\"");
        }
        sets.back().Points.push_back(p);
    }
    return sets;
}

std::string CsvText(const std::vector<DataSet>& Sets) {
    std::string out = "name,x,y\r\n";
    for (const DataSet& set : Sets) {
        std::string name = set.Name;
        if (name.find_first_of(",\"\r\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : name) {
                quoted += c;
                if (c == '"') {
                    quoted += '"';
                }
            }
            name = quoted + '"';
        }
        for (const ValuePair& p : set.Points) {
            out += name;
            out += ',';
            AppendNumber(out, p.X);
            out += ',';
            AppendNumber(out, p.Y);
            out += "\r\n";
        }
    }
    return out;
}

}  // namespace plotpick
