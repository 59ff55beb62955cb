// The user's commands on the farm model, shared by the command line and the
// window: the two workbook sides, reading the input, running, writing the
// output, writing a site's defaults and tuning the erosion factor.
//
// A session holds one model: the parameter store, the data collector, the
// farm manager and the input reader, created in that order. Sessions share
// nothing, so several can run side by side.
//
// Everything a command writes into a workbook is saved before the command
// returns, through the workbook layer's safe save; a workbook that changed on
// disk since it was loaded is loaded anew first (see WorkbookSide), so no edit
// made in a spreadsheet program meanwhile is lost.
//
//   FarmSession s(ProgramFiles::OfRunningProgram());
//   if (auto warning = s.OpenInput("farm.xlsx"); !warning.empty()) ...
//   s.RunYears(30);
//   auto report = s.WriteOutput();     // Data/OutputTemp.xlsx when no output is open
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ObservedResults.h"
#include "WorkbookSide.h"
#include "io/Observations.h"
#include "io/UInputRec.h"
#include "io/UParamCheck.h"
#include "model/UDefaults.h"
#include "model/UFarmMgr.h"
#include "model/UGlobalDef.h"
#include "model/UOutputRec.h"

namespace pkavra {

// Where the program finds its templates and makes new workbooks: the folder
// of the templates and the help page, and the "Data" folder for new workbooks.
// In a build folder both are beside the program; an installed program finds
// its templates in ../share/pkavra and, as that folder is not the user's to
// write, makes new workbooks in a folder of the user's own.
class ProgramFiles {
public:
    // Templates, help page and Data all in (or under) `folder`.
    explicit ProgramFiles(std::filesystem::path folder) : folder_(folder), data_(folder / "Data") {}
    ProgramFiles(std::filesystem::path folder, std::filesystem::path dataFolder)
        : folder_(std::move(folder)), data_(std::move(dataFolder)) {}
    // The files of the running program (Locate for its folder and the user's
    // data folder: $XDG_DATA_HOME/pkavra, else ~/.local/share/pkavra).
    static ProgramFiles OfRunningProgram();
    // The input template beside the program wins (a build folder); else the
    // one in ../share/pkavra from the program (an installed program), with
    // Data under `userDataFolder`; when neither has it, the program's folder,
    // so that a missing template is reported where a build puts it. An empty
    // `userDataFolder` (no home folder) keeps Data in the templates' folder.
    static ProgramFiles Locate(const std::filesystem::path& programFolder,
                               const std::filesystem::path& userDataFolder);

    const std::filesystem::path& Folder() const { return folder_; }
    std::filesystem::path InputTemplate() const { return folder_ / "Input Template.xlsx"; }
    std::filesystem::path OutputTemplate() const { return folder_ / "Output Template.xlsx"; }
    const std::filesystem::path& DataFolder() const { return data_; }
    std::filesystem::path NewInputFile() const { return DataFolder() / "InputTemp.xlsx"; }
    std::filesystem::path NewOutputFile() const { return DataFolder() / "OutputTemp.xlsx"; }
    std::filesystem::path HelpPage() const { return folder_ / "index.htm"; }

private:
    std::filesystem::path folder_;
    std::filesystem::path data_;
};

// A command that cannot be carried out; what() is the message for the user.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The open input workbook cannot be replaced (it is read-only for the user,
// or has other hard links); nothing was changed. The window offers to save
// the input workbook under another name (MoveInputTo) and to try again.
class InputNotWritable : public CommandError {
public:
    using CommandError::CommandError;
};

// The parameter store cannot be run; Problems() lists each problem.
class ParameterError : public CommandError {
public:
    explicit ParameterError(std::vector<std::string> problems);
    const std::vector<std::string>& Problems() const { return problems_; }

private:
    std::vector<std::string> problems_;
};

// One year of a run's summary: farm totals per hectare of farm, each area's
// value weighted by its share of the farm.
struct SummaryYear {
    int Year = 0;
    double TreeGrowth = 0, CropGrowth = 0;  // kg/ha, every part of the plants
    double Harvest = 0;                     // kg/ha, both areas
    double Standing = 0;                    // kg/ha, the plants standing
    double SoilC = 0;                       // kg C/ha
    double MineralN = 0, MineralP = 0;      // kg/ha
    double Erosion = 0;                     // kg/ha
};

// What WriteOutput and WriteDefaults did besides writing.
struct WriteReport {
    std::filesystem::path File;  // the workbook written and saved
    bool CreatedNewFile = false; // it was made from the template first
    std::string MissingSheet;    // "Can't find NutBal WorkSheet in file ...", or empty
};

class FarmSession {
public:
    explicit FarmSession(ProgramFiles files);

