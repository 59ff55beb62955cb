#pragma once
// Conversion of picture pixels into chart values, and the data set of
// converted points.
//
// Each axis is mapped on its own: the X value of a pixel depends only on its
// column, the Y value only on its row (the chart's axes are taken to be
// parallel to the picture's edges). With the axis transform T (identity for a
// linear axis, natural logarithm for a logarithmic one) and a reference pair
// (origin pixel o with value vo, reference pixel r with value vr), a pixel p
// gets
//
//     scale = (T(vr) - T(vo)) / (r - o)          [axis units per pixel]
//     value = Tinv(T(vo) + (p - o) * scale)
//
// so a logarithmic axis interpolates geometrically: halfway between two
// reference pixels lies the geometric mean of their values. Both logarithmic
// types use the natural logarithm (the base cancels out); they differ only in
// the name shown. A value of 0 or below is used without taking a logarithm.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace plotpick {

using Byte = std::uint8_t;

// Axis types: the index into AxisTypeNames.
inline constexpr Byte LinearAxis = 0;
inline constexpr Byte Log10Axis = 1;
inline constexpr Byte LogEAxis = 2;
inline constexpr std::array<const char*, 3> AxisTypeNames = {"Linear", "Log 10", "Log e"};
// The name of a type; any type above 2 counts as logarithmic and is shown as
// "Log e".
inline const char* AxisTypeName(Byte Type) { return AxisTypeNames[Type < 2 ? Type : 2]; }

inline constexpr int DataCapacity = 500;
// Handed back by AddPoint when no point was stored.
inline constexpr double NoValue = -999.99;

struct RefPoint {
    int PixelX = 0;
    int PixelY = 0;
    double ValueX = 0.0;
    double ValueY = 0.0;
};

struct IntPair {
    int X = 0;
    int Y = 0;
};

struct ValuePair {
    double X = 0.0;
    double Y = 0.0;
};

// Results of AddPoint.
inline constexpr int PointStored = 0;
inline constexpr int DataFull = 1;
inline constexpr int NotReady = 2;

// A data file that could not be written. The file is left as it was before
// the attempt.
class DataFileError : public std::runtime_error {
public:
    DataFileError(std::string path, std::string reason);
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

class TConvert {
public:
    TConvert();

    void Restart();
    void ClearData();
    void SetName(const std::string& Name);
    void SetOrigin(const RefPoint& P);
    void SetTop(const RefPoint& P);
    void SetRight(const RefPoint& P);
    // Derives the scales from the reference points and the current axis
    // types; true when both axes could be derived. An axis whose reference
    // point shares the origin's pixel column (X) or row (Y) keeps its previous
    // calibration; the other axis is updated all the same. Does not set Ready.
    bool Calibrate();
    // What keeps the reference values from giving numbers with the current
    // axis types, in words for the user; empty when they can. An axis needs
    // two different values, and a logarithmic axis values above 0 (the
    // transform above would take 0 or a negative value as it stands and give
    // meaningless numbers).
    std::string CalibrationFault() const;
    // Converts a pixel and appends the value pair: PointStored (V holds the
    // pair), DataFull or NotReady (V is (NoValue, NoValue)).
    int AddPoint(const IntPair& Pixel, ValuePair& V);
    // Takes the newest point off the data set; false when it is empty.
    bool RemoveLastPoint();
    // The value pair of a pixel with the calibration in force, without
    // storing it; (NoValue, NoValue) when not ready.
    ValuePair ConvertPixel(const IntPair& Pixel);
    // The same for a place between pixels (Col, Row as pixel numbers).
    ValuePair ConvertAt(double Col, double Row);
    // The points of the data set, first to last; SetPoints replaces them
    // (at most DataCapacity are kept).
    std::vector<ValuePair> Points() const;
    void SetPoints(const std::vector<ValuePair>& Points);

