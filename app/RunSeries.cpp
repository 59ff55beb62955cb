#include "RunSeries.h"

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
// of several.
struct LineSource {
    std::string_view Name;
    std::vector<std::string_view> Headings;
};

struct ChartSource {
    std::string_view Title;
    OutputSheetId Sheet;
    std::vector<LineSource> Lines;
};

const std::vector<ChartSource>& ChartSources() {
    static const std::vector<ChartSource> sources{
        {"Standing biomass",
         OutputSheetId::StBiom,
         {{"Tree", {"Tree standing biomass (kg DM/ha)"}}, {"Crop", {"Crop standing biomass (kg DM/ha)"}}}},
        {"Soil organic carbon",
         OutputSheetId::SoilC,
         {{"Labile", {"Labile C (kg C/ha)"}},
          {"Humus", {"Humus C (kg C/ha)"}},
          {"Total", {"Total organic C (kg C/ha)"}}}},
        {"Organic nitrogen",
         OutputSheetId::OrgN,
         {{"Labile", {"Labile N (kg N/ha)"}},
          {"Humus", {"Humus N (kg N/ha)"}},
          {"Total", {"Total organic N (kg N/ha)"}}}},
        {"Organic phosphorus",
         OutputSheetId::OrgP,
         {{"Labile", {"Labile P (kg P/ha)"}},
          {"Humus", {"Humus P (kg P/ha)"}},
          {"Total", {"Total organic P (kg P/ha)"}}}},
        {"Mineral nitrogen",
         OutputSheetId::MinN,
         {{"Inputs", {"Total N inputs (kg N/ha)"}}, {"Removals", {"Total N removals (kg N/ha)"}}}},
        {"Mineral phosphorus",
         OutputSheetId::MinP,
         {{"Pool", {"Mineral P pool (kg P/ha)"}},
          {"Inputs", {"Total P inputs (kg P/ha)"}},
          {"Removals", {"Total P removals (kg P/ha)"}}}},
        {"Harvest",
         OutputSheetId::Harvest,
         {{"Tree", {"Tree part 1 (kg DM/ha)", "Tree part 2 (kg DM/ha)", "Tree part 3 (kg DM/ha)"}},
          {"Crop", {"Crop part 1 (kg DM/ha)", "Crop part 2 (kg DM/ha)", "Crop part 3 (kg DM/ha)"}}}},
        {"Erosion", OutputSheetId::Erosion, {{"Farm", {"Farm erosion (kg/ha/yr)"}}}},
        {"Soil depth", OutputSheetId::SoilProp, {{"Farm", {"Soil depth (cm)"}}}},
    };
    return sources;
}

// The unit in a heading's closing parentheses: "Soil depth (cm)" -> "cm".
std::string UnitOf(std::string_view heading) {
    const auto open = heading.rfind('(');
    if (heading.empty() || heading.back() != ')' || open == std::string_view::npos) return {};
    return std::string(heading.substr(open + 1, heading.size() - open - 2));
}

int ColumnOf(const OutputBlock& block, std::string_view sheet, std::string_view heading) {
    for (std::size_t c = 0; c < block.Headings.size(); ++c)
        if (block.Headings[c] == heading) return static_cast<int>(c);
    throw std::logic_error("the " + std::string(sheet) + " table has no column \"" + std::string(heading) + "\"");
}

const OutputSheet& SheetOf(const std::vector<OutputSheet>& sheets, OutputSheetId id) {
    const OutputSheet frame = OutputSheetFrame(id);
    for (const OutputSheet& s : sheets)
        if (s.Name == frame.Name) return s;
    throw std::logic_error("no output sheet \"" + frame.Name + "\"");
}

