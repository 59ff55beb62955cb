// Observations of a farm: values measured (or read off a published figure)
// in given years, for quantities of the output sheets. An input workbook may
// hold them on its sheet "Observed", one row per observation; a CSV file
// holds them as Plotpick exports its data sets (name,x,y) or as plain
// year,quantity,value[,sd] rows.
//
//   std::vector<Observation> seen = ReadObservations("farm.xlsx");  // none: empty
//   auto more = ReadObservationCsv("soilc.csv", "SoilC.Total");
//
// Quantities are the quantity names of the output columns (OutputColumns.h),
// values are in that column's unit.
//
// Both readers take a row only when its year lies within 0.05 of a whole
// year of a run (0 to 100; year 0 only for the pools that have it), its
// quantity exists, its value lies within the quantity's PlausibleRange, an
// sd is positive and a weight not negative; and they refuse a second
// observation of the same quantity and year. Blank rows are skipped. The
// sheet's columns are found by their headings in row 1 (year, quantity and
// value are needed); a CSV file's headings are name,x,y or any of year,
// quantity, value, sd, weight, source (year and value are needed, and
// quantity where none is named).
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pkavra {

class Workbook;
struct OutputColumn;

// An observation that cannot be taken: the message names the file, the
// sheet row or CSV line and what is wrong.
class ObservationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Observation {
    int Year = 0;
    std::string Quantity;  // "SoilC.Total"
    double Value = 0;      // in the quantity's unit
    double Sd = std::numeric_limits<double>::quiet_NaN();      // NaN: not given
    double Weight = std::numeric_limits<double>::quiet_NaN();  // NaN: not given
    std::string Source;    // free text: a paper, a figure, a Plotpick data set
    int Line = 0;          // the sheet's row or the file's line it came from
};

// The name of the input workbook's sheet of observations.
inline constexpr std::string_view kObservedSheet = "Observed";

// The observations of the sheet "Observed" of an open input workbook, in
// the sheet's order; empty when the workbook has no such sheet. Throws
// ObservationError for a row that cannot be taken.
std::vector<Observation> ReadObservedSheet(Workbook& book);
// The same from a workbook file (which is never changed).
std::vector<Observation> ReadObservations(const std::filesystem::path& inputWorkbook);

// Observations from a CSV file: Plotpick's export (name,x,y: x is the year,
// y the value, the data set's name the source; `quantity` names what y is)
// or year,quantity,value[,sd] rows (`quantity`, when given, must agree).
// Throws ObservationError naming the line.
std::vector<Observation> ReadObservationCsv(const std::filesystem::path& file,
                                            const std::optional<std::string>& quantity);

// The headings of the sheet "Observed", columns A to F, as the input template
// and AppendObservations write them.
inline constexpr std::string_view kObservedHeadings[] = {"year", "quantity", "value", "sd", "weight", "source"};

// Writes the observations below the last row of the sheet "Observed" of an
// open workbook, in the columns of its headings; a workbook without the
// sheet gets it, with the headings. An sd, weight or source column that the
// sheet lacks gets its heading in the first free column of row 1 when an
// observation needs it. The caller saves the workbook. Throws
// ObservationError when the sheet holds a row that cannot be taken.
void AppendObservations(Workbook& book, const std::vector<Observation>& observations);

// What values of a quantity are taken: a value outside is refused as given
// in another unit or read off the wrong axis. The range follows the
// quantity's unit (Observations.cpp says how it was chosen).
struct PlausibleRange {
    double Min = 0, Max = 0;
};
PlausibleRange PlausibleRangeOf(const OutputColumn& column);

// The problem of a second observation of the same quantity and year;
// `first` says where the first one is ("row 4", "line 7").
std::string DuplicateMessage(const Observation& second, const std::string& first);

}  // namespace pkavra
