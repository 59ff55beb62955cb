/*
 * Turns the batch and merge subcommands into jobs. The constructor binds the options to two
 * records of typed text, which CLI11 fills while the command line is parsed, so Chosen and Run
 * have meaning only after that. Run checks the record of the chosen command and hands the result
 * to RunJob, which reads the plan and then either joins shard files or does the runs. A global
 * flag set by the signal handler is how a stop request reaches the running batch. Usage mistakes
 * leave as exceptions, while a PlanError is printed here and becomes exit status 2.
 */
#include "BatchCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/FarmSession.h"
#include "io/FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

// A batch or merge command as checked.
struct BatchArgs {
    bool merge = false;
    fs::path plan;
    // Stays empty for batch, since Check refuses a second file there; for merge it holds every
    // file after the plan, in the order typed.
    std::vector<fs::path> shards;
    BatchJobOptions job;
    bool quiet = false;
};

namespace {

using cli::UsageError;

constexpr const char* kBatchCommand = "pkavra-run batch";
constexpr const char* kMergeCommand = "pkavra-run merge";

// Set by the Ctrl+C handler: a signal handler can reach nothing but a
// global, and a lock-free atomic flag is safe to set from one.
std::atomic<bool> gStop{false};
// Stops the build on a platform where setting the flag would need a lock, which a signal handler
// must not take.
static_assert(std::atomic<bool>::is_always_lock_free);

// A repeated signal changes nothing: some senders (timeout, a scheduler) send
// it to the process and to its group, so one request can arrive twice.
extern "C" void OnInterrupt(int) { gStop.store(true); }

// Splits at the first slash and leaves the rest to WholeNumberOption, so "/8", "2/" and "1/2/3"
// fail there: an empty text and "2/3" are not whole numbers.
void ParseShard(std::string_view text, BatchJobOptions& o) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) throw UsageError{"--shard is written I/N, such as 2/8; not '" + std::string(text) + "'"};
    // N is read first because it is the upper limit for I: "2/8" gives count 8 and then accepts
    // index 2, while "9/8" is refused as outside 1 to 8.
    o.ShardCount = cli::WholeNumberOption("--shard's N", text.substr(slash + 1), 1, 1000000);
    o.ShardIndex = cli::WholeNumberOption("--shard's I", text.substr(0, slash), 1, o.ShardCount);
}

// Nothing is written here: the callback stores the text in the caller's optional when the command
// line is parsed, so that optional must outlive the parse and stay at its address. An option not
// given leaves it empty, which Check tells apart from a typed value.
void AddValue(CLI::App& command, const char* name, const char* value, const char* help,
              std::optional<std::string>& into) {
    command.add_option_function<std::string>(name, [&into](const std::string& v) { into = v; }, help)
        ->option_text(value);
}

