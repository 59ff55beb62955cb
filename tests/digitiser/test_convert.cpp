#include "Convert.h"
#include "CurveExtract.h"
#include "Session.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace plotpick;
namespace fs = std::filesystem;

namespace {

// Origin at pixel (50, 400) with value (0, 0), right point at pixel X 450
// with value 100, top point at pixel Y 0 with value 50.
void SetLinearExample(TConvert& C) {
    C.SetOrigin({50, 400, 0.0, 0.0});
    C.SetTop({50, 0, 0.0, 50.0});
    C.SetRight({450, 400, 100.0, 0.0});
}

ValuePair Add(TConvert& C, int X, int Y) {
    ValuePair v;
    EXPECT_EQ(C.AddPoint({X, Y}, v), PointStored);
    return v;
}

std::string ReadAll(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& Path, const std::string& Text) {
    std::ofstream out(Path, std::ios::binary);
    out << Text;
}

class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("plotpick_convert_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    fs::path path_;
};

}  // namespace

TEST(Conversion, LinearAxesGiveTheWorkedValues) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    struct Case {
        int x, y;
        double vx, vy;
    };
    const Case cases[] = {{250, 200, 50.0, 25.0}, {50, 400, 0.0, 0.0}, {650, 500, 150.0, -12.5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pixel (" << k.x << ", " << k.y << ")");
        const ValuePair v = Add(c, k.x, k.y);
        EXPECT_DOUBLE_EQ(v.X, k.vx);
        EXPECT_DOUBLE_EQ(v.Y, k.vy);
    }
    EXPECT_EQ(c.Count, 3);
    EXPECT_DOUBLE_EQ(c.Data[2].Y, -12.5);
    EXPECT_DOUBLE_EQ(c.XScale, 0.25);
    EXPECT_DOUBLE_EQ(c.YScale, -0.125);
}

// Both logarithmic types interpolate geometrically on either axis.
TEST(Conversion, LogAxesInterpolateGeometrically) {
    struct Case {
        bool onX;
        Byte type;
        int pixel;
        double value;
    };
    // X: value 1 at pixel 0, 1000 at pixel 300. Y: 0.1 at row 300, 1000 at row 60.
    const Case cases[] = {
        {true, Log10Axis, 100, 10.0},    {true, Log10Axis, 200, 100.0},  {true, LogEAxis, 100, 10.0},
        {true, LogEAxis, 200, 100.0},    {true, Log10Axis, 450, 31622.776601683792},
        {false, Log10Axis, 240, 1.0},    {false, Log10Axis, 180, 10.0},  {false, LogEAxis, 120, 100.0},
        {false, LogEAxis, 330, 0.031622776601683794},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.onX ? "X" : "Y") << " type " << int(k.type) << " pixel " << k.pixel);
        TConvert c;
        c.SetOrigin({0, 300, 1.0, 0.1});
        c.SetRight({300, 300, 1000.0, 0.0});
        c.SetTop({0, 60, 0.0, 1000.0});
        (k.onX ? c.XAxisType : c.YAxisType) = k.type;
        ASSERT_TRUE(c.Calibrate());
        c.Ready = true;
        const ValuePair v = Add(c, k.onX ? k.pixel : 0, k.onX ? 300 : k.pixel);
        const double got = k.onX ? v.X : v.Y;
        EXPECT_NEAR(got, k.value, std::abs(k.value) * 1e-13);
    }
}

TEST(Conversion, ReferenceValuesOfZeroOrBelowAreUsedWithoutLogarithm) {
    TConvert c;
    c.XAxisType = Log10Axis;
    // T(-1) = -1 and T(e^2) = 2: the axis runs from e^-1 to e^2, with e^0 = 1
    // at the third of the way.
    c.SetOrigin({0, 100, -1.0, 0.0});
    c.SetRight({300, 100, std::exp(2.0), 0.0});
    c.SetTop({0, 0, 0.0, 1.0});
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    EXPECT_NEAR(Add(c, 100, 50).X, 1.0, 1e-14);
    EXPECT_NEAR(Add(c, 0, 50).X, std::exp(-1.0), 1e-14);
    EXPECT_DOUBLE_EQ(c.XScale, 1.0 / 100.0);
}

TEST(Conversion, CalibratingTwiceGivesTheSameScalesAndValues) {
    for (Byte type : {LinearAxis, Log10Axis, LogEAxis}) {
        SCOPED_TRACE(testing::Message() << "axis type " << int(type));
        TConvert c;
        c.XAxisType = type;
        c.YAxisType = type;
        c.SetOrigin({10, 410, 2.0, 3.0});
        c.SetTop({10, 10, 0.0, 3000.0});
        c.SetRight({410, 410, 2000.0, 0.0});
        ASSERT_TRUE(c.Calibrate());
        c.Ready = true;
        const double xs = c.XScale, ys = c.YScale;
        const ValuePair first = Add(c, 123, 321);
        ASSERT_TRUE(c.Calibrate());
        EXPECT_EQ(c.XScale, xs);
        EXPECT_EQ(c.YScale, ys);
        const ValuePair second = Add(c, 123, 321);
        EXPECT_EQ(second.X, first.X);
        EXPECT_EQ(second.Y, first.Y);
    }
}

