#include "BatchJob.h"

#include <algorithm>
#include <cmath>
#include <queue>
#include <regex>

#include "BatchRunner.h"
#include "BatchSummary.h"
#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/Workbook.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> CsvHeader(const BatchPlan& plan, const BatchRunner& runner) {
    std::vector<std::string> h{"run"};
    if (plan.Design == DesignKind::Scenarios) h.push_back("scenario");
    h.insert(h.end(), runner.ParamNames().begin(), runner.ParamNames().end());
    for (const PlanOutput& o : plan.Outputs) h.push_back(o.Name);
    h.insert(h.end(), {"status", "reason"});
    return h;
}

std::string Field(double v) { return std::isnan(v) ? std::string() : CsvNumber(v); }

void AppendRow(std::string& out, const BatchPlan& plan, const BatchRow& row) {
    std::vector<std::string> f{std::to_string(row.Run)};
    if (row.Scenario >= 0) f.push_back(plan.Scenarios[static_cast<std::size_t>(row.Scenario)].Name);
    for (double v : row.Params) f.push_back(Field(v));
    for (double v : row.Outputs) f.push_back(Field(v));
    f.emplace_back(StatusText(row.State));
    f.push_back(row.Reason);
    AppendCsvLine(out, f);
}

// Streams the rows into a file, in pieces so that memory stays flat.
class CsvSink {
public:
    CsvSink(const fs::path& file, const std::vector<std::string>& header) : file_(file) { AppendCsvLine(buffer_, header); }
    void Add(const BatchPlan& plan, const BatchRow& row) {
        AppendRow(buffer_, plan, row);
        if (buffer_.size() > (1u << 20)) Flush();
    }
    void Commit() {
        Flush();
        file_.commit();
    }

private:
    void Flush() {
        file_.write(buffer_);
        buffer_.clear();
    }
    ReplacementFile file_;
    std::string buffer_;
};

fs::path FolderOf(const BatchPlan& plan, const std::optional<fs::path>& folder) {
    const fs::path f = folder ? *folder : plan.ResultsFolder;
    std::error_code ec;
    fs::create_directories(f, ec);
    if (ec) throw FileError(f, "cannot be made: " + ec.message());
    return f;
}

void WriteSummary(const BatchPlan& plan, const BatchSummary& summary, std::int64_t planned, BatchJobReport& report) {
    const fs::path file = report.Folder / "summary.xlsx";
    WriteSummaryWorkbook(file, summary.Sheets(planned));
    report.Files.push_back(file);
    report.Runs = summary.Runs();
    report.Refused = summary.Refused();
    report.Stopped = summary.Stopped();
    report.Problems = summary.Problems();
    (void)plan;
}

// A scenario's name as a file name: letters, digits, spaces, - and _ kept.
std::string FileNameOf(const std::string& name) {
    std::string out;
    for (unsigned char c : name) out += std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.' ? static_cast<char>(c) : '_';
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    return out;
}

// Each scenario's whole output workbook, written as a single run writes its
// own: into the workbook already there (which keeps the rest of its
// contents), else into a new one made from the output template.
void WriteScenarioWorkbooks(const BatchRunner& runner, const ProgramFiles& files, BatchJobReport& report) {
    const std::unique_ptr<BatchRunner::Model> model = runner.NewModel();
    for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
        const BatchRow row = runner.RunOne(run, *model);
        if (row.State != BatchRow::Status::Ok) continue;
        const fs::path target =
            report.Folder / (FileNameOf(runner.Plan().Scenarios[static_cast<std::size_t>(row.Scenario)].Name) + ".xlsx");
        WriteResultsWorkbook(model->Collector, model->Store.SiteInfo, files.OutputTemplate(), target);
        report.Files.push_back(target);
    }
}

}  // namespace

std::string ShardFileName(int index, int count) {
    return "runs-shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".csv";
}

BatchJobReport RunBatch(const BatchPlan& plan, const ProgramFiles& files, const BatchJobOptions& options) {
    const BatchRunner runner(plan, files);
    BatchJobReport report;
    report.Folder = FolderOf(plan, options.ResultsFolder);
    report.Planned = runner.ShardRunCount(options.ShardIndex, options.ShardCount);
    const bool sharded = options.ShardCount > 1;
    const fs::path csv = report.Folder / (sharded ? ShardFileName(options.ShardIndex, options.ShardCount) : "runs.csv");
    CsvSink sink(csv, CsvHeader(plan, runner));
    BatchSummary summary(plan, runner.ParamNames(), runner.MorrisPoints());
    BatchOptions run{options.Threads, options.ShardIndex, options.ShardCount, options.Stop, options.Progress};
    runner.Run(run, [&](const BatchRow& row) {
        sink.Add(plan, row);
        summary.Add(row);
    });
    sink.Commit();
    report.Files.push_back(csv);
    if (sharded) {
        report.Runs = summary.Runs();
        report.Refused = summary.Refused();
        report.Stopped = summary.Stopped();
        report.Problems = summary.Problems();
        return report;
    }
    WriteSummary(plan, summary, report.Planned, report);
    if (options.Full && plan.Design == DesignKind::Scenarios) WriteScenarioWorkbooks(runner, files, report);
    return report;
}

