/*
 * Carries the commands from workbook to model and back: ReadInput fills the parameter store, a run
 * fills the data collector from it, and the summary, CSV and workbook writers draw on the
 * collector. The session's methods share the store, the collector, the observations last read and
 * the two workbook sides. Commands follow one order: refuse what cannot work, refresh the workbook
 * from disk, link the reader if it is needed, write, save. The free functions at the end do the
 * running and writing without a session, taking the farm or collector as an argument.
 */
#include "FarmSession.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "io/FileOps.h"
#include "io/UCsvExport.h"
#include "io/UOutputTables.h"
#include "io/UOutputWriter.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// The error_code overload does not throw on a file system error; a path that cannot be examined
// counts as absent.
bool Exists(const fs::path& file) {
    std::error_code ec;
    return fs::exists(file, ec);
}

void RequireTemplate(const fs::path& templateFile) {
    if (!Exists(templateFile))
        throw CommandError("Cannot find the template \"" + templateFile.string() + "\".");
}

std::string ProblemList(const std::vector<std::string>& problems) {
    std::string text = "The parameters cannot be run:";
    for (const auto& p : problems) text += "\n  " + p;
    return text;
}

// What a command needs of a workbook it writes into: its sheets, and the
// named ranges it writes at (sheet, name).
struct WorkbookKind {
    std::string Name;  // "an input workbook"
    std::vector<std::string> Sheets;
    std::vector<std::pair<std::string, std::string>> Ranges;
};

// The five sheets and the named ranges of the parameter table, and the
// site classes' range of "Info".
const WorkbookKind& InputWorkbookKind() {
    // Built once, on the first call. The initialization of a local static is thread-safe, which
    // matters because sessions may run side by side.
    static const WorkbookKind kind = [] {
        WorkbookKind k{"an input workbook", {"Info", "LandUse", "Plants", "Soil", "Cycles"}, {{"Info", "InfoEnv"}}};
        for (const ParamRange& r : ParameterRanges()) k.Ranges.emplace_back(r.Sheet, r.Range);
        return k;
    }();
    return kind;
}

// The thirteen sheets the results go into, and the ranges they are written at by name.
const WorkbookKind& OutputWorkbookKind() {
    static const WorkbookKind kind = [] {
        WorkbookKind k{"an output workbook", {}, {}};
        for (OutputSheetId id : OutputSheetOrder) {
            const OutputSheet frame = OutputSheetFrame(id);
            k.Sheets.push_back(frame.Name);
            // An anchor that is no range name cannot be looked up with hasName, so only the named
            // ones become requirements.
            for (const OutputBlock& block : frame.Blocks)
                if (block.AnchorIsRangeName) k.Ranges.emplace_back(frame.Name, block.Anchor);
        }
        return k;
    }();
    return kind;
}

// "\"A\", \"B\" and \"C\"", the first `shown` of them and how many more.
std::string QuotedList(const std::vector<std::string>& items, std::size_t shown) {
    std::string text;
    // One item over the limit is still listed, so "1 more" never appears: with `shown` 8, nine
    // items are all named, while ten give eight names and "and 2 more".
    const std::size_t listed = items.size() > shown + 1 ? shown : items.size();
    for (std::size_t i = 0; i < listed; ++i) {
        // The " and " goes before the last of all items; a shortened list never reaches that item
        // and uses commas throughout, leaving the "and" to the count below.
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += "\"" + items[i] + "\"";
    }
    if (listed < items.size()) text += " and " + std::to_string(items.size() - listed) + " more";
    return text;
}

// Refuses a workbook that is not of the kind a command writes into, naming
// what it lacks (its missing sheets, else its missing ranges), before
// anything is written into it: a results workbook or a batch summary given
// for the input would otherwise be changed and no longer be what it was.
void RequireKind(Workbook& book, const WorkbookKind& kind, const std::string& consequence) {
    std::vector<std::string> missing;
    for (const std::string& sheet : kind.Sheets)
        if (!book.hasSheet(sheet)) missing.push_back(sheet);
    std::string what = missing.size() == 1 ? "the sheet " + QuotedList(missing, 8) + " is missing"
                                           : "the sheets " + QuotedList(missing, 8) + " are missing";
    if (missing.empty()) {
        // Reached only when no sheet is missing, so sheet() is not asked for one just found
        // absent. Of the two lists the message therefore carries only one.
        for (const auto& [sheet, range] : kind.Ranges)
            if (!book.sheet(sheet).hasName(range)) missing.push_back(range);
        if (missing.empty()) return;
        what = missing.size() == 1 ? "the named range " + QuotedList(missing, 8) + " is missing"
                                   : "the named ranges " + QuotedList(missing, 8) + " are missing";
    }
    throw WorkbookError(book.path(), "is not " + kind.Name + ": " + what + "; " + consequence);
}

