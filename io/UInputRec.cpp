#include "UInputRec.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>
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

float Real(const CellArray& a, int r, int c) { return ToFloat(a.number(r, c), a, r, c); }

// The cell holds a percentage; the model keeps the fraction.
float Percent(const CellArray& a, int r, int c) { return ToFloat(a.number(r, c) / 100.0, a, r, c); }

// True when the number rounded to the nearest integer (halves to even) is 1:
// 0.5 rounds to 0 and 1.5 to 2, so exactly the open interval (0.5, 1.5).
bool Flag(const CellArray& a, int r, int c) {
    const double v = a.number(r, c);
    return v > 0.5 && v < 1.5;
}

// The value of a range that must be a single cell, as a 1 × 1 array (which
// names its cell in conversion errors). RangeError for a larger range.
CellArray SingleCell(const Range& range) {
    (void)range.cellValue();  // checks the shape
    return range.value();
}

// An R × 1 range into a 1-based column of floats.
template <std::size_t N>
void ReadColumn(Worksheet& sheet, std::string_view name, OneBased<float, N>& dest) {
    const CellArray a = sheet.range(name).value();
    for (int r = 1; r <= static_cast<int>(N); ++r) dest[r] = Real(a, r, 1);
}

// --- writing cells ----------------------------------------------------------

// Numbers go out as the double equal to the float in the store.
CellValue Num(float value) { return CellValue(static_cast<double>(value)); }

template <std::size_t N>
CellArray ColumnOf(const OneBased<float, N>& values) {
    CellArray a(static_cast<int>(N), 1);
    for (int r = 1; r <= static_cast<int>(N); ++r) a(r, 1) = Num(values[r]);
    return a;
}

CellArray ColumnOf(std::initializer_list<double> values) {
    CellArray a(static_cast<int>(values.size()), 1);
    int r = 1;
    for (double v : values) a(r++, 1) = CellValue(v);
    return a;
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

int TInputReader::ReadCount(std::string_view name, int max, const char* what) const {
    const Range range = Sheet().range(name);
    const int n = SingleCell(range).integer(1, 1);
    if (n < 1 || n > max)
        throw RangeError(FBook->path(), range.sheetName(), range.label(),
                         std::to_string(n) + " " + what + "; the model has room for 1 to " +
                             std::to_string(max));
    return n;
}

// The periods whose rows are read. The count is checked when it is read; the
// clamp guards a store filled elsewhere.
int TInputReader::PeriodsInUse() const { return std::clamp(FStore.FarmPars.NPeriods, 0, MaxPeriods); }

// Row p, column 3t+k+1 (k = 0..2) → field[t][k] of period p; part 3 has no cell.
void TInputReader::ReadPartition(std::string_view name,
                                 std::array<std::array<float, 4>, 2> period_rec::*field) {
    const CellArray a = Sheet().range(name).value();
    for (int p = 1; p <= PeriodsInUse(); ++p)
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k) (FStore.Periods[p].*field)[t][k] = Real(a, p, 3 * t + k + 1);
}

void TInputReader::ReadInfo() {
    Worksheet& sheet = Sheet();
    const CellArray gral = sheet.range("D5", "D17").value();
    for (int r = 1; r <= 13; ++r) FStore.SiteInfo.Gral[r] = gral.text(r, 1);
    const CellArray env = sheet.range("InfoEnv").value();
    for (int r = 1; r <= 7; ++r) FStore.SiteInfo.Env[r] = env.text(r, 1);
}