    TParameterStore& Store() { return store_; }
    const TParameterStore& Store() const { return store_; }
    TDataCollector& Collector() { return collector_; }
    const TDataCollector& Collector() const { return collector_; }
    TFarmMgr& Farm() { return farm_; }
    const TFarmMgr& Farm() const { return farm_; }
    WorkbookSide& Input() { return input_; }
    const WorkbookSide& Input() const { return input_; }
    WorkbookSide& Output() { return output_; }
    const WorkbookSide& Output() const { return output_; }
    const ProgramFiles& Files() const { return files_; }

    // --- the input workbook ------------------------------------------------------
    // Opens the input workbook and reads it (ReadInput), returning ReadInput's
    // warning. Throws WorkbookError when it cannot be opened (the side stays
    // closed), CommandError when it is the open output workbook.
    std::string OpenInput(const std::filesystem::path& file);
    // Opens the input workbook without reading it; throws as OpenInput.
    void OpenInputFile(const std::filesystem::path& file);
    void CloseInput();
    // Saves the open input workbook, as it is on disk now, as `target`, which
    // becomes the open input workbook: for an input that cannot be written.
    // CommandError when no input is open or `target` is the open output;
    // FileError or WorkbookError when it cannot be written.
    void MoveInputTo(const std::filesystem::path& target);
    // Reads the open input workbook, anew from disk when it changed, into the
    // store; when all five sheets were read the run is prepared. Returns empty,
    // or the message naming the missing sheet (the sheets before it are read,
    // and the store keeps what it held for the rest). Errors of a cell or a
    // range propagate; CommandError when no input workbook is open.
    std::string ReadInput();
    // The observations of the input workbook's sheet "Observed" as last read
    // (none without an input workbook or the sheet). A row that cannot be
    // taken makes ReadInput throw CommandError naming it.
    const std::vector<Observation>& Observations() const { return observations_; }

    // --- the output workbook -----------------------------------------------------
    // Throws WorkbookError when it cannot be opened, CommandError when it is
    // the open input workbook. Nothing is read or written.
    void OpenOutput(const std::filesystem::path& file);
    void CloseOutput();
    // CommandError when `target` is the open input workbook: the results
    // would replace the parameters they came from; FileError when it cannot
    // be written (see CheckReplaceable): checked before a run, not after it.
    void CheckOutputTarget(const std::filesystem::path& target) const;

    // --- the run -----------------------------------------------------------------
    // The parameters' refusals and warnings: the open input workbook's cells,
    // named by workbook, sheet, range and cell, or without an input workbook
    // the store's values, named by range and index.
    ParameterReport CheckParameters();
    // Refuses a number of years outside 1 to 100 (CommandError) and
    // parameters outside their hard limits (ParameterError, listing every
    // problem), then runs as RunFarm does; a run that stops throws
    // CommandError with RunFarm's message (the results must not be written).
    void RunYears(int years);
    // RunYears without the parameters' check, for a store whose checks the
    // caller has made (a store changed cell by cell, see StoreEdits.h).
    void RunChecked(int years);
    // The summary of the last run: its years 0, 1, every fifth and the last,
    // farm totals per hectare.
    std::vector<SummaryYear> Summary();
    // The last run against the observations (empty without them).
    ObservedFit Fit() { return FitRun(observations_, collector_); }
    // Writes the results of the last run as CSV files into `folder` (see
    // WriteCsvFiles); returns the files written.
    std::vector<std::filesystem::path> WriteCsvTo(const std::filesystem::path& folder);

