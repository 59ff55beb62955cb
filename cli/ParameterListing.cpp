#include "ParameterListing.h"

#include <iomanip>
#include <string>
#include <string_view>

#include "model/UParamRanges.h"

namespace pkavra {

namespace {

constexpr const char* kSheets[] = {"LandUse", "Plants", "Soil", "Cycles"};

class Lister {
public:
    explicit Lister(std::ostream& out) : out_(out) {}

    void Section(const std::string& title) { out_ << "\n[" << title << "]\n"; }
    void Text(const std::string& name, const std::string& v) {
        out_ << "  " << std::left << std::setw(kName) << name << " = \"" << v << "\"\n";
    }
    // name = value unit, with a note after the unit where there is one.
    void Value(const std::string& name, double v, const std::string& unit, const std::string& note = "") {
        out_ << "  " << std::left << std::setw(kName) << name << " = " << std::setw(kValue) << FormatCellNumber(v)
             << " " << unit;
        if (!note.empty()) out_ << "  (" << note << ")";
        out_ << "\n";
    }

private:
    static constexpr int kName = 28;
    static constexpr int kValue = 12;
    std::ostream& out_;
};

// Every cell of a sheet's parameter ranges, by the name batch plans use, in
// the workbook's units. Rows and columns beyond NPeriods and NLayers hold what
// the store keeps for them; the run does not use them.
void ListSheet(const TParameterStore& s, std::string_view sheet, Lister& l) {
    l.Section(std::string(sheet));
    for (const ParamRange& range : ParameterRanges()) {
        if (range.Sheet != sheet) continue;
        const int rows = RowsInUse(range, s), cols = ColsInUse(range, s);
        for (int r = 1; r <= range.Rows; ++r)
            for (int c = 1; c <= range.Cols; ++c)
                l.Value(StoreCellName(range.Range, r, c), StoreCellValue(s, range.Range, r, c),
                        EntryFor(range.Range, r, c)->Unit, r > rows || c > cols ? "not in use" : "");
    }
}

void ListValuesWithoutCell(const TParameterStore& s, Lister& l) {
    l.Section("Without a workbook cell: site defaults, and what a run sets from the period");
    for (const StoreValue& v : StoreValuesWithoutCell())
        for (int t = 0; t < v.Plants; ++t)
            for (int k = 0; k < v.Parts; ++k) l.Value(StoreValueName(v, t, k), v.Value(s, t, k), v.Unit, v.Meaning);
}

}  // namespace

void ListParameters(const TParameterStore& store, std::ostream& out) {
    Lister l(out);
    l.Section("Info");
    for (int r = 1; r <= 13; ++r) l.Text("Gral[" + std::to_string(r) + "]", store.SiteInfo.Gral[r]);
    for (int r = 1; r <= 7; ++r) l.Text("Env[" + std::to_string(r) + "]", store.SiteInfo.Env[r]);
    for (const char* sheet : kSheets) ListSheet(store, sheet, l);
    ListValuesWithoutCell(store, l);
}

}  // namespace pkavra
