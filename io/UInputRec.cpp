#include "UInputRec.h"

#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace pkavra {

namespace fs = std::filesystem;

namespace {

// --- reading cells ---------------------------------------------------------

[[noreturn]] void ThrowCell(const CellArray& a, int r, int c, const std::string& problem) {
    const CellArray::Origin none;
    const CellArray::Origin& o = a.origin() ? *a.origin() : none;
    throw CellError(o.file, o.sheet, o.range, a.cellName(r, c), problem);
}

// A cell's number as the model's float. A finite number beyond the float
// range would become an infinity and poison the run, so it is refused.
float ToFloat(double value, const CellArray& a, int r, int c) {
    if (std::fabs(value) > static_cast<double>(FLT_MAX))
        ThrowCell(a, r, c, "the number " + a(r, c).displayText() + " is too large for the model");
    return static_cast<float>(value);
}

// True when the number rounded to the nearest integer (halves to even) is 1:
// 0.5 rounds to 0 and 1.5 to 2, so exactly the open interval (0.5, 1.5).
bool Flag(const CellArray& a, int r, int c) {
    const double v = a.number(r, c);
    return v > 0.5 && v < 1.5;
}

// Cell (r, c) of `a` into its store field, converted by the cell's kind.
void Convert(const CellArray& a, int r, int c, ParamKind kind, const StoreField& field) {
    switch (kind) {
        case ParamKind::Integer: *field.Integer = a.integer(r, c); break;
        case ParamKind::Flag: *field.Flag = Flag(a, r, c); break;
        case ParamKind::Real: *field.Real = ToFloat(a.number(r, c), a, r, c); break;
        // The cell holds a percentage; the model keeps the fraction.
        case ParamKind::Percent: *field.Real = ToFloat(a.number(r, c) / 100.0, a, r, c); break;
    }
}

// The value of a range that must be a single cell, as a 1 × 1 array (which
// names its cell in conversion errors). RangeError for a larger range.
CellArray SingleCell(const Range& range) {
    (void)range.cellValue();  // checks the shape
    return range.value();
}

// --- writing cells ----------------------------------------------------------

// Numbers go out as a user types them: the shortest decimal that the reader
// turns back into the same float (1.7, not 1.7000000476837158), so that what
// is read stays bit for bit what was written.
CellValue Num(float value) { return CellValue(TypedNumber(value)); }

// A cell's number by the cell's kind: a real or a percentage is the shortest
// decimal that reads back as the float the reader would make of `value`; an
// integer or a flag is whole already.
CellValue Typed(double value, ParamKind kind) {
    switch (kind) {
        case ParamKind::Real: return CellValue(TypedNumber(static_cast<float>(value)));
        case ParamKind::Percent: return CellValue(TypedNumber(static_cast<float>(value / 100.0), 100.0));
        case ParamKind::Integer:
        case ParamKind::Flag: break;
    }
    return CellValue(value);
}

// A cell the store has not in use (a layer beyond NLayers) is emptied.
CellValue DefaultsCell(const TParameterStore& store, const ParamRange& range, int r, int c) {
    const std::optional<double> v = DefaultsCellValue(store, range, r, c);
    if (!v) return CellValue();
    const ParamEntry* entry = EntryFor(range.Range, r, c);
    return entry ? Typed(*v, entry->Kind) : CellValue(*v);
}

constexpr const char* kSheets[] = {"Info", "LandUse", "Plants", "Soil", "Cycles"};

}  // namespace

MissingSheetError::MissingSheetError(fs::path file, std::string sheet)
    : SheetError(file, sheet, "there is no worksheet of that name",
                 "Can't find " + sheet + " WorkSheet in file " + file.string()) {}

// --- the workbook link -------------------------------------------------------

TInputReader::TInputReader(TParameterStore& store) : FStore(store) { FStore.ResetSiteInfo(); }

void TInputReader::SetWorkbook(Workbook& book) {
    FBook = &book;
    FSheet = nullptr;  // a selection belongs to the workbook it was made in
}

void TInputReader::ReleaseWorkbook() {
    FBook = nullptr;
    FSheet = nullptr;  // it would point into a workbook that may be closed
}

bool TInputReader::OpenSheet(std::string_view name) {
    if (!FBook || !FBook->hasSheet(name)) return false;
    FSheet = &FBook->sheet(name);
    return true;
}

Worksheet& TInputReader::Sheet() const {
    if (!FSheet) throw std::logic_error("TInputReader: no worksheet is selected");
    return *FSheet;
}

bool TInputReader::ReadAll(std::string& failedSheet) {
    using Read = void (TInputReader::*)();
    static constexpr Read kReads[] = {&TInputReader::ReadInfo, &TInputReader::ReadLandUse,
                                      &TInputReader::ReadPlants, &TInputReader::ReadSoil,
                                      &TInputReader::ReadCycles};
    failedSheet.clear();
    for (std::size_t i = 0; i < std::size(kSheets); ++i) {
        if (!OpenSheet(kSheets[i])) {
            failedSheet = kSheets[i];
            return false;
        }
        (this->*kReads[i])();
    }
    return true;
}