// Keeps a workbook linked to the reader only while a command uses it: the
// side may load a new Workbook object between commands.
class ReaderLink {
public:
    ReaderLink(TInputReader& reader, Workbook& book) : reader_(reader) { reader_.SetWorkbook(book); }
    // Runs on every way out of the scope, exceptions included, so the reader does not keep a
    // reference to a workbook that a later Refresh, Close or end of scope does away with.
    ~ReaderLink() { reader_.ReleaseWorkbook(); }
    // A copy would release the reader while the first link still counts on it.
    ReaderLink(const ReaderLink&) = delete;
    ReaderLink& operator=(const ReaderLink&) = delete;

private:
    TInputReader& reader_;
};

void RequireYears(int years) {
    if (years < 1 || years > MaxYears)
        throw CommandError("The number of years must lie between 1 and " + std::to_string(MaxYears) + ".");
}

}  // namespace

ProgramFiles ProgramFiles::OfRunningProgram() {
    std::error_code ec;
    // On Linux this link leads to the running executable wherever it was started from. If it
    // cannot be read, ec is set and the current folder stands in for the program's folder below.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // XDG_DATA_HOME counts only when absolute, as the base directory rules say.
    const fs::path dataHome = xdg && fs::path(xdg).is_absolute() ? fs::path(xdg)
                              : home && *home                    ? fs::path(home) / ".local" / "share"
                                                                 : fs::path();
    return Locate(ec ? fs::current_path() : self.parent_path(), dataHome.empty() ? dataHome : dataHome / "pkavra");
}

ProgramFiles ProgramFiles::Locate(const fs::path& programFolder, const fs::path& userDataFolder) {
    const ProgramFiles beside(programFolder);
    std::error_code ec;
    if (fs::exists(beside.InputTemplate(), ec)) return beside;
    // Worked out on the text of the path alone: /usr/bin gives /usr/share/pkavra.
    const fs::path shared = (programFolder / ".." / "share" / "pkavra").lexically_normal();
    if (!fs::exists(ProgramFiles(shared).InputTemplate(), ec)) return beside;
    return userDataFolder.empty() ? ProgramFiles(shared) : ProgramFiles(shared, userDataFolder / "Data");
}

// The base class is initialized before the member, so ProblemList reads the problems before they
// are moved away.
ParameterError::ParameterError(std::vector<std::string> problems)
    : CommandError(ProblemList(problems)), problems_(std::move(problems)) {}

// Existing files are compared by identity, so a symbolic or hard link counts as the same file.
// equivalent() needs both files to exist, so otherwise the resolved paths are compared: "out.xlsx"
// and "./out.xlsx" match before either is made.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) return fs::equivalent(a, b, ec);
    return fs::weakly_canonical(fs::absolute(a), ec) == fs::weakly_canonical(fs::absolute(b), ec);
}

FarmSession::FarmSession(ProgramFiles files) : files_(std::move(files)) {}

// --- input -----------------------------------------------------------------------

std::string FarmSession::OpenInput(const fs::path& file) {
    OpenInputFile(file);
    return ReadInput();
}

void FarmSession::OpenInputFile(const fs::path& file) {
    // Tested before Open, so a refusal leaves the input side as it was.
    if (output_.IsOpen() && SameFile(file, output_.Path()))
        throw CommandError("\"" + file.string() + "\" is open as the output file; close it there first.");
    input_.Open(file);
}

void FarmSession::MoveInputTo(const fs::path& target) {
    if (!input_.IsOpen()) throw CommandError("Open an Input File First");
    if (output_.IsOpen() && SameFile(target, output_.Path()))
        throw CommandError("\"" + target.string() + "\" is open as the output file; close it there first.");
    // Without this, edits saved to the old file since it was loaded would be missing from the new
    // one.
    input_.Refresh();
    input_.SaveAs(target);
}

// Turns a FileError into the type that callers can answer by moving the input elsewhere. It has to
// run before the store or the workbook is altered, so that a refusal leaves both alone.
void FarmSession::RequireWritableInput() const {
    try {
        CheckReplaceable(input_.Path());
    } catch (const FileError& e) {
        throw InputNotWritable(e.what());
    }
}

// The observations go too, so that a later Fit or WriteOutput does not compare a run with a closed
// workbook. The reader lets go of the book before the side closes it.
void FarmSession::CloseInput() {
    observations_.clear();
    reader_.ReleaseWorkbook();
    input_.Close();
}

