/*
 * Turns observed values, from the Observed sheet of a workbook or from a CSV file, into checked
 * Observation records, and appends such records to the sheet. Both readers take the same path: the
 * headings are mapped to columns, each row is parsed into an Observation, CheckObservation tests
 * it against the output columns, and a DuplicateCheck refuses a second value for the same quantity
 * and year. Helpers throw an ObservationError that says only what is wrong; At() puts the file or
 * sheet and the row in front of it. Nothing is returned unless every row passes.
 */
#include "Observations.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

#include "CsvTable.h"
#include "OutputColumns.h"
#include "UOutputTables.h"
#include "Workbook.h"
#include "model/UGlobalDef.h"

namespace pkavra {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    // std::tolower is defined only for EOF and values that fit an unsigned char, so a byte above
    // 127 in a signed char has to be converted first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string Trimmed(std::string_view text) {
    // Only spaces and tabs count as blank; a line break inside a cell stays part of the text. For
    // "  sd " the first kept position is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
    // copied.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// "1e+06", "0.05", "2004": a number as a message shows it.
std::string Shown(double value) { return CellValue(value).displayText(); }

// The quantity's column, or an error naming what is known instead.
const OutputColumn& ColumnOfQuantity(const std::string& quantity) {
    // The lookup comes first, and only when it finds nothing are the names compared without regard
    // to case. That second pass serves the message alone: "soilc.total" is refused with the hint
    // "SoilC.Total", not silently accepted, so an Observation that passes holds a name
    // FindQuantity knows.
    const OutputColumn* column = FindQuantity(quantity);
    if (column != nullptr && column->Source != ValueSource::Year) return *column;
    if (column != nullptr)
        throw ObservationError("\"" + quantity + "\" is the year column, not a quantity that can be observed");
    std::string message = "there is no quantity \"" + quantity + "\"";
    const std::string lower = Lower(quantity);
    for (const OutputColumn& c : OutputColumns())
        if (Lower(c.Quantity) == lower)
            throw ObservationError(message + ": did you mean \"" + std::string(c.Quantity) + "\"?");
    throw ObservationError(message + ": quantities are named as the output columns are, a sheet, a dot and a "
                                     "name, e.g. \"SoilC.Total\" (see the output workbook's guide)");
}

// The whole year that `value` stands for; a chart read by eye gives 4.98 for
// year 5, so anything within 0.05 of a whole number is taken, 9.95 too
// (whose double lies a little further from 10).
int WholeYear(double value) {
    // The tests must come before the cast at the end, because converting a NaN or a double beyond
    // the range of int is undefined. A slightly negative reading such as -0.03 rounds to -0.0,
    // which is not below 0, and so becomes year 0; -0.2 fails the distance test.
    const double whole = std::round(value);
    if (!std::isfinite(value) || std::fabs(value - whole) > 0.05 + 1e-9)
        throw ObservationError("the year " + Shown(value) + " is not within 0.05 of a whole year");
    if (whole < 0 || whole > MaxYears)
        throw ObservationError("the year " + Shown(value) + " is not a year of a run (0 to " +
                               std::to_string(MaxYears) + "): years count from 1, the first simulated year");
    return static_cast<int>(whole);
}

void CheckYearHasValue(const OutputColumn& column, int year) {
    // Year 0 needs both conditions: the sheet must have a row for it, and this column must be
    // filled in that row. Later years pass without a look at the column.
    if (year == 0 && !(HasYearZeroRow(column.Sheet) && column.InYearZero))
        throw ObservationError("year 0 has no value of " + std::string(column.Quantity) +
                               ": only the pools of the sheets SoilC, OrgN, OrgP and MinP start in year 0");
}

void CheckValue(const OutputColumn& column, double value) {
    // This has to come before the range test: a NaN compares false with both limits and would pass
    // as plausible.
    if (!std::isfinite(value)) throw ObservationError("the value is not a finite number");
    // Both limits belong to the range, so a value of exactly 0 is accepted where Min is 0.
    const PlausibleRange range = PlausibleRangeOf(column);
    if (value < range.Min || value > range.Max) {
        const std::string unit(column.Unit);
        throw ObservationError("the value " + Shown(value) + " lies far outside the usual range of " +
                               std::string(column.Quantity) + " (" + Shown(range.Min) + " to " + Shown(range.Max) +
                               " " + unit + "): is it given in " + unit + "?");
    }
}

void CheckSdAndWeight(const Observation& o) {
    // NaN stands for "not given" in both fields and passes. An sd of 0 is refused while a weight
    // of 0 is allowed.
    if (!std::isnan(o.Sd) && !(std::isfinite(o.Sd) && o.Sd > 0))
        throw ObservationError("the sd " + Shown(o.Sd) + " is not a positive number");
    if (!std::isnan(o.Weight) && !(std::isfinite(o.Weight) && o.Weight >= 0))
        throw ObservationError("the weight " + Shown(o.Weight) + " is not a number of 0 or more");
}

// Every check of one observation whose Year is already whole.
void CheckObservation(const Observation& o) {
    const OutputColumn& column = ColumnOfQuantity(o.Quantity);
    CheckYearHasValue(column, o.Year);
    CheckValue(column, o.Value);
    CheckSdAndWeight(o);
}

// Runs `check`, prefixing the message of an ObservationError with `where`.
template <class Check>
void At(const std::string& where, Check&& check) {
    // Only ObservationError is caught. Other exceptions, such as the std::logic_error of
    // PlausibleRangeOf, pass through without the prefix, so helpers that want their message to
    // carry the row must throw or convert to ObservationError.
    try {
        check();
    } catch (const ObservationError& e) {
        throw ObservationError(where + ": " + e.what());
    }
}

// --- the sheet ----------------------------------------------------------------------

// The columns of the sheet's headings (1-based, 0: absent).
struct SheetColumns {
    int Year = 0, Quantity = 0, Value = 0, Sd = 0, Weight = 0, Source = 0;
    // The rightmost column in use, which is the width that ReadObservedSheet reads and the point
    // after which AppendObservations looks for room for new headings.
    int Last() const { return std::max({Year, Quantity, Value, Sd, Weight, Source}); }
};

// A heading to the right of column Z is not seen, so its column counts as absent.
constexpr int kHeadingColumns = 26;  // headings are looked for in A1:Z1
constexpr int kBlockRows = 1024;     // rows read at a time

SheetColumns FindSheetColumns(Worksheet& sheet, const std::string& where) {
    const CellArray row = sheet.area(CellArea{1, 1, 1, kHeadingColumns}).value();
    SheetColumns found;
    // Each name is paired with a pointer into `found`, so the loops below fill and test the fields
    // without a branch for each heading.
    const std::pair<std::string_view, int*> names[] = {{"year", &found.Year},     {"quantity", &found.Quantity},
                                                       {"value", &found.Value},   {"sd", &found.Sd},
                                                       {"weight", &found.Weight}, {"source", &found.Source}};
    // Headings match whatever their case and outer blanks. Where one comes twice, the leftmost
    // column wins, since a field is set only while it is still 0; unknown headings are passed
    // over, so users may keep columns of their own.
    for (int c = 1; c <= kHeadingColumns; ++c) {
        const std::string heading = Lower(Trimmed(row(1, c).displayText()));
        for (const auto& [name, column] : names)
            if (heading == name && *column == 0) *column = c;
    }
    for (const auto& [name, column] : names) {
        // Only year, quantity and value are required. The other three keep 0, which the row reader
        // and the writer take as "no such column".
        if (*column != 0 || name == "sd" || name == "weight" || name == "source") continue;
        throw ObservationError(where + ": row 1 has no heading \"" + std::string(name) +
                               "\" (the headings are year, quantity, value, sd, weight, source)");
    }
    return found;
}

// An optional number cell: NaN when empty.
double OptionalNumber(const CellArray& cells, int row, int column) {
    // The test for column 0 must stay first: cells count from 1, and the short circuit keeps an
    // absent column from being looked up.
    if (column == 0 || cells(row, column).isEmpty()) return std::numeric_limits<double>::quiet_NaN();
    return cells.number(row, column);
}

// Builds and checks one observation from row r of a block, where r counts within the block and not
// within the sheet. The caller adds Line, since only it knows where the block starts.
Observation ObservationOfRow(const CellArray& cells, int r, const SheetColumns& at) {
    Observation o;
    try {
        o.Year = WholeYear(cells.number(r, at.Year));
        o.Quantity = Trimmed(cells.text(r, at.Quantity));
        o.Value = cells.number(r, at.Value);
        // Whatever number() makes of an empty cell, this test keeps it from being taken as a
        // measured value.
        if (cells(r, at.Value).isEmpty()) throw ObservationError("the value is missing");
        o.Sd = OptionalNumber(cells, r, at.Sd);
        o.Weight = OptionalNumber(cells, r, at.Weight);
    } catch (const CellError& e) {
        // Turned into an ObservationError so that At() can add the sheet and the row; the cell's
        // own address stays in the message.
        throw ObservationError(e.problem() + " in cell " + e.cell());
    }
    if (at.Source != 0) o.Source = cells.text(r, at.Source);
    CheckObservation(o);
    return o;
}

// Cells that hold only spaces or tabs count as empty. Text in any column up to the last known
// heading, even under a heading that is not known, makes the row non-empty, and it must then be a
// complete observation.
bool RowIsEmpty(const CellArray& cells, int r) {
    for (int c = 1; c <= cells.columns(); ++c)
        if (!cells(r, c).isEmpty() && !Trimmed(cells(r, c).displayText()).empty()) return false;
    return true;
}

// The first line of the same quantity and year, to refuse a second one.
class DuplicateCheck {
public:
    void Add(const Observation& o, const std::string& lineWord) {
        // try_emplace leaves an existing entry alone, so `it` points to the line of the first
        // observation, which the message names. The caller must have set o.Line before.
        const auto [it, added] = seen_.try_emplace({o.Quantity, o.Year}, o.Line);
        if (!added)
            throw ObservationError(DuplicateMessage(o, lineWord + " " + std::to_string(it->second)));
    }

private:
    // From quantity and year to the line they were first seen on. The year is already whole here,
    // so readings at 4.98 and 5.02 collide as year 5.
    std::map<std::pair<std::string, int>, int> seen_;
};

// --- CSV files ----------------------------------------------------------------------

struct CsvColumns {
    // True for the headings name,x,y; it changes only the wording of messages, as the columns are
    // mapped like those of the other layout.
    bool Plotpick = false;
    // Indexes into a row, counted from 0, so that -1 and not 0 marks an absent column, unlike in
    // SheetColumns.
    int Year = -1, Quantity = -1, Value = -1, Sd = -1, Weight = -1, Source = -1;
};

CsvColumns FindCsvColumns(const CsvTable& table, const std::string& file) {
    std::vector<std::string> heads;
    for (const std::string& h : table.Header) heads.push_back(Lower(Trimmed(h)));
    CsvColumns at;
    // The three headings must be exactly these, in this order, for the file to count as a Plotpick
    // export. Then x is the year, y the value and name goes into Source; Quantity stays -1, so the
    // caller has to supply it.
    if (heads == std::vector<std::string>{"name", "x", "y"}) {
        at.Plotpick = true;
        at.Source = 0, at.Year = 1, at.Value = 2;
        return at;
    }
    const std::pair<std::string_view, int*> names[] = {{"year", &at.Year},     {"quantity", &at.Quantity},
                                                       {"value", &at.Value},   {"sd", &at.Sd},
                                                       {"weight", &at.Weight}, {"source", &at.Source}};
    // Stricter than the sheet: an unknown heading or one that comes twice is refused. A misspelt
    // "weigth" is thus reported rather than leaving the weights out unnoticed.
    for (std::size_t i = 0; i < heads.size(); ++i) {
        const auto named = std::find_if(std::begin(names), std::end(names),
                                        [&](const auto& n) { return heads[i] == n.first; });
        if (named == std::end(names) || *named->second != -1)
            throw ObservationError(file + ", line 1: the heading \"" + table.Header[i] +
                                   "\" is not one of name,x,y (Plotpick's export) nor of "
                                   "year,quantity,value,sd,weight,source, or it comes twice");
        *named->second = static_cast<int>(i);
    }
    // A missing quantity column is no error here, because the quantity may come from the caller;
    // ObservationOfCsvRow decides that.
    if (at.Year < 0 || at.Value < 0)
        throw ObservationError(file + ", line 1: the headings are neither name,x,y (Plotpick's export) nor "
                                      "year,quantity,value[,sd]");
    return at;
}

double CsvNumberField(const std::string& field, const char* what) {
    double value = 0;
    // The field is parsed without its outer blanks, but the message quotes it as it stands in the
    // file.
    if (!ParseCsvNumber(Trimmed(field), value))
        throw ObservationError("the " + std::string(what) + " \"" + field + "\" is not a number");
    return value;
}

double OptionalCsvNumber(const std::vector<std::string>& row, int column, const char* what) {
    // The test for a negative column must come first: -1 cast to std::size_t would be a huge
    // index.
    if (column < 0 || Trimmed(row[static_cast<std::size_t>(column)]).empty())
        return std::numeric_limits<double>::quiet_NaN();
    return CsvNumberField(row[static_cast<std::size_t>(column)], what);
}

// The column indexes come from the header line and are used unchecked, so `row` must have as many
// fields as the header. Line is left for the caller to set.
Observation ObservationOfCsvRow(const std::vector<std::string>& row, const CsvColumns& at,
                                const std::optional<std::string>& quantity) {
    const auto field = [&row](int c) { return row[static_cast<std::size_t>(c)]; };
    Observation o;
    o.Year = WholeYear(CsvNumberField(field(at.Year), "year"));
    // With both a quantity column and a quantity asked for, the two must agree exactly, case
    // included; one row about another quantity makes the whole file fail instead of being skipped.
    if (at.Quantity >= 0) {
        o.Quantity = Trimmed(field(at.Quantity));
        if (quantity && o.Quantity != *quantity)
            throw ObservationError("the quantity \"" + o.Quantity + "\" is not " + *quantity +
                                   ", the quantity asked for");
    } else if (quantity) {
        o.Quantity = *quantity;
    } else {
        throw ObservationError(at.Plotpick ? "a Plotpick export does not say which quantity its values are: "
                                             "name it (--quantity)"
                                           : "there is no quantity column and no quantity was named");
    }
    o.Value = CsvNumberField(field(at.Value), at.Plotpick ? "y value" : "value");
    o.Sd = OptionalCsvNumber(row, at.Sd, "sd");
    o.Weight = OptionalCsvNumber(row, at.Weight, "weight");
    if (at.Source >= 0) o.Source = field(at.Source);
    CheckObservation(o);
    return o;
}

}  // namespace

