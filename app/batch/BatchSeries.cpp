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
    const double h = (static_cast<double>(values.size()) - 1) * p;
    const auto lo = static_cast<std::ptrdiff_t>(std::floor(h));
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
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

// --- series.csv ---------------------------------------------------------------------------------

SeriesFormat::SeriesFormat(const BatchPlan& plan) : years_(plan.Years) {
    for (const PlanOutput& o : plan.Series) {
        const std::string quantity = CsvField(o.Name);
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
    std::size_t most = 0;
    for (const std::string& m : middles_) most += runLength + m.size() + kNumber;
    const std::size_t start = out.size();
    out.resize(start + most);
    char* p = out.data() + start;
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
            if (!std::isnan(v)) p = std::to_chars(p, p + kNumber - 1, v).ptr;
            *p++ = '\n';
        }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

SeriesReader::SeriesReader(const fs::path& file, const BatchPlan& plan) : file_(file), years_(plan.Years) {
    for (const PlanOutput& o : plan.Series) quantities_.push_back(CsvField(o.Name));
    in_.open(file, std::ios::binary);
    if (!in_) throw FileError(file, "cannot be read");
    std::string header;
    std::getline(in_, header);
    if (header + "\n" != SeriesFormat::kHeader) Fail("its columns are not run,year,quantity,value");
}

void SeriesReader::Fail(const std::string& what) const {
    throw PlanError(file_.string() + ", line " + std::to_string(lineNumber_) + ": " + what);
}

bool SeriesReader::Next(SeriesLine& line) {
    line.Text.clear();
    if (!std::getline(in_, line.Text)) {
        if (in_.bad()) throw FileError(file_, "cannot be read");
        return false;
    }
    ++lineNumber_;
    const int first = lineNumber_;
    const std::size_t c1 = line.Text.find(','), c2 = c1 == std::string::npos ? c1 : line.Text.find(',', c1 + 1);
    std::int64_t year = -1;
    if (c2 == std::string::npos || !ParseWhole(std::string_view(line.Text).substr(0, c1), line.Run) || line.Run < 1 ||
        !ParseWhole(std::string_view(line.Text).substr(c1 + 1, c2 - c1 - 1), year) || year < 0 || year > years_)
        Fail("not a line of run, year, quantity and value");
    line.Year = static_cast<int>(year);
    // A quantity's name may hold a line end inside its quotes: such a line goes on.
    for (;;) {
        const std::string_view rest = std::string_view(line.Text).substr(c2 + 1);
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
        const bool goesOn = std::any_of(quantities_.begin(), quantities_.end(), [&](const std::string& name) {
            return name.size() > rest.size() && name.starts_with(rest) && name[rest.size()] == '\n';
        });
        std::string more;
        if (!goesOn || !std::getline(in_, more)) {
            lineNumber_ = first;
            Fail("the plan has no series output " + std::string(rest.substr(0, rest.rfind(','))));
        }
        ++lineNumber_;
        line.Text += '\n';
        line.Text += more;
    }
    line.Text += '\n';
    return true;
}

// --- P-square -----------------------------------------------------------------------------------

StreamingQuantile::StreamingQuantile(double p, const std::vector<double>& sorted) {
    step_ = {0, p / 2, p, (1 + p) / 2, 1};
    const double n = static_cast<double>(sorted.size());
    for (int i = 0; i < 5; ++i) {
        want_[i] = 1 + (n - 1) * step_[i];
        // Markers on distinct order statistics, as near their wanted places as that allows.
        n_[i] = std::clamp(std::round(want_[i]), i == 0 ? 1.0 : n_[i - 1] + 1, n - (4 - i));
        q_[i] = sorted[static_cast<std::size_t>(n_[i]) - 1];
    }
}

double StreamingQuantile::Parabolic(int i, double d) const {
    return q_[i] + d / (n_[i + 1] - n_[i - 1]) *
                       ((n_[i] - n_[i - 1] + d) * (q_[i + 1] - q_[i]) / (n_[i + 1] - n_[i]) +
                        (n_[i + 1] - n_[i] - d) * (q_[i] - q_[i - 1]) / (n_[i] - n_[i - 1]));
}

double StreamingQuantile::Linear(int i, int d) const {
    return q_[i] + d * (q_[i + d] - q_[i]) / (n_[i + d] - n_[i]);
}

void StreamingQuantile::Add(double x) {
    int k;  // the cell x falls in
    if (x < q_[0]) {
        q_[0] = x;
        k = 0;
    } else if (x >= q_[4]) {
        q_[4] = std::max(q_[4], x);
        k = 3;
    } else {
        k = 0;
        while (x >= q_[k + 1]) ++k;
    }
    for (int i = k + 1; i < 5; ++i) n_[i] += 1;
    for (int i = 0; i < 5; ++i) want_[i] += step_[i];
    for (int i = 1; i <= 3; ++i) {
        const double d = want_[i] - n_[i];
        if ((d >= 1 && n_[i + 1] - n_[i] > 1) || (d <= -1 && n_[i - 1] - n_[i] < -1)) {
            const int sign = d > 0 ? 1 : -1;
            const double q = Parabolic(i, sign);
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

SeriesBands::SeriesBands(const BatchPlan& plan, std::size_t exactValues)
    : plan_(plan),
      format_(plan),
      budget_(std::max(exactValues, 2 * kFewestEstimated * plan.Series.size() * YearsOf(plan))),
      cells_(plan.Series.size() * YearsOf(plan)) {}

void SeriesBands::Add(const BatchRow& row) {
    if (row.Series.empty()) return;
    const std::size_t years = YearsOf(plan_);
    for (std::size_t s = 0; s < plan_.Series.size(); ++s)
        for (int year = format_.FirstYear(s); year <= plan_.Years; ++year)
            Add(s, year, row.Series[s * years + static_cast<std::size_t>(year)]);
}

void SeriesBands::Add(std::size_t series, int year, double value) {
    if (std::isnan(value)) return;
    Cell& c = cells_[series * YearsOf(plan_) + static_cast<std::size_t>(year)];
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
    stored_ = 0;
    for (Cell& c : cells_) {
        if (c.Values.size() < kFewestEstimated) {
            stored_ += c.Values.size();
            continue;
        }
        std::sort(c.Values.begin(), c.Values.end());
        c.Estimates = {StreamingQuantile(0.05, c.Values), StreamingQuantile(0.95, c.Values)};
        std::vector<double>().swap(c.Values);
    }
}

SeriesBands::Band SeriesBands::At(std::size_t series, int year) const {
    const Cell& c = cells_[series * YearsOf(plan_) + static_cast<std::size_t>(year)];
    Band b;
    b.Count = c.Count;
    if (!c.Estimates.empty()) {
        b.Mean = c.Sum / static_cast<double>(c.Count);
        b.P5 = c.Estimates[0].Value();
        b.P95 = c.Estimates[1].Value();
        b.Exact = false;
        return b;
    }
    std::vector<double> values = c.Values;
    b.Mean = c.Count > 0 ? c.Sum / static_cast<double>(c.Count) : std::nan("");
    b.P5 = Percentile(values, 0.05);
    b.P95 = Percentile(values, 0.95);
    return b;
}

SummarySheet SeriesBands::Sheet() const {
    SummarySheet s;
    s.Name = "Series";
    s.Headings = {"Output", "Year", "Runs", "Mean", "P5", "P95", "Percentiles"};
    s.ColumnWidths = {40};
    bool estimated = false;
    for (std::size_t o = 0; o < plan_.Series.size(); ++o) {
        const int first = static_cast<int>(s.Rows.size()) + 1;
        for (int year = format_.FirstYear(o); year <= plan_.Years; ++year) {
            const Band b = At(o, year);
            estimated = estimated || !b.Exact;
            const auto number = [](double v) { return std::isfinite(v) ? SummaryCell(v) : SummaryCell(); };
            s.Rows.push_back({plan_.Series[o].Name, static_cast<double>(year), static_cast<double>(b.Count),
                              number(b.Mean), number(b.P5), number(b.P95), std::string(b.Exact ? "exact" : "estimated")});
        }
        const int last = static_cast<int>(s.Rows.size());
        SummaryChart chart{SummaryChart::Kind::Scatter, plan_.Series[o].Name, "Year", plan_.Series[o].Heading, {}};
        for (const auto& [name, column] : {std::pair{"P95", 5}, {"Mean", 3}, {"P5", 4}})
            chart.Series.push_back({name, {first, 1, last, 1}, {first, column, last, column}});
        s.Charts.push_back(std::move(chart));
    }
    s.Notes = {"Each series output's mean and 5 to 95 % band over the runs that ran, by year "
               "(every run's values: series.csv)",
               estimated ? "P5 and P95: exact (linear between the sorted values) up to a fixed number of values; the years "
                           "marked estimated went on by the P-square algorithm (Jain and Chlamtac, 1985) past it."
                         : "P5 and P95: percentiles, linear between the sorted values."};
    return s;
}

}  // namespace pkavra
