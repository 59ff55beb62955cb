// The run series the results window charts: taken from the output tables by
// quantity name, with the years each table has, and written as CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/FarmSession.h"
#include "app/RunSeries.h"
#include "RunSeriesCases.h"
#include "io/FileOps.h"
#include "io/UOutputTables.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;

// Runs the simulation on its built-in defaults and compares the chart series with the output
// tables of the same run, then with the CSV text made from the series. FinishedRun does the run
// and holds both sheets and series; testing::LineCases lists the lines each chart should have and
// the table columns behind them. The CSV tests turn the text back into records with ParseCsv and
// ParseNumber and look each record up in the series. ScratchFolder empties the folder it returns,
// so its callers start without leftovers.
fs::path ScratchFolder(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("pkavra_run_series_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A run on the built-in defaults, its sheets and its series.
struct FinishedRun {
    FarmSession Session{ProgramFiles(ScratchFolder("session"))};
    std::vector<OutputSheet> Sheets;
    RunSeries Series;

    explicit FinishedRun(int years, std::string label = "defaults") {
        // The run comes first, because both the series and the sheets are built from the collector
        // it fills. They are built separately from the same data, which lets the tests compare one
        // with the other.
        Session.RunYears(years);
        Series = MakeRunSeries(Session.Collector(), Session.Store().SiteInfo, std::move(label));
        Sheets = BuildOutputSheets(Session.Collector(), Session.Store().SiteInfo);
    }

    const OutputBlock& Block(const std::string& sheet) const {
        for (const OutputSheet& s : Sheets)
            if (s.Name == sheet) return s.Blocks.front();
        throw std::out_of_range(sheet);
    }
};

int Column(const OutputBlock& block, const std::string& heading) {
    const auto it = std::find(block.Headings.begin(), block.Headings.end(), heading);
    // A missing heading throws instead of giving a position, so no caller can go on with a wrong
    // column. Positions count from 0.
    if (it == block.Headings.end()) throw std::out_of_range(heading);
    return static_cast<int>(it - block.Headings.begin());
}

// A chart's line by its legend ("Total").
const SeriesLine& LineOf(const RunSeries& run, const std::string& chart, const std::string& legend) {
    // Chart throws for an unknown title; a missing legend throws below, with both names in the
    // message.
    for (const SeriesLine& l : run.Chart(chart).Lines)
        if (l.Legend == legend) return l;
    throw std::out_of_range(chart + " / " + legend);
}

// The fixture adds nothing of its own and only carries the run length as the test parameter.
class RunLengths : public ::testing::TestWithParam<int> {};

TEST_P(RunLengths, EveryLineHoldsItsTableValuesForEveryYear) {
    const int years = GetParam();
    const FinishedRun run(years);
    // One entry more than the years run, because year 0 comes first. This makes the index equal to
    // the year, which the tests below rely on when they read Values[0].
    ASSERT_EQ(run.Series.Years.size(), static_cast<std::size_t>(years) + 1);
    for (int y = 0; y <= years; ++y) EXPECT_EQ(run.Series.Years[static_cast<std::size_t>(y)], y);
    for (const testing::LineCase& c : testing::LineCases()) {
        SCOPED_TRACE(c.Chart + " / " + c.Legend);
        const SeriesLine& line = LineOf(run.Series, c.Chart, c.Legend);
        ASSERT_EQ(line.Values.size(), run.Series.Years.size());
        // Counts the years with a value. For a run of 30 years there are 31 entries, and the count
        // is 30 or 31 depending on whether the table has year 0.
        int present = 0;
        for (int y = 0; y <= years; ++y) {
            const auto expected = testing::TableValue(run.Sheets, c, y);
            // Two optionals are compared, so a year that is empty in the table must be empty in
            // the line as well; a zero in its place would fail.
            EXPECT_EQ(line.Values[static_cast<std::size_t>(y)], expected) << "year " << y;
            present += expected.has_value();
        }
        EXPECT_GE(present, years);  // every simulated year has a value
    }
}

// One year is the shortest length possible, as RunSeriesFromSheets refuses 0.
INSTANTIATE_TEST_SUITE_P(Years, RunLengths, ::testing::Values(1, 30, 100));

TEST(RunSeries, ChartsComeInTheWindowsOrderWithTheirLinesAndUnits) {
    const FinishedRun run(5);
    // The loop below indexes Charts by the position of the title, so a wrong count must stop the
    // test here.
    ASSERT_EQ(run.Series.Charts.size(), ResultChartTitles.size());
    // A pool and its yearly flows share the axis of "Mineral phosphorus".
    const std::map<std::string, std::string> units{
        {"Standing biomass", "kg DM/ha"},  {"Soil organic carbon", "kg C/ha"},
        {"Organic nitrogen", "kg N/ha"},   {"Organic phosphorus", "kg P/ha"},
        {"Mineral nitrogen", "kg N/ha/yr"}, {"Mineral phosphorus", "kg P/ha, kg P/ha/yr"},
        {"Harvest", "kg DM/ha/yr"},        {"Erosion", "kg soil/ha/yr"},
        {"Soil depth", "cm"}};
    for (std::size_t i = 0; i < ResultChartTitles.size(); ++i) {
        const RunChart& chart = run.Series.Charts[i];
        EXPECT_EQ(chart.Title, ResultChartTitles[i]);
        // A title without an entry in the map throws, so a new chart needs its unit added above.
        EXPECT_EQ(chart.Unit, units.at(chart.Title));
        std::vector<std::string> expected;
        for (const testing::LineCase& c : testing::LineCases())
            if (c.Chart == chart.Title) expected.push_back(c.Legend + " | " + c.Name + " | " + c.Unit);
        std::vector<std::string> lines;
        for (const SeriesLine& l : chart.Lines) lines.push_back(l.Legend + " | " + l.Name + " | " + l.Unit);
        // Whole lists are compared, so a missing, additional or misplaced line fails too. The
        // order of LineCases within a chart is therefore part of what is expected.
        EXPECT_EQ(lines, expected) << chart.Title;
    }
    EXPECT_THROW(run.Series.Chart("Rainfall"), std::out_of_range);
}

TEST(RunSeries, YearZeroOnlyWhereTheTableHasIt) {
    const FinishedRun run(3);
    EXPECT_TRUE(LineOf(run.Series, "Soil organic carbon", "Total").Values[0].has_value());
    EXPECT_TRUE(LineOf(run.Series, "Organic nitrogen", "Labile").Values[0].has_value());
    // The organic N and P tables leave the year-0 total empty.
    EXPECT_FALSE(LineOf(run.Series, "Organic nitrogen", "Total").Values[0].has_value());
    EXPECT_FALSE(LineOf(run.Series, "Organic phosphorus", "Total").Values[0].has_value());
    // The pool has a value for the initial state, unlike the lines checked below it.
    EXPECT_TRUE(LineOf(run.Series, "Mineral phosphorus", "Pool").Values[0].has_value());
    EXPECT_FALSE(LineOf(run.Series, "Mineral nitrogen", "Inputs").Values[0].has_value());
    EXPECT_FALSE(LineOf(run.Series, "Standing biomass", "Tree").Values[0].has_value());
    EXPECT_FALSE(LineOf(run.Series, "Soil depth", "Farm").Values[0].has_value());
}

TEST(RunSeries, TheLabelIsKept) {
    const FinishedRun run(2, "farm.xlsx, 2 years, 10:00:00");
    EXPECT_EQ(run.Series.Label, "farm.xlsx, 2 years, 10:00:00");
}

// Sheets whose columns are not the column table's are refused, not misread.
TEST(RunSeries, AMissingHeadingIsNamed) {
    const FinishedRun run(4);
    for (const testing::LineCase& c : testing::LineCases()) {
        for (const std::string& heading : c.Headings) {
            SCOPED_TRACE(heading);
            // A fresh copy for every heading, so that exactly one is wrong at a time and the error
            // can only be about that one.
            std::vector<OutputSheet> sheets = run.Sheets;
            // Only the sheet this line is taken from is changed, since other sheets may use the
            // same heading.
            for (OutputSheet& s : sheets)
                if (s.Name == c.Sheet) s.Blocks.front().Headings.at(static_cast<std::size_t>(Column(s.Blocks.front(), heading))) = "Renamed";
            try {
                RunSeriesFromSheets(sheets, 4, "x");
                // Reached only when the renamed column was accepted without an exception.
                ADD_FAILURE() << "no error";
            } catch (const std::logic_error& e) {
                // The message has to give the heading that was looked for, not the "Renamed" found
                // in its place.
                EXPECT_NE(std::string(e.what()).find(heading), std::string::npos) << e.what();
            }
        }
    }
}

TEST(RunSeries, TablesOfAnotherRunLengthAreRefused) {
    const FinishedRun run(4);
    // The tables cover 4 years, so asking for 5 contradicts them, while 0 is no valid length for
    // any table. std::invalid_argument is itself a std::logic_error, which makes the second check
    // the stricter one.
    EXPECT_THROW(RunSeriesFromSheets(run.Sheets, 5, "x"), std::logic_error);
    EXPECT_THROW(RunSeriesFromSheets(run.Sheets, 0, "x"), std::invalid_argument);
}

TEST(RunLabel, NamesFileYearsAndTime) {
    const auto now = std::chrono::system_clock::now();
    // The clock time depends on when and where the test runs, so only its form is checked.
    EXPECT_TRUE(std::regex_match(MakeRunLabel("farm.xlsx", 30, now),
                                 std::regex(R"(farm\.xlsx, 30 years, \d\d:\d\d:\d\d)")));
    // A single year is written "1 year", without the plural.
    EXPECT_TRUE(std::regex_match(MakeRunLabel("a b.xlsx", 1, now), std::regex(R"(a b\.xlsx, 1 year, \d\d:\d\d:\d\d)")));
}

// --- CSV ----------------------------------------------------------------------------

// Splits CSV text into records of fields (quotes undone).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, commas and line breaks are ordinary characters and end up in the field.
        if (quoted) {
            // The doubled quote has to be tested before the closing one, or the field would end
            // too early. The text "first, ""quoted"" run" becomes one field: first, "quoted" run.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\n') {
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
        } else {
            field += c;
        }
    }
    // A record is stored only at its line break, so anything left over here belongs to a last line
    // that was never ended.
    EXPECT_TRUE(field.empty() && record.empty()) << "the text does not end with a line break";
    return records;
}