// Every quantity of the output columns is a pool, a flow or a factor that is
// 0 or more, so a negative value is refused. The upper ends lie some ten
// times above the largest values that farms reach (standing biomass and
// soil organic C some 5·10^5 kg/ha, yearly growth some 5·10^4 kg DM/ha,
// organic N a tenth of the C and P a tenth of the N, their yearly flows a
// few hundred kg N/ha and tens of kg P/ha), so that none a farm can show is
// refused while a typical value given in a unit 1000 times smaller (g/ha
// for kg/ha, kg/ha for t/ha) is.
PlausibleRange PlausibleRangeOf(const OutputColumn& column) {
    // The prefix tests cover a pool and its yearly flow together, and the "/yr" ending picks the
    // limit. For example, 50000 kg C/ha passes under 1e7, while the same pool given in g/ha, 5e7,
    // is refused; a flow of 200 kg N/ha/yr given in g is 200000, above 1e4.
    const std::string_view unit = column.Unit;
    const bool flow = unit.ends_with("/yr");
    if (unit.starts_with("kg DM/ha")) return {0, flow ? 1e6 : 1e7};
    if (unit.starts_with("kg C/ha")) return {0, flow ? 1e6 : 1e7};
    if (unit.starts_with("kg N/ha")) return {0, flow ? 1e4 : 1e6};
    if (unit.starts_with("kg P/ha")) return {0, flow ? 1e4 : 1e5};
    if (unit == "t soil/ha/yr") return {0, 1e5};
    if (unit == "kg soil/ha/yr") return {0, 1e7};
    if (unit == "kg C/kg N") return {0, 1000};
    if (unit == "% of soil") return {0, 100};
    if (unit == "cm") return {0, 10000};
    if (unit == "factor") return {0, 100};
    // A new unit among the output columns needs a range above. Without one, the first observation
    // of such a column ends here, as an error of the program and not of the user's data.
    throw std::logic_error("no plausible range for the unit \"" + std::string(unit) + "\"");
}