// Pixel and value pairs worked by hand for each kind of calibration: the
// conversion takes the pixel to the value and PixelOf takes the value back to
// the pixel. The origin's column differs from its row, the two axes have
// different offsets and scales, and the mixed cases have one linear and one
// logarithmic axis, so that taking anything of one axis from the other moves
// the answer. The axis-parallel cases place the top and right points a few
// pixels off the axes, as a click does; only their row and column count.
namespace {

struct TRoundTripCase {
    const char* Name;
    bool Affine;
    Byte XType;
    Byte YType;
    RefPoint Origin;
    RefPoint Top;
    RefPoint Right;
    std::vector<std::pair<IntPair, ValuePair>> Pairs;
};

const std::vector<TRoundTripCase>& RoundTripCases() {
    static const std::vector<TRoundTripCase> cases = {
        // X: 0.025 per column from 2 at column 40; Y: -0.25 per row from -5 at row 310.
        {"linear", false, LinearAxis, LinearAxis, {40, 310, 2.0, -5.0}, {42, 10, 0.0, 70.0}, {440, 307, 12.0, 0.0},
         {{{40, 310}, {2.0, -5.0}}, {{240, 110}, {7.0, 45.0}}, {{0, 330}, {1.0, -10.0}}, {{640, 0}, {17.0, 72.5}}}},
        // X: a factor 10 per 100 columns from 2 at column 40; Y: -0.2 per row from 5 at row 310.
        {"log X, linear Y", false, Log10Axis, LinearAxis, {40, 310, 2.0, 5.0}, {42, 10, 0.0, 65.0},
         {340, 307, 2000.0, 0.0},
         {{{40, 310}, {2.0, 5.0}}, {{140, 110}, {20.0, 45.0}}, {{240, 210}, {200.0, 25.0}},
          {{440, 360}, {20000.0, -5.0}}}},
        // X: 0.02 per column from -3 at column 40; Y: a factor 10 per 75 rows upwards from 0.01 at row 310.
        {"linear X, log Y", false, LinearAxis, LogEAxis, {40, 310, -3.0, 0.01}, {42, 10, 0.0, 100.0},
         {440, 307, 5.0, 0.0},
         {{{40, 310}, {-3.0, 0.01}}, {{240, 235}, {1.0, 0.1}}, {{140, 160}, {-1.0, 1.0}}, {{0, 85}, {-3.8, 10.0}}}},
        // X: a factor 10 per 100 columns from 0.5 at column 40; Y: a factor 10 per 75 rows upwards from 3.
        {"log-log", false, Log10Axis, Log10Axis, {40, 310, 0.5, 3.0}, {42, 10, 0.0, 30000.0}, {340, 307, 500.0, 0.0},
         {{{40, 310}, {0.5, 3.0}}, {{140, 235}, {5.0, 30.0}}, {{240, 160}, {50.0, 300.0}},
          {{440, 385}, {5000.0, 0.3}}}},
        // A turned chart: one unit of X is (20, 1) pixels, one unit of Y is (0.25, -5) pixels, so
        // value (x, y) lies at (40 + 20x + y/4, 310 + x - 5y).
        {"three points", true, LinearAxis, LinearAxis, {40, 310, 0.0, 0.0}, {55, 10, 0.0, 60.0},
         {440, 330, 20.0, 0.0},
         {{{40, 310}, {0.0, 0.0}}, {{250, 120}, {10.0, 40.0}}, {{455, 30}, {20.0, 60.0}},
          {{-65, 405}, {-5.0, -20.0}}}},
        // The same turned picture with a logarithmic Y axis: a factor 10 from the origin's 1 is
        // (5, -100) pixels, one unit of X is (20, 1) pixels.
        {"three points, log Y", true, LinearAxis, Log10Axis, {40, 310, 0.0, 1.0}, {55, 10, 0.0, 1000.0},
         {440, 330, 20.0, 1.0},
         {{{40, 310}, {0.0, 1.0}}, {{245, 220}, {10.0, 10.0}}, {{150, 115}, {5.0, 100.0}},
          {{35, 410}, {0.0, 0.1}}}},
    };
    return cases;
}

TConvert Calibrated(const TRoundTripCase& K) {
    TConvert c;
    c.XAxisType = K.XType;
    c.YAxisType = K.YType;
    c.SetOrigin(K.Origin);
    c.SetTop(K.Top);
    c.SetRight(K.Right);
    EXPECT_TRUE(K.Affine ? c.CalibrateAffine() : c.Calibrate());
    c.Ready = true;
    return c;
}

}  // namespace

