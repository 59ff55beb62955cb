/*
 * Runs a calibration from a checked plan to its results folder. RunCalibration first loads the
 * base and then the observations, since these may come from the base's workbook, and checks the
 * output names before the long fit. The fit's result then feeds two CSV texts, a summary workbook
 * of five sheets and a copy of the input with the fitted values, which are committed as one set.
 * Vectors in the result run parallel either to the plan's parameters or to the observations as
 * loaded, so both orders must stay fixed throughout. Values that are not finite become empty cells
 * or fields.
 */
#include "CalibrationReport.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "io/CsvTable.h"
#include "io/FileOps.h"
#include "io/OutputColumns.h"
#include "io/Workbook.h"

namespace pkavra {

namespace fs = std::filesystem;

// This text is printed in the summary and must agree with how the weights are computed. By the
// rule, a difference of 3 with weight 1 and sd 2 adds 9 / 4 = 2.25 to S; for observations 3 and 4
// without sd, s^2 is (9 + 16) / 2 = 12.5 and w is 0.08.
const char* const kCriterionRule =
    "Criterion: weighted least squares, S = sum of w (simulated - observed)^2, with w = weight / sd^2 where an "
    "observation gives its sd, else w = weight / s^2 with s^2 the mean of the squared observations of its "
    "quantity, so that quantities of different units weigh alike (weight: the observation's own, 1 when not given).";

namespace {

// The names checked before the fit. They must match the names added or placed at the end of
// RunCalibration, or a file that cannot be written shows up only after the fit has run.
constexpr const char* kFiles[] = {"calibration.csv", "fit.csv", "summary.xlsx", "fitted.xlsx"};

// NaN and infinity mark values that are not defined, such as a missing standard error; an empty
// cell keeps them out of the workbook's charts and sums.
SummaryCell Cell(double v) { return std::isfinite(v) ? SummaryCell(v) : SummaryCell(); }

// The CSV counterpart of Cell(): an undefined value leaves an empty field, so the columns stay in
// place.
std::string Field(double v) { return std::isfinite(v) ? CsvNumber(v) : std::string(); }

std::string At(const CalibrationPlan& plan, int line) {
    return plan.File.string() + (line > 0 ? ":" + std::to_string(line) : "");
}

void LoadBase(const CalibrationPlan& plan, const ProgramFiles& files, CalibrationInputs& in) {
    FarmSession s(files);
    std::optional<fs::path> input = plan.BaseInput;
    // The example serves only when the plan names neither input nor site. After this, input is
    // empty only if BaseSite is set, and WriteFittedWorkbook relies on that.
    if (!input && !plan.BaseSite) input = files.InputTemplate();  // the example input workbook
    try {
        // The site is chosen before an input is opened, so a plan that gives both has the input
        // applied on top of the site.
        if (plan.BaseSite) s.SetSiteChoice(*plan.BaseSite);
        if (input) {
            if (const std::string missing = s.OpenInput(*input); !missing.empty()) throw CommandError(missing);
        }
        // Parameters that cannot run are refused here, before observations are read or a fit
        // begins. Only the first refusal is reported.
        const ParameterReport report = s.CheckParameters();
        if (!report.CanRun()) throw CommandError("refused: " + report.Refusals.front());
    } catch (const std::exception& e) {
        // Failures of several kinds meet here and leave as one PlanError that points at the plan's
        // base line.
        throw PlanError(At(plan, plan.BaseInputLine) + ": the base: " + e.what());
    }
    // Base is an object of its own in the inputs, so it outlives the session, which ends with this
    // function.
    in.Base = s.Store();
    in.BaseWorkbook = input;
    // The order of the cases matters: the last one dereferences input, which is set there because
    // neither an input nor a site was given.
    in.BaseText = plan.BaseInput   ? plan.BaseInput->string()
                  : plan.BaseSite ? "the built-in defaults of a site classification"
                                  : "the example input workbook " + input->string();
}

// An observations file in the plan wins over the workbook's sheet. Needs LoadBase() to have run,
// because an empty BaseWorkbook is what tells a site's defaults from a workbook.
void LoadObservations(const CalibrationPlan& plan, CalibrationInputs& in) {
    try {
        if (plan.ObservationsFile) {
            in.Observations = ReadObservationCsv(*plan.ObservationsFile, plan.ObservationsQuantity);
            in.ObservationsText = plan.ObservationsFile->string();
        } else if (in.BaseWorkbook) {
            in.Observations = ReadObservations(*in.BaseWorkbook);
            in.ObservationsText = "the sheet Observed of " + in.BaseWorkbook->string();
        } else {
            throw PlanError(plan.File.string() + ": the base is a site's built-in defaults, which hold no "
                                                 "observations; give [observations] file = \"...\"");
        }
    } catch (const ObservationError& e) {
        throw PlanError(At(plan, plan.ObservationsLine) + ": " + e.what());
    } catch (const FileError& e) {
        throw PlanError(At(plan, plan.ObservationsLine) + ": " + e.what());
    }
    // An empty list is no error to the readers' handlers above, but a fit has nothing to compare
    // with, so it is refused here with a hint on how to add data.
    if (in.Observations.empty())
        throw PlanError(At(plan, plan.ObservationsLine) + ": there are no observations in " + in.ObservationsText +
                        "; add them with pkavra-run observe FILE.csv --quantity NAME --into WORKBOOK, or give "
                        "[observations] file = \"...\"");
}

// The plan's cells set to the fitted values in `book` (the parameters the
// observations cannot see keep theirs).
void WriteFittedCells(Workbook& book, const CalibrationPlan& plan, const CalibrationResult& r) {
    for (std::size_t j = 0; j < plan.Params.size(); ++j) {
        // Parameters that are not separable are still written: they have a fitted value, only no
        // standard error of their own.
        if (r.Findings[j] == ParamFinding::NotIdentifiable) continue;
        const ParamAddress& a = plan.Params[j].Address;
        Worksheet& sheet = book.sheet(ParamRangeOf(a.Range)->Sheet);
        const CellArea area = sheet.range(a.Range).area();
        // Row and Col count from 1 within the range, hence the - 1: for a range that begins at row
        // 5, column 3, the address [1,2] is the sheet's row 5, column 4.
        sheet.cell(area.firstRow + a.Row - 1, area.firstColumn + a.Col - 1).setValue(CellValue(r.Fitted[j]));
    }
}

void WriteFittedWorkbook(const CalibrationPlan& plan, const CalibrationInputs& in, const CalibrationResult& r,
                         const ProgramFiles& files, const fs::path& target) {
    // The target is used twice in this case: the defaults are written to it, then it is opened,
    // changed and saved over itself. With a base workbook, the base is only read and the changed
    // book is saved under the target's name.
    if (!in.BaseWorkbook) {  // a site's defaults: written into a new input workbook first
        FarmSession s(files);
        s.SetSiteChoice(*plan.BaseSite);
        s.WriteDefaultsTo(target);
    }
    Workbook book(in.BaseWorkbook ? *in.BaseWorkbook : target);
    WriteFittedCells(book, plan, r);
    book.saveAs(target);
}

// The observations grouped by quantity (in the order quantities first
// appear), each group by year, for charts that take a block of rows.
std::vector<std::size_t> ByQuantity(const std::vector<Observation>& obs) {
    std::vector<std::string> order;
    for (const Observation& o : obs)
        if (std::find(order.begin(), order.end(), o.Quantity) == order.end()) order.push_back(o.Quantity);
    std::vector<std::size_t> index(obs.size());
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = i;
    // A quantity ranks by its first appearance. For SoilC 2005, Yield 2001, SoilC 1999 the ranks
    // are 0, 1, 0 and the result is the indices 2, 0, 1.
    const auto rank = [&](std::size_t i) { return std::find(order.begin(), order.end(), obs[i].Quantity) - order.begin(); };
    // Stable, so repeated observations of one quantity in one year keep the order in which they
    // were loaded.
    std::stable_sort(index.begin(), index.end(), [&](std::size_t a, std::size_t b) {
        return rank(a) != rank(b) ? rank(a) < rank(b) : obs[a].Year < obs[b].Year;
    });
    return index;
}

// Labels a chart axis; a quantity without an output column is shown under its bare name.
std::string UnitOf(const std::string& quantity) {
    const OutputColumn* c = FindQuantity(quantity);
    return c != nullptr ? HeadingWithUnit(*c) : quantity;
}

// The notes record what is needed to repeat the fit: plan, base, observations, rule, method and
// seed. If the base's own values gave no finite criterion, the note gives the reason in place of a
// number.
SummarySheet ParametersSheet(const CalibrationPlan& plan, const CalibrationInputs& in, const CalibrationResult& r) {
    SummarySheet s;
    s.Name = "Calibration";
    s.Notes = {"Calibration " + plan.File.filename().string() + (r.Interrupted ? " (interrupted: the best values found so far)" : ""),
               "Plan: " + plan.File.string(),
               "Base: " + in.BaseText + "; " + std::to_string(r.Years) + " years",
               "Observations: " + std::to_string(in.Observations.size()) + " from " + in.ObservationsText,
               kCriterionRule,
               "Search: " + std::string(LocalMethodName(plan.Search.Local)) + " from " + std::to_string(r.Starts.size()) +
                   " starts (Latin hypercube, seed " + std::to_string(plan.Search.Seed) + ")" +
                   (plan.Search.Global != GlobalMethod::None
                        ? ", after a global search (" + std::string(GlobalMethodName(plan.Search.Global)) + ")"
                        : "") +
                   "; " + std::to_string(r.Runs) + " runs of the model",
               "Criterion: " + (std::isfinite(r.InitialCriterion) ? FormatCellNumber(r.InitialCriterion) : "none (" + r.InitialProblem + ")") +
                   " with the base's values, " + FormatCellNumber(r.Criterion) + " fitted",
               "Standard errors from the Jacobian of the weighted residuals at the optimum (central differences); "
               "approximate, for a model that is nearly linear near the optimum."};
    for (const std::string& w : r.Warnings) s.Notes.push_back("Warning: " + w);
    s.Headings = {"Parameter", "Meaning", "Unit", "Initial", "Fitted", "Min", "Max", "SE", "At bound", "Status"};
    s.ColumnWidths = {16, 40, 18};
    for (std::size_t j = 0; j < plan.Params.size(); ++j) {
        const CalibratedParam& p = plan.Params[j];
        const bool fitted = r.Findings[j] != ParamFinding::NotIdentifiable;
        // Lo and Hi go in without Cell() because the plan reader lets only finite bounds through.
        // The row must keep the order of the headings above.
        s.Rows.push_back({p.Address.Name(), p.Address.Entry->Meaning, p.Address.Entry->Unit, Cell(r.Initial[j]),
                          fitted ? Cell(r.Fitted[j]) : SummaryCell(), p.Lo, p.Hi, Cell(r.Se[j]),
                          std::string(r.AtBound[j] ? "yes" : "no"), std::string(FindingText(r.Findings[j]))});
    }
    return s;
}

SummarySheet CorrelationSheet(const CalibrationPlan& plan, const CalibrationResult& r) {
    SummarySheet s;
    s.Name = "Correlation";
    s.Notes = {"Correlations of the estimates (from the Jacobian at the optimum); near 1 or -1, the data hardly "
               "separate the two parameters.",
               "Empty: a parameter without a standard error (not identifiable or not separable)."};
    s.Headings = {"Parameter"};
    for (const CalibratedParam& p : plan.Params) s.Headings.push_back(p.Address.Name());
    s.ColumnWidths = {16};
    // Rows and columns both follow the plan's parameters, so the table is square and its headings
    // name the rows too.
    for (std::size_t a = 0; a < plan.Params.size(); ++a) {
        std::vector<SummaryCell> row{plan.Params[a].Address.Name()};
        for (std::size_t b = 0; b < plan.Params.size(); ++b) row.push_back(Cell(r.Correlation[a][b]));
        s.Rows.push_back(std::move(row));
    }
    return s;
}

// Every observation beside its simulated values, with per quantity a chart
// of simulated against observed (the 1:1 line as a series of its own) and
// one of the values over the years.
SummarySheet ObservationsSheet(const CalibrationInputs& in, const CalibrationResult& r) {
    SummarySheet s;
    s.Name = "Observations";
    s.Notes = {"Each observation beside the simulated value of its year, with the base's values and with the fitted ones",
               "Weight: its weight in the criterion (see Calibration)."};
    s.Headings = {"Quantity", "Year", "Observed", "SD", "Weight", "Simulated, base", "Simulated, fitted",
                  "Residual, fitted", "Source", "1:1"};
    s.ColumnWidths = {20, 6, 12, 10, 12, 14, 14, 14, 24, 10};
    const std::vector<Observation>& obs = in.Observations;
    const std::vector<std::size_t> order = ByQuantity(obs);
    // Counts data rows from 1, as the chart ranges do with the headings in row 0, while s.Rows
    // counts from 0. Data row 4 is therefore s.Rows[3].
    int row = 1;
    // Each pass takes one quantity's block. This needs the grouped order from ByQuantity(), since
    // a quantity split in two would get two pairs of charts.
    for (std::size_t at = 0; at < order.size();) {
        const std::string& q = obs[order[at]].Quantity;
        const int first = row;
        // The block holds at least the row that gave q its name, so both ends are replaced by
        // observed values before they are used.
        double lo = INFINITY, hi = -INFINITY;
        for (; at < order.size() && obs[order[at]].Quantity == q; ++at, ++row) {
            // The results are indexed by the observation's place as loaded, not by its row in the
            // sheet, so i and not at must be used for them.
            const std::size_t i = order[at];
            const Observation& o = obs[i];
            lo = std::min(lo, o.Value), hi = std::max(hi, o.Value);
            // If the simulated value is NaN, so is the difference, and both cells stay empty. The
            // last cell is a placeholder for the 1:1 column, which can be filled only once the
            // block's extremes are known.
            s.Rows.push_back({q, static_cast<double>(o.Year), o.Value, Cell(o.Sd), r.Weights[i], Cell(r.InitialSimulated[i]),
                              Cell(r.FittedSimulated[i]), Cell(r.FittedSimulated[i] - o.Value), o.Source, SummaryCell()});
        }
        const int last = row - 1;
        // The 1:1 line's two ends, in the block's first two rows.
        s.Rows[static_cast<std::size_t>(first - 1)][9] = lo;
        // With a single observation the next row belongs to another quantity or does not exist, so
        // only lo is written. Three rows of one quantity followed by one of another give first 1,
        // last 3, ends 2, then first 4, last 4, ends 4.
        if (last > first) s.Rows[static_cast<std::size_t>(first)][9] = hi;
        const std::string unit = UnitOf(q);
        const int ends = last > first ? first + 1 : first;
        // Ranges are first row, first column, last row, last column, with columns from 0: 1 is the
        // year, 2 observed, 5 and 6 simulated, 9 the 1:1 ends. Moving a heading means changing
        // these numbers. The 1:1 series takes the same cells for x and y, which puts its points on
        // the diagonal.
        s.Charts.push_back({SummaryChart::Kind::Scatter, q + ": simulated against observed", "Observed", "Simulated",
                            {{"base", {first, 2, last, 2}, {first, 5, last, 5}},
                             {"fitted", {first, 2, last, 2}, {first, 6, last, 6}},
                             {"1:1", {first, 9, ends, 9}, {first, 9, ends, 9}}}});
        s.Charts.push_back({SummaryChart::Kind::Scatter, q + " over the years", "Year", unit,
                            {{"observed", {first, 1, last, 1}, {first, 2, last, 2}},
                             {"base", {first, 1, last, 1}, {first, 5, last, 5}},
                             {"fitted", {first, 1, last, 1}, {first, 6, last, 6}}}});
    }
    return s;
}

SummarySheet StatisticsSheet(const CalibrationInputs& in, const CalibrationResult& r) {
    SummarySheet s;
    s.Name = "Fit";
    s.Notes = {"Goodness of fit per quantity, with the base's values and with the fitted ones",
               "Bias: mean of simulated - observed; RRMSE: RMSE / |mean observed|; NSE: Nash-Sutcliffe efficiency; "
               "R2: squared correlation; d: Willmott's index of agreement. Empty: not defined (see docs/calibration.md)."};
    s.Headings = {"Values", "Quantity", "n", "Bias", "RMSE", "RRMSE", "NSE", "R2", "d"};
    s.ColumnWidths = {8, 20};
    // Pointers in the pairs avoid copying the simulated values, and both labels decay to const
    // char*, which gives the two pairs the one type that the list needs.
    for (const auto& [label, simulated] : {std::pair{"base", &r.InitialSimulated}, std::pair{"fitted", &r.FittedSimulated}})
        for (const FitStatistics& f : FitOf(in.Observations, *simulated))
            s.Rows.push_back({std::string(label), f.Quantity, static_cast<double>(f.N), Cell(f.Bias), Cell(f.Rmse),
                              Cell(f.RelRmse), Cell(f.Nse), Cell(f.R2), Cell(f.D)});
    return s;
}

SummarySheet StartsSheet(const CalibrationPlan& plan, const CalibrationResult& r) {
    SummarySheet s;
    s.Name = "Starts";
    s.Notes = {"Each local search: where it started, where it ended and the criterion there; the least is the fit.",
               "A search without an end was not run (the fit was interrupted)."};
    s.Headings = {"Start", "Kind", "Criterion", "Runs", "Interrupted"};
    // All "from" columns come before all "to" columns, so the loops that fill a row below must run
    // in the same order.
    for (const CalibratedParam& p : plan.Params) s.Headings.push_back(p.Address.Name() + " from");
    for (const CalibratedParam& p : plan.Params) s.Headings.push_back(p.Address.Name() + " to");
    s.ColumnWidths = {6, 16, 14};
    for (std::size_t i = 0; i < r.Starts.size(); ++i) {
        const StartOutcome& st = r.Starts[i];
        std::vector<SummaryCell> row{static_cast<double>(i + 1), st.Kind, Cell(st.Criterion), static_cast<double>(st.Runs),
                                    std::string(st.Interrupted ? "yes" : "no")};
        for (double v : st.From) row.push_back(v);
        // A search that was not run has no end point; its "to" cells are left empty rather than
        // omitted, so the row keeps its full width.
        for (std::size_t j = 0; j < plan.Params.size(); ++j) row.push_back(st.To.empty() ? SummaryCell() : Cell(st.To[j]));
        s.Rows.push_back(std::move(row));
    }
    const int n = static_cast<int>(r.Starts.size());
    // Plots column 2, the criterion, against column 0, the start's number, over data rows 1 to n.
    s.Charts.push_back({SummaryChart::Kind::Column, "Criterion per start", "Start", "Criterion",
                        {{"criterion", {1, 0, n, 0}, {1, 2, n, 2}}}});
    return s;
}

}  // namespace

CalibrationInputs LoadCalibrationInputs(const CalibrationPlan& plan, const ProgramFiles& files) {
    CalibrationInputs in;
    LoadBase(plan, files, in);
    LoadObservations(plan, in);
    return in;
}

std::vector<FitStatistics> FitOf(const std::vector<Observation>& observations, const std::vector<double>& simulated) {
    std::vector<ObservedPoint> points;
    for (std::size_t i = 0; i < observations.size(); ++i)
        points.push_back({observations[i], i < simulated.size() ? simulated[i] : std::nan("")});
    return FitByQuantity(points);
}

std::string CalibrationCsv(const CalibrationPlan& plan, const CalibrationResult& r) {
    std::string out;
    AppendCsvLine(out, {"parameter", "initial", "fitted", "min", "max", "se", "at_bound", "status"});
    for (std::size_t j = 0; j < plan.Params.size(); ++j) {
        const CalibratedParam& p = plan.Params[j];
        const bool fitted = r.Findings[j] != ParamFinding::NotIdentifiable;
        // For a parameter the observations cannot see, the fitted field is left empty even if the
        // result holds a number, as in the summary and in the workbook, whose cell keeps its
        // value.
        AppendCsvLine(out, {p.Address.Name(), Field(r.Initial[j]), fitted ? Field(r.Fitted[j]) : "", CsvNumber(p.Lo),
                            CsvNumber(p.Hi), Field(r.Se[j]), r.AtBound[j] ? "true" : "false",
                            std::string(FindingText(r.Findings[j]))});
    }
    return out;
}

std::string FitCsv(const std::vector<FitStatistics>& before, const std::vector<FitStatistics>& after) {
    std::string out;
    AppendCsvLine(out, {"values", "quantity", "n", "bias", "rmse", "rrmse", "nse", "r2", "d"});
    // The base's rows come first and then the fitted ones, as on the sheet Fit, so the two outputs
    // can be compared line by line.
    for (const auto& [label, stats] : {std::pair{"base", &before}, std::pair{"fitted", &after}})
        for (const FitStatistics& f : *stats)
            AppendCsvLine(out, {label, f.Quantity, std::to_string(f.N), Field(f.Bias), Field(f.Rmse), Field(f.RelRmse),
                                Field(f.Nse), Field(f.R2), Field(f.D)});
    return out;
}

std::vector<SummarySheet> CalibrationSummarySheets(const CalibrationPlan& plan, const CalibrationInputs& in,
                                                   const CalibrationResult& r) {
    // This is the order of the sheets in the workbook. The notes of Observations refer to the
    // sheet Calibration by name, so renaming that one means changing them too.
    return {ParametersSheet(plan, in, r), CorrelationSheet(plan, r), ObservationsSheet(in, r),
            StatisticsSheet(in, r), StartsSheet(plan, r)};
}

CalibrationJobReport RunCalibration(const CalibrationPlan& plan, const ProgramFiles& files,
                                    const CalibrationJobOptions& options) {
    const CalibrationInputs in = LoadCalibrationInputs(plan, files);
    // Optional, so that the calibrator can be built inside the try block and still be used after
    // it. Errors of its construction gain the plan's name and the source of the observations;
    // errors of the run itself pass unchanged.
    std::optional<Calibrator> calibrator;
    try {
        // Years left out of the plan are passed as 0, which stands for running to the last
        // observed year.
        calibrator.emplace(CalibrationProblem{in.Base, plan.Params, in.Observations, plan.Years.value_or(0)});
    } catch (const PlanError& e) {
        throw PlanError(plan.File.string() + ": " + in.ObservationsText + ": " + e.what());
    }
    CalibrationJobReport report;
    // A folder given with the job's options takes precedence over the plan's.
    report.Folder = options.ResultsFolder.value_or(plan.ResultsFolder);
    for (const CalibratedParam& p : plan.Params) report.ParamNames.push_back(p.Address.Name());
    // Whatever could stop the files from being written is found before the fit.
    ReplacementFileSet set(report.Folder);
    for (const char* name : kFiles) set.check(name);

    CalibrationOptions run;
    run.Search = plan.Search;
    run.Threads = options.Threads;
    run.Stop = options.Stop;
    run.Progress = options.Progress;
    report.Result = calibrator->Run(run);
    // Refers into report, so report.Result must not be moved or replaced until the files are
    // written.
    const CalibrationResult& r = report.Result;
    report.Interrupted = r.Interrupted;
    // Computed once and used twice, for the caller's report and for fit.csv, so the two cannot
    // differ.
    report.Before = FitOf(in.Observations, r.InitialSimulated);
    report.After = FitOf(in.Observations, r.FittedSimulated);

    // NamingFile gets the name the file will have in the results folder, while the writers of the
    // workbooks work on the path that place() returns.
    NamingFile(report.Folder / "calibration.csv", [&] { set.add("calibration.csv", CalibrationCsv(plan, r)); });
    NamingFile(report.Folder / "fit.csv", [&] { set.add("fit.csv", FitCsv(report.Before, report.After)); });
    NamingFile(report.Folder / "summary.xlsx",
               [&] { WriteSummaryWorkbook(set.place("summary.xlsx"), CalibrationSummarySheets(plan, in, r)); });
    // The base workbook is opened again here, after the fit, so it must still be readable then.
    NamingFile(report.Folder / "fitted.xlsx",
               [&] { WriteFittedWorkbook(plan, in, r, files, set.place("fitted.xlsx")); });
    // Comes last because the set must be complete; an exception from a step above leaves the
    // function before the commit.
    report.Files = set.commit();
    return report;
}

}  // namespace pkavra