std::string FarmSession::ReadInput() {
    if (!input_.IsOpen()) throw CommandError("Open an Input File First");
    // Must come before the link: a refresh may load a new Workbook object, and the reader would be
    // left with the old one.
    input_.Refresh();
    ReaderLink link(reader_, input_.Book());
    std::string failed;
    const bool ok = reader_.ReadAll(failed);
    // D5 of "Info" is a copy of the file's name that goes stale when the file
    // is copied or renamed: the name of the file actually read wins.
    store_.SiteInfo.Gral[1] = input_.Path().filename().string();
    // The exception is built only for its text and not thrown: a partly read workbook is a warning
    // to the caller. Returning here also skips the observations and the preparation of the run.
    if (!ok) return MissingSheetError(input_.Path(), failed).what();
    try {
        observations_ = ReadObservedSheet(input_.Book());
    } catch (const ObservationError& e) {
        // Drops the observations of an earlier read, which would otherwise be taken for those of
        // this workbook.
        observations_.clear();
        throw CommandError(e.what());
    }
    farm_.PrepareRun();
    return {};
}

// --- output ----------------------------------------------------------------------

void FarmSession::CheckOutputTarget(const fs::path& target) const {
    if (input_.IsOpen() && SameFile(target, input_.Path()))
        throw CommandError("\"" + target.string() +
                           "\" is the input file; the results must go into another workbook.");
    CheckReplaceable(target);
}

// The kind can be checked only once the workbook is loaded, so a refused one is closed again
// before the exception goes on. No output is open after such a refusal.
void FarmSession::OpenOutput(const fs::path& file) {
    CheckOutputTarget(file);
    output_.Open(file);
    try {
        RequireKind(output_.Book(), OutputWorkbookKind(), "it is not opened as the output file");
    } catch (...) {
        output_.Close();
        throw;
    }
}

void FarmSession::CloseOutput() { output_.Close(); }

// --- run -------------------------------------------------------------------------

void FarmSession::RunYears(int years) {
    RequireYears(years);
    // The refusals are moved into the exception, so its Problems() holds the whole list and not
    // just the first entry.
    if (ParameterReport report = CheckParameters(); !report.CanRun())
        throw ParameterError(std::move(report.Refusals));
    RunChecked(years);
}

// Checks the years again because callers may come here directly, without RunYears.
void FarmSession::RunChecked(int years) {
    RequireYears(years);
    if (std::string stopped = RunFarm(farm_, years); !stopped.empty()) throw CommandError(stopped);
}

std::vector<SummaryYear> FarmSession::Summary() { return RunSummary(collector_); }

// Needs no open output workbook: the tables come straight from the collector, with those of the
// observed fit added after them.
std::vector<fs::path> FarmSession::WriteCsvTo(const fs::path& folder) {
    std::vector<OutputSheet> sheets = BuildOutputSheets(collector_, store_.SiteInfo);
    for (OutputSheet& sheet : ObservedCsvSheets(Fit())) sheets.push_back(std::move(sheet));
    return WriteCsvFiles(sheets, folder);
}

// The workbook is checked first because its messages can point at a cell. The store is checked
// only if that found nothing to refuse, and then only Refusals is replaced, so the warnings
// already gathered stay in the report.
ParameterReport FarmSession::CheckParameters() {
    ParameterReport report;
    if (input_.IsOpen()) report = CheckInputWorkbook(input_.Book());
    else report.Warnings = farm_.ParameterWarnings();
    // The store is what runs: whatever it holds that the workbook did not
    // show (built-in values, a store filled without the workbook) is refused too.
    if (report.CanRun()) report.Refusals = farm_.CheckParameters();
    return report;
}

// The absolute path keeps the name meaningful when the results are opened from another folder.
// Without an open input the collector keeps the name it has.
void FarmSession::NameInputInResults() {
    if (input_.IsOpen()) collector_.SetInputFileName(fs::absolute(input_.Path()).string());
}

// Looks for the template first, so that a missing one does not leave a new empty folder behind.
fs::path FarmSession::TemplateCopy(const fs::path& templateFile, const fs::path& target) const {
    RequireTemplate(templateFile);
    std::error_code ec;
    // A folder that exists already sets no error; ec reports only one that could not be made.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        throw CommandError("Cannot make the folder \"" + target.parent_path().string() + "\": " + ec.message() +
                           ".");
    CopyFile(templateFile, target);
    return target;
}

