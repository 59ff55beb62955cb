#include "Convert.h"

#include <algorithm>
#include <cerrno>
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
    std::snprintf(buffer, sizeof buffer, "%.14E", Value);
    const std::string printed(buffer);
    const auto e = printed.find('E');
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

void TConvert::RefreshTypes() {
    if (XCal.Derived && XCal.Type != XAxisType) {
        Derive(XCal, XAxisType, XScale);
    }
    if (YCal.Derived && YCal.Type != YAxisType) {
        Derive(YCal, YAxisType, YScale);
    }
}

// The sum is formed in extended precision and rounded to double once.
double TConvert::Convert(const AxisCalibration& A, double Scale, int Pixel) {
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
    RefreshTypes();
    ValuePair& p = Data[static_cast<std::size_t>(Count)];
    p.X = Convert(XCal, XScale, Pixel.X);
    p.Y = Convert(YCal, YScale, Pixel.Y);
    ++Count;
    V = p;
    return PointStored;
}

bool TConvert::RemoveLastPoint() {
    if (Count == 0) {
        return false;
    }
    --Count;
    Data[static_cast<std::size_t>(Count)] = {};
    return true;
}

std::string TConvert::DataText() const {
    std::string text;
    text.reserve(DataName.size() + 4 + static_cast<std::size_t>(Count) * 50);
    text += '"';
    text += DataName;
    text += "\"\r\n";
    for (int i = 0; i < Count; ++i) {
        const ValuePair& p = Data[static_cast<std::size_t>(i)];
        text += FormatDataNumber(p.X);
        text += ", ";
        text += FormatDataNumber(p.Y);
        text += "\r\n";
    }
    return text;
}

void TConvert::SaveToFile(const std::string& Path, bool AppendToFile) const {
    if (AppendToFile) {
        AppendFile(Path, DataText());
    } else {
        ReplaceFile(Path, DataText());
    }
}

}  // namespace plotpick