TEST(RoundTrip, ValueToPixelToValueOnEveryKindOfCalibration) {
    for (const TRoundTripCase& k : RoundTripCases()) {
        TConvert c = Calibrated(k);
        for (const auto& [pixel, value] : k.Pairs) {
            SCOPED_TRACE(testing::Message() << k.Name << ": value (" << value.X << ", " << value.Y << ") at pixel ("
                                            << pixel.X << ", " << pixel.Y << ")");
            double col = -1, row = -1;
            ASSERT_TRUE(c.PixelOf(value, col, row));
            EXPECT_NEAR(col, pixel.X, 1e-9);
            EXPECT_NEAR(row, pixel.Y, 1e-9);
            const IntPair nearest{static_cast<int>(std::lround(col)), static_cast<int>(std::lround(row))};
            const ValuePair back = c.ConvertPixel(nearest);
            EXPECT_NEAR(back.X, value.X, 1e-12 * std::max(1.0, std::abs(value.X)));
            EXPECT_NEAR(back.Y, value.Y, 1e-12 * std::max(1.0, std::abs(value.Y)));
        }
    }
}

TEST(RoundTrip, PixelToValueToPixelOnEveryKindOfCalibration) {
    for (const TRoundTripCase& k : RoundTripCases()) {
        TConvert c = Calibrated(k);
        for (int x : {-50, 0, 40, 137, 333, 479}) {
            for (int y : {0, 77, 310, 359, 420}) {
                SCOPED_TRACE(testing::Message() << k.Name << ": pixel (" << x << ", " << y << ")");
                const ValuePair v = c.ConvertPixel({x, y});
                double col = -1, row = -1;
                ASSERT_TRUE(c.PixelOf(v, col, row));
                EXPECT_NEAR(col, x, 1e-8);
                EXPECT_NEAR(row, y, 1e-8);
            }
        }
    }
}

TEST(Calibration, ReferencePointInTheOriginsRowOrColumnFailsButUpdatesTheOtherAxis) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;

    // Top point clicked in the origin's row, right point moved: X is derived anew.
    c.SetTop({60, 400, 0.0, 80.0});
    c.SetRight({250, 400, 100.0, 0.0});
    EXPECT_FALSE(c.Calibrate());
    EXPECT_DOUBLE_EQ(c.XScale, 0.5);
    EXPECT_DOUBLE_EQ(c.YScale, -0.125);
    EXPECT_TRUE(c.Ready);  // a failed calibration does not take Ready back
    const ValuePair v = Add(c, 150, 200);
    EXPECT_DOUBLE_EQ(v.X, 50.0);
    EXPECT_DOUBLE_EQ(v.Y, 25.0);  // the Y axis keeps its last calibration

    // And the other way round: right point in the origin's column.
    c.SetTop({50, 200, 0.0, 50.0});
    c.SetRight({50, 100, 100.0, 0.0});
    EXPECT_FALSE(c.Calibrate());
    EXPECT_DOUBLE_EQ(c.XScale, 0.5);
    EXPECT_DOUBLE_EQ(c.YScale, -0.25);
}

TEST(Calibration, CalibrateDoesNotSetReady) {
    TConvert c;
    SetLinearExample(c);
    ValuePair v{1, 1};
    EXPECT_EQ(c.AddPoint({1, 1}, v), NotReady);
    EXPECT_EQ(v.X, NoValue);
    EXPECT_EQ(v.Y, NoValue);
    ASSERT_TRUE(c.Calibrate());
    EXPECT_FALSE(c.Ready);
    EXPECT_EQ(c.AddPoint({1, 1}, v), NotReady);
    EXPECT_EQ(c.Count, 0);
}

// A change of axis type applies to the next conversion, derived from the
// reference points of the last calibration.
TEST(Calibration, AxisTypeChangeAppliesAtOnce) {
    TConvert c;
    c.SetOrigin({0, 300, 1.0, 0.0});
    c.SetRight({300, 300, 1000.0, 0.0});
    c.SetTop({0, 0, 0.0, 30.0});
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    EXPECT_DOUBLE_EQ(Add(c, 100, 0).X, 334.0);
    c.XAxisType = Log10Axis;
    EXPECT_NEAR(Add(c, 100, 0).X, 10.0, 1e-12);
    EXPECT_NEAR(Add(c, 0, 0).X, 1.0, 1e-15);
    EXPECT_NEAR(c.XScale, std::log(1000.0) / 300.0, 1e-16);
    c.XAxisType = LinearAxis;
    EXPECT_DOUBLE_EQ(Add(c, 100, 0).X, 334.0);
}

