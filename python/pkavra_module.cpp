// The Python module `pkavra`: the farm model's commands for scripts and
// notebooks. A thin layer over the app layer: a Farm is a parameter store
// (a value), a run is a FarmSession that ran it, and every check, message,
// table and file is the app layer's, as pkavra-run gives them.
//
//   farm = pkavra.Farm.from_workbook("farm.xlsx")
//   farm["BaseNPP[1,2]"] = 9000
//   run = farm.run(years=50)            # the GIL is released while it runs
//   run.table("SoilC"); run["SoilC.Total"]; run.to_csv("out/")
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/FarmSession.h"
#include "app/StoreEdits.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRunner.h"
#include "io/FileOps.h"
#include "io/OutputColumns.h"
#include "io/UOutputTables.h"
#include "model/UParamRanges.h"

namespace py = pybind11;
namespace fs = std::filesystem;
using namespace pkavra;

namespace {

// The folder of this module's file.
fs::path ModuleFolder() {
    // dladdr finds the shared object that holds this function's own address, so the result is the
    // module's file and not the Python executable. A failed lookup or a missing file name gives an
    // empty path.
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ModuleFolder), &info) == 0 || info.dli_fname == nullptr) return {};
    // The loader may give a path relative to the current folder; it is made absolute before its
    // parent is taken.
    return fs::absolute(info.dli_fname).parent_path();
}

// The templates of a build folder (the module in build/python, the templates
// beside the programs in build/bin) or of an installed program (found from
// the programs' folder, ../share/pkavra), both from where the module is. No
// command of the module makes a workbook in Data.
const ProgramFiles& Files() {
    // The static is built on the first call and kept for the life of the process, so a later
    // change of the current folder does not move the templates. C++ guarantees that two threads
    // arriving together still build it once.
    static const ProgramFiles files = [] {
        const fs::path module = ModuleFolder();
        const ProgramFiles inBuild((module / PKAVRA_BUILD_PROGRAMS_FROM_MODULE).lexically_normal());
        std::error_code ec;
        // With an error code, exists answers false instead of throwing, so a build folder that
        // cannot be queried leads on to the installed layout below.
        if (fs::exists(inBuild.InputTemplate(), ec)) return inBuild;
        return ProgramFiles::Locate((module / PKAVRA_INSTALLED_PROGRAMS_FROM_MODULE).lexically_normal(), {});
    }();
    return files;
}

// A run that the model stopped: the year, place and quantity that were not finite.
struct RunStoppedError : std::runtime_error {
    // The message goes to runtime_error and the report is kept beside it, because the exception
    // translator copies the year, place and quantity onto the Python exception.
    RunStoppedError(const std::string& message, TFarmMgr::NonFiniteReport where)
        : std::runtime_error(message), Where(std::move(where)) {}
    TFarmMgr::NonFiniteReport Where;
};

// A value or a name that the module refuses, with the program's message.
struct ValueRefused : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};
// An input workbook without one of the sheets the input is read from.
struct WorkbookUnreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A type of its own lets the translator raise KeyError; pybind11 by itself turns std::out_of_range
// into IndexError.
struct UnknownName : std::out_of_range {
    using std::out_of_range::out_of_range;
};

// PyErr_WarnEx returns nonzero when the caller's warning filter turns the warning into an
// exception. That Python error is then carried through the C++ code as error_already_set. The GIL
// must be held here.
void Warn(const std::string& text) {
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw py::error_already_set();
}

// --- Farm --------------------------------------------------------------------------

struct Farm {
    TParameterStore Store;
    fs::path Source;      // the input workbook read, or empty
    // A copied farm takes this flag with it, so a copy of a checked farm is not checked again. Run
    // sets it and Set can only clear it.
    bool Checked = false;  // the whole check passed, and no change since needs it again

    // OpenInput reports a missing sheet as text, and an empty text means the input was read. The
    // session is only a means of reading: the farm keeps its own store and the session ends with
    // the call.
    static Farm FromWorkbook(const fs::path& file) {
        FarmSession s(Files());
        if (const std::string missing = s.OpenInput(file); !missing.empty())
            throw WorkbookUnreadable(missing);
        // Checked is left at its default of false, so the first run checks all that the workbook
        // gave.
        return Farm{s.Store(), fs::absolute(file)};
    }