// Values are single-precision quantities and read back as such.
double ParseNumber(const std::string& s) {
    // Reading as float and then widening gives the same double as the series holds. Read directly
    // as a double, a printed 0.1 would differ from the single-precision 0.1, which widens to about
    // 0.10000000149.
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so "12x" would pass as 12 without the
    // check that the whole text was consumed.
    EXPECT_TRUE(r.ec == std::errc() && r.ptr == s.data() + s.size()) << s;
    return static_cast<double>(v);
}

TEST(RunSeriesCsv, HoldsEveryValueOfEveryRunOnceAndNothingElse) {
    // The comma and the quotes in the label make the writer quote and double them, which ParseCsv
    // must undo exactly for the label to be found again.
    const FinishedRun a(12, "first, \"quoted\" run");
    const FinishedRun b(7, "second run");
    const std::string text = RunSeriesCsv({a.Series, b.Series});
    const auto records = ParseCsv(text);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), (std::vector<std::string>{"run", "chart", "series", "unit", "year", "value"}));

    std::map<std::tuple<std::string, std::string, std::string, int>, double> seen;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        ASSERT_EQ(r.size(), 6u) << "record " << i;
        const int year = static_cast<int>(ParseNumber(r[4]));
        // emplace refuses a key it already has, so a second record for the same run, chart, line
        // and year is caught here.
        EXPECT_TRUE(seen.emplace(std::tuple(r[0], r[1], r[2], year), ParseNumber(r[5])).second) << "twice: record " << i;
        const FinishedRun& run = r[0] == a.Series.Label ? a : b;
        ASSERT_TRUE(r[0] == a.Series.Label || r[0] == b.Series.Label) << r[0];
        const auto& lines = run.Series.Chart(r[1]).Lines;
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const SeriesLine& l) { return l.Name == r[2]; });
        ASSERT_NE(line, lines.end()) << r[2];
        EXPECT_EQ(r[3], line->Unit);
    }
    // The first pass showed that each record belongs to a known line. This one goes the other way
    // and finds a record for each value; with both counts equal, no record is left without a
    // value.
    std::size_t present = 0;
    for (const FinishedRun* run : {&a, &b}) {
        for (const RunChart& chart : run->Series.Charts) {
            for (const SeriesLine& line : chart.Lines) {
                for (std::size_t y = 0; y < line.Values.size(); ++y) {
                    // Years without a value must have no record at all, so they are not counted.
                    if (!line.Values[y]) continue;
                    ++present;
                    const auto it = seen.find({run->Series.Label, chart.Title, line.Name, static_cast<int>(y)});
                    ASSERT_NE(it, seen.end()) << chart.Title << " " << line.Name << " " << y;
                    EXPECT_EQ(it->second, *line.Values[y]) << chart.Title << " " << line.Name << " " << y;
                }
            }
        }
    }
    EXPECT_EQ(seen.size(), present);
}