void TInputReader::ReadLandUse() {
    Worksheet& sheet = Sheet();
    TParameterStore& s = FStore;
    s.FarmPars.NPeriods = ReadCount("NPeriods", MaxPeriods, "periods");
    const int n = PeriodsInUse();

    const CellArray landUse = sheet.range("LandUse").value();
    for (int p = 1; p <= n; ++p) {
        period_rec& period = s.Periods[p];
        period.LandUse1 = landUse.integer(p, 1);
        period.LandUse2 = Real(landUse, p, 2);
        period.LandUse3 = Real(landUse, p, 3);
        period.LandUse4 = Flag(landUse, p, 4);
        period.LandUse5 = Flag(landUse, p, 5);
        period.LandUse6 = Flag(landUse, p, 6);
    }

    const CellArray cut = sheet.range("CutYrRules").value();
    for (int k = 0; k < 4; ++k)
        for (int r = 1; r <= 3; ++r) s.PartPars[0][k].CutYrRules[r] = Real(cut, r, k + 1);

    const CellArray add = sheet.range("AddFrac").value();
    for (int p = 1; p <= n; ++p) {
        period_rec& period = s.Periods[p];
        for (int c = 1; c <= 4; ++c) period.AddFrac[c] = Real(add, p, c);
        // The tree area's shares are what the crop area does not get.
        period.AddFracRest[2] = static_cast<float>(1.0 - static_cast<double>(period.AddFrac[2]));
        period.AddFracRest[4] = static_cast<float>(1.0 - static_cast<double>(period.AddFrac[4]));
    }

    ReadColumn(sheet, "OrgAds", s.FarmPars.OrgAds);
    ReadColumn(sheet, "FertAds", s.FarmPars.FertAds);
    ReadPartition("Harvest", &period_rec::Harvest);
    ReadPartition("Losses", &period_rec::Losses);
    ReadColumn(sheet, "AshNut", s.AreaPars.AshNut);
    ReadPartition("Prunings", &period_rec::Prunings);
    ReadColumn(sheet, "Transfers", s.FarmPars.Transfers);
    ReadPartition("Retained", &period_rec::Retained);
}

void TInputReader::ReadPlants() {
    Worksheet& sheet = Sheet();
    TParameterStore& s = FStore;

    const CellArray baseNpp = sheet.range("BaseNPP").value();
    for (int p = 1; p <= PeriodsInUse(); ++p)
        for (int t = 0; t < 2; ++t) s.Periods[p].BaseNPP[t] = Real(baseNpp, p, t + 1);

    const CellArray init = sheet.range("InitBiomass").value();
    for (int c = 1; c <= 4; ++c) s.FarmPars.InitBiomass[c] = Real(init, 1, c);

    const CellArray apportion = sheet.range("Apportion").value();
    for (int r = 1; r <= 3; ++r)
        for (int t = 0; t < 2; ++t) s.PlantPars[t].Apportion[r] = Real(apportion, r, t + 1);

    const CellArray cFrac = sheet.range("CFrac").value();
    for (int t = 0; t < 2; ++t) {
        const float value = Real(cFrac, 1, t + 1);
        for (part_rec& part : s.PartPars[t]) part.CFrac = value;
    }

    const CellArray nutFrac = sheet.range("NutFrac").value();
    for (int n = 1; n <= 2; ++n)
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 4; ++k) s.PartPars[t][k].NutFrac[n] = Percent(nutFrac, n, 4 * t + k + 1);

    const CellArray rootNpp = sheet.range("RootNPPprop").value();
    for (int t = 0; t < 2; ++t) s.PlantPars[t].RootNPPprop = Real(rootNpp, 1, t + 1);

    const CellArray coarse = sheet.range("CoarseRoots").value();
    for (int t = 0; t < 2; ++t) s.PlantPars[t].CoarseRoots = Real(coarse, 1, t + 1);

    ReadColumn(sheet, "TreeRoots", s.PlantPars[0].TreeRoots);
    s.PlantPars[1].TreeRoots = {};  // the crop has no tree roots

    const CellArray feedbacks = sheet.range("Feedbacks").value();
    for (int r = 1; r <= 2; ++r)
        for (int t = 0; t < 2; ++t) s.PlantPars[t].Feedbacks[r] = Real(feedbacks, r, t + 1);
}