// Until the next calibration, points convert with the reference points that
// the last calibration used, also when one of them has been given again.
// The axis types that the calibration in force can take: a logarithmic axis
// needs the calibrated reference values above 0, whatever has been given
// since.
TEST(Calibration, AxisTypesFaultJudgesTheCalibrationInForce) {
    TConvert c;
    EXPECT_EQ(c.AxisTypesFault(Log10Axis, LogEAxis), "");  // not ready: Start judges
    c.SetOrigin({0, 300, -10.0, 0.5});
    c.SetRight({300, 300, 1000.0, 0.0});
    c.SetTop({0, 0, 0.0, 30.0});
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    EXPECT_EQ(c.AxisTypesFault(LinearAxis, LinearAxis), "");
    EXPECT_EQ(c.AxisTypesFault(LinearAxis, LogEAxis), "");
    const std::string fault = c.AxisTypesFault(Log10Axis, LinearAxis);
    EXPECT_NE(fault.find("The X axis cannot be logarithmic"), std::string::npos) << fault;
    EXPECT_NE(fault.find("origin's X value is -10,"), std::string::npos) << fault;
    c.SetOrigin({0, 300, 1.0, 0.5});  // given, not calibrated: the fault stays
    EXPECT_NE(c.AxisTypesFault(Log10Axis, LinearAxis), "");
    ASSERT_TRUE(c.Calibrate());
    EXPECT_EQ(c.AxisTypesFault(Log10Axis, LinearAxis), "");

    // Three points whose values lie on one line once the axes are logarithmic.
    TConvert a;
    a.SetOrigin({0, 100, 1.0, 1.0});
    a.SetTop({0, 0, 10.0, 100.0});
    a.SetRight({100, 100, 100.0, 1.0 + 1e-9});
    ASSERT_TRUE(a.CalibrateAffine());
    a.Ready = true;
    EXPECT_EQ(a.AxisTypesFault(LogEAxis, LinearAxis), "");
    a.SetTop({0, 0, 10.0, 100.0});  // ln Y = 2 ln X through all three
    a.SetRight({100, 100, 100.0, 10000.0});
    ASSERT_TRUE(a.CalibrateAffine());
    EXPECT_NE(a.AxisTypesFault(Log10Axis, Log10Axis).find("lie on one line"), std::string::npos);
}

// A three-point calibration takes new axis types with its own reference
// points, not with one given again since "Start".
TEST(Affine, AxisTypeChangeKeepsTheCalibratedReferencePoints) {
    TConvert c;
    c.SetOrigin({0, 100, 1.0, 0.0});
    c.SetTop({0, 0, 1.0, 50.0});
    c.SetRight({100, 100, 100.0, 0.0});
    ASSERT_TRUE(c.CalibrateAffine());
    c.Ready = true;
    c.SetOrigin({0, 100, 5.0, 0.0});
    c.XAxisType = Log10Axis;
    EXPECT_NEAR(c.ConvertPixel({50, 100}).X, 10.0, 1e-12);
    EXPECT_NEAR(c.ConvertPixel({0, 100}).X, 1.0, 1e-12);
}

TEST(Calibration, ReferencePointGivenAgainCountsFromTheNextCalibration) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    c.SetOrigin({150, 300, 10.0, 10.0});
    EXPECT_TRUE(c.Ready);
    EXPECT_DOUBLE_EQ(c.XScale, 0.25);
    ValuePair v = Add(c, 250, 200);
    EXPECT_DOUBLE_EQ(v.X, 50.0);
    EXPECT_DOUBLE_EQ(v.Y, 25.0);
    ASSERT_TRUE(c.Calibrate());
    v = Add(c, 250, 200);
    EXPECT_DOUBLE_EQ(v.X, 10.0 + 100 * 90.0 / 300.0);
    EXPECT_DOUBLE_EQ(v.Y, 10.0 + 100 * 40.0 / 300.0);
}

TEST(DataSet, The501stPointIsRejected) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    for (int i = 0; i < DataCapacity; ++i) {
        ValuePair v;
        ASSERT_EQ(c.AddPoint({i, i}, v), PointStored) << "point " << i + 1;
    }
    ValuePair v;
    EXPECT_EQ(c.AddPoint({7, 7}, v), DataFull);
    EXPECT_EQ(v.X, NoValue);
    EXPECT_EQ(v.Y, NoValue);
    EXPECT_EQ(c.Count, DataCapacity);
    EXPECT_DOUBLE_EQ(c.Data[DataCapacity - 1].X, (499 - 50) * 0.25);

    TempDir dir;
    const fs::path file = dir.Path() / "full.dat";
    c.SaveToFile(file.string(), false);
    const std::string text = ReadAll(file);
    std::size_t lines = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++lines;
    }
    EXPECT_EQ(lines, 501u);
    EXPECT_EQ(text.size(), 11u + 500u * (48u + 2u));
}

TEST(DataSet, ClearDataKeepsTheCalibrationAndRestartForgetsIt) {
    TConvert c;
    SetLinearExample(c);
    c.YAxisType = LogEAxis;
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    c.SetName("run 4");
    Add(c, 100, 100);
    Add(c, 200, 200);

    c.ClearData();
    EXPECT_EQ(c.Count, 0);
    EXPECT_EQ(c.DataName, "No Name");
    EXPECT_EQ(c.Data[0].X, 0.0);
    EXPECT_EQ(c.Data[1].Y, 0.0);
    EXPECT_TRUE(c.Ready);
    EXPECT_EQ(c.YAxisType, LogEAxis);
    EXPECT_DOUBLE_EQ(Add(c, 250, 200).X, 50.0);

    c.Restart();
    EXPECT_EQ(c.Count, 0);
    EXPECT_EQ(c.Data[0].X, 0.0);
    EXPECT_FALSE(c.Ready || c.OriginSet || c.TopSet || c.RightSet);
    EXPECT_EQ(c.XScale, 0.0);
    EXPECT_EQ(c.YScale, 0.0);
    EXPECT_EQ(c.XAxisType, LinearAxis);
    EXPECT_EQ(c.YAxisType, LinearAxis);
    EXPECT_EQ(c.Right.PixelX, 450);  // kept, but no longer counts as given
    ValuePair v;
    EXPECT_EQ(c.AddPoint({1, 1}, v), NotReady);
}

