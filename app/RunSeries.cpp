/*
 * Extracts the chart lines of a run from its output sheets and exports them as CSV. MakeRunSeries
 * builds the sheets and RunSeriesFromSheets goes through the fixed list in ChartSources, where
 * ChartFrom assembles each chart and LineFrom reads each line. LineFrom checks headings, row
 * counts and year cells before it uses a number, so a table that does not match the column table
 * raises an exception instead of yielding a wrong line. Values are stored at the index of their
 * year, the same index that RunSeries::Years uses, and the CSV relies on that to pair them.
 */
#include "RunSeries.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "io/FileOps.h"

namespace pkavra {

namespace {

// Where a line's values come from: one column of a sheet's table, or the sum
// of several columns of one sheet, by their quantity names.
struct LineSource {
    std::string_view Legend;
    std::vector<std::string_view> Quantities;
    std::string_view Name = {};  // a sum's; one column's line is named by its heading
};

// Both structs hold views, which must point to text that outlives them; here they are string
// literals.
struct ChartSource {
    std::string_view Title;
    std::vector<LineSource> Lines;
};

// The order here becomes the order of RunSeries::Charts, so titles and order have to be kept equal
// to ResultChartTitles by hand. A line of several quantities carries a third entry, its name,
// because otherwise it would go by the heading of its first column.
const std::vector<ChartSource>& ChartSources() {
    // Built on the first call and then shared by later ones.
    static const std::vector<ChartSource> sources{
        {"Standing biomass", {{"Tree", {"StBiom.TreeStanding"}}, {"Crop", {"StBiom.CropStanding"}}}},
        {"Soil organic carbon",
         {{"Labile", {"SoilC.Labile"}}, {"Humus", {"SoilC.Humus"}}, {"Total", {"SoilC.Total"}}}},
        {"Organic nitrogen", {{"Labile", {"OrgN.Labile"}}, {"Humus", {"OrgN.Humus"}}, {"Total", {"OrgN.Total"}}}},
        {"Organic phosphorus",
         {{"Labile", {"OrgP.Labile"}}, {"Humus", {"OrgP.Humus"}}, {"Total", {"OrgP.Total"}}}},
        {"Mineral nitrogen", {{"Inputs", {"MinN.Inputs"}}, {"Removals", {"MinN.Removals"}}}},
        {"Mineral phosphorus",
         {{"Pool", {"MinP.Pool"}}, {"Inputs", {"MinP.Inputs"}}, {"Removals", {"MinP.Removals"}}}},
        {"Harvest",
         {{"Tree", {"Harvest.TreeLeaves", "Harvest.TreeFruit", "Harvest.TreeWood"}, "Tree harvest"},
          {"Crop", {"Harvest.CropLeavesStraw", "Harvest.CropGrain", "Harvest.CropStems"}, "Crop harvest"}}},
        {"Erosion", {{"Farm", {"Erosion.FarmErosion"}}}},
        {"Soil depth", {{"Farm", {"SoilProp.Depth"}}}},
    };
    return sources;
}

// Turns an unknown name into an exception, so callers can use the result without a null check.
const OutputColumn& ColumnNamed(std::string_view quantity) {
    const OutputColumn* column = FindQuantity(quantity);
    if (column == nullptr) throw std::invalid_argument("no output quantity \"" + std::string(quantity) + "\"");
    return *column;
}

// Returns a reference into `sheets`, which must outlive its use.
const OutputSheet& SheetOf(const std::vector<OutputSheet>& sheets, OutputSheetId id) {
    const std::string_view name = OutputSheetLayoutOf(id).Name;
    for (const OutputSheet& s : sheets)
        if (s.Name == name) return s;
    throw std::logic_error("no output sheet \"" + std::string(name) + "\"");
}

// The column's place in a built table, which must head it as the column table does.
int ColumnIn(const OutputBlock& block, const std::string& sheet, const OutputColumn& column) {
    const std::string heading = HeadingWithUnit(column);
    // Columns count from 1 in the column table and from 0 in the headings: column 3 is checked
    // against Headings[2] and returned as 2. A column number of 0 would wrap to a huge index and
    // fail the range test.
    const auto c = static_cast<std::size_t>(column.Column - 1);
    if (c >= block.Headings.size() || block.Headings[c] != heading)
        throw std::logic_error("the " + sheet + " table has no column \"" + heading + "\"");
    return column.Column - 1;
}

// The values of the columns of `quantities` (summed when several) of the run's sheets.
SeriesLine LineFrom(const std::vector<OutputSheet>& sheets, int lastYear, const std::vector<std::string_view>& quantities) {
    // Guards the front() below.
    if (quantities.empty()) throw std::logic_error("a chart line of no column");
    const OutputColumn& first = ColumnNamed(quantities.front());
    // The first quantity decides the sheet, the unit and the default name; the others have to
    // agree with it.
    const OutputSheet& sheet = SheetOf(sheets, first.Sheet);
    if (sheet.Blocks.empty()) throw std::logic_error("the " + sheet.Name + " sheet has no table");
    const OutputBlock& block = sheet.Blocks.front();
    const OutputTable& table = block.Table;
    // Tables hold years 1..LastYear, or 0..LastYear on the sheets with a year-0 row.
    int firstYear = 0;
    // The row count tells which year comes first: for a run of 30 years, 30 rows start at year 1
    // and 31 rows at year 0. Another count is an error, since rows could not be assigned to years.
    if (table.Rows() == lastYear) {
        firstYear = 1;
    } else if (table.Rows() != lastYear + 1) {
        throw std::logic_error("the " + sheet.Name + " table has " + std::to_string(table.Rows()) + " rows for " +
                               std::to_string(lastYear) + " years");
    }
    const int yearColumn = 0;

    SeriesLine line;
    // Defaults taken from the first column. ChartFrom replaces the legend, and the name where the
    // source gives one; QuantityLine keeps both.
    line.Name = std::string(first.Heading);
    line.Legend = line.Name;
    line.Unit = std::string(first.Unit);
    std::vector<int> columns;
    for (std::string_view quantity : quantities) {
        const OutputColumn& column = ColumnNamed(quantity);
        // Adding values of different units would be meaningless, and columns of another sheet
        // could not be read from this table.
        if (column.Sheet != first.Sheet || column.Unit != first.Unit)
            throw std::logic_error("a chart line sums " + std::string(quantities.front()) + " and " +
                                   std::string(quantity) + ", of another sheet or unit");
        columns.push_back(ColumnIn(block, sheet.Name, column));
        line.Quantity += (line.Quantity.empty() ? "" : " + ") + std::string(quantity);
    }
    // Creates one empty slot for each year from 0 to lastYear. Years without a row, such as year 0
    // on a sheet that starts at 1, simply stay empty.
    line.Values.resize(static_cast<std::size_t>(lastYear) + 1);
    for (int row = 0; row < table.Rows(); ++row) {
        const int year = firstYear + row;
        // Confirms the year derived from the row position against the table's own year cell. An
        // empty year cell is accepted.
        if (!table.IsEmpty(row, yearColumn) && table.Number(row, yearColumn) != year)
            throw std::logic_error("the " + sheet.Name + " table's row " + std::to_string(row) + " is not year " +
                                   std::to_string(year));
        double sum = 0;
        // A sum needs every part: with leaves 1.5, fruit empty and wood 2, the year gets no value
        // rather than 3.5, which would look like a real total.
        bool complete = true;
        for (int c : columns) {
            if (table.IsEmpty(row, c)) {
                complete = false;
                break;
            }
            sum += table.Number(row, c);
        }
        if (!complete) continue;
        // A sum of several columns is a single-precision quantity like the tables' own sums.
        line.Values[static_cast<std::size_t>(year)] = columns.size() == 1 ? sum : static_cast<double>(static_cast<float>(sum));
    }
    return line;
}

// Lines keep the order of the source. An exception from LineFrom passes through, so no chart comes
// out with a line left out.
RunChart ChartFrom(const ChartSource& source, const std::vector<OutputSheet>& sheets, int lastYear) {
    RunChart chart;
    chart.Title = std::string(source.Title);
    std::vector<std::string> units;
    for (const LineSource& lineSource : source.Lines) {
        SeriesLine line = LineFrom(sheets, lastYear, lineSource.Quantities);
        line.Legend = std::string(lineSource.Legend);
        if (!lineSource.Name.empty()) line.Name = std::string(lineSource.Name);
        // Collects the distinct units in order of first appearance; it has to read line.Unit
        // before the line is moved away below.
        if (std::find(units.begin(), units.end(), line.Unit) == units.end()) units.push_back(line.Unit);
        chart.Lines.push_back(std::move(line));
    }
    // The axis names every unit of its lines (a pool and its yearly flows share one).
    for (const std::string& unit : units) chart.Unit += (chart.Unit.empty() ? "" : ", ") + unit;
    return chart;
}

// A comma, quote or line break would otherwise be taken for the structure of the CSV.
bool NeedsQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

// Doubles quotes inside a quoted field: a "b" becomes "a ""b""". Labels from MakeRunLabel contain
// commas and are therefore quoted.
void AppendField(std::string& out, std::string_view field) {
    if (!NeedsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The shortest text that reads back as `value`; values that are single-precision
// quantities get the shortest float text ("0.1", not "0.100000001490116").
void AppendNumber(std::string& out, double value) {
    char buffer[64];
    // A value that survives the round trip through float is written as a float. The double nearest
    // to 1/3 does not survive it and gets the longer double text.
    const float asFloat = static_cast<float>(value);
    const auto result = static_cast<double>(asFloat) == value
                            ? std::to_chars(buffer, buffer + sizeof buffer, asFloat)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) throw std::logic_error("number too long for CSV");
    // to_chars adds no terminating zero, so the text ends at result.ptr. It also ignores the
    // locale, which keeps the decimal sign a point and not a comma that would split the field.
    out.append(buffer, result.ptr);
}

}  // namespace

// The reference points into Charts and is valid only while this object keeps that vector
// unchanged.
const RunChart& RunSeries::Chart(std::string_view Title) const {
    for (const RunChart& c : Charts)
        if (c.Title == Title) return c;
    throw std::out_of_range("no chart \"" + std::string(Title) + "\"");
}

RunSeries MakeRunSeries(TDataCollector& Data, const info_rec& SiteInfo, std::string Label) {
    // The sheets are local to this call; the resulting series copies its texts and numbers, so it
    // does not depend on them or on Data afterwards.
    const std::vector<OutputSheet> sheets = BuildOutputSheets(Data, SiteInfo);
    return RunSeriesFromSheets(sheets, Data.LastYear(), std::move(Label));
}

RunSeries RunSeriesFromSheets(const std::vector<OutputSheet>& Sheets, int LastYear, std::string Label) {
    // Also protects the conversions to size_t further on, where a negative year count would turn
    // into a huge size.
    if (LastYear < 1) throw std::invalid_argument("a run has at least one year");
    RunSeries run;
    run.Label = std::move(Label);
    run.Years.reserve(static_cast<std::size_t>(LastYear) + 1);
    // Makes Years[i] equal to i, matching the layout of Values in LineFrom.
    for (int y = 0; y <= LastYear; ++y) run.Years.push_back(y);
    for (const ChartSource& source : ChartSources()) run.Charts.push_back(ChartFrom(source, Sheets, LastYear));
    return run;
}

SeriesLine QuantityLine(const std::vector<OutputSheet>& Sheets, int LastYear, std::string_view Quantity) {
    if (LastYear < 1) throw std::invalid_argument("a run has at least one year");
    // Takes the same path as a chart line, with a list of one quantity, so the same checks apply
    // and the value is not rounded as a sum is.
    return LineFrom(Sheets, LastYear, {Quantity});
}

std::string MakeRunLabel(std::string_view InputFileName, int Years, std::chrono::system_clock::time_point When) {
    const std::time_t t = std::chrono::system_clock::to_time_t(When);
    // localtime_r fills this local struct rather than a static one shared between threads.
    std::tm local{};
    localtime_r(&t, &local);
    // HH:MM:SS takes eight characters and a terminator.
    char time[16];
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return std::string(InputFileName) + ", " + std::to_string(Years) + (Years == 1 ? " year, " : " years, ") + time;
}

std::string RunSeriesCsv(const std::vector<RunSeries>& Runs) {
    std::string out = "run,chart,series,unit,year,value\n";
    for (const RunSeries& run : Runs) {
        for (const RunChart& chart : run.Charts) {
            for (const SeriesLine& line : chart.Lines) {
                // Stops at the shorter of the two lists, so a value without a year is not written.
                for (std::size_t i = 0; i < line.Values.size() && i < run.Years.size(); ++i) {
                    // Tests whether there is a value, not whether it is zero: a harvest of 0 gets
                    // its record.
                    if (!line.Values[i]) continue;
                    AppendField(out, run.Label);
                    out += ',';
                    AppendField(out, chart.Title);
                    out += ',';
                    AppendField(out, line.Name);
                    out += ',';
                    AppendField(out, line.Unit);
                    out += ',';
                    out += std::to_string(run.Years[i]);
                    out += ',';
                    AppendNumber(out, *line.Values[i]);
                    out += '\n';
                }
            }
        }
    }
    return out;
}

void WriteRunSeriesCsv(const std::filesystem::path& File, const std::vector<RunSeries>& Runs) {
    // The text is complete before the file is touched, so an exception while forming it leaves an
    // existing file as it was.
    WriteFileReplacing(File, RunSeriesCsv(Runs));
}

}  // namespace pkavra
