/*
 * Turns the yearly values of a batch's runs into CSV lines, reads such lines back, and condenses
 * them into means and 5 to 95 % bands for a summary sheet. SeriesFormat and SeriesReader build a
 * quantity's text with the same CsvField, so the reader can match literally what the writer wrote.
 * SeriesBands takes values from a BatchRow or from a line read back and files them in one cell per
 * scenario, output and year. The cells store their values until a shared budget is spent; then the
 * large ones go over to StreamingQuantile markers for good. Sheet reads the cells through At,
 * which leaves them unchanged.
 */
#include "BatchSeries.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/UOutputTables.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// AppendCsvLine does the quoting, so a name gets the same bytes here as in a full CSV line.
// Popping one character relies on a line end of a single character.
std::string CsvField(const std::string& text) {
    std::string line;
    AppendCsvLine(line, {text});
    line.pop_back();  // the line end
    return line;
}

// The percentile linear between the sorted values, as Statistics gives it,
// without sorting them all: `values` is reordered.
double Percentile(std::vector<double>& values, double p) {
    if (values.empty()) return std::nan("");
    // h is a fractional place from 0. For the values 4, 1, 3, 2 and p = 0.95 it is 2.85, so lo is
    // 2, below is 3, above is 4 and the result is 3.85.
    const double h = (static_cast<double>(values.size()) - 1) * p;
    const auto lo = static_cast<std::ptrdiff_t>(std::floor(h));
    // After the selection nothing past lo is smaller than the value at lo, so the next order
    // statistic is the minimum of that tail. When lo is the last place there is no tail, and above
    // takes the value of below.
    std::nth_element(values.begin(), values.begin() + lo, values.end());
    const double below = values[static_cast<std::size_t>(lo)];
    const double above = lo + 1 < static_cast<std::ptrdiff_t>(values.size())
                             ? *std::min_element(values.begin() + lo + 1, values.end())
                             : below;
    return below + (h - static_cast<double>(lo)) * (above - below);
}

std::size_t YearsOf(const BatchPlan& plan) { return static_cast<std::size_t>(plan.Years) + 1; }

