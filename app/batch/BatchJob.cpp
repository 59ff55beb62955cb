/*
 * Runs a batch plan, or merges the results of its shards, and writes the rows with their summary,
 * provenance and plan as one set of files. RunBatch and MergeBatch both hand their rows to a
 * BatchFiles, which streams them to temporary files and gathers the summary on the way. Its Commit
 * then puts the files into a ReplacementFileSet under the names of complete or partial results.
 * The set's own commit() comes last, so an error thrown before it ends the batch with the set
 * uncommitted. A stopped batch leaves partial files, which a resumed one reads back before it goes
 * on.
 */
#include "BatchJob.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <queue>
#include <regex>
#include <set>
#include <string_view>

#include "BatchProvenance.h"
#include "BatchRunner.h"
#include "BatchSeries.h"
#include "BatchSummary.h"
#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/Sha256.h"
#include "io/Workbook.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// This order of columns is shared: AppendRow writes its fields in it, RowOf reads them by
// position, and merging and resuming refuse a file whose header differs. A column added here must
// be added in both functions too.
std::vector<std::string> CsvHeader(const BatchPlan& plan, const BatchRunner& runner) {
    std::vector<std::string> h{"run"};
    if (plan.Design == DesignKind::Scenarios) h.push_back("scenario");
    h.insert(h.end(), runner.ParamNames().begin(), runner.ParamNames().end());
    for (const PlanOutput& o : plan.Outputs) h.push_back(o.Name);
    h.insert(h.end(), {"status", "reason"});
    return h;
}

// NaN, the mark for no value, becomes an empty field. RowOf turns an empty field back into NaN, so
// a row survives being written and read again.
std::string Field(double v) { return std::isnan(v) ? std::string() : CsvNumber(v); }

