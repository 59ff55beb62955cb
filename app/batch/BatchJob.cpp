#include "BatchJob.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <queue>
#include <regex>
#include <set>
#include <string_view>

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

// Streams the rows into a file of the results' set, in pieces so that
// memory stays flat. The file is made in the set's temporary folder and
// named when the batch knows whether it is complete.
class CsvSink {
public:
    CsvSink(const ReplacementFileSet& set, const std::vector<std::string>& header)
        : file_(set.temporaryFolder() / "rows") {
        AppendCsvLine(buffer_, header);
    }
    void Add(const BatchPlan& plan, const BatchRow& row) {
        AppendRow(buffer_, plan, row);
        if (buffer_.size() > (1u << 20)) Flush();
    }
    // The complete file as the set's file `name`.
    void Commit(ReplacementFileSet& set, const std::string& name) {
        Flush();
        file_.commit();
        std::error_code ec;
        fs::rename(file_.target(), set.place(name), ec);
        if (ec) throw FileError(file_.target(), "cannot be renamed: " + ec.message());
    }

private:
    void Flush() {
        file_.write(buffer_);
        buffer_.clear();
    }
    ReplacementFile file_;
    std::string buffer_;
};

// The names of a batch's files: those of complete results, or of partial ones.
struct ResultNames {
    std::string Runs, Summary;
};

ResultNames NamesOf(const BatchJobOptions& options, bool complete) {
    const std::string partial = complete ? "" : "-partial";
    if (options.ShardCount > 1) {
        const std::string shard = ShardFileName(options.ShardIndex, options.ShardCount);
        return {shard.substr(0, shard.size() - 4) + partial + ".csv", ""};
    }
    return {"runs" + partial + ".csv", "summary" + partial + ".xlsx"};
}

fs::path FolderOf(const BatchPlan& plan, const std::optional<fs::path>& folder) {
    return folder ? *folder : plan.ResultsFolder;
}

// Runs `write`; a file error names `shown`, the file as the user will find it,
// not the set's temporary folder.
template <class Write>
void Naming(const fs::path& shown, Write write) {
    try {
        write();
    } catch (const FileError& e) {
        throw FileError(shown, e.problem());
    }
}

void Count(const BatchSummary& summary, BatchJobReport& report) {
    report.Runs = summary.Runs();
    report.Refused = summary.Refused();
    report.Stopped = summary.Stopped();
    report.Problems = summary.Problems();
}

// A scenario's name as a file name (see ScenarioFileNames).
std::string FileNameOf(const std::string& name) {
    constexpr std::size_t kMaxBytes = 200;
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ? '_' : c;
    }
    if (out.size() > kMaxBytes) {
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
    }
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    if (out.back() == ' ' || out.back() == '.') out.back() = '_';
    return out;
}

std::string Folded(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Each scenario's whole output workbook, written as a single run writes its
// own: into the workbook already in the folder (which keeps the rest of its
// contents), else into a new one made from the output template.
void WriteScenarioWorkbooks(const BatchRunner& runner, const ProgramFiles& files, const fs::path& folder,
                            ReplacementFileSet& set) {
    const std::vector<std::string> names = ScenarioFileNames(runner.Plan());
    const std::unique_ptr<BatchRunner::Model> model = runner.NewModel();
    for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
        const BatchRow row = runner.RunOne(run, *model);
        if (row.State != BatchRow::Status::Ok) continue;
        const std::string& name = names[static_cast<std::size_t>(row.Scenario)];
        Naming(folder / name, [&] {
            WriteResultsWorkbook(model->Collector, model->Store.SiteInfo, files.OutputTemplate(), folder / name,
                                 set.place(name));
        });
    }
}

}  // namespace

std::string ShardFileName(int index, int count) {
    return "runs-shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".csv";
}