std::string DuplicateMessage(const Observation& second, const std::string& first) {
    return "a second observation of " + second.Quantity + " in year " + std::to_string(second.Year) +
           " (the first is on " + first + "): give one value a year, e.g. the mean of replicates with their sd";
}

std::vector<Observation> ReadObservedSheet(Workbook& book) {
    // A workbook without the sheet has no observations, which is no error; a sheet that lacks a
    // required heading is one.
    if (!book.hasSheet(kObservedSheet)) return {};
    Worksheet& sheet = book.sheet(kObservedSheet);
    const std::string where = "Workbook \"" + book.path().string() + "\", sheet \"" + sheet.name() + "\"";
    const SheetColumns at = FindSheetColumns(sheet, where);
    std::vector<Observation> out;
    DuplicateCheck duplicates;
    // Rows are read a block at a time until a block holds nothing, so that
    // blank rows between observations are skipped.
    for (int first = 2; first <= kMaxSheetRows; first += kBlockRows) {
        // Blocks start at rows 2, 1026, 2050 and so on, and the last is cut off at the end of the
        // sheet. A gap of fewer than 1024 blank rows cannot fill a block, so the rows after it are
        // still read.
        const int last = std::min(first + kBlockRows - 1, kMaxSheetRows);
        const CellArray cells = sheet.area(CellArea{first, 1, last, at.Last()}).value();
        bool any = false;
        for (int r = 1; r <= cells.rows(); ++r) {
            if (RowIsEmpty(cells, r)) continue;
            any = true;
            // Back from the block to the sheet: r = 3 in the block that starts at row 1026 is
            // sheet row 1028. Messages and Line both use this number.
            const int row = first + r - 1;
            At(where + ", row " + std::to_string(row), [&] {
                Observation o = ObservationOfRow(cells, r, at);
                o.Line = row;
                duplicates.Add(o, "row");
                out.push_back(std::move(o));
            });
        }
        if (!any) break;
    }
    return out;
}

