/*
 * Turns the calibrate subcommand into a calibration job. The constructor binds the options to a
 * record that CLI11 fills during the parse; Run, called afterwards, checks that record and passes
 * it to RunJob. RunJob reads the plan, lets RunCalibration do the fit, and prints the report.
 * While the fit runs, a global flag carries a stop request in from the signal handler, and a
 * callback carries progress out to one line on the terminal.
 */
#include "CalibrateCommand.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "CommandLine.h"
#include "app/FarmSession.h"
#include "app/calibration/CalibrationPlan.h"
#include "app/calibration/CalibrationReport.h"
#include "io/FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

using cli::UsageError;

constexpr const char* kCommand = "pkavra-run calibrate";

// Set by the Ctrl+C handler: a signal handler can reach nothing but a
// global, and a lock-free atomic flag is safe to set from one.
std::atomic<bool> gStop{false};
// Fails the build where the flag would need a lock, since a handler could then wait for a lock its
// own thread holds.
static_assert(std::atomic<bool>::is_always_lock_free);

// Only sets the flag; a second signal stores the same value again. The searches end when the job
// looks at the flag.
extern "C" void OnCalibrateInterrupt(int) { gStop.store(true); }

struct Args {
    fs::path plan;
    CalibrationJobOptions job;
    bool quiet = false;
};

// Six digits are plenty on a terminal; the files keep every digit.
std::string Shown(double v) {
    // NaN and infinity both show as a dash, so a statistic or criterion without a usable value
    // keeps its column in the tables.
    if (!std::isfinite(v)) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// One line on standard error, redrawn as the fit goes, on a terminal only.
class ProgressLine {
public:
    explicit ProgressLine(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}

    // Redraws at every call, with no pause between redraws as the batch's bar has: how often the
    // line changes is up to the caller. The carriage return puts each text over the last one.
    void Update(const CalibrationProgress& p) {
        if (!enabled_) return;
        std::fprintf(stderr, "\rCalibrating: %d of %d starts done, %lld runs, best criterion %s, %.0f s ", p.StartsDone,
                     p.Starts, static_cast<long long>(p.Runs),
                     Shown(p.Best).c_str(), Elapsed());
        drawn_ = true;
    }
    // Without a drawn line there is nothing to end, so quiet or redirected output gets no stray
    // newline.
    void Finish() {
        if (drawn_) std::fputc('\n', stderr);
    }
    double Elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};


// The column widths must match the heading that Report prints above these rows. The label repeats
// on each row to tell the base's values from the fitted ones.
void PrintStatistics(const char* label, const std::vector<FitStatistics>& stats) {
    for (const FitStatistics& f : stats)
        std::printf("  %-7s %-24s %3d %11s %11s %8s %8s %8s %8s\n", label, f.Quantity.c_str(), f.N, Shown(f.Bias).c_str(),
                    Shown(f.Rmse).c_str(), Shown(f.RelRmse).c_str(), Shown(f.Nse).c_str(), Shown(f.R2).c_str(),
                    Shown(f.D).c_str());
}

// Findings, Initial, Fitted, Se and AtBound are read with the index of ParamNames, so each needs
// at least as many entries as there are names.
void Report(const CalibrationJobReport& r, double seconds) {
    const CalibrationResult& c = r.Result;
    std::printf("%s: %lld runs in %.2f s; criterion %s with the base's values, %s fitted.\n",
                r.Interrupted ? "Calibration interrupted (the best values so far)" : "Calibration done",
                static_cast<long long>(c.Runs), seconds, Shown(c.InitialCriterion).c_str(), Shown(c.Criterion).c_str());
    std::printf("\n  %-16s %12s %12s %12s  %s\n", "Parameter", "Initial", "Fitted", "SE", "Status");
    for (std::size_t j = 0; j < r.ParamNames.size(); ++j) {
        // A parameter that the data cannot determine gets a dash for its fitted value, so that no
        // number there is taken for an estimate.
        const bool fitted = c.Findings[j] != ParamFinding::NotIdentifiable;
        // The strings made by Shown live until the end of the whole call, which is what keeps
        // their c_str() pointers valid inside printf.
        std::printf("  %-16s %12s %12s %12s  %s%s\n", r.ParamNames[j].c_str(), Shown(c.Initial[j]).c_str(),
                    fitted ? Shown(c.Fitted[j]).c_str() : "-", Shown(c.Se[j]).c_str(),
                    std::string(FindingText(c.Findings[j])).c_str(), c.AtBound[j] ? ", at a bound" : "");
    }
    std::printf("\n  %-7s %-24s %3s %11s %11s %8s %8s %8s %8s\n", "Values", "Quantity", "n", "Bias", "RMSE", "RRMSE",
                "NSE", "R2", "d");
    PrintStatistics("base", r.Before);
    PrintStatistics("fitted", r.After);
    std::printf("\n");
    // Warnings go to standard error, so redirected tables stay free of them.
    for (const std::string& w : c.Warnings) std::cerr << "pkavra-run: warning: " << w << "\n";
    std::error_code ec;
    std::printf("Results in %s:\n", fs::absolute(r.Folder, ec).c_str());
    for (const fs::path& f : r.Files) std::printf("  %s\n", f.filename().c_str());
}

int RunJob(const Args& a) {
    // Ctrl+C, a scheduler's SIGTERM or SIGHUP from a closed terminal ends the
    // searches under way; the best values so far are written.
    std::signal(SIGINT, OnCalibrateInterrupt);
    // The handlers are in place before the plan is read, so a signal during the reading is
    // remembered in the flag and not lost.
    std::signal(SIGTERM, OnCalibrateInterrupt);
    std::signal(SIGHUP, OnCalibrateInterrupt);
    // If the terminal or pipe on the other end is gone, a write fails instead of ending the
    // program before the results are written.
    std::signal(SIGPIPE, SIG_IGN);
    const CalibrationPlan plan = ReadCalibrationPlan(a.plan);
    for (const std::string& w : plan.Warnings) std::cerr << "pkavra-run: warning: " << w << '\n';
    // Its clock starts here, after the plan is read, and also gives the time in the report, even
    // with --quiet.
    ProgressLine line(!a.quiet);
    CalibrationJobOptions job = a.job;
    // Passed by address so that the job sees a change made while it runs.
    job.Stop = &gStop;
    job.Progress = [&](const CalibrationProgress& p) { line.Update(p); };
    const CalibrationJobReport r = RunCalibration(plan, ProgramFiles::OfRunningProgram(), job);
    // Must come before Report, whose first line would otherwise continue the progress line.
    line.Finish();
    Report(r, line.Elapsed());
    return r.Interrupted ? 130 : 0;
}

}  // namespace