// --- merging ----------------------------------------------------------------------------------

namespace {

// One shard's file, read a row at a time.
struct ShardFile {
    fs::path File;
    std::string Text;
    std::unique_ptr<CsvReader> Reader;
    std::vector<std::string> Fields;
    int Line = 0;
    std::int64_t Run = 0;

    bool Next() {
        if (!Reader->Next(Fields, Line)) return false;
        double v = 0;
        if (!ParseCsvNumber(Fields.empty() ? "" : Fields[0], v) || v < 1 || v != std::floor(v))
            throw PlanError(File.string() + ", line " + std::to_string(Line) + ": \"" + (Fields.empty() ? "" : Fields[0]) +
                            "\" is not a run number");
        Run = static_cast<std::int64_t>(v);
        return true;
    }
};

BatchRow RowOf(const BatchPlan& plan, const ShardFile& f, std::size_t params) {
    const std::vector<std::string>& x = f.Fields;
    BatchRow row;
    row.Run = f.Run;
    std::size_t i = 1;
    auto number = [&](const std::string& text) {
        double v = std::nan("");
        if (!text.empty() && !ParseCsvNumber(text, v))
            throw PlanError(f.File.string() + ", line " + std::to_string(f.Line) + ": \"" + text + "\" is not a number");
        return v;
    };
    if (plan.Design == DesignKind::Scenarios) {
        const auto s = std::find_if(plan.Scenarios.begin(), plan.Scenarios.end(), [&](const Scenario& sc) { return sc.Name == x[1]; });
        if (s == plan.Scenarios.end())
            throw PlanError(f.File.string() + ", line " + std::to_string(f.Line) + ": the plan has no scenario \"" + x[1] + "\"");
        row.Scenario = static_cast<int>(s - plan.Scenarios.begin());
        ++i;
    }
    for (std::size_t p = 0; p < params; ++p) row.Params.push_back(number(x[i++]));
    for (std::size_t o = 0; o < plan.Outputs.size(); ++o) row.Outputs.push_back(number(x[i++]));
    const std::string& status = x[i++];
    row.State = status == "ok" ? BatchRow::Status::Ok : status == "refused" ? BatchRow::Status::Refused : BatchRow::Status::Stopped;
    row.Reason = x[i];
    return row;
}

std::vector<fs::path> FindShards(const fs::path& folder) {
    static const std::regex name(R"(runs-shard-\d+-of-\d+\.csv)");
    std::vector<fs::path> found;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (std::regex_match(e.path().filename().string(), name)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    if (found.empty()) throw PlanError(folder.string() + ": there are no runs-shard-*-of-*.csv files to merge");
    return found;
}

}  // namespace

BatchJobReport MergeBatch(const BatchPlan& plan, const ProgramFiles& files, std::vector<fs::path> shards,
                          const std::optional<fs::path>& resultsFolder) {
    const BatchRunner runner(plan, files);
    BatchJobReport report;
    report.Folder = FolderOf(plan, resultsFolder);
    if (shards.empty()) shards = FindShards(report.Folder);
    const std::vector<std::string> header = CsvHeader(plan, runner);
    std::vector<ShardFile> inputs(shards.size());
    for (std::size_t s = 0; s < shards.size(); ++s) {
        ShardFile& f = inputs[s];
        f.File = shards[s];
        f.Text = ReadWholeFile(f.File, std::uintmax_t{64} << 30);
        f.Reader = std::make_unique<CsvReader>(f.Text, f.File);
        if (!f.Reader->Next(f.Fields, f.Line) || f.Fields != header)
            throw PlanError(f.File.string() + ": its columns are not those of the plan " + plan.File.string());
    }
    // The rows of all shards in the order of their runs.
    using Head = std::pair<std::int64_t, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::size_t s = 0; s < inputs.size(); ++s)
        if (inputs[s].Next()) heads.emplace(inputs[s].Run, s);
    const fs::path csv = report.Folder / "runs.csv";
    CsvSink sink(csv, header);
    BatchSummary summary(plan, runner.ParamNames(), runner.MorrisPoints());
    std::int64_t expected = 1;
    while (!heads.empty()) {
        const auto [run, s] = heads.top();
        heads.pop();
        if (run != expected)
            throw PlanError(inputs[s].File.string() + ", line " + std::to_string(inputs[s].Line) + ": run " +
                            std::to_string(run) + " where run " + std::to_string(expected) +
                            " was due (a shard is missing, or given twice)");
        const BatchRow row = RowOf(plan, inputs[s], runner.ParamNames().size());
        sink.Add(plan, row);
        summary.Add(row);
        ++expected;
        if (inputs[s].Next()) heads.emplace(inputs[s].Run, s);
    }
    report.Planned = runner.RunCount();
    if (expected - 1 != report.Planned)
        throw PlanError("the shards hold runs 1 to " + std::to_string(expected - 1) + " of the plan's " +
                        std::to_string(report.Planned) + " (a shard is missing or was stopped)");
    sink.Commit();
    report.Files.push_back(csv);
    WriteSummary(plan, summary, report.Planned, report);
    return report;
}

}  // namespace pkavra