// --- reading -----------------------------------------------------------------

// The count of periods or layers, refused outside its limits (1 to the most
// the model has room for) before anything that depends on it is read.
int TInputReader::ReadCount(const ParamRange& count) const {
    const Range range = Sheet().range(count.Range);
    const int n = SingleCell(range).integer(1, 1);
    const ParamEntry& e = *EntryFor(count.Range, 1, 1);
    if (!e.Hard.Contains(n))
        throw RangeError(FBook->path(), range.sheetName(), range.label(),
                         std::to_string(n) + " " + e.Unit + "; the model has room for " + e.Hard.Text(e.Kind));
    return n;
}

void TInputReader::ReadCell(const ParamRange& range, const CellArray& a, int r, int c) {
    Convert(a, r, c, EntryFor(range.Range, r, c)->Kind, range.Field(FStore, r, c));
    if (range.Derive) range.Derive(FStore, r, c);
}

// The whole range is fetched once; its cells in use are taken in the range's
// order, each stored as soon as it is converted.
void TInputReader::ReadRange(const ParamRange& range) {
    if (IsCount(range)) {
        *range.Field(FStore, 1, 1).Integer = ReadCount(range);
        return;
    }
    const Range named = Sheet().range(range.Range);
    const CellArray a = range.SingleCell() ? SingleCell(named) : named.value();
    const int rows = RowsInUse(range, FStore), cols = ColsInUse(range, FStore);
    if (range.Order == CellOrder::ByRows) {
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) ReadCell(range, a, r, c);
    } else {
        for (int c = 1; c <= cols; ++c)
            for (int r = 1; r <= rows; ++r) ReadCell(range, a, r, c);
    }
}

void TInputReader::ReadParameters(std::string_view sheet) {
    for (const ParamRange& range : ParameterRanges())
        if (range.Sheet == sheet) ReadRange(range);
}

void TInputReader::ReadInfo() {
    Worksheet& sheet = Sheet();
    const CellArray gral = sheet.range("D5", "D17").value();
    for (int r = 1; r <= 13; ++r) FStore.SiteInfo.Gral[r] = gral.text(r, 1);
    const CellArray env = sheet.range("InfoEnv").value();
    for (int r = 1; r <= 7; ++r) FStore.SiteInfo.Env[r] = env.text(r, 1);
}

void TInputReader::ReadLandUse() { ReadParameters("LandUse"); }
void TInputReader::ReadPlants() { ReadParameters("Plants"); }
void TInputReader::ReadSoil() { ReadParameters("Soil"); }
void TInputReader::ReadCycles() { ReadParameters("Cycles"); }

// --- writing -----------------------------------------------------------------

void TInputReader::WriteDefaults() {
    using Write = void (TInputReader::*)();
    static constexpr std::pair<const char*, Write> kWrites[] = {
        {"Info", &TInputReader::WriteInfo},
        {"Plants", &TInputReader::WritePlants},
        {"Soil", &TInputReader::WriteSoil},
        {"Cycles", &TInputReader::WriteCycles}};
    for (const auto& [sheet, write] : kWrites)
        if (OpenSheet(sheet)) (this->*write)();
}

void TInputReader::WriteInfo() {
    CellArray env(7, 1);
    for (int r = 1; r <= 7; ++r) env(r, 1) = CellValue(FStore.SiteInfo.Env[r]);
    Sheet().range("InfoEnv").setValue(env);
}

void TInputReader::WritePlants() { WriteParameters("Plants"); }
void TInputReader::WriteSoil() { WriteParameters("Soil"); }
void TInputReader::WriteCycles() { WriteParameters("Cycles"); }

// Each range as one array of its size, in the table's order; a single cell as
// one value.
void TInputReader::WriteParameters(std::string_view sheet) {
    for (const ParamRange& range : ParameterRanges()) {
        if (range.Sheet != sheet || !range.WrittenWithDefaults) continue;
        Range named = Sheet().range(range.Range);
        if (range.SingleCell()) {
            named.setValue(DefaultsCell(FStore, range, 1, 1));
            continue;
        }
        CellArray cells(range.Rows, range.Cols);
        for (int r = 1; r <= range.Rows; ++r)
            for (int c = 1; c <= range.Cols; ++c) cells(r, c) = DefaultsCell(FStore, range, r, c);
        named.setValue(cells);
    }
}

void TInputReader::WriteErAdjust() {
    if (OpenSheet("Soil")) Sheet().cell(26, 3).setValue(Num(FStore.ErosionPars.ErAdjust[3]));
}

// --- the whole file ----------------------------------------------------------

void ReadInputWorkbook(const fs::path& file, TParameterStore& store) {
    Workbook book(file);
    TInputReader reader(store);
    reader.SetWorkbook(book);
    std::string failed;
    const bool ok = reader.ReadAll(failed);
    // D5 of "Info" is a copy of the file's name that goes stale when the file
    // is copied or renamed: the name of the file actually read wins.
    store.SiteInfo.Gral[1] = file.filename().string();
    if (!ok) throw MissingSheetError(file, failed);
}

}  // namespace pkavra