void AppendRow(std::string& out, const BatchPlan& plan, const BatchRow& row) {
    std::vector<std::string> f{std::to_string(row.Run)};
    // A negative index leaves the field out. The header has its scenario column by the plan's
    // design, so rows of a Scenarios plan must carry an index or their fields would shift by one
    // column.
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
    // The header waits in the buffer as its first text, so it reaches the file before the rows,
    // and also when no row follows.
    CsvSink(const ReplacementFileSet& set, const std::string& file, std::string header)
        : file_(set.temporaryFolder() / file), buffer_(std::move(header)) {}
    void Add(const BatchPlan& plan, const BatchRow& row) {
        AppendRow(buffer_, plan, row);
        // The size is tested after the row is appended, so the buffer can pass 1,048,576 bytes by
        // the length of one row, and a row is not split between two writes.
        if (buffer_.size() > (1u << 20)) Flush();
    }
    void Add(const SeriesFormat& format, const BatchRow& row) {
        format.Append(buffer_, row);
        if (buffer_.size() > (1u << 20)) Flush();
    }
    void Add(std::string_view text) {
        buffer_.append(text);
        if (buffer_.size() > (1u << 20)) Flush();
    }
    // The complete file as the set's file `name`.
    void Commit(ReplacementFileSet& set, const std::string& name) {
        // The last piece is still in memory here. Without this flush the file would lack its final
        // rows, or everything if the batch stayed below the buffer's limit.
        Flush();
        file_.commit();
        std::error_code ec;
        // The error code form of rename does not throw by itself, so a failure can be reported as
        // a FileError that names the file.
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

// The names of a batch's files: those of complete results, or of partial
// ones; empty: not written (no summary for a shard, no series file without
// series outputs).
struct ResultNames {
    std::string Runs, Series, Summary, Provenance, Plan;
    std::vector<std::string> All() const {
        std::vector<std::string> all;
        for (const std::string* n : {&Runs, &Series, &Summary, &Provenance, &Plan})
            if (!n->empty()) all.push_back(*n);
        return all;
    }
};

// Builds the names from one suffix, so the files of a batch can be matched by it. Shard 2 of 3,
// stopped early, gives "runs-shard-2-of-3-partial.csv" and no summary; a whole batch gives
// "runs.csv" and "summary.xlsx".
ResultNames NamesOf(const BatchPlan& plan, int shardIndex, int shardCount, bool complete) {
    std::string suffix;
    if (shardCount > 1) suffix = "-shard-" + std::to_string(shardIndex) + "-of-" + std::to_string(shardCount);
    if (!complete) suffix += "-partial";
    return {"runs" + suffix + ".csv", plan.Series.empty() ? "" : "series" + suffix + ".csv",
            shardCount > 1 ? "" : "summary" + suffix + ".xlsx", "provenance" + suffix + ".csv", "plan" + suffix + ".toml"};
}

ResultNames NamesOf(const BatchPlan& plan, const BatchJobOptions& options, bool complete) {
    return NamesOf(plan, options.ShardIndex, options.ShardCount, complete);
}

fs::path FolderOf(const BatchPlan& plan, const std::optional<fs::path>& folder) {
    return folder ? *folder : plan.ResultsFolder;
}

void Count(const BatchSummary& summary, BatchJobReport& report) {
    report.Runs = summary.Runs();
    report.Refused = summary.Refused();
    report.Stopped = summary.Stopped();
    report.Problems = summary.Problems();
}

// A scenario's name as a file name (see ScenarioFileNames).
std::string FileNameOf(const std::string& name) {
    // Leaves room for a number and the ending that ScenarioFileNames adds, as common file systems
    // allow 255 bytes or characters in a name.
    constexpr std::size_t kMaxBytes = 200;
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Control characters and those that Windows forbids in names become "_", so "a/b?" gives
        // "a_b_". Bytes above 0x7f pass unchanged, which keeps UTF-8 letters whole.
        out += byte < 0x20 || byte == 0x7f || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos ? '_' : c;
    }
    if (out.size() > kMaxBytes) {
        // out[cut] is the first byte to be dropped. If it continues a UTF-8 character, the cut
        // moves back to that character's first byte: with a two-byte character at 199 and 200, cut
        // becomes 199 and the whole character goes.
        std::size_t cut = kMaxBytes;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        out.resize(cut);
    }
    // This must come before the next line, because back() needs a string that is not empty. An
    // empty name becomes "_", and "." becomes "_." here and "__" after the next line.
    if (out.empty() || out.front() == '.') out.insert(out.begin(), '_');
    if (out.back() == ' ' || out.back() == '.') out.back() = '_';
    return out;
}

// Folds A to Z and leaves other bytes alone. The result serves to compare names, since some file
// systems take "Base.xlsx" and "base.xlsx" for the same file; the name written keeps its own case.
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
    // The scenarios are run once more here, one after another on a single model, because a batch
    // row holds just the plan's outputs while the workbook is written from the model's whole
    // Collector.
    const std::unique_ptr<BatchRunner::Model> model = runner.NewModel();
    for (std::int64_t run = 1; run <= runner.RunCount(); ++run) {
        const BatchRow row = runner.RunOne(run, *model);
        // A refused or stopped run has no complete results, so no workbook is placed in the set
        // for its scenario.
        if (row.State != BatchRow::Status::Ok) continue;
        const std::string& name = names[static_cast<std::size_t>(row.Scenario)];
        NamingFile(folder / name, [&] {
            WriteResultsWorkbook(model->Collector, model->Store.SiteInfo, files.OutputTemplate(), folder / name,
                                 set.place(name));
        });
    }
}

}  // namespace