// Whole numbers as a batch writes them.
bool ParseWhole(std::string_view text, std::int64_t& v) {
    // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing text,
    // so "7 " and "7.0" both fail; a number too large for 64 bits fails through ec. A minus sign
    // passes, so Next tests the range itself.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// --- series.csv ---------------------------------------------------------------------------------

SeriesFormat::SeriesFormat(const BatchPlan& plan) : years_(plan.Years) {
    for (const PlanOutput& o : plan.Series) {
        const std::string quantity = CsvField(o.Name);
        // Append walks outputs and years in this same nesting and picks from middles_ by a running
        // counter, so the two loops must stay in step. With Years = 2, an output with a year 0 row
        // adds three pieces, another output two.
        firstYears_.push_back(HasYearZeroRow(o.Sheet) ? 0 : 1);
        for (int year = firstYears_.back(); year <= years_; ++year)
            middles_.push_back("," + std::to_string(year) + "," + quantity + ",");
    }
}

// Written straight into the buffer: a run's lines are most of what a batch
// with series outputs writes.
void SeriesFormat::Append(std::string& out, const BatchRow& row) const {
    if (row.Series.empty()) return;
    char run[24];
    const std::size_t runLength = static_cast<std::size_t>(std::to_chars(run, run + sizeof run, row.Run).ptr - run);
    constexpr std::size_t kNumber = 32;  // the longest double and the line end
    // An upper bound for the whole run is made room for first, so the loop can write through a raw
    // pointer without checking; the last resize cuts off what was not used.
    std::size_t most = 0;
    for (const std::string& m : middles_) most += runLength + m.size() + kNumber;
    const std::size_t start = out.size();
    out.resize(start + most);
    char* p = out.data() + start;
    // The row has a slot for year 0 even for an output whose lines start at year 1, so the stride
    // is years_ + 1, while line counts only the lines written.
    const std::size_t years = static_cast<std::size_t>(years_) + 1;
    std::size_t line = 0;
    for (std::size_t s = 0; s < firstYears_.size(); ++s)
        for (int year = firstYears_[s]; year <= years_; ++year, ++line) {
            const std::string& middle = middles_[line];
            std::memcpy(p, run, runLength);
            std::memcpy(p + runLength, middle.data(), middle.size());
            p += runLength + middle.size();
            // As CsvNumber writes it: the shortest text that reads back as the value.
            const double v = row.Series[s * years + static_cast<std::size_t>(year)];
            // A NaN leaves the value empty, which SeriesReader turns back into NaN. One of the
            // kNumber bytes is held back for the line end.
            if (!std::isnan(v)) p = std::to_chars(p, p + kNumber - 1, v).ptr;
            *p++ = '\n';
        }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

SeriesReader::SeriesReader(const fs::path& file, const BatchPlan& plan) : file_(file), years_(plan.Years) {
    // Kept in their CSV form, so that Next can compare raw text without unquoting it.
    for (const PlanOutput& o : plan.Series) quantities_.push_back(CsvField(o.Name));
    in_.open(file, std::ios::binary);
    if (!in_) throw FileError(file, "cannot be read");
    std::string header;
    std::getline(in_, header);
    // getline has taken the line end off, so it is put back to compare with kHeader. lineNumber_
    // is still 1 here, and the error names the header's line.
    if (header + "\n" != SeriesFormat::kHeader) Fail("its columns are not run,year,quantity,value");
}

void SeriesReader::Fail(const std::string& what) const {
    throw PlanError(file_.string() + ", line " + std::to_string(lineNumber_) + ": " + what);
}

bool SeriesReader::Next(SeriesFileLine& line) {
    line.Text.clear();
    if (!std::getline(in_, line.Text)) {
        if (in_.bad()) throw FileError(file_, "cannot be read");
        return false;
    }
    ++lineNumber_;
    const int first = lineNumber_;
    // Without a first comma c2 is npos too, and the condition tests that first, so the substr
    // calls after it get valid positions.
    const std::size_t c1 = line.Text.find(','), c2 = c1 == std::string::npos ? c1 : line.Text.find(',', c1 + 1);
    std::int64_t year = -1;
    if (c2 == std::string::npos || !ParseWhole(std::string_view(line.Text).substr(0, c1), line.Run) || line.Run < 1 ||
        !ParseWhole(std::string_view(line.Text).substr(c1 + 1, c2 - c1 - 1), year) || year < 0 || year > years_)
        Fail("not a line of run, year, quantity and value");
    line.Year = static_cast<int>(year);
    // A quantity's name may hold a line end inside its quotes: such a line goes on.
    for (;;) {
        // Taken anew on each pass, because appending to Text may move its buffer. c2 stays right,
        // since text is added only at the end.
        const std::string_view rest = std::string_view(line.Text).substr(c2 + 1);
        // The comma after the name is part of the match, so that with quantities Yield and Yield2
        // a line of the second is not taken for the first.
        const auto q = std::find_if(quantities_.begin(), quantities_.end(), [&](const std::string& name) {
            return rest.size() > name.size() && rest.starts_with(name) && rest[name.size()] == ',';
        });
        if (q != quantities_.end()) {
            line.Series = static_cast<std::size_t>(q - quantities_.begin());
            const std::string_view value = rest.substr(q->size() + 1);
            line.Value = std::nan("");
            if (!value.empty() && !ParseCsvNumber(value, line.Value)) Fail("\"" + std::string(value) + "\" is not a number");
            break;
        }
        // Another physical line is joined only if the text so far is the start of a known name
        // whose next character is a line end. Other text fails at once instead of swallowing the
        // lines after it.
        const bool goesOn = std::any_of(quantities_.begin(), quantities_.end(), [&](const std::string& name) {
            return name.size() > rest.size() && name.starts_with(rest) && name[rest.size()] == '\n';
        });
        std::string more;
        if (!goesOn || !std::getline(in_, more)) {
            // Back to the line where the record starts, so that the message points there and not
            // to the last line joined.
            lineNumber_ = first;
            Fail("the plan has no series output " + std::string(rest.substr(0, rest.rfind(','))));
        }
        ++lineNumber_;
        line.Text += '\n';
        line.Text += more;
    }
    // Restored even if the file's last line had no line end, so Text is a complete line in either
    // case.
    line.Text += '\n';
    return true;
}

// --- P-square -----------------------------------------------------------------------------------

namespace {

constexpr std::array<double, 5> Steps(double p) { return {0, p / 2, p, (1 + p) / 2, 1}; }

}  // namespace

// Needs a count of at least 5: with fewer, the clamp's lower bound would pass its upper one. For p
// = 0.05 and 100 values the wanted places from 1 are 1, 3.475, 5.95, 52.975 and 100, which gives
// 0, 2, 5, 52 and 99 from 0. With just 5 values the clamp yields 0 to 4.
std::array<std::size_t, 5> StreamingQuantile::Places(double p, std::size_t count) {
    const std::array<double, 5> step = Steps(p);
    const double n = static_cast<double>(count);
    std::array<std::size_t, 5> places{};
    double previous = 0;
    for (int i = 0; i < 5; ++i) {
        // Markers on distinct order statistics, as near their wanted places as that allows.
        previous = std::clamp(std::round(1 + (n - 1) * step[i]), i == 0 ? 1.0 : previous + 1, n - (4 - i));
        places[i] = static_cast<std::size_t>(previous) - 1;
    }
    return places;
}

StreamingQuantile::StreamingQuantile(double p, const std::vector<double>& ordered) {
    step_ = Steps(p);
    const double n = static_cast<double>(ordered.size());
    const std::array<std::size_t, 5> places = Places(p, ordered.size());
    for (int i = 0; i < 5; ++i) {
        // want_ is the ideal, fractional place from 1, and n_ the whole place the marker really
        // has. Add compares the two to decide when a marker must move.
        want_[i] = 1 + (n - 1) * step_[i];
        n_[i] = static_cast<double>(places[i] + 1);
        q_[i] = ordered[places[i]];
    }
}

// The height of marker i after a move by d (1 or -1), on the parabola through it and its two
// neighbours. With places 1, 3, 6, heights 10, 20, 50 and d = 1 it is 20 + (3 * 30 / 3 + 2 * 10 /
// 2) / 5 = 28. The divisors are not zero, as the markers keep distinct places.
double StreamingQuantile::Parabolic(int i, double d) const {
    return q_[i] + d / (n_[i + 1] - n_[i - 1]) *
                       ((n_[i] - n_[i - 1] + d) * (q_[i + 1] - q_[i]) / (n_[i + 1] - n_[i]) +
                        (n_[i + 1] - n_[i] - d) * (q_[i] - q_[i - 1]) / (n_[i] - n_[i - 1]));
}

// The same move along the straight line to the neighbour on the side of d: 30 for the numbers
// above, and 15 for d = -1.
double StreamingQuantile::Linear(int i, int d) const {
    return q_[i] + d * (q_[i + d] - q_[i]) / (n_[i + d] - n_[i]);
}

// Takes constant time and memory per value: finds the cell, shifts the places of the markers above
// it, then lets each inner marker move by at most one place.
void StreamingQuantile::Add(double x) {
    int k;  // the cell x falls in
    if (x < q_[0]) {
        q_[0] = x;
        k = 0;
    } else if (x >= q_[4]) {
        q_[4] = std::max(q_[4], x);
        k = 3;
    } else {
        // Ends at k = 3 at the latest, since x is below q_[4] here.
        k = 0;
        while (x >= q_[k + 1]) ++k;
    }
    // The markers above x now have one more value below them, so their places rise by one, while
    // the wanted places of all five rise by their fractions.
    for (int i = k + 1; i < 5; ++i) n_[i] += 1;
    for (int i = 0; i < 5; ++i) want_[i] += step_[i];
    for (int i = 1; i <= 3; ++i) {
        const double d = want_[i] - n_[i];
        // A marker moves once it is a whole place off, and only if the neighbour on that side is
        // more than one place away; otherwise two markers would share a place and the divisions
        // above would fail.
        if ((d >= 1 && n_[i + 1] - n_[i] > 1) || (d <= -1 && n_[i - 1] - n_[i] < -1)) {
            const int sign = d > 0 ? 1 : -1;
            const double q = Parabolic(i, sign);
            // The parabola can overshoot a neighbour. Its height is taken only when strictly
            // between the two, so that the heights stay in order for the cell search.
            q_[i] = q_[i - 1] < q && q < q_[i + 1] ? q : Linear(i, sign);
            n_[i] += sign;
        }
    }
}

// --- the bands ----------------------------------------------------------------------------------

namespace {

// Fewer values than this stay exact when the budget is spent: the markers of
// the 5th percentile need distinct order statistics below it.
constexpr std::size_t kFewestEstimated = 100;

}  // namespace

// The budget has a floor of 200 values per cell. Cells under kFewestEstimated stay exact, so after
// an Overflow at most 99 per cell remain, less than half the floor: each Overflow converts some
// cell and frees room. With 2 outputs, Years = 10 and no scenarios there are 22 cells, a floor of
// 4400 and at most 2178 values kept. The plan is held by reference and must outlive this object.
SeriesBands::SeriesBands(const BatchPlan& plan, std::size_t exactValues)
    : plan_(plan),
      format_(plan),
      scenarios_(plan.Design == DesignKind::Scenarios ? std::max<std::size_t>(plan.Scenarios.size(), 1) : 1),
      budget_(std::max(exactValues, 2 * kFewestEstimated * scenarios_ * plan.Series.size() * YearsOf(plan))),
      cells_(scenarios_ * plan.Series.size() * YearsOf(plan)) {}

// With 2 outputs and Years = 10, scenario 1, series 1, year 3 is cell (1 * 2 + 1) * 11 + 3 = 36.
// The indices are not checked.
SeriesBands::Cell& SeriesBands::CellOf(std::size_t scenario, std::size_t series, int year) {
    return cells_[(scenario * plan_.Series.size() + series) * YearsOf(plan_) + static_cast<std::size_t>(year)];
}

const SeriesBands::Cell& SeriesBands::CellOf(std::size_t scenario, std::size_t series, int year) const {
    return cells_[(scenario * plan_.Series.size() + series) * YearsOf(plan_) + static_cast<std::size_t>(year)];
}

// The scenarios of one sample follow one another (BatchRunner), and plain
// scenarios are runs 1, 2, ... in the plan's order.
std::size_t SeriesBands::ScenarioOf(std::int64_t run) const {
    // A line read back carries no scenario, so it is worked out from the run number, which starts
    // at 1: with 3 scenarios, run 5 belongs to scenario 4 % 3 = 1.
    return static_cast<std::size_t>(run - 1) % scenarios_;
}

void SeriesBands::Add(const BatchRow& row) {
    if (row.Series.empty()) return;
    // A negative Scenario means the row has none, and its values go to the first block of cells.
    const std::size_t years = YearsOf(plan_), scenario = row.Scenario >= 0 ? static_cast<std::size_t>(row.Scenario) : 0;
    for (std::size_t s = 0; s < plan_.Series.size(); ++s)
        for (int year = format_.FirstYear(s); year <= plan_.Years; ++year)
            Add(s, year, row.Series[s * years + static_cast<std::size_t>(year)], scenario);
}

void SeriesBands::Add(std::size_t series, int year, double value, std::size_t scenario) {
    // A year without a value is left out entirely, so Count may be lower than the number of runs
    // added.
    if (std::isnan(value)) return;
    Cell& c = CellOf(scenario, series, year);
    // Count and Sum go on after the cell is estimated, so the mean comes from all values even when
    // the percentiles are estimates.
    ++c.Count;
    c.Sum += value;
    if (!c.Estimates.empty()) {
        for (StreamingQuantile& q : c.Estimates) q.Add(value);
        return;
    }
    c.Values.push_back(value);
    if (++stored_ > budget_) Overflow();
}

// The budget is spent: the years with many values go over to estimates.
void SeriesBands::Overflow() {
    // Counted afresh from the cells that stay exact. A cell estimated earlier has no values left,
    // so it takes the first branch and adds nothing.
    stored_ = 0;
    for (Cell& c : cells_) {
        if (c.Values.size() < kFewestEstimated) {
            stored_ += c.Values.size();
            continue;
        }
        // Only the markers' order statistics are needed: selected, not all sorted.
        std::vector<std::size_t> places;
        for (double p : {0.05, 0.95})
            for (std::size_t place : StreamingQuantile::Places(p, c.Values.size())) places.push_back(place);
        // In rising order each selection works only on the part after the last place, and the
        // order statistics already set are not disturbed. Both percentiles want the minimum and
        // the maximum, hence the repeated places.
        std::sort(places.begin(), places.end());
        auto from = c.Values.begin();
        for (std::size_t place : places) {
            const auto at = c.Values.begin() + static_cast<std::ptrdiff_t>(place);
            if (at < from) continue;  // a place twice
            std::nth_element(from, at, c.Values.end());
            from = at + 1;
        }
        // P5 first, then P95, the order At reads them in. The markers must be built before the
        // values are released; the swap gives the memory back, which clear() need not do.
        c.Estimates = {StreamingQuantile(0.05, c.Values), StreamingQuantile(0.95, c.Values)};
        std::vector<double>().swap(c.Values);
    }
}

SeriesBands::Band SeriesBands::At(std::size_t series, int year, std::size_t scenario) const {
    const Cell& c = CellOf(scenario, series, year);
    Band b;
    b.Count = c.Count;
    if (!c.Estimates.empty()) {
        b.Mean = c.Sum / static_cast<double>(c.Count);
        b.P5 = c.Estimates[0].Value();
        b.P95 = c.Estimates[1].Value();
        b.Exact = false;
        return b;
    }
    // A copy, because Percentile reorders its argument and At is const. An empty cell gives NaN
    // for all three figures.
    std::vector<double> values = c.Values;
    b.Mean = c.Count > 0 ? c.Sum / static_cast<double>(c.Count) : std::nan("");
    b.P5 = Percentile(values, 0.05);
    b.P95 = Percentile(values, 0.95);
    return b;
}

// One row per output, scenario and year, with charts that refer to those rows. Without scenarios
// an output gets one band chart, in a crossed plan one per scenario, and in a plain scenario plan
// a single chart with a line per scenario.
SummarySheet SeriesBands::Sheet() const {
    const bool scenarios = plan_.Design == DesignKind::Scenarios, crossed = scenarios && plan_.Crossed;
    SummarySheet s;
    s.Name = "Series";
    s.Headings = {"Output", "Year", "Runs", "Mean", "P5", "P95", "Percentiles"};
    if (scenarios) s.Headings.insert(s.Headings.begin() + 1, "Scenario");
    s.ColumnWidths = {40};
    if (scenarios) s.ColumnWidths.push_back(24);
    // Columns count from 0, and these must follow the order of Headings and of the cells in row
    // below.
    const int at = scenarios ? 1 : 0;  // the columns after Output move along by the scenario's
    const int year = 1 + at, mean = 3 + at, p5 = 4 + at, p95 = 5 + at;
    bool estimated = false;
    for (std::size_t o = 0; o < plan_.Series.size(); ++o) {
        const PlanOutput& output = plan_.Series[o];
        SummaryChart lines{SummaryChart::Kind::Scatter, output.Name, "Year", output.Heading, {}};
        for (std::size_t sc = 0; sc < scenarios_; ++sc) {
            // Chart ranges count the first data row as 1. An output with years 0 to 10 fills rows
            // 1 to 11, and the next block starts at 12.
            const int first = static_cast<int>(s.Rows.size()) + 1;
            for (int y = format_.FirstYear(o); y <= plan_.Years; ++y) {
                const Band b = At(o, y, sc);
                estimated = estimated || !b.Exact;
                // A chart or formula cannot use NaN or infinity, so such a value becomes an empty
                // cell.
                const auto number = [](double v) { return std::isfinite(v) ? SummaryCell(v) : SummaryCell(); };
                std::vector<SummaryCell> row{output.Name, static_cast<double>(y), static_cast<double>(b.Count),
                                             number(b.Mean), number(b.P5), number(b.P95),
                                             std::string(b.Exact ? "exact" : "estimated")};
                if (scenarios) row.insert(row.begin() + 1, plan_.Scenarios[sc].Name);
                s.Rows.push_back(std::move(row));
            }
            const int last = static_cast<int>(s.Rows.size());
            const SummaryRange years{first, year, last, year};
            if (scenarios && !crossed) {
                // A plain scenario's one run: a line each, in one chart.
                lines.Series.push_back({plan_.Scenarios[sc].Name, years, {first, mean, last, mean}});
                continue;
            }
            SummaryChart band{SummaryChart::Kind::Scatter,
                              crossed ? output.Name + " (" + plan_.Scenarios[sc].Name + ")" : output.Name, "Year",
                              output.Heading, {}};
            for (const auto& [name, column] : {std::pair{"P95", p95}, {"Mean", mean}, {"P5", p5}})
                band.Series.push_back({name, years, {first, column, last, column}});
            s.Charts.push_back(std::move(band));
        }
        if (!lines.Series.empty()) s.Charts.push_back(std::move(lines));
    }
    if (scenarios && !crossed) {
        s.Notes = {"Each series output's values by year in each scenario, from its one run (also in series.csv)",
                   "Mean, P5 and P95 are the run's value; Runs is 0 where the scenario's run did not run."};
        return s;
    }
    s.Notes = {std::string("Each series output's mean and 5 to 95 % band over the runs that ran, by year") +
                   (crossed ? ", for each scenario over its samples" : "") + " (every run's values: series.csv)",
               estimated ? "P5 and P95: exact (linear between the sorted values) up to a fixed number of values; the years "
                           "marked estimated went on by the P-square algorithm (Jain and Chlamtac, 1985) past it."
                         : "P5 and P95: percentiles, linear between the sorted values."};
    return s;
}

}  // namespace pkavra
