#include "BatchCommand.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/FarmSession.h"
#include "io/FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBatchUsage =
    "Usage: pkavra-run batch PLAN.toml [OPTION]...\n"
    "       pkavra-run merge PLAN.toml [SHARD.csv]... [--out DIR]\n"
    "Run the farm model many times as a plan file describes: scenarios, a grid,\n"
    "Monte Carlo samples, a Morris screening or runs from a CSV file (see\n"
    "docs/batch.md). The results go to PLAN-results/ beside the plan: runs.csv,\n"
    "one row per run, and summary.xlsx.\n"
    "\n"
    "  --threads N   runs on N threads (default: all cores)\n"
    "  --shard I/N   run only every N-th run, from run I (1 <= I <= N), into\n"
    "                runs-shard-I-of-N.csv; merge joins the shards' files\n"
    "  --out DIR     the results folder instead of the plan's\n"
    "  --full        scenarios: each scenario's whole output workbook too\n"
    "  --quiet       no progress bar\n"
    "  -h, --help    show this help and exit\n"
    "Ctrl+C (or SIGTERM) stops a batch and keeps the runs that are done.\n";

struct UsageError {
    std::string message;
};

// Set by the Ctrl+C handler: a signal handler can reach nothing but a
// global, and a lock-free atomic flag is safe to set from one.
std::atomic<bool> gStop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// A repeated signal changes nothing: some senders (timeout, a scheduler) send
// it to the process and to its group, so one request can arrive twice.
extern "C" void OnInterrupt(int) { gStop.store(true); }

struct BatchArgs {
    bool merge = false;
    fs::path plan;
    std::vector<fs::path> shards;
    BatchJobOptions job;
    bool quiet = false;
};

int ParseCount(std::string_view text, const char* what, int lo, int hi) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi)
        throw UsageError{std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not '" + std::string(text) + "'"};
    return v;
}

void ParseShard(std::string_view text, BatchJobOptions& o) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) throw UsageError{"--shard is written I/N, such as 2/8; not '" + std::string(text) + "'"};
    o.ShardCount = ParseCount(text.substr(slash + 1), "--shard's N", 1, 1000000);
    o.ShardIndex = ParseCount(text.substr(0, slash), "--shard's I", 1, o.ShardCount);
}

BatchArgs ParseArgs(int argc, char** argv) {
    BatchArgs a;
    a.merge = std::string_view(argv[1]) == "merge";
    a.job.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError{"option '" + std::string(arg) + "' needs a value"};
            return argv[++i];
        };
        if (arg == "--out") a.job.ResultsFolder = fs::path(value());
        else if (!a.merge && arg == "--threads") a.job.Threads = ParseCount(value(), "--threads", 1, 1024);
        else if (!a.merge && arg == "--shard") ParseShard(value(), a.job);
        else if (!a.merge && arg == "--full") a.job.Full = true;
        else if (!a.merge && arg == "--quiet") a.quiet = true;
        else if (arg.starts_with("-")) throw UsageError{"unknown option '" + std::string(arg) + "'"};
        else if (a.plan.empty()) a.plan = fs::path(arg);
        else if (a.merge) a.shards.emplace_back(arg);
        else throw UsageError{"one plan file at a time, not also '" + std::string(arg) + "'"};
    }
    if (a.plan.empty()) throw UsageError{"name the plan file: pkavra-run " + std::string(argv[1]) + " PLAN.toml"};
    if (a.job.Full && a.job.ShardCount > 1) throw UsageError{"--full cannot be used with --shard"};
    return a;
}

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
    explicit ProgressBar(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}

    void Update(std::int64_t done, std::int64_t total) {
        if (!enabled_) return;
        const double elapsed = Elapsed();
        if (elapsed < 1.0 || (done < total && elapsed - shown_ < 0.1)) return;
        shown_ = elapsed;
        const double rate = done / elapsed;
        const int width = 30;
        const int filled = total > 0 ? static_cast<int>(width * done / total) : width;
        std::fprintf(stderr, "\r[%s%s] %3d%% %lld/%lld runs, %.0f runs/s, %s left ", std::string(filled, '#').c_str(),
                     std::string(width - filled, '.').c_str(), total > 0 ? static_cast<int>(100 * done / total) : 100,
                     static_cast<long long>(done), static_cast<long long>(total), rate,
                     Clock(rate > 0 ? (total - done) / rate : 0).c_str());
        drawn_ = true;
    }
    void Finish() {
        if (drawn_) std::fputc('\n', stderr);
    }
    double Elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    bool enabled_;
    bool drawn_ = false;
    double shown_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void Report(const BatchJobReport& r, double seconds, bool stopped) {
    std::printf("%s: %lld of %lld runs in %.2f s (%.0f runs/s); %lld refused, %lld stopped by the model.\n",
                stopped ? "Batch stopped" : "Batch done", static_cast<long long>(r.Runs),
                static_cast<long long>(r.Planned), seconds, seconds > 0 ? r.Runs / seconds : 0.0,
                static_cast<long long>(r.Refused), static_cast<long long>(r.Stopped));
    for (const std::string& p : r.Problems) std::cerr << "pkavra-run: " << p << "\n";
    if (r.Refused + r.Stopped > static_cast<std::int64_t>(r.Problems.size()))
        std::cerr << "pkavra-run: ... and " << r.Refused + r.Stopped - static_cast<std::int64_t>(r.Problems.size())
                  << " more (see the reason column of the runs file)\n";
    std::printf("Results in %s:\n", fs::absolute(r.Folder).c_str());
    for (const fs::path& f : r.Files) std::printf("  %s\n", f.filename().c_str());
}

int Run(const BatchArgs& a) {
    // Ctrl+C, or a scheduler's SIGTERM at the end of a job's time, stops the
    // batch after the runs under way and keeps what is done.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const ProgramFiles files = ProgramFiles::OfRunningProgram();
    const BatchPlan plan = ReadBatchPlan(a.plan);
    if (a.job.Full && plan.Design != DesignKind::Scenarios)
        throw UsageError{"--full writes each scenario's output workbook; the plan's design is " +
                         std::string(DesignName(plan.Design))};
    if (a.merge) {
        const BatchJobReport r = MergeBatch(plan, files, a.shards, a.job.ResultsFolder);
        Report(r, 0, false);
        return 0;
    }
    for (const std::string& w : plan.Warnings) std::cerr << "pkavra-run: warning: " << w << '\n';
    ProgressBar bar(!a.quiet);
    BatchJobOptions job = a.job;
    job.Stop = &gStop;
    job.Progress = [&](std::int64_t done, std::int64_t total) { bar.Update(done, total); };
    const BatchJobReport r = RunBatch(plan, files, job);
    bar.Finish();
    const bool stopped = gStop.load();
    Report(r, bar.Elapsed(), stopped);
    return stopped ? 130 : 0;
}

}  // namespace

int BatchMain(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::string_view(argv[i]) == "-h" || std::string_view(argv[i]) == "--help") {
            std::cout << kBatchUsage;
            return 0;
        }
    try {
        return Run(ParseArgs(argc, argv));
    } catch (const UsageError& e) {
        std::cerr << "pkavra-run: " << e.message << "\nTry 'pkavra-run batch --help' for more information.\n";
        return 2;
    } catch (const PlanError& e) {
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace pkavra