TEST(DataSet, RemoveLastPointGoesBackToTheFirstPoint) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    Add(c, 250, 200);
    Add(c, 650, 500);
    EXPECT_TRUE(c.RemoveLastPoint());
    EXPECT_EQ(c.Count, 1);
    EXPECT_EQ(c.Data[1].X, 0.0);
    EXPECT_DOUBLE_EQ(c.Data[0].X, 50.0);
    EXPECT_TRUE(c.RemoveLastPoint());
    EXPECT_FALSE(c.RemoveLastPoint());
    EXPECT_EQ(c.Count, 0);
    EXPECT_DOUBLE_EQ(Add(c, 650, 500).Y, -12.5);
}

TEST(DataFile, NumbersUseTheFixedNotation) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, " 1.50000000000000E+0000"},
        {-0.0025, "-2.50000000000000E-0003"},
        {0.0, " 0.00000000000000E+0000"},
        {-0.0, " 0.00000000000000E+0000"},
        {100.0, " 1.00000000000000E+0002"},
        {123456789012345678.0, " 1.23456789012346E+0017"},
        {99999.99999999999, " 1.00000000000000E+0005"},
        {1e-300, " 1.00000000000000E-0300"},
        {-1.7976931348623157e308, "-1.79769313486232E+0308"},
        {5e-324, " 4.94065645841247E-0324"},
        {std::numeric_limits<double>::infinity(), "                   +Inf"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(FormatDataNumber(k.value), k.text);
    }
}

TEST(DataFile, SavedBytesAreExact) {
    // Calibrated so that pixel (1, 1) is (1.5, -0.0025).
    TConvert c;
    c.SetOrigin({0, 0, 0.0, 0.0});
    c.SetRight({2, 0, 3.0, 0.0});
    c.SetTop({0, 2, 0.0, -0.005});
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    const ValuePair v = Add(c, 1, 1);
    ASSERT_EQ(v.X, 1.5);
    ASSERT_EQ(v.Y, -0.0025);

    TempDir dir;
    const fs::path file = dir.Path() / "one.DAT";
    c.SaveToFile(file.string(), false);
    EXPECT_EQ(ReadAll(file), "\"No Name\"\r\n 1.50000000000000E+0000, -2.50000000000000E-0003\r\n");

    // The name is written as it is, quotes and all; an empty set is its name line.
    c.ClearData();
    c.SetName("say \"cheese\", 2");
    c.SaveToFile(file.string(), false);
    EXPECT_EQ(ReadAll(file), "\"say \"cheese\", 2\"\r\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"one.DAT"});  // no temporary file left
}

TEST(DataFile, AppendFollowsTheExistingContent) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    Add(c, 250, 200);
    c.SetName("second");

    TempDir dir;
    const fs::path file = dir.Path() / "sets.DAT";
    const std::string old = "\"first\"\r\n 1.00000000000000E+0000,  2.00000000000000E+0000\r\ntrailing";
    WriteAll(file, old);
    c.SaveToFile(file.string(), true);
    EXPECT_EQ(ReadAll(file), old + "\"second\"\r\n 5.00000000000000E+0001,  2.50000000000000E+0001\r\n");

    // Rewriting replaces everything.
    c.SaveToFile(file.string(), false);
    EXPECT_EQ(ReadAll(file), "\"second\"\r\n 5.00000000000000E+0001,  2.50000000000000E+0001\r\n");
}

TEST(DataFile, AppendToAMissingFileCreatesIt) {
    TConvert c;
    TempDir dir;
    const fs::path file = dir.Path() / "new.DAT";
    c.SaveToFile(file.string(), true);
    EXPECT_EQ(ReadAll(file), "\"No Name\"\r\n");
}

TEST(DataFile, UnwritablePlaceRaisesAnErrorNamingTheFile) {
    TConvert c;
    TempDir dir;
    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "rewrite");
        const fs::path file = dir.Path() / "no such folder" / "x.DAT";
        try {
            c.SaveToFile(file.string(), append);
            ADD_FAILURE() << "no error raised";
        } catch (const DataFileError& e) {
            EXPECT_EQ(e.Path(), file.string());
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos);
            EXPECT_FALSE(e.Reason().empty());
        }
    }
}