namespace {

// The files of a batch as the rows come, and its summaries.
class BatchFiles {
public:
    BatchFiles(const BatchPlan& plan, const BatchRunner& runner, ReplacementFileSet& set, const fs::path& folder,
               const ResultNames& complete)
        : plan_(plan),
          folder_(folder),
          runsFile_(folder / complete.Runs),
          seriesFile_(folder / complete.Series),
          format_(plan),
          summary_(plan, runner.ParamNames(), runner.MorrisPoints()),
          bands_(plan) {
        std::string header;
        AppendCsvLine(header, CsvHeader(plan, runner));
        // The temporary name is neutral because the same file may end as complete or as partial
        // results; Commit gives it the final name.
        NamingFile(runsFile_, [&] { runs_.emplace(set, "rows", std::move(header)); });
        if (!complete.Series.empty())
            NamingFile(seriesFile_, [&] { series_.emplace(set, "series", SeriesFormat::kHeader); });
    }

    void Add(const BatchRow& row) {
        NamingFile(runsFile_, [&] { runs_->Add(plan_, row); });
        // series_ is filled only for a plan with series outputs, and its presence is the test for
        // them from here on. RowOf sets no series values, so for a row read back the series lines
        // must come separately through AddSeriesLine.
        if (series_) {
            NamingFile(seriesFile_, [&] { series_->Add(format_, row); });
            bands_.Add(row);
        }
        summary_.Add(row);
    }
    // A line of a series file read back: a stopped batch's, a shard's.
    void AddSeriesLine(const SeriesFileLine& line) {
        // The line is copied as it stood in its file, so its numbers are not formatted a second
        // time. Call this only for a plan with series outputs, as series_ is used without a test.
        NamingFile(seriesFile_, [&] { series_->Add(line.Text); });
        bands_.Add(line);
    }

    const BatchSummary& Summary() const { return summary_; }

    // The files under `names` in the set.
    void Commit(ReplacementFileSet& set, const ResultNames& names, const BatchProvenance& provenance,
                std::int64_t planned) {
        // These calls place the files in the set; the caller still has to call set.commit().
        // `names` may be the partial names although the object was built with the complete ones.
        NamingFile(folder_ / names.Runs, [&] { runs_->Commit(set, names.Runs); });
        if (series_) NamingFile(folder_ / names.Series, [&] { series_->Commit(set, names.Series); });
        if (!names.Summary.empty())
            NamingFile(folder_ / names.Summary,
                       [&] { WriteSummaryWorkbook(set.place(names.Summary), Sheets(provenance, planned)); });
        set.add(names.Provenance, ProvenanceCsv(provenance));
        set.add(names.Plan, plan_.Text);
    }

private:
    std::vector<SummarySheet> Sheets(const BatchProvenance& provenance, std::int64_t planned) const {
        std::vector<SummarySheet> sheets = summary_.Sheets(planned);
        std::vector<std::string>& notes = sheets.front().Notes;
        const std::vector<std::string> more = ProvenanceNotes(provenance);
        // After the lines that name the batch, its plan and its design.
        const auto at = std::min<std::ptrdiff_t>(3, static_cast<std::ptrdiff_t>(notes.size()));
        // The minimum above keeps the insertion inside the list: with two notes the place is 2,
        // its end, and with five it is 3, before the fourth note.
        notes.insert(notes.begin() + at, more.begin(), more.end());
        if (!plan_.Series.empty()) sheets.push_back(bands_.Sheet());
        return sheets;
    }

    // Held by reference, so the plan must outlive this object.
    const BatchPlan& plan_;
    fs::path folder_, runsFile_, seriesFile_;  // as the user will find them
    SeriesFormat format_;
    std::optional<CsvSink> runs_, series_;
    BatchSummary summary_;
    SeriesBands bands_;
};

}  // namespace

// Must agree with the name NamesOf gives a shard's complete runs and with the pattern in
// FindShards, or a merge would not find the file.
std::string ShardFileName(int index, int count) {
    return "runs-shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".csv";
}