void AppendObservations(Workbook& book, const std::vector<Observation>& observations) {
    // A new sheet gets the full set of headings, so that the search for columns below works alike
    // for a new and an existing sheet.
    if (!book.hasSheet(kObservedSheet)) {
        Worksheet& sheet = book.addSheet(kObservedSheet);
        CellArray headings(1, static_cast<int>(std::size(kObservedHeadings)));
        for (int c = 1; c <= headings.columns(); ++c)
            headings(1, c) = CellValue(std::string(kObservedHeadings[static_cast<std::size_t>(c - 1)]));
        sheet.area(CellArea{1, 1, 1, headings.columns()}).setValue(headings);
    }
    // Row 1 holds the headings, so on an empty sheet the first observation goes to row 2. Reading
    // the sheet also checks it: a bad row already there throws before any observation is added.
    // The new observations are not compared with the old ones, so the caller must rule out
    // repeats, which the next read would refuse.
    int last = 1;
    for (const Observation& o : ReadObservedSheet(book)) last = std::max(last, o.Line);
    Worksheet& sheet = book.sheet(kObservedSheet);
    SheetColumns at = FindSheetColumns(sheet, "Workbook \"" + book.path().string() + "\", sheet \"Observed\"");
    const auto needs = [&](auto given) { return std::any_of(observations.begin(), observations.end(), given); };
    int free = at.Last();
    // The order must match kObservedHeadings from its fourth entry on, because the heading written
    // below is taken as entry 3 + i.
    const std::pair<int*, bool> optional[] = {
        {&at.Sd, needs([](const Observation& o) { return !std::isnan(o.Sd); })},
        {&at.Weight, needs([](const Observation& o) { return !std::isnan(o.Weight); })},
        {&at.Source, needs([](const Observation& o) { return !o.Source.empty(); })}};
    for (std::size_t i = 0; i < std::size(optional); ++i) {
        // A heading is added only when it is absent and at least one new observation needs it.
        // With year, quantity and value in A to C and a user's note heading in D, a needed sd goes
        // to E; a needed weight then carries on from there and goes to F or beyond.
        if (*optional[i].first != 0 || !optional[i].second) continue;
        // The first column with an empty heading after those in use.
        do ++free;
        while (!Trimmed(sheet.cell(1, free).text()).empty());
        *optional[i].first = free;
        sheet.cell(1, free).setValue(CellValue(std::string(kObservedHeadings[3 + i])));
    }
    // Leaves before an array of no rows is made; a sheet added above stays, with its headings.
    if (observations.empty()) return;
    // Sized only now, since at.Last() may have grown through the headings just added.
    CellArray rows(static_cast<int>(observations.size()), at.Last());
    for (std::size_t i = 0; i < observations.size(); ++i) {
        const Observation& o = observations[i];
        const int r = static_cast<int>(i) + 1;
        rows(r, at.Year) = CellValue(o.Year);
        rows(r, at.Quantity) = CellValue(o.Quantity);
        rows(r, at.Value) = CellValue(o.Value);
        // A missing sd or weight is never written as a NaN; its cell in the array is left as it
        // was made.
        if (at.Sd != 0 && !std::isnan(o.Sd)) rows(r, at.Sd) = CellValue(o.Sd);
        if (at.Weight != 0 && !std::isnan(o.Weight)) rows(r, at.Weight) = CellValue(o.Weight);
        if (at.Source != 0 && !o.Source.empty()) rows(r, at.Source) = CellValue(o.Source);
    }
    // Only the columns of the headings are written: a column between them
    // (a note of the user's) keeps what it holds.
    for (const int column : {at.Year, at.Quantity, at.Value, at.Sd, at.Weight, at.Source}) {
        if (column == 0) continue;
        CellArray one(rows.rows(), 1);
        for (int r = 1; r <= rows.rows(); ++r) one(r, 1) = rows(r, column);
        // With `last` at 5 and three observations, this fills rows 6 to 8 of the one column.
        sheet.area(CellArea{last + 1, column, last + rows.rows(), column}).setValue(one);
    }
}

