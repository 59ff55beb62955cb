/*
 * Turns the TOML text of a calibration plan into a checked CalibrationPlan. ReadCalibrationPlan
 * loads the file and passes its text to ParseCalibrationPlan, which parses it and has a
 * CalibrationReader walk the tables. The reader fills one plan section by section, and a problem
 * ends the reading with an error that points into the plan file. The bounds are settled here
 * against each cell's limits, so the fit starts from a finite box with Lo below Hi.
 */
#include "CalibrationPlan.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/batch/PlanToml.h"
#include "io/FileOps.h"

namespace pkavra {

namespace fs = std::filesystem;

std::string_view LocalMethodName(LocalMethod m) {
    switch (m) {
        case LocalMethod::Bobyqa: return "bobyqa";
        case LocalMethod::NelderMead: return "nelder-mead";
    }
    // The switch has no default, so a compiler can warn when a new enumerator lacks a name; a
    // value outside the enum falls through to this empty name.
    return {};
}

std::string_view GlobalMethodName(GlobalMethod m) {
    switch (m) {
        case GlobalMethod::None: return "none";
        case GlobalMethod::Crs: return "crs";
        case GlobalMethod::Direct: return "direct";
    }
    return {};
}

namespace {

class CalibrationReader : PlanToml {
public:
    CalibrationReader(const toml::table& root, const fs::path& file) : PlanToml(root, file, plan_.Warnings) {}

    CalibrationPlan Read() {
        plan_.File = file_;
        Keys(root_, {"base", "parameter", "observations", "search", "results"}, "the plan");
        const PlanBase base = ReadBase();
        plan_.BaseInput = base.Input;
        plan_.BaseInputLine = base.InputLine;
        plan_.BaseSite = base.Site;
        plan_.Years = base.Years;
        Parameters();
        Observations();
        Search();
        Results();
        // Returning a member copies it unless the move is spelled out. The move leaves plan_
        // spent, so a reader serves for one Read().
        return std::move(plan_);
    }

private:
    // Params keeps the order of the plan's [[parameter]] tables. The results are matched to it by
    // index, so nothing may reorder it later.
    void Parameters() {
        const toml::array* list = Tables("parameter");
        if (list == nullptr || list->empty())
            Fail(nullptr, "the plan names no [[parameter]] to estimate (name = \"Range[row,column]\")");
        std::set<std::string> seen;
        for (const toml::node& n : *list) {
            // as_table() gives null for a node that is not a table, so this relies on Tables()
            // returning arrays of tables.
            const toml::table& t = *n.as_table();
            Keys(t, {"name", "min", "max", "start"}, "a [[parameter]]");
            const std::string name = Text(t, "name").value_or("");
            if (name.empty()) Fail(&n, "a [[parameter]] needs name = \"Range[row,column]\"");
            // The two zeros hold the place of Lo and Hi until Box() sets them.
            CalibratedParam p{Address(&n, name), 0, 0, std::nullopt, static_cast<int>(n.source().begin.line)};
            // Duplicates are found by the resolved address's name, not by the text in the plan.
            // Two entries for one cell would give the search two values for the same place.
            if (!seen.insert(p.Address.Name()).second) Fail(&n, p.Address.Name() + " is estimated twice");
            Box(t, n, p);
            plan_.Params.push_back(std::move(p));
        }
    }

    // The box: the plan's min and max, else the cell's usual range; all of
    // it must lie within the cell's hard limits, so that no run is refused
    // for a value the search was allowed to take.
    void Box(const toml::table& t, const toml::node& n, CalibratedParam& p) const {
        const ParamEntry& e = *p.Address.Entry;
        const std::string name = p.Address.Name();
        if (e.Kind == ParamKind::Integer || e.Kind == ParamKind::Flag)
            Fail(&n, name + " takes " + (e.Kind == ParamKind::Flag ? "0 or 1" : "whole numbers") +
                         " (" + e.Meaning + "); only cells of real numbers can be estimated");
        // Each bound falls back by itself: with min = 0.1 and no max, Lo is 0.1 and Hi is the
        // upper end of the usual range.
        const auto lo = Number(t, "min"), hi = Number(t, "max");
        p.Lo = lo.value_or(e.Plausible.Lo);
        p.Hi = hi.value_or(e.Plausible.Hi);
        if (!std::isfinite(p.Lo) || !std::isfinite(p.Hi))
            Fail(&n, name + " has no finite usual range (" + e.Plausible.Text(e.Kind) + "); give min and max");
        // Equal bounds are refused too: min = max = 0.3 leaves nothing to search.
        if (!(p.Lo < p.Hi)) Fail(&n, name + ": min must be below max");
        // The limits are tested on the converted value, while p keeps the bound as the plan writes
        // it. Since Lo is below Hi by now, v == p.Lo tells which end failed.
        for (const double v : {p.Lo, p.Hi})
            if (!e.Hard.Contains(ValueAsUsed(e.Kind, v)))
                Fail(&n, name + ": " + (v == p.Lo ? "min " : "max ") + FormatCellNumber(v) + " is outside the limits " +
                             e.Hard.Text(e.Kind) + " (" + e.Meaning + "); the search must stay within them");
        // A start on a bound is accepted: with min 0.1 and max 0.6, both 0.1 and 0.6 pass and 0.7
        // fails. Without a start, p.Start stays empty and the base's value serves.
        if (auto start = Number(t, "start")) {
            if (*start < p.Lo || *start > p.Hi)
                Fail(t.get("start"), name + ": start " + FormatCellNumber(*start) + " lies outside min " +
                                         FormatCellNumber(p.Lo) + " to max " + FormatCellNumber(p.Hi));
            p.Start = start;
        }
    }