std::vector<std::string> ScenarioFileNames(const BatchPlan& plan) {
    // The names of the batch's own summary count as taken from the start, since the workbooks go
    // into the same folder. A scenario called "Summary" therefore gets "Summary (2).xlsx".
    std::set<std::string> taken{"summary.xlsx", "summary-partial.xlsx"};
    std::vector<std::string> names;
    for (const Scenario& s : plan.Scenarios) {
        const std::string base = FileNameOf(s.Name);
        std::string name = base + ".xlsx";
        // Numbers start at 2 and rise until the folded name is free: "Base" and "base" give
        // "Base.xlsx" and "base (2).xlsx". The list keeps the order of the scenarios, because
        // WriteScenarioWorkbooks looks names up by scenario index.
        for (int n = 2; taken.count(Folded(name)) > 0; ++n) name = base + " (" + std::to_string(n) + ").xlsx";
        taken.insert(Folded(name));
        names.push_back(name);
    }
    return names;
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

    // Moves to the next row and returns false at the end of the file. The first field must be a
    // whole number of at least 1, so 0 and 1.5 are refused with the file and line. Fields and Run
    // are overwritten, so use a row before calling this again.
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
    // Field 0 is the run, already parsed by Next, so reading starts at 1. With a scenario, two
    // parameters and three outputs, the scenario is field 1, the parameters 2 and 3, the outputs 4
    // to 6, the status 7 and the reason 8.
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
    // With the error code, a folder that cannot be opened gives an empty loop and so the message
    // below. The pattern must match the whole name, which leaves out a stopped shard's "-partial"
    // file.
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        if (std::regex_match(e.path().filename().string(), name)) found.push_back(e.path());
    // Sorted as text, shard 10 comes before shard 2. That does no harm to the order of the rows,
    // which the merge takes from the run numbers.
    std::sort(found.begin(), found.end());
    if (found.empty()) throw PlanError(folder.string() + ": there are no runs-shard-*-of-*.csv files to merge");
    return found;
}

}  // namespace

namespace {

// A shard's other file: "runs-shard-2-of-3.csv" → "series-shard-2-of-3.csv".
fs::path Beside(const fs::path& runsFile, const std::string& stem, const std::string& extension) {
    std::string name = runsFile.filename().string();
    if (name.starts_with("runs")) name = stem + name.substr(4);
    if (name.size() > 4 && name.ends_with(".csv")) name = name.substr(0, name.size() - 4) + extension;
    return runsFile.parent_path() / name;
}

// The shards' common provenance; PlanError when one has none, or differs
// from the others or from the plan.
BatchProvenance ShardsProvenance(const BatchPlan& plan, const std::vector<fs::path>& shards) {
    // The first shard's provenance is compared with the plan, and the later ones with the first.
    // There must be at least one shard for the result to exist; MergeBatch ensures it, as
    // FindShards throws when it finds none.
    std::optional<BatchProvenance> common;
    fs::path first;
    for (const fs::path& shard : shards) {
        const fs::path file = Beside(shard, "provenance", ".csv");
        std::error_code ec;
        if (!fs::exists(file, ec))
            throw PlanError(shard.string() + ": its provenance " + file.filename().string() +
                            " is missing (it is written beside each shard's runs)");
        BatchProvenance p = ReadProvenance(file);
        if (!common) {
            common = std::move(p);
            first = shard;
            Sha256 digest;
            // The digest covers the plan's text, not its meaning, so even a changed space makes it
            // another plan.
            digest.add(plan.Text);
            if (digest.hex() != common->PlanSha256)
                throw PlanError(shard.string() + " was made from another plan than " + plan.File.string() +
                                " (its SHA-256 differs)");
            continue;
        }
        if (const std::vector<std::string> d = ProvenanceDifferences(*common, p); !d.empty()) {
            std::string list;
            for (const std::string& c : d) list += (list.empty() ? "" : ", ") + c;
            throw PlanError(shard.string() + " and " + first.string() + " were made differently: " + list);
        }
        common->Date = std::min(common->Date, p.Date);  // the batch began with its first shard
    }
    common->Resumed.clear();  // a shard's own; its provenance file keeps them
    return *common;
}

// The shards' series files joined in the order of the runs.
void MergeSeries(const BatchPlan& plan, const std::vector<fs::path>& shards, BatchFiles& out) {
    std::vector<std::unique_ptr<SeriesReader>> readers;
    std::vector<SeriesFileLine> heads(shards.size());
    using Head = std::pair<std::int64_t, std::size_t>;
    // std::greater puts the smallest run on top. The queue holds at most one entry per shard, for
    // the line waiting in heads, so the series files are joined without being held in memory as
    // parsed lines.
    std::priority_queue<Head, std::vector<Head>, std::greater<>> order;
    for (std::size_t s = 0; s < shards.size(); ++s) {
        const fs::path file = Beside(shards[s], "series", ".csv");
        std::error_code ec;
        if (!fs::exists(file, ec))
            throw PlanError(shards[s].string() + ": its series " + file.filename().string() + " is missing");
        readers.push_back(std::make_unique<SeriesReader>(file, plan));
        if (readers[s]->Next(heads[s])) order.emplace(heads[s].Run, s);
    }
    std::int64_t previous = 0;
    while (!order.empty()) {
        const std::size_t s = order.top().second;
        order.pop();
        // A run below the previous one means that this shard's file goes backwards, as with runs
        // 1, 4, 3. Equal runs pass, so a run may have several lines.
        if (heads[s].Run < previous)
            throw PlanError(readers[s]->File().string() + ", line " + std::to_string(readers[s]->LineNumber()) +
                            ": run " + std::to_string(heads[s].Run) + " is out of order");
        previous = heads[s].Run;
        // The line must be handed on before Next overwrites it in heads[s].
        out.AddSeriesLine(heads[s]);
        if (readers[s]->Next(heads[s])) order.emplace(heads[s].Run, s);
    }
}

}  // namespace