std::vector<std::string> ScenarioFileNames(const BatchPlan& plan) {
    std::set<std::string> taken{"summary.xlsx", "summary-partial.xlsx"};
    std::vector<std::string> names;
    for (const Scenario& s : plan.Scenarios) {
        const std::string base = FileNameOf(s.Name);
        std::string name = base + ".xlsx";
        for (int n = 2; taken.count(Folded(name)) > 0; ++n) name = base + " (" + std::to_string(n) + ").xlsx";
        taken.insert(Folded(name));
        names.push_back(name);
    }
    return names;
}

BatchJobReport RunBatch(const BatchPlan& plan, const ProgramFiles& files, const BatchJobOptions& options) {
    const BatchRunner runner(plan, files, options.Stop);
    BatchJobReport report;
    report.Folder = FolderOf(plan, options.ResultsFolder);
    report.Planned = runner.ShardRunCount(options.ShardIndex, options.ShardCount);
    if (runner.Stopped()) {
        report.Interrupted = true;
        return report;
    }
    const bool sharded = options.ShardCount > 1;
    const bool full = options.Full && plan.Design == DesignKind::Scenarios;
    const ResultNames complete = NamesOf(options, true), partial = NamesOf(options, false);
    // Whatever could stop the files from being written is found before the runs.
    ReplacementFileSet set(report.Folder);
    for (const ResultNames& names : {complete, partial})
        for (const std::string& name : {names.Runs, names.Summary})
            if (!name.empty()) set.check(name);
    if (full)
        for (const std::string& name : ScenarioFileNames(plan)) set.check(name);
    if (std::error_code ec; full && !fs::exists(files.OutputTemplate(), ec))
        throw CommandError("Cannot find the template \"" + files.OutputTemplate().string() + "\".");

    std::optional<CsvSink> sink;
    Naming(report.Folder / complete.Runs, [&] { sink.emplace(set, CsvHeader(plan, runner)); });
    BatchSummary summary(plan, runner.ParamNames(), runner.MorrisPoints());
    BatchOptions run{options.Threads, options.ShardIndex, options.ShardCount, options.Stop, options.Progress};
    const bool done = runner.Run(run, [&](const BatchRow& row) {
        Naming(report.Folder / complete.Runs, [&] { sink->Add(plan, row); });
        summary.Add(row);
    });
    Count(summary, report);
    report.Interrupted = !done;
    if (summary.Runs() == 0 && !done) return report;  // stopped before a run was done: nothing to keep
    const ResultNames& names = done ? complete : partial;
    Naming(report.Folder / names.Runs, [&] { sink->Commit(set, names.Runs); });
    if (!sharded)
        Naming(report.Folder / names.Summary,
               [&] { WriteSummaryWorkbook(set.place(names.Summary), summary.Sheets(report.Planned)); });
    if (done && full) WriteScenarioWorkbooks(runner, files, report.Folder, set);
    if (done) {
        set.drop(partial.Runs);
        if (!sharded) set.drop(partial.Summary);
    }
    report.Files = set.commit();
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
    const ResultNames complete = NamesOf({}, true), partial = NamesOf({}, false);
    ReplacementFileSet set(report.Folder);
    for (const std::string& name : {complete.Runs, complete.Summary}) set.check(name);
    std::optional<CsvSink> sink;
    Naming(report.Folder / complete.Runs, [&] { sink.emplace(set, header); });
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
        Naming(report.Folder / complete.Runs, [&] { sink->Add(plan, row); });
        summary.Add(row);
        ++expected;
        if (inputs[s].Next()) heads.emplace(inputs[s].Run, s);
    }
    report.Planned = runner.RunCount();
    if (expected - 1 != report.Planned)
        throw PlanError("the shards hold runs 1 to " + std::to_string(expected - 1) + " of the plan's " +
                        std::to_string(report.Planned) + " (a shard is missing or was stopped)");
    Count(summary, report);
    Naming(report.Folder / complete.Runs, [&] { sink->Commit(set, complete.Runs); });
    Naming(report.Folder / complete.Summary,
           [&] { WriteSummaryWorkbook(set.place(complete.Summary), summary.Sheets(report.Planned)); });
    set.drop(partial.Runs);
    set.drop(partial.Summary);
    report.Files = set.commit();
    return report;
}

}  // namespace pkavra