WriteReport FarmSession::WriteOutput() {
    WriteReport report;
    if (!output_.IsOpen()) {
        output_.Open(TemplateCopy(files_.OutputTemplate(), files_.NewOutputFile()));
        report.CreatedNewFile = true;
    }
    output_.Refresh();
    report.File = output_.Path();
    // Needed although OpenOutput checks the same: the file may have changed on disk since then,
    // and a fresh copy of the template was opened above without that check.
    RequireKind(output_.Book(), OutputWorkbookKind(), "the results were not written");
    NameInputInResults();
    // A missing sheet is passed on in the report and does not stop the save below, unlike in
    // WriteOutputTo, where it throws.
    report.MissingSheet = WriteResults(collector_, store_.SiteInfo, output_.Book(), observations_);
    output_.Save();
    return report;
}

WriteReport FarmSession::WriteOutputTo(const fs::path& target) {
    CheckOutputTarget(target);
    WriteReport report;
    report.File = target;
    // Asked before writing, since afterwards the target exists in either case.
    report.CreatedNewFile = !Exists(target);
    NameInputInResults();
    Workbook book = WriteResultsWorkbook(collector_, store_.SiteInfo, files_.OutputTemplate(), target, observations_);
    // The former output is given up only now, when the new workbook is complete and saved; if
    // anything above throws, it is still open.
    output_.Close();
    output_.Adopt(std::move(book), target);
    return report;
}

// --- site defaults ---------------------------------------------------------------

void FarmSession::SetSiteChoice(const SiteChoice& choice) {
    try {
        farm_.SetSiteChoice(choice);
    } catch (const std::invalid_argument& e) {
        throw CommandError(e.what());
    }
}

// Changes only the workbook in memory; saving is left to the caller, so a throw in here leaves the
// file on disk as it was.
void FarmSession::WriteDefaultsInto(Workbook& book) {
    RequireKind(book, InputWorkbookKind(), "the defaults were not written");
    // Reading a workbook overwrites the store's defaults (the site's class
    // names among them): the classification is applied anew, so what is
    // written is always its defaults.
    farm_.ApplySiteChoice();
    ReaderLink link(reader_, book);
    reader_.WriteDefaults();
}

WriteReport FarmSession::WriteDefaults() {
    WriteReport report;
    if (!input_.IsOpen()) {
        input_.Open(TemplateCopy(files_.InputTemplate(), files_.NewInputFile()));
        report.CreatedNewFile = true;
    }
    // Comes before WriteDefaultsInto, which applies the site choice to the store.
    RequireWritableInput();
    input_.Refresh();
    report.File = input_.Path();
    WriteDefaultsInto(input_.Book());
    input_.Save();
    return report;
}

// Works on a workbook of its own and does not touch the input side, so the target does not become
// the open input.
WriteReport FarmSession::WriteDefaultsTo(const fs::path& target) {
    WriteReport report;
    CheckReplaceable(target);
    report.File = target;
    report.CreatedNewFile = !Exists(target);
    if (report.CreatedNewFile) RequireTemplate(files_.InputTemplate());
    // A new file starts from the template's contents but is saved as the target, so the template
    // itself is not written.
    Workbook book(report.CreatedNewFile ? files_.InputTemplate() : target);
    WriteDefaultsInto(book);
    book.saveAs(target);
    return report;
}

// --- erosion factor --------------------------------------------------------------

void FarmSession::StoreErosionFactor(float factor) {
    if (!input_.IsOpen()) throw CommandError("Open an Input File First");
    RequireWritableInput();
    // Set after the writability check, so a refusal leaves the old factor, and before
    // WriteErAdjust, which has only the store to take it from.
    store_.ErosionPars.ErAdjust[3] = factor;
    input_.Refresh();
    ReaderLink link(reader_, input_.Book());
    reader_.WriteErAdjust();
    input_.Save();
}

// --- a run and its results ------------------------------------------------------

std::string RunFarm(TFarmMgr& farm, int years) {
    // Done for every run, since the store may have changed after ReadInput prepared it, and
    // callers without a session come straight here.
    farm.PrepareRun();
    switch (farm.Run(years)) {
        case TFarmMgr::RunStatus::Completed: return {};
        case TFarmMgr::RunStatus::NoYears:
            return "The land use has no period with a year, so no year can be simulated.";
        // The one status that leaves the switch; its message is put together below from the farm's
        // report.
        case TFarmMgr::RunStatus::NotFinite: break;
    }
    const TFarmMgr::NonFiniteReport& r = farm.NonFinite();
    return "The run stopped in year " + std::to_string(r.Year) + ": the " + r.Place + "'s " + r.Quantity +
           " is not a finite number. The parameters take the model beyond what it can compute; no results were "
           "written.";
}