    // Rotated or skewed charts: the three reference points each with both
    // values, related to the pixels by one affine map in axis space
    //
    //     T(value x) = ax * col + bx * row + cx
    //     T(value y) = ay * col + by * row + cy
    //
    // (T as above per axis), solved exactly from the three points. Any three
    // points that are not on one line serve, on the picture and in axis
    // space alike. Used in place of the axis-parallel scales when
    // CalibrateAffine succeeds, until the next Calibrate or Restart.
    bool CalibrateAffine();
    // As CalibrationFault, for the three-point calibration.
    std::string AffineFault() const;
    // What keeps the calibration in force (of the last Calibrate or
    // CalibrateAffine) from giving numbers with the axis types XType and
    // YType, in words for the user; empty when they can, or when not ready.
    // Choosing the axis types after "Start" must meet Start's conditions.
    std::string AxisTypesFault(Byte XType, Byte YType) const;
    bool IsAffine() const { return Affine.Active; }
    // The pixel (fractional) of a value pair: the inverse of the conversion;
    // false when not calibrated.
    bool PixelOf(const ValuePair& V, double& Col, double& Row);
    // Writes the data set: appended to Path, or replacing it. Throws
    // DataFileError; on failure the file keeps its previous content. Path
    // must be a regular file or not be there (not a named pipe or a device).
    void SaveToFile(const std::string& Path, bool AppendToFile) const;
    // The bytes that SaveToFile writes.
    std::string DataText() const;

    std::string DataName;
    int Count = 0;
    RefPoint Origin;
    RefPoint Top;
    RefPoint Right;
    std::array<ValuePair, DataCapacity> Data{};  // Data[0] is the first click
    bool OriginSet = false;
    bool TopSet = false;
    bool RightSet = false;
    bool Ready = false;
    double XScale = 0.0;
    double YScale = 0.0;
    // May be changed at any time; the next conversion re-derives the scales of
    // the last calibration with the new types.
    Byte XAxisType = LinearAxis;
    Byte YAxisType = LinearAxis;

private:
    // The reference pixels and values of one axis at its last successful
    // derivation, and what they give with the axis type in force.
    struct AxisCalibration {
        bool Derived = false;
        int OriginPixel = 0;
        int RefPixel = 0;
        double OriginValue = 0.0;
        double RefValue = 0.0;
        Byte Type = LinearAxis;  // type that Offset and the scale were derived with
        double Offset = 0.0;     // T(OriginValue)
    };

    struct AffineCalibration {
        bool Active = false;
        std::array<RefPoint, 3> Refs{};  // origin, top and right point as calibrated
        Byte XType = LinearAxis;
        Byte YType = LinearAxis;
        std::array<double, 3> X{};  // ax, bx, cx
        std::array<double, 3> Y{};  // ay, by, cy
    };

    static void Derive(AxisCalibration& A, Byte Type, double& Scale);
    // Solves the affine map of Refs for the axis types; false when the
    // points lie on one line, on the picture or in axis space.
    static bool DeriveAffine(const std::array<RefPoint, 3>& Refs, Byte XType, Byte YType, AffineCalibration& A);
    static double Convert(const AxisCalibration& A, double Scale, double Pixel);
    void RefreshTypes();

    AxisCalibration XCal;
    AxisCalibration YCal;
    AffineCalibration Affine;
};

// A data set as read back from a data file.
struct DataSet {
    std::string Name;
    std::vector<ValuePair> Points;
};

// The data sets of a data file's text, in order. Numbers take a period as
// the decimal point; a point line in the data file's notation with decimal
// commas (" 1,50000000000000E+0000,  2,00000000000000E+0000", as earlier
// versions wrote under a German or French locale) is read too. Throws
// std::runtime_error naming the line that is neither a name line nor a
// point line.
std::vector<DataSet> ReadDataText(const std::string& Text);

// The text of a data file holding Sets in order: for each set its name in
// double quotes on a line of its own, then one line "X, Y" per point in the
// notation of FormatDataNumber. Lines end in CR LF.
std::string DataFileText(const std::vector<DataSet>& Sets);
// Writes Sets as DataFileText: appended to Path, or replacing it. Throws
// DataFileError; as TConvert::SaveToFile.
void SaveDataFile(const std::string& Path, const std::vector<DataSet>& Sets, bool AppendToFile);

// Comma-separated text with the header "name,x,y" and one row per point:
// the set's name (quoted when it holds a comma, a quote or a line end),
// then X and Y in the shortest notation that reads back to the same double,
// with a period as the decimal point. Lines end in CR LF.
std::string CsvText(const std::vector<DataSet>& Sets);

// One number of the data file: 23 characters, a sign position (space or
// '-'), d.dddddddddddddd (15 significant digits), 'E', the exponent's sign and
// four exponent digits.
std::string FormatDataNumber(double Value);

}  // namespace plotpick