BatchJobReport MergeBatch(const BatchPlan& plan, const ProgramFiles& files, std::vector<fs::path> shards,
                          const std::optional<fs::path>& resultsFolder) {
    const BatchRunner runner(plan, files);
    BatchJobReport report;
    report.Folder = FolderOf(plan, resultsFolder);
    if (shards.empty()) shards = FindShards(report.Folder);
    const BatchProvenance provenance = ShardsProvenance(plan, shards);
    const std::vector<std::string> header = CsvHeader(plan, runner);
    // The vector gets its full size at once, so no element moves after its Reader has been made
    // from its Text.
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
    const ResultNames complete = NamesOf(plan, 1, 1, true), partial = NamesOf(plan, 1, 1, false);
    ReplacementFileSet set(report.Folder);
    // A name that the set cannot accept is found here, before the rows are merged.
    for (const std::string& name : complete.All()) set.check(name);
    BatchFiles out(plan, runner, set, report.Folder, complete);
    std::int64_t expected = 1;
    while (!heads.empty()) {
        const auto [run, s] = heads.top();
        heads.pop();
        // The runs must come as 1, 2, 3 and so on. Without shard 2 of 3, run 3 follows run 1 where
        // 2 was due; with shard 1 given twice, run 1 comes again.
        if (run != expected)
            throw PlanError(inputs[s].File.string() + ", line " + std::to_string(inputs[s].Line) + ": run " +
                            std::to_string(run) + " where run " + std::to_string(expected) +
                            " was due (a shard is missing, or given twice)");
        // RowOf reads the shard's current Fields, so it must come before the Next below, which
        // replaces them.
        out.Add(RowOf(plan, inputs[s], runner.ParamNames().size()));
        ++expected;
        if (inputs[s].Next()) heads.emplace(inputs[s].Run, s);
    }
    report.Planned = runner.RunCount();
    // The test in the loop cannot see runs missing at the end. If the shards stop at run 8 of 10,
    // expected is 9 and this test reports it.
    if (expected - 1 != report.Planned)
        throw PlanError("the shards hold runs 1 to " + std::to_string(expected - 1) + " of the plan's " +
                        std::to_string(report.Planned) + " (a shard is missing or was stopped)");
    if (!plan.Series.empty()) MergeSeries(plan, shards, out);
    Count(out.Summary(), report);
    out.Commit(set, complete, provenance, report.Planned);
    // Once the batch is complete, partial results left in the folder by a stopped one are out of
    // date. They are dropped before commit() so that the set deals with both changes together.
    for (const std::string& name : partial.All()) set.drop(name);
    report.Files = set.commit();
    return report;
}