namespace {

// Growth, harvest and standing plants are kept per area, so each is multiplied by the area's
// share: 2000 kg/ha of tree harvest on 0.25 of the farm and 4000 of crop on 0.75 give 500 + 3000 =
// 3500.
SummaryYear SummaryOf(const TDataCollector& data, int y) {
    const TOutData& tree = data.AreaData(0);
    const TOutData& crop = data.AreaData(1);
    SummaryYear s;
    s.Year = y;
    for (int k = 0; k < 4; ++k) {
        s.TreeGrowth += tree.PartGrowth(y)[k] * tree.AreaFraction(y);
        s.CropGrowth += crop.PartGrowth(y)[k] * crop.AreaFraction(y);
    }
    for (int k = 0; k < 3; ++k)
        s.Harvest += tree.PartHarvest(y)[k] * tree.AreaFraction(y) + crop.PartHarvest(y)[k] * crop.AreaFraction(y);
    s.Standing = tree.Standing(y).PlantStanding() * tree.AreaFraction(y) +
                 crop.Standing(y).PlantStanding() * crop.AreaFraction(y);
    // This and the values below come from the collector's own records, not from an area's, and get
    // no weighting here.
    s.SoilC = data.Standing(y).SoilC();
    s.MineralN = data.Mineral(y).MineralPool(0);
    s.MineralP = data.Mineral(y).MineralPool(1);
    s.Erosion = data.FarmYears(y).FarmErosion;
    return s;
}

}  // namespace

std::vector<SummaryYear> RunSummary(TDataCollector& data) {
    // Has to come before SummaryOf reads the records, and is why the collector is not const here.
    data.Aggregate();
    const int last = data.LastYear();
    std::vector<SummaryYear> years;
    // One condition, so a year that fits several cases is listed once: a last year of 12 gives 0,
    // 1, 5, 10 and 12, a last year of 10 gives 0, 1, 5 and 10.
    for (int y = 0; y <= last; ++y)
        if (y % 5 == 0 || y == 1 || y == last) years.push_back(SummaryOf(data, y));
    return years;
}

// Returns the failure as text so that each caller can decide: WriteOutput saves what was written,
// WriteResultsWorkbook throws before saving. The observations are fitted and written only after
// every output sheet succeeded.
std::string WriteResults(TDataCollector& data, const info_rec& siteInfo, Workbook& book,
                         const std::vector<Observation>& observations) {
    TOutputWriter writer(data, siteInfo);
    writer.SetWorkbook(book);
    std::string failed;
    if (writer.WriteAll(failed)) {
        WriteObservedSheet(book, FitRun(observations, data), data.InputFileName());
        return {};
    }
    return "Can't find " + failed + " WorkSheet in file " + book.path().string();
}

Workbook WriteResultsWorkbook(TDataCollector& data, const info_rec& siteInfo, const fs::path& outputTemplate,
                              const fs::path& target, const std::vector<Observation>& observations) {
    return WriteResultsWorkbook(data, siteInfo, outputTemplate, target, target, observations);
}

Workbook WriteResultsWorkbook(TDataCollector& data, const info_rec& siteInfo, const fs::path& outputTemplate,
                              const fs::path& target, const fs::path& saveTo,
                              const std::vector<Observation>& observations) {
    // Decided by the target even when saving elsewhere, so an existing target's other contents are
    // carried into saveTo.
    const bool createNew = !Exists(target);
    if (createNew) RequireTemplate(outputTemplate);
    // The workbook opened is remembered: whatever appears at the target
    // meanwhile, the results are saved to the target, never into the template.
    Workbook book(createNew ? outputTemplate : target);
    RequireKind(book, OutputWorkbookKind(), "the results were not written");
    // Throws ahead of saveAs, so an incomplete workbook exists only in memory.
    if (const std::string missing = WriteResults(data, siteInfo, book, observations); !missing.empty())
        throw CommandError(missing);
    book.saveAs(saveTo);
    return book;
}

std::string ErosionCaption(float erosion) {
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    double rounded = std::nearbyint(static_cast<double>(erosion));
    // An erosion of -0.3 rounds to negative zero, which compares equal to 0.0 and is replaced by
    // the positive one.
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    // The largest float has 39 digits; with a sign, the 31 characters of fixed text and the
    // closing null that makes 72.
    char text[96];  // room for the largest float
    std::snprintf(text, sizeof text, "Calculated Erosion = %.0f kg/ha/yr)", rounded);
    return text;
}

}  // namespace pkavra