// A data file goes only into a regular file: appending to a named pipe
// would wait for a reader for ever, and /dev/null would swallow the set.
TEST(DataFile, OnlyARegularFileIsWritten) {
    TConvert c;
    TempDir dir;
    const fs::path pipe = dir.Path() / "pipe.DAT";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        bool append;
    };
    // Replacing /dev/null is not tried: without the check a privileged
    // test would put a file in its place.
    for (const Case& k : {Case{pipe, true}, Case{pipe, false}, Case{"/dev/null", true}}) {
        SCOPED_TRACE(k.path.string() + (k.append ? " append" : " replace"));
        alarm(20);  // a hang ends the test program
        try {
            c.SaveToFile(k.path.string(), k.append);
            ADD_FAILURE() << "written";
        } catch (const DataFileError& e) {
            EXPECT_EQ(e.Reason(), "it is not a regular file");
        }
        alarm(0);
        EXPECT_FALSE(fs::is_regular_file(k.path));
    }
}

// A write that fails half way (here: the process's file size limit) leaves
// the file exactly as it was, whether appending or rewriting.
TEST(DataFile, FailedWriteLeavesTheOldContent) {
    TConvert c;
    SetLinearExample(c);
    ASSERT_TRUE(c.Calibrate());
    c.Ready = true;
    for (int i = 0; i < 400; ++i) {
        Add(c, i, i);
    }
    TempDir dir;
    const fs::path file = dir.Path() / "kept.DAT";
    const std::string old = "\"old\"\r\n 1.00000000000000E+0000,  2.00000000000000E+0000\r\n";

    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (bool append : {true, false}) {
        SCOPED_TRACE(append ? "append" : "rewrite");
        WriteAll(file, old);
        rlimit limited = saved;
        limited.rlim_cur = old.size() + 100;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        EXPECT_THROW(c.SaveToFile(file.string(), append), DataFileError);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
        EXPECT_EQ(ReadAll(file), old);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"kept.DAT"});
    }
    std::signal(SIGXFSZ, previousHandler);
}

// What SaveToFile writes reads back to the same sets, each number to its
// 15 digits.
TEST(DataText, ReadsBackWhatIsWritten) {
    plotpick::TConvert c;
    c.Ready = true;
    c.SetName("run, A");
    c.Data[0] = {1.5, -0.0025};
    c.Data[1] = {123456.789012345, 1e-300};
    c.Count = 2;
    const std::string text = c.DataText() + "\"second\"\r\n" + c.DataText();
    const std::vector<plotpick::DataSet> sets = plotpick::ReadDataText(text);
    ASSERT_EQ(sets.size(), 3u);
    EXPECT_EQ(sets[0].Name, "run, A");
    EXPECT_EQ(sets[1].Name, "second");
    EXPECT_TRUE(sets[1].Points.empty());
    ASSERT_EQ(sets[2].Points.size(), 2u);
    EXPECT_EQ(sets[2].Points[0].X, 1.5);
    EXPECT_EQ(sets[2].Points[0].Y, -0.0025);
    EXPECT_NEAR(sets[2].Points[1].X, 123456.789012345, 1e-9);
    EXPECT_THROW(plotpick::ReadDataText("\"a\"\r\n 1.0, x\r\n"), std::runtime_error);
    EXPECT_THROW(plotpick::ReadDataText(" 1.0, 2.0\r\n"), std::runtime_error);  // a point before any name
}

// Earlier versions wrote the fixed notation with the decimal comma of the
// process locale; such files read as they were meant, and nothing looser is
// taken for them.
TEST(DataText, ReadsTheDecimalCommasOfEarlierVersions) {
    const auto sets = plotpick::ReadDataText(
        "\"German\"\r\n 5,42005420054203E-0002,  1,00000000000000E+0000\r\n-1,25000000000000E+0003, -7,5E-1\r\n");
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(sets[0].Points.size(), 2u);
    EXPECT_EQ(sets[0].Points[0].X, 0.0542005420054203);
    EXPECT_EQ(sets[0].Points[0].Y, 1.0);
    EXPECT_EQ(sets[0].Points[1].X, -1250.0);
    EXPECT_EQ(sets[0].Points[1].Y, -0.75);
    for (const char* line : {"1,5, 2,5", "1,5E0,2,5E0", "12,5E0, 1,0E0", "1,5E, 1,0E0", ",5E0, 1,0E0"}) {
        SCOPED_TRACE(line);
        EXPECT_THROW(plotpick::ReadDataText(std::string("\"a\"\r\n") + line + "\r\n"), std::runtime_error);
    }
}

TEST(CsvText, QuotesNamesThatNeedItAndKeepsEveryDigit) {
    const std::string csv = plotpick::CsvText({{"plain", {{0.1, -2.5e-7}}}, {"a, \"b\"", {{1e300, 3}}}});
    EXPECT_EQ(csv, "name,x,y\r\nplain,0.1,-2.5e-07\r\n\"a, \"\"b\"\"\",1e+300,3\r\n");
}