// --- running -----------------------------------------------------------------------------------

namespace {

// The provenance of a stopped batch, checked against that of the batch that
// would go on from it, which takes its date and its earlier resumptions.
void CheckResumable(const fs::path& folder, const ResultNames& partial, BatchProvenance& provenance) {
    const fs::path kept = folder / partial.Provenance;
    std::error_code ec;
    if (!fs::exists(kept, ec))
        throw PlanError(kept.string() + " is missing: the runs in " + partial.Runs + " cannot be resumed");
    const BatchProvenance was = ReadProvenance(kept);
    // Compared before the dates below are changed. Runs made under different conditions must not
    // end in one file.
    if (const std::vector<std::string> changed = ProvenanceDifferences(was, provenance); !changed.empty()) {
        std::string list;
        for (const std::string& c : changed) list += (list.empty() ? "" : ", ") + c;
        throw PlanError("cannot resume the batch stopped in " + folder.string() + ": since then " + list +
                        " changed; run it without --resume");
    }
    provenance.Resumed = was.Resumed;
    // This run's date must be saved before the next line replaces it. For a batch begun on Monday,
    // resumed on Tuesday and again on Wednesday, Resumed holds Tuesday and Wednesday, and Date is
    // Monday.
    provenance.Resumed.push_back(provenance.Date);
    provenance.Date = was.Date;
}

// What a stopped batch kept, read back into the files of the batch that goes
// on from it; returns the number of its runs (of the shard).
std::int64_t Resume(const BatchPlan& plan, const BatchRunner& runner, const BatchJobOptions& options,
                    const fs::path& folder, BatchProvenance& provenance, BatchFiles& out) {
    const ResultNames partial = NamesOf(plan, options, false);
    std::error_code ec;
    if (!fs::exists(folder / partial.Runs, ec)) return 0;  // nothing to resume: from the first run
    CheckResumable(folder, partial, provenance);

    ShardFile runs;
    runs.File = folder / partial.Runs;
    runs.Text = ReadWholeFile(runs.File, std::uintmax_t{64} << 30);
    runs.Reader = std::make_unique<CsvReader>(runs.Text, runs.File);
    if (!runs.Reader->Next(runs.Fields, runs.Line) || runs.Fields != CsvHeader(plan, runner))
        throw PlanError(runs.File.string() + ": its columns are not those of the plan " + plan.File.string());
    std::int64_t done = 0;
    for (; runs.Next(); ++done) {
        // A shard takes each ShardCount-th run from its own index on, so shard 2 of 3 has runs 2,
        // 5, 8, and after two rows run 2 + 2 * 3 = 8 is due. A gap would make the batch go on from
        // the wrong run.
        if (runs.Run != options.ShardIndex + done * options.ShardCount)
            throw PlanError(runs.File.string() + ", line " + std::to_string(runs.Line) + ": run " +
                            std::to_string(runs.Run) + " where run " +
                            std::to_string(options.ShardIndex + done * options.ShardCount) + " was due");
        out.Add(RowOf(plan, runs, runner.ParamNames().size()));
    }
    if (!partial.Series.empty()) {
        SeriesReader series(folder / partial.Series, plan);
        // The last run read back: shard 2 of 3 with three rows gives 2 + 2 * 3 = 8, and a series
        // line of a later run is refused. With no rows the result is below 1, so no series line
        // can pass.
        const std::int64_t last = options.ShardIndex + (done - 1) * options.ShardCount;
        std::int64_t previous = 0;
        for (SeriesFileLine line; series.Next(line); previous = line.Run) {
            if (line.Run < previous || line.Run > last)
                throw PlanError(series.File().string() + ", line " + std::to_string(series.LineNumber()) + ": run " +
                                std::to_string(line.Run) + " is not in the order of " + partial.Runs);
            out.AddSeriesLine(line);
        }
    }
    return done;
}

}  // namespace