    void Observations() {
        const toml::table* o = Table(root_, "observations");
        if (o == nullptr) return;
        Keys(*o, {"file", "quantity"}, "[observations]");
        if (auto file = Text(*o, "file")) {
            plan_.ObservationsFile = PathFrom(*file);
            // Kept for errors found only when the observations are loaded; it stays 0 when the
            // plan names no file.
            plan_.ObservationsLine = static_cast<int>(o->get("file")->source().begin.line);
        }
        plan_.ObservationsQuantity = Text(*o, "quantity");
        if (plan_.ObservationsQuantity && !plan_.ObservationsFile)
            Fail(o->get("quantity"), "\"quantity\" names what the values of an observations file are; give file = \"...\"");
    }

    void Search() {
        const toml::table* s = Table(root_, "search");
        if (s == nullptr) return;
        Keys(*s, {"starts", "seed", "method", "global", "evaluations"}, "[search]");
        // Keys left out keep the defaults of SearchSettings. Evaluations then stays 0, which
        // stands for a number that grows with the parameters; the range below starts at 10, so a
        // plan cannot write that 0 itself.
        SearchSettings& search = plan_.Search;
        if (auto starts = Whole(*s, "starts", 1, 10000)) search.Starts = static_cast<int>(*starts);
        // TOML integers are signed 64-bit, hence INT64_MAX as the upper end; from 0 up the cast to
        // unsigned keeps the value.
        if (auto seed = Whole(*s, "seed", 0, INT64_MAX)) search.Seed = static_cast<std::uint64_t>(*seed);
        if (auto evaluations = Whole(*s, "evaluations", 10, 10000000)) search.Evaluations = static_cast<int>(*evaluations);
        // The spellings here must match LocalMethodName(), which the summary uses to report the
        // method; the same holds for GlobalMethodName() below.
        if (auto method = Text(*s, "method")) {
            if (*method == "bobyqa") search.Local = LocalMethod::Bobyqa;
            else if (*method == "nelder-mead") search.Local = LocalMethod::NelderMead;
            else Fail(s->get("method"), "method must be \"bobyqa\" or \"nelder-mead\", not \"" + *method + "\"");
        }
        if (auto global = Text(*s, "global")) {
            if (*global == "none") search.Global = GlobalMethod::None;
            else if (*global == "crs") search.Global = GlobalMethod::Crs;
            else if (*global == "direct") search.Global = GlobalMethod::Direct;
            else Fail(s->get("global"), "global must be \"crs\", \"direct\" or \"none\", not \"" + *global + "\"");
        }
    }

    void Results() {
        // Set before the early return, so a plan without [results] has a folder too:
        // runs/farm.toml gives runs/farm-results.
        plan_.ResultsFolder = file_.parent_path() / (file_.stem().string() + "-results");
        const toml::table* r = Table(root_, "results");
        if (r == nullptr) return;
        Keys(*r, {"folder"}, "[results]");
        if (auto folder = Text(*r, "folder")) plan_.ResultsFolder = PathFrom(*folder);
    }

    CalibrationPlan plan_;
};

}  // namespace

CalibrationPlan ParseCalibrationPlan(std::string_view text, const fs::path& file) {
    toml::table root;
    try {
        // The file name is passed for the parser's own record of the source; the text itself comes
        // from the argument, so a plan can be parsed without reading a file.
        root = toml::parse(text, file.string());
    } catch (const toml::parse_error& e) {
        throw PlanError(file.string() + ":" + std::to_string(e.source().begin.line) + ": " +
                        std::string(e.description()));
    }
    return CalibrationReader(root, file).Read();
}

CalibrationPlan ReadCalibrationPlan(const fs::path& file) {
    std::string text;
    try {
        text = ReadWholeFile(file, std::uintmax_t{16} << 20);
    } catch (const FileError& e) {
        // Rethrown as PlanError, so that callers handle an unreadable plan and a wrong one alike.
        throw PlanError(e.what());
    }
    return ParseCalibrationPlan(text, file);
}

}  // namespace pkavra