// Two curves of one colour cross a column: the run that continues the
// curve is taken, not the longer one.
TEST(ExtractCurve, FollowsTheCurveThroughAColumnWithTwoRuns) {
    constexpr int w = 40, h = 30;
    std::vector<std::uint32_t> pixels(w * h, 0xFFFFFFFF);
    const std::uint32_t red = 0xFFDC1E1E;
    for (int x = 0; x < w; ++x) {
        pixels[static_cast<std::size_t>(10 * w + x)] = red;  // the curve along row 10
    }
    for (int y = 15; y < 29; ++y) {
        pixels[static_cast<std::size_t>(y * w + 20)] = red;  // a long run below it in column 20
    }
    plotpick::TExtractOptions o;
    o.Color = 0xFFE02020;
    o.Tolerance = 10;
    o.Right = w - 1;
    o.Bottom = h - 1;
    o.XStep = 5;
    const auto points = plotpick::ExtractCurve(pixels.data(), w, h, w, o);
    ASSERT_EQ(points.size(), 8u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].X, static_cast<int>(5 * i));
        EXPECT_EQ(points[i].Y, 10);
    }
    o.Tolerance = 0;  // the colour differs by 2 to 6: nothing matches
    EXPECT_TRUE(plotpick::ExtractCurve(pixels.data(), w, h, w, o).empty());
}

// A curve along row 10 (columns 0 to 59) with a hidden stretch, a blot of
// its colour above it in column 30, and a legend's sample line of its colour
// further right: the trace crosses the hidden stretch, marks column 30
// doubtful, leaves the legend out; points at X values are interpolated.
TEST(TraceCurve, LeavesOutPiecesThatDoNotContinueTheCurve) {
    constexpr int w = 90, h = 40;
    std::vector<std::uint32_t> pixels(w * h, 0xFFFFFFFF);
    const std::uint32_t red = 0xFFDC1E1E;
    auto put = [&](int x, int y) { pixels[static_cast<std::size_t>(y * w + x)] = red; };
    for (int x = 0; x < 60; ++x) {
        if (x < 20 || x > 24) {  // a marker of another colour hides columns 20 to 24
            put(x, x < 40 ? 10 : 11);
        }
    }
    put(30, 3);
    for (int x = 70; x < 85; ++x) {
        put(x, 30);  // the legend's line, 11 columns past the curve's end
    }
    plotpick::TExtractOptions o;
    o.Color = red;
    o.Right = w - 1;
    o.Bottom = h - 1;
    const auto curve = plotpick::TraceCurve(pixels.data(), w, h, w, o);
    ASSERT_EQ(curve.size(), 55u);
    EXPECT_EQ(curve.front().Column, 0);
    EXPECT_EQ(curve.back().Column, 59);
    for (const auto& s : curve) {
        SCOPED_TRACE(s.Column);
        EXPECT_EQ(s.Row, s.Column < 40 ? 10.0 : 11.0);
        EXPECT_EQ(s.Doubtful, s.Column == 30);
    }
    const auto at = plotpick::PlaceAtValues(curve, {39.5, 22, 10, 70},
                                            [](double Column, double) { return Column; });
    ASSERT_EQ(at.size(), 3u);  // the curve does not reach 70
    EXPECT_DOUBLE_EQ(at[0].Row, 10.5);
    EXPECT_FALSE(at[0].Doubtful);
    EXPECT_DOUBLE_EQ(at[1].Column, 22.0);
    EXPECT_TRUE(at[1].Doubtful);  // across the hidden stretch
    EXPECT_DOUBLE_EQ(at[2].Row, 10.0);

    // A gap wide enough to reach the legend: 18 rows between the runs over
    // 11 columns is too far a jump at 1 row a column, not at 2.
    o.MaxGap = 12;
    o.MaxJump = 1;
    EXPECT_EQ(plotpick::TraceCurve(pixels.data(), w, h, w, o).back().Column, 59);
    o.MaxJump = 2;
    EXPECT_EQ(plotpick::TraceCurve(pixels.data(), w, h, w, o).back().Column, 84);
}

TEST(Affine, RefusesReferencePointsOnOneLine) {
    plotpick::TConvert c;
    c.SetOrigin({10, 10, 0, 0});
    c.SetTop({20, 20, 0, 5});
    c.SetRight({30, 30, 5, 0});
    EXPECT_NE(c.AffineFault().find("one line of the picture"), std::string::npos);
    EXPECT_FALSE(c.CalibrateAffine());
    c.SetRight({30, 10, 0, 0});
    EXPECT_NE(c.AffineFault().find("one line of the chart"), std::string::npos);
    c.SetRight({30, 10, 4, 0});
    EXPECT_EQ(c.AffineFault(), "");
    EXPECT_TRUE(c.CalibrateAffine());
}