// Rounds to whole seconds before splitting, so that the parts carry properly: 59.6 becomes 60 and
// prints 1:00, not 0:60. From an hour up the hours come first: 3725.4 prints 1:02:05.
std::string Clock(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// A progress bar on standard error, shown once a batch has run a second,
// and only on a terminal.
class ProgressBar {
public:
    // The terminal test is made once; with it false or --quiet given, Update draws nothing and
    // Finish adds no newline, but Elapsed still serves the report.
    explicit ProgressBar(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}

    // The members are changed without a lock, so calls must not overlap.
    void Update(std::int64_t done, std::int64_t total) {
        if (!enabled_) return;
        const double elapsed = Elapsed();
        // After the first second, redraws are at least 0.1 s apart, except that the call with done
        // equal to total skips this wait so the bar can end at 100%. The one-second minimum also
        // keeps the division by elapsed below away from zero.
        if (elapsed < 1.0 || (done < total && elapsed - shown_ < 0.1)) return;
        shown_ = elapsed;
        const double rate = done / elapsed;
        const int width = 30;
        // Integer arithmetic rounds down: 45 of 200 runs gives 30 * 45 / 200 = 6 marks and 24
        // dots. A total of zero draws a full bar instead of dividing by zero. done must not exceed
        // total, or the count of dots would turn negative.
        const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
        std::fprintf(stderr, "\r[%s%s] %3d%% %lld/%lld runs, %.0f runs/s, %s left ", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), total > 0 ? static_cast<int>(100 * done / total) : 100,
                     static_cast<long long>(done), static_cast<long long>(total), rate,
                     Clock(rate > 0 ? (total - done) / rate : 0).c_str());
        drawn_ = true;
    }
    // Ends the redrawn line, so that what is printed next does not start behind the bar.
    void Finish() {
        if (drawn_) std::fputc('\n', stderr);
    }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    bool enabled_;
    bool drawn_ = false;
    // The Elapsed value at the last redraw, not a duration.
    double shown_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The summary and the file list go to standard output, the problems to standard error, so that
// either can be redirected alone.
void Report(const BatchJobReport& r, double seconds, bool stopped) {
    // The rate leaves out runs kept from an earlier batch: 1000 runs of which 400 were resumed, in
    // 60 s, count as 10 runs/s. Merge passes 0 seconds and so shows a rate of 0.
    std::printf("%s: %lld of %lld runs in %.2f s (%.0f runs/s); %lld refused, %lld stopped by the model.\n",
                stopped ? "Batch stopped" : "Batch done", static_cast<long long>(r.Runs),
                static_cast<long long>(r.Planned), seconds, seconds > 0 ? (r.Runs - r.Resumed) / seconds : 0.0,
                static_cast<long long>(r.Refused), static_cast<long long>(r.Stopped));
    for (const std::string& p : r.Problems) std::cerr << "pkavra-run: " << p << "\n";
    // Problems may list fewer entries than were counted: with 12 refused, 3 stopped and 10 listed,
    // the line says 5 more. The size is cast to a signed type to compare like with like.
    if (r.Refused + r.Stopped > static_cast<std::int64_t>(r.Problems.size()))
        std::cerr << "pkavra-run: ... and " << r.Refused + r.Stopped - static_cast<std::int64_t>(r.Problems.size())
                  << " more (see the reason column of the runs file)\n";
    std::error_code ec;
    // The overload with an error code keeps a failed path lookup from throwing once the work is
    // already done.
    const fs::path folder = fs::absolute(r.Folder, ec);
    if (r.Files.empty()) {
        std::printf("No run was done, so nothing was written to %s.\n", folder.c_str());
        return;
    }
    if (r.Resumed > 0)
        std::printf("Resumed after %lld runs kept from the stopped batch.\n", static_cast<long long>(r.Resumed));
    std::printf("Results in %s:\n", folder.c_str());
    for (const fs::path& f : r.Files) std::printf("  %s\n", f.filename().c_str());
    if (stopped) std::printf("runs.csv and summary.xlsx, where an earlier batch left them there, stay as they were.\n");
}

int RunJob(const BatchArgs& a) {
    // Ctrl+C, a scheduler's SIGTERM at the end of a job's time, or SIGHUP from
    // a closed terminal or a dropped ssh connection, stops the batch after the
    // runs under way and keeps what is done. Its terminal or pipe may be gone
    // then: writing to it fails instead of ending the program.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    std::signal(SIGHUP, OnInterrupt);
    std::signal(SIGPIPE, SIG_IGN);
    const ProgramFiles files = ProgramFiles::OfRunningProgram();
    const BatchPlan plan = ReadBatchPlan(a.plan);
    // Check cannot test this, since the design is known only once the plan is read; it still comes
    // before any run starts.
    if (a.job.Full && plan.Design != DesignKind::Scenarios)
        throw UsageError{"--full writes each scenario's output workbook; the plan's design is " +
                         std::string(DesignName(plan.Design))};
    // Merge ends here, before the plan's warnings and the progress bar, which belong to batch
    // alone.
    if (a.merge) {
        const BatchJobReport r = MergeBatch(plan, files, a.shards, a.job.ResultsFolder);
        Report(r, 0, false);
        return 0;
    }
    for (const std::string& w : plan.Warnings) std::cerr << "pkavra-run: warning: " << w << '\n';
    // Made after the plan is read and its warnings are printed: the clock starts here, so the
    // reported time leaves out the reading.
    ProgressBar bar(!a.quiet);
    BatchJobOptions job = a.job;
    // The job gets the flag's address, not its value, so a signal that arrives during the runs is
    // seen. The progress callback likewise refers to bar, which must live until RunBatch returns.
    job.Stop = &gStop;
    job.Progress = [&](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    const BatchJobReport r = RunBatch(plan, files, job);
    bar.Finish();
    Report(r, bar.Elapsed(), r.Interrupted);
    // The status follows what the job reports, not gStop itself.
    return r.Interrupted ? 130 : 0;
}

}  // namespace

BatchCommands::BatchCommands(CLI::App& program)
    : batch_(program.add_subcommand("batch", "")), merge_(program.add_subcommand("merge", "")) {
    // At most one subcommand can be chosen, which is why Run may take "not merge" to mean batch.
    program.require_subcommand(0, 1);
    batch_->group("Many runs");
    merge_->group("Many runs");
    const char* description =
        "Run the farm model many times as a plan file describes: scenarios, a grid,\n"
        "Monte Carlo samples, a Morris screening or runs from a CSV file (see\n"
        "docs/batch.md). The results go to PLAN-results/ beside the plan: runs.csv,\n"
        "one row per run, series.csv (series outputs), summary.xlsx, and what made\n"
        "them: provenance.csv and plan.toml.";

    // Must come before the options are added: it sets the defaults, such as the last value
    // winning, that CLI11 copies into each option as it is created.
    cli::SetUpCommand(*batch_,
                      "Usage: pkavra-run batch PLAN.toml [OPTION]...\n"
                      "       pkavra-run merge PLAN.toml [SHARD.csv]... [--out DIR]",
                      "PLAN.toml ...",
                      "many runs from a plan file (pkavra-run batch --help)");
    batch_->description(description);
    batch_->add_option("PLAN.toml", batchTyped_.files, "the plan file");
    AddValue(*batch_, "--threads", "N", "runs on N threads (default: all cores)", batchTyped_.threads);
    AddValue(*batch_, "--shard", "I/N",
             "run only every N-th run, from run I (1 <= I <= N), into\n"
             "runs-shard-I-of-N.csv; merge joins the shards' files",
             batchTyped_.shard);
    AddValue(*batch_, "--out", "DIR", "the results folder instead of the plan's", batchTyped_.out);
    // Without the override, --full=false is an error instead of a second way to set the flag;
    // ParseCommandLine words it as an option that takes no value.
    batch_->add_flag("--full", batchTyped_.full,
                     "plain scenarios (not crossed with samples): each scenario's whole output workbook too")
        ->disable_flag_override();
    batch_->add_flag("--resume", batchTyped_.resume,
                     "go on from the runs a stopped batch kept in\n"
                     "runs-partial.csv, if its plan, inputs and program match")
        ->disable_flag_override();
    batch_->add_flag("--quiet", batchTyped_.quiet, "no progress bar")->disable_flag_override();
    cli::AddHelp(*batch_);
    batch_->footer(
        "Ctrl+C (or SIGTERM, SIGHUP) stops a batch and keeps the runs that are done, in\n"
        "runs-partial.csv and summary-partial.xlsx; complete results stay as they were.\n"
        "The same command with --resume goes on from them.");

    cli::SetUpCommand(*merge_, "Usage: pkavra-run merge PLAN.toml [SHARD.csv]... [--out DIR]",
                      "PLAN.toml [SHARD.csv]...",
                      "join the shards of a batch (pkavra-run merge --help)");
    merge_->description(
        "Join the files runs-shard-I-of-N.csv that pkavra-run batch --shard I/N wrote\n"
        "into runs.csv and summary.xlsx, as one batch of the whole plan writes them.\n"
        "Without SHARD.csv files, those in the plan's results folder are joined.");
    merge_->add_option("PLAN.toml SHARD.csv", mergeTyped_.files, "the plan file, then the shards' files");
    AddValue(*merge_, "--out", "DIR", "the results folder instead of the plan's", mergeTyped_.out);
    cli::AddHelp(*merge_);
}

bool BatchCommands::Chosen() const { return batch_->parsed() || merge_->parsed(); }

// The arguments as typed, checked.
BatchArgs BatchCommands::Check(const Typed& t, bool merge) {
    BatchArgs a;
    a.merge = merge;
    // This test comes first because front() and begin() + 1 below need at least one file.
    if (t.files.empty()) throw UsageError{std::string("name the plan file: ") + (merge ? kMergeCommand : kBatchCommand) + " PLAN.toml"};
    if (!merge && t.files.size() > 1) throw UsageError{"one plan file at a time, not also '" + t.files[1] + "'"};
    a.plan = t.files.front();
    a.shards.assign(t.files.begin() + 1, t.files.end());
    // hardware_concurrency may return 0 when the number is unknown; then one thread is used. The
    // limit of 1024 applies to a typed value only.
    a.job.Threads = t.threads ? cli::WholeNumberOption("--threads", *t.threads, 1, 1024)
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (t.shard) ParseShard(*t.shard, a.job);
    if (t.out) a.job.ResultsFolder = fs::path(*t.out);
    a.job.Full = t.full;
    a.job.Resume = t.resume;
    a.job.Program = std::string("pkavra-run ") + PKAVRA_VERSION;
    a.quiet = t.quiet;
    // Tests the count, not whether --shard was typed, so --shard 1/1, which is the whole batch, is
    // accepted with --full.
    if (a.job.Full && a.job.ShardCount > 1) throw UsageError{"--full cannot be used with --shard"};
    return a;
}

// Call only when Chosen is true: with neither command parsed, it would take the batch branch.
// Check runs inside the try, so its errors get the command's name as well.
int BatchCommands::Run() const {
    const bool merge = merge_->parsed();
    try {
        return RunJob(Check(merge ? mergeTyped_ : batchTyped_, merge));
    } catch (UsageError& e) {
        e.command = merge ? kMergeCommand : kBatchCommand;  // the help to read is the command's own
        throw;
    } catch (const PlanError& e) {
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace pkavra