std::vector<Observation> ReadObservations(const fs::path& inputWorkbook) {
    Workbook book(inputWorkbook);
    return ReadObservedSheet(book);
}

std::vector<Observation> ReadObservationCsv(const fs::path& file, const std::optional<std::string>& quantity) {
    const std::string name = file.filename().string();
    // A wrong quantity name is reported before the file is read, against the file as a whole and
    // not against its first row.
    if (quantity) At(name, [&] { ColumnOfQuantity(*quantity); });
    CsvTable table;
    try {
        table = ReadCsvTable(file);
    } catch (const FileError& e) {
        // No prefix is added, as the text of a FileError already names the file.
        throw ObservationError(e.what());
    }
    const CsvColumns at = FindCsvColumns(table, name);
    std::vector<Observation> out;
    DuplicateCheck duplicates;
    for (std::size_t i = 0; i < table.Rows.size(); ++i) {
        // Lines runs parallel to Rows and gives the line number to report for each row.
        const int line = table.Lines[i];
        At(name + ", line " + std::to_string(line), [&] {
            Observation o = ObservationOfCsvRow(table.Rows[i], at, quantity);
            o.Line = line;
            duplicates.Add(o, "line");
            out.push_back(std::move(o));
        });
    }
    // Unlike a workbook without observations, a CSV file that has only headings is refused, so the
    // result is never empty.
    if (out.empty()) throw ObservationError(name + ": the file holds no observations, only its headings");
    return out;
}

}  // namespace pkavra