TEST(RunSeriesCsv, RecordsFollowRunChartLineAndYearOrder) {
    const FinishedRun a(3, "a");
    const FinishedRun b(2, "b");
    // The runs are passed with b first, so records sorted by label instead of by the given order
    // would fail.
    const auto records = ParseCsv(RunSeriesCsv({b.Series, a.Series}));
    ASSERT_GT(records.size(), 1u);
    using Key = std::tuple<int, std::size_t, std::size_t, int>;  // run, chart, line, year
    // Each record becomes a tuple of positions, and tuples compare from left to right, so
    // ascending keys mean run, then chart, then line, then year.
    std::vector<Key> keys;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& r = records[i];
        const RunSeries& run = r[0] == "b" ? b.Series : a.Series;
        const auto chart = std::find(ResultChartTitles.begin(), ResultChartTitles.end(), r[1]);
        ASSERT_NE(chart, ResultChartTitles.end()) << r[1];
        const auto& lines = run.Chart(r[1]).Lines;
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const SeriesLine& l) { return l.Name == r[2]; });
        ASSERT_NE(line, lines.end()) << r[2];
        keys.emplace_back(r[0] == "b" ? 0 : 1, static_cast<std::size_t>(chart - ResultChartTitles.begin()),
                          static_cast<std::size_t>(line - lines.begin()), static_cast<int>(ParseNumber(r[4])));
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // is_sorted accepts equal neighbours, so this second check is needed to rule out repeated
    // records.
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

TEST(RunSeriesCsv, NoRunsGivesTheHeaderAlone) { EXPECT_EQ(RunSeriesCsv({}), "run,chart,series,unit,year,value\n"); }

TEST(RunSeriesCsv, WritesTheWholeFile) {
    const fs::path dir = ScratchFolder("csv");
    const FinishedRun run(5);
    const fs::path file = dir / "runs.csv";
    // The target exists beforehand, so the test covers replacing a file and not only creating one.
    WriteFileReplacing(file, "old and longer contents that must disappear entirely\n");
    WriteRunSeriesCsv(file, {run.Series});
    EXPECT_EQ(ReadWholeFile(file, 1 << 24), RunSeriesCsv({run.Series}));
}

TEST(RunSeriesCsv, AMissingFolderIsAFileErrorAndLeavesNothing) {
    const fs::path dir = ScratchFolder("csv_missing");
    const FinishedRun run(2);
    EXPECT_THROW(WriteRunSeriesCsv(dir / "no such folder" / "runs.csv", {run.Series}), FileError);
    // The writer must not create the missing folder on its way to the error.
    EXPECT_FALSE(fs::exists(dir / "no such folder"));
}

}  // namespace
}  // namespace pkavra