    // Writes the results into the open output workbook and saves it. With no
    // output open, first copies the output template to Data/OutputTemp.xlsx
    // (making Data when missing) and opens it. A missing sheet is reported,
    // the sheets before it are written and saved.
    WriteReport WriteOutput();
    // Writes the results into `target` as WriteResultsWorkbook does; the
    // target then becomes the open output workbook.
    WriteReport WriteOutputTo(const std::filesystem::path& target);

    // --- site defaults -----------------------------------------------------------
    // Applies a site classification to the store; one out of range throws
    // CommandError and changes nothing.
    void SetSiteChoice(const SiteChoice& choice);
    // Writes the defaults of the farm's site classification into the open input
    // workbook, as it is on disk now, and saves it. With no input open, copies
    // the input template to Data/InputTemp.xlsx and opens it first. An input
    // that cannot be written throws InputNotWritable.
    WriteReport WriteDefaults();
    // The same into `target`: an existing input workbook keeps its land use,
    // a new one is made from the input template; saved only when complete.
    // A target that cannot be written is refused first (FileError).
    WriteReport WriteDefaultsTo(const std::filesystem::path& target);

    // --- erosion factor ----------------------------------------------------------
    // The farm's erosion (kg per ha per year) of the last simulated year with
    // the adjustment factor `factor`; changes nothing. ErosionCaption shows it.
    float ErosionFor(float factor) const { return farm_.CalcErosion(factor); }
    // ErAdjust[3] := factor, and the factor into C26 of "Soil" of the open
    // input workbook (as it is on disk now), saved. An input that cannot be
    // written throws InputNotWritable, and nothing changes.
    void StoreErosionFactor(float factor);

private:
    std::filesystem::path TemplateCopy(const std::filesystem::path& templateFile,
                                       const std::filesystem::path& target) const;
    void NameInputInResults();
    void RequireWritableInput() const;
    void WriteDefaultsInto(Workbook& book);

    ProgramFiles files_;
    TParameterStore store_;
    TDataCollector collector_;
    TFarmMgr farm_{store_, collector_};
    TInputReader reader_{store_};
    WorkbookSide input_;
    WorkbookSide output_;
    std::vector<Observation> observations_;
};

// True when both name the same file (also when neither exists yet and both
// resolve to the same path).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// --- a run and its results, for a session and for a batch's runs -------------------

// Prepares the farm and runs it `years` years (1 to MaxYears): the one run
// of every command. Empty when every year was run; else why the run stopped,
// for the user: "The land use has no period with a year, ...", or "The run
// stopped in year N: the tree area's labile pool N is not a finite number.
// ..." when a recorded quantity became NaN or infinite (the years before it
// are recorded, but they are no results).
std::string RunFarm(TFarmMgr& farm, int years);

// The summary of the run recorded in `data` (aggregated first): years 0, 1,
// every fifth and the last.
std::vector<SummaryYear> RunSummary(TDataCollector& data);

// Writes the results of `data` into `book` (every output sheet, see
// TOutputWriter, and the sheet "Observed" for the observations, see
// WriteObservedSheet). Empty, or "Can't find NutBal WorkSheet in file ..."
// naming the first sheet missing: the sheets before it are written.
std::string WriteResults(TDataCollector& data, const info_rec& siteInfo, Workbook& book,
                         const std::vector<Observation>& observations = {});
// Writes the results into `target`, an existing workbook (which keeps the
// rest of its contents) or a new one made from `outputTemplate`, and saves it
// only when every sheet was written (CommandError naming a missing sheet, or
// the template when it is missing). Returns the workbook as saved.
Workbook WriteResultsWorkbook(TDataCollector& data, const info_rec& siteInfo,
                              const std::filesystem::path& outputTemplate, const std::filesystem::path& target,
                              const std::vector<Observation>& observations = {});
// The same, saved as `saveTo` (a file of a set being made) instead of `target`.
Workbook WriteResultsWorkbook(TDataCollector& data, const info_rec& siteInfo,
                              const std::filesystem::path& outputTemplate, const std::filesystem::path& target,
                              const std::filesystem::path& saveTo, const std::vector<Observation>& observations = {});

// "Calculated Erosion = N kg/ha/yr)", N the erosion rounded to whole kg,
// halves to the even neighbour (never "-0").
std::string ErosionCaption(float erosion);

}  // namespace pkavra