void TInputReader::ReadSoil() {
    Worksheet& sheet = Sheet();
    TParameterStore& s = FStore;

    const CellArray depth = SingleCell(sheet.range("SoilDepth"));
    s.SoilPars.SoilDepth = Real(depth, 1, 1);
    s.SoilPars.NLayers = ReadCount("NLayers", MaxLayers, "layers");

    // Rows 2 to 4 (C, N, P contents) are percentages of the soil.
    const CellArray layers = sheet.range("Layers").value();
    const int nl = std::clamp(s.SoilPars.NLayers, 0, MaxLayers);
    for (int L = 1; L <= nl; ++L)
        for (int row = 1; row <= 7; ++row)
            s.SoilPars.Layers(row, L) =
                row >= 2 && row <= 4 ? Percent(layers, row, L) : Real(layers, row, L);

    const CellArray erosion = sheet.range("ErosionFact").value();
    s.ErosionPars.ErosionFact1 = Real(erosion, 1, 1);
    s.AreaPars.ErosionFact2 = Real(erosion, 2, 1);
    s.ErosionPars.ErosionFact3 = Real(erosion, 3, 1);
    s.ErosionPars.ErosionFact4 = Real(erosion, 4, 1);
    s.ErosionPars.ErosionFact5 = Real(erosion, 5, 1);
    ReadColumn(sheet, "ErAdjust", s.ErosionPars.ErAdjust);
    ReadColumn(sheet, "ErEnrich", s.ErosionPars.ErEnrich);
}

void TInputReader::ReadCycles() {
    Worksheet& sheet = Sheet();
    TParameterStore& s = FStore;

    // Carbon
    ReadColumn(sheet, "Oxid", s.CyclePars.Oxid);
    ReadColumn(sheet, "Humus", s.SoilPars.Humus);
    const CellArray decomp = sheet.range("Decomp").value();
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) s.SoilPars.Decomp[i][j] = Real(decomp, i, j);

    // Nitrogen
    const CellArray nGainPlt = sheet.range("NGainPlt").value();
    for (int r = 1; r <= 3; ++r)
        for (int t = 0; t < 2; ++t) s.PlantPars[t].NGainPlt[r] = Real(nGainPlt, r, t + 1);
    const CellArray nGains = sheet.range("NGains").value();
    s.SoilPars.NGains1 = Real(nGains, 1, 1);
    s.AreaPars.NGains2 = Real(nGains, 2, 1);
    s.NGains3() = Real(nGains, 3, 1);
    s.CyclePars.RootLeachMod = Real(SingleCell(sheet.range("RootLeachMod")), 1, 1);
    const CellArray nLeaching = sheet.range("NLeaching").value();
    for (int r = 1; r <= 2; ++r)
        for (int t = 0; t < 2; ++t) s.CyclePars.NLeaching[r][t] = Real(nLeaching, r, t + 1);
    const CellArray nLoss = sheet.range("NLoss").value();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) s.NLoss(r, c) = Real(nLoss, r, c);

    // Phosphorus
    const CellArray pGainPlt = sheet.range("PGainPlt").value();
    for (int t = 0; t < 2; ++t) s.PlantPars[t].PGainPlt = Real(pGainPlt, 1, t + 1);
    const CellArray pGains = sheet.range("PGains").value();
    for (int r = 1; r <= 2; ++r) s.PGains(r) = Real(pGains, r, 1);
    const CellArray pLeaching = sheet.range("PLeaching").value();
    for (int r = 1; r <= 2; ++r)
        for (int t = 0; t < 2; ++t) s.CyclePars.PLeaching[r][t] = Real(pLeaching, r, t + 1);
    const CellArray pLoss = sheet.range("PLoss").value();
    for (int c = 1; c <= 2; ++c) s.PLoss(c) = Real(pLoss, 1, c);
}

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

void TInputReader::WritePlants() {
    // Every period starts from the climate's potential growth.
    CellArray baseNpp(MaxPeriods, 2);
    for (int p = 1; p <= MaxPeriods; ++p)
        for (int t = 0; t < 2; ++t) baseNpp(p, t + 1) = Num(FStore.PlantPars[t].PotNPP);
    Sheet().range("BaseNPP").setValue(baseNpp);
}