RunChart ChartFrom(const ChartSource& source, const OutputSheet& sheet, int lastYear) {
    if (sheet.Blocks.empty()) throw std::logic_error("the " + sheet.Name + " sheet has no table");
    const OutputBlock& block = sheet.Blocks.front();
    const OutputTable& table = block.Table;
    // Tables hold years 1..LastYear, or 0..LastYear on the sheets with a year-0 row.
    int firstYear = 0;
    if (table.Rows() == lastYear) {
        firstYear = 1;
    } else if (table.Rows() != lastYear + 1) {
        throw std::logic_error("the " + sheet.Name + " table has " + std::to_string(table.Rows()) +
                               " rows for " + std::to_string(lastYear) + " years");
    }
    const int yearColumn = ColumnOf(block, sheet.Name, "Year");

    RunChart chart;
    chart.Title = std::string(source.Title);
    for (const LineSource& lineSource : source.Lines) {
        std::vector<int> columns;
        for (std::string_view heading : lineSource.Headings) {
            columns.push_back(ColumnOf(block, sheet.Name, heading));
            const std::string unit = UnitOf(heading);
            if (chart.Unit.empty()) chart.Unit = unit;
            if (unit != chart.Unit)
                throw std::logic_error("chart \"" + chart.Title + "\" mixes the units " + chart.Unit + " and " + unit);
        }
        SeriesLine line;
        line.Name = std::string(lineSource.Name);
        line.Values.resize(static_cast<std::size_t>(lastYear) + 1);
        for (int row = 0; row < table.Rows(); ++row) {
            const int year = firstYear + row;
            if (!table.IsEmpty(row, yearColumn) && table.Number(row, yearColumn) != year)
                throw std::logic_error("the " + sheet.Name + " table's row " + std::to_string(row) +
                                       " is not year " + std::to_string(year));
            double sum = 0;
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
            line.Values[static_cast<std::size_t>(year)] =
                columns.size() == 1 ? sum : static_cast<double>(static_cast<float>(sum));
        }
        chart.Lines.push_back(std::move(line));
    }
    return chart;
}

bool NeedsQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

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
    const float asFloat = static_cast<float>(value);
    const auto result = static_cast<double>(asFloat) == value
                            ? std::to_chars(buffer, buffer + sizeof buffer, asFloat)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc()) throw std::logic_error("number too long for CSV");
    out.append(buffer, result.ptr);
}

}  // namespace

const RunChart& RunSeries::Chart(std::string_view Title) const {
    for (const RunChart& c : Charts)
        if (c.Title == Title) return c;
    throw std::out_of_range("no chart \"" + std::string(Title) + "\"");
}

RunSeries MakeRunSeries(TDataCollector& Data, const info_rec& SiteInfo, std::string Label) {
    const std::vector<OutputSheet> sheets = BuildOutputSheets(Data, SiteInfo);
    return RunSeriesFromSheets(sheets, Data.LastYear(), std::move(Label));
}

RunSeries RunSeriesFromSheets(const std::vector<OutputSheet>& Sheets, int LastYear, std::string Label) {
    if (LastYear < 1) throw std::invalid_argument("a run has at least one year");
    RunSeries run;
    run.Label = std::move(Label);
    run.Years.reserve(static_cast<std::size_t>(LastYear) + 1);
    for (int y = 0; y <= LastYear; ++y) run.Years.push_back(y);
    for (const ChartSource& source : ChartSources())
        run.Charts.push_back(ChartFrom(source, SheetOf(Sheets, source.Sheet), LastYear));
    return run;
}

std::string MakeRunLabel(std::string_view InputFileName, int Years, std::chrono::system_clock::time_point When) {
    const std::time_t t = std::chrono::system_clock::to_time_t(When);
    std::tm local{};
    localtime_r(&t, &local);
    char time[16];
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    return std::string(InputFileName) + ", " + std::to_string(Years) + (Years == 1 ? " year, " : " years, ") + time;
}

std::string RunSeriesCsv(const std::vector<RunSeries>& Runs) {
    std::string out = "run,chart,series,unit,year,value\n";
    for (const RunSeries& run : Runs) {
        for (const RunChart& chart : run.Charts) {
            for (const SeriesLine& line : chart.Lines) {
                for (std::size_t i = 0; i < line.Values.size() && i < run.Years.size(); ++i) {
                    if (!line.Values[i]) continue;
                    AppendField(out, run.Label);
                    out += ',';
                    AppendField(out, chart.Title);
                    out += ',';
                    AppendField(out, line.Name);
                    out += ',';
                    AppendField(out, chart.Unit);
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
    WriteFileReplacing(File, RunSeriesCsv(Runs));
}

}  // namespace pkavra