    static Farm Defaults(const std::optional<std::array<int, 7>>& site) {
        FarmSession s(Files());
        if (site) {
            const auto& v = *site;
            try {
                // The seven numbers are handed over by position: climate, slope, drainage, parent
                // material, texture, reaction, fertility.
                s.SetSiteChoice(SiteChoice{v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
            } catch (const CommandError& e) {
                // A refused class becomes a ValueError in Python. Left as a CommandError it would
                // reach the script as the module's CommandError, which stands for a command that
                // failed.
                throw ValueRefused(e.what());
            }
        }
        return Farm{s.Store(), {}};
    }

    // Get and Set both resolve names here, so a name that does not parse gives the same KeyError
    // for reading and writing. An untranslated invalid_argument would appear as ValueError and
    // look like a bad value.
    static ParamAddress Address(const std::string& name) {
        try {
            return ParseParamAddress(name);
        } catch (const std::invalid_argument& e) {
            throw UnknownName(e.what());
        }
    }

    double Get(const std::string& name) const {
        const ParamAddress a = Address(name);
        return StoreCellValue(Store, a.Range, a.Row, a.Col);
    }

    // A change is checked as it is made: a value outside the cell's hard
    // limits is refused (nothing is set), one outside its usual range is
    // warned of; the whole check waits for the next run when a rule between
    // cells reads the cell.
    void Set(const std::string& name, double value) {
        const ParamAddress a = Address(name);
        // The order of the next steps matters. A refusal leaves before anything is stored, and the
        // warning also comes before the store: when warnings are turned into exceptions, Warn
        // throws and the cell keeps its old value.
        const CellChange change = CheckCellChange(a, value);
        if (!change.Refusal.empty()) throw ValueRefused(change.Refusal);
        if (!change.Warning.empty()) Warn(change.Warning);
        SetStoreCell(Store, a.Range, a.Row, a.Col, value);
        // The flag can go from true to false here but not back. A checked farm stays checked after
        // an edit that no rule between cells reads, while an unchecked farm stays unchecked
        // whatever the edit.
        Checked = Checked && !change.NeedsWholeCheck;
    }
};

// --- Run ---------------------------------------------------------------------------

class Run {
public:
    // The whole check is made once for a farm (its warnings told then) and
    // again only after a change that needs it; the farm remembers it passed.
    Run(Farm& farm, int years) : session_(std::make_unique<FarmSession>(Files())), source_(farm.Source) {
        // The session works on its own copy of the parameters, so later edits of the farm do not
        // reach this run or its tables.
        session_->Store() = farm.Store;
        if (!farm.Checked) {
            ParameterReport report;
            {
                // The inner block takes the GIL back before the warnings are given, since Warn
                // calls into Python.
                py::gil_scoped_release release;
                report = session_->CheckParameters();
            }
            // Refusals come first, so a farm that cannot run raises one error and gives no
            // warnings.
            if (!report.CanRun()) throw ParameterError(std::move(report.Refusals));
            for (const std::string& w : report.Warnings) Warn(w);
            // Set only after all warnings are out. If one of them is raised as an exception, the
            // farm stays unchecked and the next run checks and warns again.
            farm.Checked = true;
        }
        // This release lasts to the end of the constructor, so the run and the aggregation both go
        // without the GIL and must not touch Python objects. An exception unwinds the release
        // first, so the translator has the GIL again.
        py::gil_scoped_release release;
        try {
            session_->RunChecked(years);
        } catch (const ParameterError&) {
            // Caught ahead of CommandError and passed on as it is, so it keeps its list of
            // refusals and is not taken for a bad number of years.
            throw;
        } catch (const CommandError& e) {
            const TFarmMgr::NonFiniteReport& where = session_->Farm().NonFinite();
            // A filled Place tells that the model stopped on a quantity that was not finite. With
            // an empty one, the command itself was refused.
            if (!where.Place.empty()) throw RunStoppedError(e.what(), where);
            throw ValueRefused(e.what());  // the number of years
        }
        // Done once, after the whole run; the tables are later built from the collector when they
        // are asked for.
        session_->Collector().Aggregate();
    }

    int Years() const { return session_->Collector().LastYear(); }

    py::object Table(const std::string& sheetName) {
        const std::optional<OutputSheetId> id = OutputSheetNamed(sheetName);
        if (!id) throw UnknownName("no output sheet \"" + sheetName + "\"" + SheetNames());
        // Info holds texts, so it leaves before the code below, which reads every cell as a
        // number.
        if (*id == OutputSheetId::Info) return InfoTable();
        const OutputTable& t = TableOf(*id);
        const auto columns = OutputColumnsOf(*id);
        // A sheet with a year-0 row starts its index at 0, the others at 1: 31 rows from 0 cover
        // years 0 to 30, and 30 rows from 1 cover years 1 to 30.
        const int firstYear = HasYearZeroRow(*id) ? 0 : 1;
        // One column fewer than the table: column 0 is left out because the index carries the
        // years. Table column c therefore lands in array column c - 1.
        py::array_t<double> values({t.Rows(), t.Columns() - 1});
        auto v = values.mutable_unchecked<2>();
        for (int r = 0; r < t.Rows(); ++r)
            for (int c = 1; c < t.Columns(); ++c) v(r, c - 1) = Cell(t, r, c);
        py::list names;
        // The names also start at column 1 and must be as many as the array's columns, or pandas
        // refuses the frame.
        for (std::size_t c = 1; c < columns.size(); ++c) names.append(std::string(columns[c].Quantity));
        py::module_ pd = py::module_::import("pandas");
        // The end of a RangeIndex is exclusive, so firstYear + Rows() gives exactly one label per
        // row.
        py::object index = pd.attr("RangeIndex")(firstYear, firstYear + t.Rows(), py::arg("name") = "Year");
        return pd.attr("DataFrame")(values, py::arg("index") = index, py::arg("columns") = names,
                                    py::arg("copy") = false);
    }

    py::array_t<double> Quantity(const std::string& quantity) {
        const OutputColumn* column = FindQuantity(quantity);
        if (column == nullptr) throw UnknownName("no output quantity \"" + quantity + "\"");
        const OutputTable& t = TableOf(column->Sheet);
        const int firstYear = HasYearZeroRow(column->Sheet) ? 0 : 1;
        // The column layout counts from 1 and the table from 0.
        const int c = column->Column - 1;
        py::array_t<double> out(t.Rows());
        auto o = out.mutable_unchecked<1>();
        // A year quantity is worked out from the row instead of read from the table: with
        // firstYear 1, row 4 gives year 5.
        for (int r = 0; r < t.Rows(); ++r)
            o(r) = column->Source == ValueSource::Year ? firstYear + r : Cell(t, r, c);
        return out;
    }

    std::vector<fs::path> ToCsv(const fs::path& folder) {
        // The GIL is free only while the files are written. It is held again when pybind11 turns
        // the returned paths into Python objects.
        py::gil_scoped_release release;
        return session_->WriteCsvTo(folder);
    }

    fs::path ToWorkbook(const fs::path& file) {
        py::gil_scoped_release release;
        // As pkavra-run names the input workbook it ran in the results.
        if (!source_.empty()) session_->Collector().SetInputFileName(source_.string());
        // The path returned is the one the writer reports, not the argument.
        return session_->WriteOutputTo(file).File;
    }

private:
    // An empty cell becomes NaN, which keeps it apart from a computed zero in both Table and
    // Quantity.
    static double Cell(const OutputTable& t, int r, int c) { return t.IsEmpty(r, c) ? std::nan("") : t.Number(r, c); }

    static std::string SheetNames() {
        std::string names = "; the sheets are";
        for (OutputSheetId id : OutputSheetOrder) names += " " + std::string(OutputSheetLayoutOf(id).Name);
        return names;
    }

    const OutputTable& TableOf(OutputSheetId id) {
        // Each table is built on its first request and then kept. Later insertions into a std::map
        // do not move its elements, so references handed out earlier stay valid as long as the
        // Run.
        auto it = tables_.find(id);
        if (it == tables_.end()) it = tables_.emplace(id, BuildOutputTable(id, session_->Collector())).first;
        return it->second;
    }

    py::object InfoTable() const {
        const OutputSheet sheet = BuildOutputSheet(OutputSheetId::Info, session_->Collector(), session_->Store().SiteInfo);
        py::list items, texts;
        // The rows of all blocks are joined into one list in block order. Both lists grow
        // together, so item and text stay paired.
        for (const OutputBlock& block : sheet.Blocks)
            for (int r = 0; r < block.Table.Rows(); ++r) {
                // A block may have fewer labels than rows; the rows beyond them get an empty
                // label.
                items.append(r < static_cast<int>(block.RowLabels.size()) ? block.RowLabels[r] : std::string());
                texts.append(block.Table.IsEmpty(r, 0) ? std::string() : block.Table.Text(r, 0));
            }
        py::module_ pd = py::module_::import("pandas");
        py::dict data;
        data["Text"] = texts;
        return pd.attr("DataFrame")(data, py::arg("index") = pd.attr("Index")(items, py::arg("name") = "Item"));
    }

    std::unique_ptr<FarmSession> session_;
    fs::path source_;
    std::map<OutputSheetId, OutputTable> tables_;
};

// --- the parameter table and batches ----------------------------------------------------

py::object Parameters() {
    // One list per column of the frame. The loop below appends to each of them once per cell,
    // which keeps them equally long as pandas requires; a new column needs its append there and
    // its key in data.
    py::list name, sheet, range, row, col, kind, meaning, unit, lo, hi, loOpen, hiOpen, usualLo, usualHi, limits,
        usual;
    // Indexed by the numeric value of the entry's Kind, so the order here must follow that
    // enumeration.
    static constexpr const char* kinds[] = {"real", "integer", "flag", "percent"};
    for (const ParamEntry& e : ParameterTable())
        for (int r = e.Row; r < e.Row + e.Rows; ++r)
            for (int c = e.Col; c < e.Col + e.Cols; ++c) {
                name.append(StoreCellName(e.Range, r, c));
                sheet.append(e.Sheet);
                range.append(e.Range);
                row.append(r);
                col.append(c);
                kind.append(kinds[static_cast<int>(e.Kind)]);
                meaning.append(e.Meaning);
                unit.append(e.Unit);
                lo.append(e.Hard.Lo);
                hi.append(e.Hard.Hi);
                loOpen.append(e.Hard.LoOpen);
                hiOpen.append(e.Hard.HiOpen);
                usualLo.append(e.Plausible.Lo);
                usualHi.append(e.Plausible.Hi);
                limits.append(e.Hard.Text(e.Kind));
                usual.append(e.Plausible.Text(e.Kind));
            }
    py::dict data;
    data["sheet"] = sheet;
    data["range"] = range;
    data["row"] = row;
    data["col"] = col;
    data["kind"] = kind;
    data["meaning"] = meaning;
    data["unit"] = unit;
    data["min"] = lo;
    data["max"] = hi;
    data["min_open"] = loOpen;
    data["max_open"] = hiOpen;
    data["usual_min"] = usualLo;
    data["usual_max"] = usualHi;
    data["limits"] = limits;
    data["usual"] = usual;
    py::module_ pd = py::module_::import("pandas");
    return pd.attr("DataFrame")(data, py::arg("index") = pd.attr("Index")(name, py::arg("name") = "name"));
}

py::object Batch(const fs::path& planFile, int threads) {
    // Checked before the plan file is opened, so a bad thread count is reported even when the plan
    // is unreadable too.
    if (threads < 1) throw ValueRefused("threads must be 1 or more");
    const BatchPlan plan = ReadBatchPlan(planFile);
    // The plan's warnings are given while the GIL is still held and before any run starts; if they
    // are raised as exceptions, no run is made.
    for (const std::string& w : plan.Warnings) Warn(w);
    std::vector<BatchRow> rows;
    std::vector<std::string> paramNames;
    {
        py::gil_scoped_release release;
        const BatchRunner runner(plan, Files());
        paramNames = runner.ParamNames();
        rows.reserve(static_cast<std::size_t>(runner.RunCount()));
        BatchOptions options;
        options.Threads = threads;
        // The callback runs without the GIL, so it only stores plain C++ rows; the Python arrays
        // are made afterwards. It takes no lock and relies on being called for one row at a time.
        runner.Run(options, [&rows](const BatchRow& row) { rows.push_back(row); });
    }
    const std::size_t n = rows.size();
    py::array_t<std::int64_t> run(static_cast<py::ssize_t>(n));
    py::list scenario, status, reason;
    std::vector<py::array_t<double>> params, outputs;
    // One array per varied cell and per output, so each becomes a column of its own. They start
    // uninitialised, and the loop over the rows fills every element.
    for (std::size_t p = 0; p < paramNames.size(); ++p) params.emplace_back(static_cast<py::ssize_t>(n));
    for (std::size_t o = 0; o < plan.Outputs.size(); ++o) outputs.emplace_back(static_cast<py::ssize_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const BatchRow& r = rows[i];
        run.mutable_at(i) = r.Run;
        // The scenario number is used as an index only under the scenario design. Under another
        // design the list stays empty and is left out of the frame, as a column of the wrong
        // length would be refused.
        if (plan.Design == DesignKind::Scenarios) scenario.append(plan.Scenarios[static_cast<std::size_t>(r.Scenario)].Name);
        for (std::size_t p = 0; p < params.size(); ++p) params[p].mutable_at(i) = r.Params[p];
        for (std::size_t o = 0; o < outputs.size(); ++o) outputs[o].mutable_at(i) = r.Outputs[o];
        status.append(std::string(StatusText(r.State)));
        reason.append(r.Reason);
    }
    // The order of insertion is the order of the columns: scenario, varied cells, outputs, status,
    // reason.
    py::dict data;
    if (plan.Design == DesignKind::Scenarios) data["scenario"] = scenario;
    for (std::size_t p = 0; p < params.size(); ++p) data[py::str(paramNames[p])] = params[p];
    for (std::size_t o = 0; o < outputs.size(); ++o) data[py::str(plan.Outputs[o].Name)] = outputs[o];
    data["status"] = status;
    data["reason"] = reason;
    py::module_ pd = py::module_::import("pandas");
    return pd.attr("DataFrame")(data, py::arg("index") = pd.attr("Index")(run, py::arg("name") = "run"));
}

// --- exceptions ----------------------------------------------------------------------

void RegisterExceptions(py::module_& m) {
    // The three classes are static because the translator below captures nothing and must still
    // reach them after this function has returned.
    static py::exception<RunStoppedError> stopped(m, "RunStopped", PyExc_RuntimeError);
    static py::exception<FileError> workbook(m, "WorkbookError", PyExc_OSError);
    static py::exception<CommandError> command(m, "CommandError", PyExc_RuntimeError);
    stopped.doc() =
        "A run that the model stopped because a quantity was not a finite number; year, place and quantity say "
        "where.";
    workbook.doc() = "A workbook or file that cannot be read or written; the message names the file and where.";
    command.doc() = "A command of the program that cannot be carried out; the message says why.";
    // pybind11 tries the newest translator first, so these handlers come before its built-in ones.
    // An exception that none of them names leaves the function and is offered to the next
    // translator.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const RunStoppedError& e) {
            // Calling the class makes an instance that can take the three attributes before it is
            // raised; PyErr_SetString would carry the message alone.
            py::object error = py::reinterpret_borrow<py::object>(stopped.ptr())(e.what());
            error.attr("year") = e.Where.Year;
            error.attr("place") = e.Where.Place;
            error.attr("quantity") = e.Where.Quantity;
            PyErr_SetObject(stopped.ptr(), error.ptr());
        } catch (const ValueRefused& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const ParameterError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const UnknownName& e) {
            PyErr_SetObject(PyExc_KeyError, py::str(e.what()).ptr());
        } catch (const WorkbookUnreadable& e) {
            // A missing sheet and a file error both reach Python as WorkbookError, so a script
            // needs one except clause for an input it cannot use.
            PyErr_SetString(workbook.ptr(), e.what());
        } catch (const FileError& e) {
            PyErr_SetString(workbook.ptr(), e.what());
        } catch (const CommandError& e) {
            // This handler comes last, so more specific exceptions above it keep their own Python
            // types.
            PyErr_SetString(command.ptr(), e.what());
        }
    });
}

}  // namespace