void TInputReader::WriteSoil() {
    Worksheet& sheet = Sheet();
    const soil_rec& soil = FStore.SoilPars;
    sheet.range("SoilDepth").setValue(Num(soil.SoilDepth));
    sheet.range("NLayers").setValue(CellValue(soil.NLayers));

    // Columns after NLayers stay empty, which clears their cells. The
    // percentages are 100 × the float in double precision (0.01f gives
    // 0.999999977648258, not 1).
    CellArray layers(7, MaxLayers);
    const int nl = std::clamp(soil.NLayers, 0, MaxLayers);
    for (int L = 1; L <= nl; ++L)
        for (int row = 1; row <= 7; ++row) {
            const double value = static_cast<double>(soil.Layers(row, L));
            layers(row, L) = CellValue(row >= 2 && row <= 4 ? value * 100.0 : value);
        }
    sheet.range("Layers").setValue(layers);

    const erosion_rec& e = FStore.ErosionPars;
    CellArray erosion(5, 1);
    erosion(1, 1) = Num(e.ErosionFact1);
    erosion(2, 1) = Num(FStore.AreaPars.ErosionFact2);
    erosion(3, 1) = Num(e.ErosionFact3);
    erosion(4, 1) = Num(e.ErosionFact4);
    erosion(5, 1) = Num(e.ErosionFact5);
    sheet.range("ErosionFact").setValue(erosion);
    sheet.range("ErEnrich").setValue(ColumnOf(e.ErEnrich));
}

void TInputReader::WriteCycles() {
    Worksheet& sheet = Sheet();
    const TParameterStore& s = FStore;

    sheet.range("Oxid").setValue(ColumnOf(s.CyclePars.Oxid));
    // Row 2 is the labile share, 1 − the humus share, whatever the store held.
    const double humus1 = static_cast<double>(s.SoilPars.Humus[1]);
    sheet.range("Humus").setValue(
        ColumnOf({humus1, 1.0 - humus1, static_cast<double>(s.SoilPars.Humus[3])}));

    CellArray decomp(2, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) decomp(i, j) = Num(s.SoilPars.Decomp[i][j]);
    sheet.range("Decomp").setValue(decomp);

    CellArray nGainPlt(3, 2);
    for (int r = 1; r <= 3; ++r)
        for (int t = 0; t < 2; ++t) nGainPlt(r, t + 1) = Num(s.PlantPars[t].NGainPlt[r]);
    sheet.range("NGainPlt").setValue(nGainPlt);

    sheet.range("NGains").setValue(ColumnOf({static_cast<double>(s.SoilPars.NGains1),
                                             static_cast<double>(s.AreaPars.NGains2),
                                             static_cast<double>(s.NCyclePars.Gains)}));

    CellArray nLeaching(2, 2);
    CellArray nLoss(2, 2);
    CellArray pLeaching(2, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) {
            nLeaching(r, c) = Num(s.CyclePars.NLeaching[r][c - 1]);
            nLoss(r, c) = Num(s.NLoss(r, c));
            pLeaching(r, c) = Num(s.CyclePars.PLeaching[r][c - 1]);
        }
    sheet.range("NLeaching").setValue(nLeaching);
    sheet.range("NLoss").setValue(nLoss);

    CellArray pGainPlt(1, 2);
    for (int t = 0; t < 2; ++t) pGainPlt(1, t + 1) = Num(s.PlantPars[t].PGainPlt);
    sheet.range("PGainPlt").setValue(pGainPlt);
    sheet.range("PGains").setValue(
        ColumnOf({static_cast<double>(s.PGains(1)), static_cast<double>(s.PGains(2))}));
    sheet.range("PLeaching").setValue(pLeaching);

    CellArray pLoss(1, 2);
    for (int c = 1; c <= 2; ++c) pLoss(1, c) = Num(s.PLoss(c));
    sheet.range("PLoss").setValue(pLoss);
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