// The callbacks below keep this object's address and write into typed_, so it must stay in place
// until the command line is parsed; the class cannot be copied.
CalibrateCommand::CalibrateCommand(CLI::App& program) : command_(program.add_subcommand("calibrate", "")) {
    program.require_subcommand(0, 1);
    command_->group("Calibration");
    // Comes before the options because they take over its defaults when created.
    cli::SetUpCommand(*command_, "Usage: pkavra-run calibrate PLAN.toml [OPTION]...", "PLAN.toml",
                      "estimate parameters (pkavra-run calibrate --help)");
    command_->description(
        "Estimate the parameter cells that a plan file names from observations of the\n"
        "farm (the base workbook's sheet Observed, or a CSV file) by weighted least\n"
        "squares: local searches from several starts, on all cores (see\n"
        "docs/calibration.md). The results go to PLAN-results/ beside the plan:\n"
        "calibration.csv, fit.csv, summary.xlsx and fitted.xlsx, the base workbook\n"
        "with the fitted values.");
    command_->add_option("PLAN.toml", typed_.files, "the plan file");
    command_->add_option_function<std::string>("--threads", [this](const std::string& v) { typed_.threads = v; },
                                               "searches on N threads (default: all cores)")
        ->option_text("N");
    command_->add_option_function<std::string>("--out", [this](const std::string& v) { typed_.out = v; },
                                               "the results folder instead of the plan's")
        ->option_text("DIR");
    // Given a value, as in --quiet=false, the flag is refused.
    command_->add_flag("--quiet", typed_.quiet, "no progress line")->disable_flag_override();
    cli::AddHelp(*command_);
    command_->footer(
        "Ctrl+C (or SIGTERM, SIGHUP) ends the searches and writes the best values\n"
        "found so far; the summary says that the fit was interrupted.");
}

bool CalibrateCommand::Chosen() const { return command_->parsed(); }

int CalibrateCommand::Run() const {
    try {
        Args a;
        if (typed_.files.empty()) throw UsageError{std::string("name the plan file: ") + kCommand + " PLAN.toml"};
        if (typed_.files.size() > 1) throw UsageError{"one plan file at a time, not also '" + typed_.files[1] + "'"};
        a.plan = typed_.files.front();
        // A typed value must lie from 1 to 1024; otherwise the number of cores is used, or 1 when
        // the library reports 0.
        a.job.Threads = typed_.threads ? cli::WholeNumberOption("--threads", *typed_.threads, 1, 1024)
                                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
        // Without --out, ResultsFolder keeps its default. An empty text is refused, so that it
        // cannot pass for an option not given.
        if (typed_.out) {
            if (typed_.out->empty()) throw UsageError{"--out needs the name of a folder, not an empty text"};
            a.job.ResultsFolder = fs::path(*typed_.out);
        }
        a.quiet = typed_.quiet;
        return RunJob(a);
    } catch (UsageError& e) {
        // Caught by reference and sent on with a bare throw, so the caller gets the same error
        // with the command whose help it should point to.
        e.command = kCommand;
        throw;
    } catch (const PlanError& e) {
        // Handled here instead of being passed on: the message is printed and the caller sees only
        // the status.
        std::cerr << "pkavra-run: " << e.what() << "\n";
        return 2;
    }
}

}  // namespace pkavra