BatchJobReport RunBatch(const BatchPlan& plan, const ProgramFiles& files, const BatchJobOptions& options) {
    const BatchRunner runner(plan, files, options.Stop);
    BatchJobReport report;
    report.Folder = FolderOf(plan, options.ResultsFolder);
    report.Planned = runner.ShardRunCount(options.ShardIndex, options.ShardCount);
    // A stop can come while the runner is being built. The report then says so, and no file has
    // been touched.
    if (runner.Stopped()) {
        report.Interrupted = true;
        return report;
    }
    // Crossed with samples, a scenario has a run per sample: no one workbook is its own.
    if (options.Full && plan.Crossed)
        throw PlanError("--full writes each scenario's output workbook, but " + plan.File.string() + " crosses its " +
                        std::to_string(plan.Scenarios.size()) + " scenarios with " +
                        std::to_string(runner.SampleRuns()) + " " + std::string(DesignName(*plan.Crossed)) +
                        " runs each: run it without --full (runs.csv and the summary hold every run), "
                        "and for a scenario's whole workbook run a plan of the scenarios alone");
    BatchProvenance provenance = ProvenanceOf(plan, options.Program, files.InputTemplate());
    const bool full = options.Full && plan.Design == DesignKind::Scenarios;
    const ResultNames complete = NamesOf(plan, options, true), partial = NamesOf(plan, options, false);
    // Whatever could stop the files from being written is found before the runs.
    ReplacementFileSet set(report.Folder);
    // Both sets of names are checked, because it is known only after the runs whether the batch
    // ends complete or partial.
    for (const ResultNames& names : {complete, partial})
        for (const std::string& name : names.All()) set.check(name);
    if (full)
        for (const std::string& name : ScenarioFileNames(plan)) set.check(name);
    if (std::error_code ec; full && !fs::exists(files.OutputTemplate(), ec))
        throw CommandError("Cannot find the template \"" + files.OutputTemplate().string() + "\".");

    BatchFiles out(plan, runner, set, report.Folder, complete);
    // The kept rows must be in the new files before the first new row arrives, so that they stand
    // in the order of the runs. Their number tells the runner how many of the shard's runs to pass
    // over.
    if (options.Resume) report.Resumed = Resume(plan, runner, options, report.Folder, provenance, out);
    BatchOptions run{options.Threads, options.ShardIndex, options.ShardCount, report.Resumed, options.Stop,
                     options.Progress};
    const bool done = runner.Run(run, [&](const BatchRow& row) { out.Add(row); });
    Count(out.Summary(), report);
    report.Interrupted = !done;
    // Rows read back by Resume count here too, so a resumed batch that is stopped at once still
    // writes its earlier runs as partial results.
    if (out.Summary().Runs() == 0 && !done) return report;  // stopped before a run was done: nothing to keep
    out.Commit(set, done ? complete : partial, provenance, report.Planned);
    if (done && full) WriteScenarioWorkbooks(runner, files, report.Folder, set);
    // A stopped batch keeps its partial files for a later resumption; a complete one has no more
    // use for them.
    if (done)
        for (const std::string& name : partial.All()) set.drop(name);
    report.Files = set.commit();
    return report;
}

}  // namespace pkavra