// A data file of several sets: each name line followed by its points, in
// order, and read back as the same sets to the 15 digits the file keeps.
TEST(DataFileText, WritesEverySetAfterItsNameAndReadsThemBack) {
    const std::vector<DataSet> sets = {{"control", {{1, 5}, {4, 40}}}, {"treated, 2 g", {{10, 15}}}, {"empty", {}}};
    EXPECT_EQ(DataFileText(sets),
              "\"control\"\r\n"
              " 1.00000000000000E+0000,  5.00000000000000E+0000\r\n"
              " 4.00000000000000E+0000,  4.00000000000000E+0001\r\n"
              "\"treated, 2 g\"\r\n"
              " 1.00000000000000E+0001,  1.50000000000000E+0001\r\n"
              "\"empty\"\r\n");
    const std::vector<DataSet> back = ReadDataText(DataFileText(sets));
    ASSERT_EQ(back.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        SCOPED_TRACE(sets[i].Name);
        EXPECT_EQ(back[i].Name, sets[i].Name);
        ASSERT_EQ(back[i].Points.size(), sets[i].Points.size());
        for (std::size_t k = 0; k < sets[i].Points.size(); ++k) {
            EXPECT_EQ(back[i].Points[k].X, sets[i].Points[k].X);
            EXPECT_EQ(back[i].Points[k].Y, sets[i].Points[k].Y);
        }
    }
    // One set is written as TConvert always wrote its data set.
    TConvert one;
    one.SetName("control");
    one.SetPoints(sets[0].Points);
    EXPECT_EQ(one.DataText(), DataFileText({sets[0]}));
}

namespace {

TSession TwoSetSession() {
    TSession s;
    s.Picture = "/tmp/fig 3.png";
    s.Checksum = "ab12";
    s.XType = LinearAxis;
    s.YType = Log10Axis;
    s.Calibration = TCalibrationKind::AxisParallel;
    s.Refs[0] = RefPoint{60, 320, 1980, 0.1};
    s.Sets = {{"Soil carbon", {{131.5, 204.25, {1990, 24.6}, false}, {140, 200, {1991, 0.1 + 0.2}, true}}},
              {"Nitrogen", {{99, 98.125, {1.0 / 3.0, 5e-324}, false}}},
              {"Empty", {}}};
    s.Current = 1;
    return s;
}

}  // namespace

// Sessions of several sets keep each set's name, points, places and doubtful
// marks to the bit, and which set was current; a session of one set is
// written as before, and a program reading sessions of one set reads it.
TEST(Session, KeepsEverySetAndTheCurrentOne) {
    const TSession s = TwoSetSession();
    const std::string text = SessionText(s);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Plotpick session 2");
    EXPECT_NE(text.find("name Soil carbon\npoint 131.5 204.25 1990 24.6 0\npoint 140 200 1991 0.30000000000000004 1\n"
                        "name Nitrogen\npoint 99 98.125 0.3333333333333333 5e-324 0\nname Empty\ncurrent 2\n"),
              std::string::npos)
        << text;
    const TSession back = ReadSession(text);
    ASSERT_EQ(back.Sets.size(), s.Sets.size());
    EXPECT_EQ(back.Current, 1u);
    for (std::size_t i = 0; i < s.Sets.size(); ++i) {
        SCOPED_TRACE(s.Sets[i].Name);
        EXPECT_EQ(back.Sets[i].Name, s.Sets[i].Name);
        ASSERT_EQ(back.Sets[i].Points.size(), s.Sets[i].Points.size());
        for (std::size_t k = 0; k < s.Sets[i].Points.size(); ++k) {
            const TSessionPoint& a = back.Sets[i].Points[k];
            const TSessionPoint& b = s.Sets[i].Points[k];
            EXPECT_TRUE(a.Column == b.Column && a.Row == b.Row && a.Doubtful == b.Doubtful);
            EXPECT_EQ(std::memcmp(&a.Value, &b.Value, sizeof a.Value), 0);
        }
    }

    TSession one = s;
    one.Sets.resize(1);
    one.Current = 0;
    const std::string oneText = SessionText(one);
    EXPECT_EQ(oneText.substr(0, oneText.find('\n')), "Plotpick session 1");
    EXPECT_EQ(oneText.find("current"), std::string::npos);
    // A session of one set, as the program has always written it.
    const TSession old = ReadSession("Plotpick session 1\npicture /a.png\nchecksum sha256 00\naxes 0 0\n"
                                     "calibration none\nname Run A\npoint 1 2 3 4 0\npoint 5 6 7 8 1\n");
    ASSERT_EQ(old.Sets.size(), 1u);
    EXPECT_EQ(old.Sets[0].Name, "Run A");
    EXPECT_EQ(old.Sets[0].Points.size(), 2u);
    EXPECT_EQ(old.Current, 0u);
}

// What cannot be read is refused, naming why.
TEST(Session, RefusesSetsItCannotPlace) {
    const struct {
        const char* Name;
        std::string Text;
        const char* Message;
    } cases[] = {
        {"a point before any set", "Plotpick session 2\npoint 1 2 3 4 0\nname A\n", "line 2"},
        {"current past the sets", "Plotpick session 2\nname A\nname B\ncurrent 3\n", "data set 3 as current"},
        {"current zero", "Plotpick session 2\nname A\ncurrent 0\n", "line 3"},
        {"current in a session of one set", "Plotpick session 1\nname A\ncurrent 1\n", "line 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            ReadSession(c.Text);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
        }
    }
}