PYBIND11_MODULE(pkavra, m) {
    m.doc() =
        "Pkavra, the yearly model of a farm of trees and crops, from Python.\n\n"
        "A Farm holds the parameters (from an input workbook or the built-in defaults of a site); "
        "farm.run(years=N) runs them and gives a Run whose tables are pandas DataFrames and whose "
        "quantities are numpy arrays. Names, units and messages are pkavra-run's. See docs/python.md.";
    RegisterExceptions(m);

    // The three copy functions return the farm by value, so the parameters, the source path and
    // the Checked flag all go into the copy. The deep copy can ignore its memo because a Farm
    // holds no Python objects.
    py::class_<Farm>(m, "Farm",
                     "The parameters of a farm: a value (copy.copy or farm.copy() gives an independent farm). "
                     "Cells are named as batch plans name them: farm[\"BaseNPP[1,2]\"], farm[\"SoilDepth\"].")
        .def_static("from_workbook", &Farm::FromWorkbook, py::arg("path"),
                    "The parameters of an input workbook. Raises WorkbookError when it cannot be read.")
        .def_static("defaults", &Farm::Defaults, py::arg("site") = py::none(),
                    "The built-in default parameters, with a site classification's defaults applied when "
                    "`site` is given: seven whole numbers (climate 1-7, slope 1-4, drainage 0-2, parent "
                    "material 0-2, texture 0-2, reaction 1-4, fertility 0-2). Raises ValueError for a class "
                    "out of range.")
        .def("__getitem__", &Farm::Get, py::arg("name"),
             "The value of a parameter cell in the workbook's units (a percentage for a percent cell). "
             "KeyError for a name that is no parameter cell.")
        .def("__setitem__", &Farm::Set, py::arg("name"), py::arg("value"),
             "Sets a parameter cell in the workbook's units. ValueError (naming the cell) for a value outside "
             "its hard limits, KeyError for a name that is no parameter cell; a value outside the usual range "
             "is warned of (UserWarning). Rules between cells are checked by the next run.")
        .def("copy", [](const Farm& f) { return f; }, "An independent copy.")
        .def("__copy__", [](const Farm& f) { return f; })
        .def("__deepcopy__", [](const Farm& f, py::dict) { return f; }, py::arg("memo"))
        .def_property_readonly(
            "source", [](const Farm& f) { return f.Source.empty() ? py::object(py::none()) : py::cast(f.Source); },
            "The input workbook the parameters were read from, or None.")
        .def(
            "run", [](Farm& f, int years) { return std::make_unique<Run>(f, years); }, py::arg("years") = 30,
            "Runs the farm `years` years (1 to 100) and returns the Run. The first run of a farm checks "
            "every cell and warns (UserWarning) of values outside their usual ranges; parameters the model cannot run with raise ValueError listing every "
            "problem; a run that the model stops raises RunStopped. Releases the GIL while it runs.");

    // No constructor is bound, so scripts get a Run only from farm.run. It is handed over as a
    // unique_ptr because its session cannot be copied, and it keeps no reference to the Farm, so
    // it may outlive it.
    py::class_<Run>(m, "Run", "The results of a run: the tables of the output workbook's sheets.")
        .def_property_readonly("years", &Run::Years, "The last year simulated.")
        .def("table", &Run::Table, py::arg("sheet"),
             "One output sheet's table as a pandas DataFrame: index the year, columns the quantity names "
             "(\"SoilC.Total\"); an empty cell is NaN. \"Info\" gives the site texts indexed by item.")
        .def("__getitem__", &Run::Quantity, py::arg("quantity"),
             "One quantity (\"SoilC.Total\") as a numpy array, one value per row of its sheet's table.")
        .def("to_csv", &Run::ToCsv, py::arg("folder"),
             "Writes the CSV files that pkavra-run --csv writes into `folder`; returns their paths.")
        .def("to_workbook", &Run::ToWorkbook, py::arg("path"),
             "Writes the results into an output workbook as pkavra-run --output does (an existing one keeps "
             "everything else, a new one is made from the output template); returns its path.");

    m.def("parameters", &Parameters,
          "The parameter table as a pandas DataFrame, one row per cell, indexed by the cell's name: sheet, "
          "range, row, col, kind, meaning, unit, hard limits (min, max, min_open, max_open, limits) and usual "
          "values (usual_min, usual_max, usual).");
    m.def("batch", &Batch, py::arg("plan"), py::arg("threads") = 1,
          "Runs a batch plan (a TOML file, see docs/batch.md) on `threads` threads and returns its runs as a "
          "pandas DataFrame indexed by run: the scenario, each varied cell, each output, status and reason, "
          "as runs.csv has them. No file is written.");
    // The path is looked up when the function is called, not on import, so importing the module
    // does not search for the templates.
    m.def("example_workbook", [] { return Files().InputTemplate(); },
          "The path of the example input workbook (Input Template.xlsx).");
}
