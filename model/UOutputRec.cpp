/*
 * Keeps a run's yearly results, sums the two land areas into farm totals and finds values that are
 * NaN or infinite. The setters each fill part of one year's record, and the year passes through
 * Index, which throws before anything is written. SetCycleYear and SetMineralFlows also move
 * lastYear_; Aggregate copies it from area 0 and then sums both areas up to that year, weighted by
 * their fractions. The finite checks work at two levels: a quick bit scan over a span of years,
 * and a search within one year that names the value.
 */
#include "UOutputRec.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <stdexcept>

#include "UFunc.h"

namespace pkavra {

namespace {

// The cast makes the addition run in double, so the result is rounded to float once, by Single.
float Sum(float a, float b) { return Single(static_cast<double>(a) + b); }

[[noreturn]] void ElementOutOfRange(int E, int First, int Last) {
    throw std::out_of_range("element index " + std::to_string(E) + " outside " + std::to_string(First) + ".." +
                            std::to_string(Last));
}

// Returns E unchanged, so the check can stand inside an index expression. The limits belong to the
// caller: 0..2 where carbon counts, 1..2 for the mineral nutrients.
inline int CheckElement(int E, int First, int Last) {
    if (E < First || E > Last) [[unlikely]]
        ElementOutOfRange(E, First, Last);
    return E;
}

// target[i] += w * source[i], each sum rounded to single precision.
template <std::size_t N>
void AddScaled(std::array<float, N>& target, const std::array<float, N>& source, float w) {
    // The product of two floats is exact in double, since 24 + 24 significant bits fit in 53.
    // Rounding therefore happens only in the addition and in Single.
    for (std::size_t i = 0; i < N; ++i)
        target[i] = Single(static_cast<double>(target[i]) + static_cast<double>(w) * source[i]);
}

// target[i] := 0 + wa * a[i], then + wb * b[i], each sum rounded to single
// precision: the same numbers as clearing the target and adding each source
// in turn, in one pass.
template <std::size_t N>
void SetScaledSum(std::array<float, N>& target, const std::array<float, N>& a, float wa,
                  const std::array<float, N>& b, float wb) {
    for (std::size_t i = 0; i < N; ++i) {
        // The first product is rounded before the second is added; one double expression for both
        // could differ in the last bit from two calls of AddScaled. Adding 0.0 turns a product of
        // -0.0 into +0.0, just as adding it to a cleared target does.
        const float first = Single(0.0 + static_cast<double>(wa) * a[i]);
        target[i] = Single(static_cast<double>(first) + static_cast<double>(wb) * b[i]);
    }
}

constexpr const char* kElement[3] = {"C", "N", "P"};
constexpr const char* kNutrient[2] = {"N", "P"};

// The index of the first value that is NaN or infinite, or -1.
template <std::size_t N>
int FirstNonFinite(const std::array<float, N>& values) {
    for (std::size_t i = 0; i < N; ++i)
        if (!std::isfinite(values[i])) return static_cast<int>(i);
    return -1;
}

// The sum of the values: finite only when every value is finite (an infinite
// or NaN value makes any sum infinite or NaN; finite values that overflow the
// sum only send the check on to the value-by-value search). A run that
// failed the check of all its years asks this year by year.
template <std::size_t N>
float SumOf(const std::array<float, N>& values) {
    float sum = 0;
    // Opposite infinities do not cancel: their sum is NaN, which stays NaN through the rest of the
    // loop.
    for (float v : values) sum += v;
    return sum;
}

// True when none of the floats that make up records[0..count) is NaN or
// infinite (all exponent bits set). The records hold floats only; an integer
// test of each value's bits lets the loop run on vectors.
template <class Record>
bool AllFiniteFloats(const Record* records, std::size_t count) {
    // memcpy of the raw bytes needs a trivially copyable record, and the size test makes n cover
    // all of its bytes. The assertion does not prove that the members are floats; the callers'
    // records must see to that.
    static_assert(std::is_trivially_copyable_v<Record> && sizeof(Record) % sizeof(float) == 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(records);
    const std::size_t n = count * (sizeof(Record) / sizeof(float));
    std::uint32_t bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, bytes + i * sizeof bits, sizeof bits);
        // The mask keeps the eight exponent bits. 1.0f is 0x3f800000 and passes; infinity is
        // 0x7f800000 and sets bad, as does a NaN with its extra low bits. The OR replaces an early
        // exit, so the loop has no branch on the data.
        bad |= static_cast<std::uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    return bad == 0;
}

// Names of the values of the yearly records, in their order.
std::string OrganicName(int i) {
    static constexpr const char* kGroups[] = {"labile pool",       "humus pool",         "material entering the labile pool",
                                              "additions entering the labile pool", "humified",
                                              "", "labile decomposition", "humus decomposition", "eroded organic"};
    if (i == 15) return "N gains";
    if (i == 25) return "C:N ratio";
    // Value 15 stands alone between the groups of three, so the later groups count from 16 and
    // start at entry 6; entry 5 is a placeholder. For i = 20: (20 - 16) / 3 + 6 = 7 and (20 - 16)
    // % 3 = 1, "humus decomposition N", which is HumusDecomp(1).
    const int group = i < 15 ? i / 3 : (i - 16) / 3 + 6;
    const int e = i < 15 ? i % 3 : (i - 16) % 3;
    return std::string(kGroups[group]) + " " + kElement[e];
}

std::string MineralName(int i) {
    static constexpr const char* kGroups[] = {"mineral pool",  "mineral release from material", "mineral release by decomposition",
                                              "mineral gains", "fertiliser",     "ash", "leached", "uptake"};
    static constexpr const char* kSingles[] = {"N loss", "N fixed", "P lost"};
    // Values 0 to 15 are nitrogen and phosphorus pairs, 16 to 18 single values in the order of
    // their accessors. For i = 9: group 4 and nutrient 1, "fertiliser P".
    if (i >= 16) return kSingles[i - 16];
    return std::string(kGroups[i / 2]) + " " + kNutrient[i % 2];
}

std::string SoilPropertyName(int i) {
    if (i == 0) return "soil depth";
    if (i == 4) return "mineral P of the topsoil";
    return std::string("topsoil ") + kElement[i - 1] + " content";
}

}  // namespace

std::optional<std::string> TOutData::NonFiniteQuantity(int Year) const {
    const YearRecord& r = years_[Index(Year)];
    const NutrientBalanceYear& b = r.NutrientBalance;
    // One sum over the whole record settles the usual case without a search. A quantity added to
    // YearRecord must be added both here and to the tests below, or its NaN would pass unnoticed.
    const float sum = r.AreaFraction + SumOf(r.Organic.Values) + SumOf(r.Mineral.Values) +
                      SumOf(r.SoilProperties.Values) + SumOf(b.Demand) + SumOf(b.Supply) + SumOf(r.PartGrowth) +
                      SumOf(r.PartResidues) + SumOf(r.PartHarvest) + SumOf(r.Standing.Values);
    if (std::isfinite(sum)) return std::nullopt;
    if (!std::isfinite(r.AreaFraction)) return "area fraction";
    if (int i = FirstNonFinite(r.Organic.Values); i >= 0) return OrganicName(i);
    if (int i = FirstNonFinite(r.Mineral.Values); i >= 0) return MineralName(i);
    if (int i = FirstNonFinite(r.SoilProperties.Values); i >= 0) return SoilPropertyName(i);
    for (int n = 0; n < 2; ++n) {
        if (!std::isfinite(b.Demand[n])) return std::string("demand of ") + kNutrient[n];
        if (!std::isfinite(b.Supply[n])) return std::string("supply of ") + kNutrient[n];
    }
    if (int i = FirstNonFinite(r.PartGrowth); i >= 0) return "growth of part " + std::to_string(i);
    if (int i = FirstNonFinite(r.PartResidues); i >= 0) return "residues of part " + std::to_string(i);
    if (int i = FirstNonFinite(r.PartHarvest); i >= 0) return "harvest of part " + std::to_string(i);
    static constexpr const char* kStanding[] = {"standing biomass", "plant carbon", "soil organic carbon"};
    if (int i = FirstNonFinite(r.Standing.Values); i >= 0) return kStanding[i];
    // Reached when every value is finite but their sum overflowed, as two values of 3e38 do
    // against a float maximum of about 3.4e38.
    return std::nullopt;
}

bool TOutData::AllFinite(int FirstYear, int LastYear) const {
    // The terms follow the members of YearRecord, 69 floats in all, with demand and supply sharing
    // the first 4. A new member changes the size and stops the build here, a reminder to keep this
    // check and NonFiniteQuantity complete.
    static_assert(sizeof(YearRecord) == sizeof(float) * (1 + 26 + 19 + 5 + 4 + 4 + 4 + 3 + 3),
                  "a year's record holds floats only");
    const std::size_t first = Index(FirstYear), last = Index(LastYear);
    // An empty span counts as finite. The test must come first: for years 5 to 3 the unsigned last
    // - first + 1 would wrap to a huge count. Both years have passed Index by then, so a year out
    // of range throws even for an empty span.
    return first > last || AllFiniteFloats(years_.data() + first, last - first + 1);
}

bool TDataCollector::FarmYearsFinite(int FirstYear, int LastYear) const {
    const std::size_t first = Index(FirstYear), last = Index(LastYear);
    return first > last || AllFiniteFloats(farmYears_.data() + first, last - first + 1);
}

std::optional<std::string> TDataCollector::NonFiniteFarmQuantity(int Year) const {
    const FarmYearRecord& r = farmYears_[Index(Year)];
    const float sum = SumOf(std::array<float, 12>{
        r.ErosionFact1, r.TreeErodibility, r.CropErodibility, r.ErosionFact3, r.TreeCover, r.CropCover,
        r.ControlFactor, r.FarmErosion, r.TreeEroded[0], r.TreeEroded[1], r.TreeEroded[2], r.TreeDepth});
    if (std::isfinite(sum)) return std::nullopt;
    const std::pair<float, const char*> values[] = {
        {r.ErosionFact1, "erosivity"},        {r.TreeErodibility, "erodibility of the tree area"},
        {r.CropErodibility, "erodibility of the crop area"}, {r.ErosionFact3, "slope factor"},
        {r.TreeCover, "cover factor of the tree area"},      {r.CropCover, "cover factor of the crop area"},
        {r.ControlFactor, "erosion control factor"},         {r.FarmErosion, "farm erosion"},
        {r.TreeEroded[0], "organic C eroded from the tree area"}, {r.TreeEroded[1], "organic N eroded from the tree area"},
        {r.TreeEroded[2], "organic P eroded from the tree area"}, {r.TreeDepth, "soil depth of the tree area"}};
    for (const auto& [v, name] : values)
        if (!std::isfinite(v)) return name;
    return std::nullopt;
}

void TOutData::YearOutOfRange(int Year) {
    throw std::out_of_range("year " + std::to_string(Year) + " outside 0.." + std::to_string(MaxYears));
}

TOutData::TOutData() { Clear(); }

void TOutData::Clear() { years_ = {}; }

void TOutData::SetAreaFraction(int Year, float Fraction) { years_[Index(Year)].AreaFraction = Fraction; }

void TOutData::SetGrowth(int Year, const std::array<float, 4>& Growth) { years_[Index(Year)].PartGrowth = Growth; }

void TOutData::SetResidues(int Year, const std::array<float, 4>& Residues) {
    years_[Index(Year)].PartResidues = Residues;
}

void TOutData::SetHarvest(int Year, const std::array<float, 3>& Harvest) {
    years_[Index(Year)].PartHarvest = Harvest;
}

void TOutData::SetStanding(int Year, const std::array<float, 3>& V) { years_[Index(Year)].Standing.Values = V; }

void TOutData::SetSoilOrganic(int Year, const std::array<float, 6>& Pools, const Pair& MineralPair) {
    YearRecord& r = years_[Index(Year)];
    for (int e = 0; e < 3; ++e) {
        r.Organic.LabilePool(e) = Pools[static_cast<std::size_t>(e)];
        r.Organic.HumusPool(e) = Pools[static_cast<std::size_t>(3 + e)];
    }
    r.Mineral.MineralPool(0) = MineralPair[0];
    r.Mineral.MineralPool(1) = MineralPair[1];
}

void TOutData::SetCycleYear(int Year, int E, const std::array<float, 3>& In, const std::array<float, 5>& Decomp) {
    OrganicYear& o = years_[Index(Year)].Organic;
    // The element is checked before the first write, so a bad E leaves both the record and
    // lastYear_ as they were.
    CheckElement(E, 0, 2);
    // Takes the year of the latest call, not the maximum: storing year 10 after year 20 moves the
    // last year back to 10.
    lastYear_ = Year;
    o.MaterialIn(E) = Sum(In[1], In[2]);
    o.AdditionsIn(E) = In[0];
    o.LabileDecomp(E) = Decomp[0];
    o.HumusDecomp(E) = Decomp[1];
}

void TOutData::SetMineralFlows(int Year, int E, const std::array<float, 8>& Losses,
                               const std::array<float, 9>& Flows) {
    MineralYear& m = years_[Index(Year)].Mineral;
    // Turns the element index into the nutrient index, 1 to 0 and 2 to 1; carbon is refused
    // because the mineral record has no place for it.
    const int n = CheckElement(E, 1, 2) - 1;
    lastYear_ = Year;
    m.MaterialMin(n) = Sum(Flows[0], Flows[1]);
    m.DecompMin(n) = Flows[3];
    m.Gains(n) = Sum(Flows[5], Flows[6]);
    m.FertiliserIn(n) = Flows[4];
    m.LeachedTotal(n) = Sum(Losses[0], Losses[1]);
    m.AshIn(n) = Flows[8];
    if (E == 1) {
        m.NLoss1Total() = Sum(Losses[2], Losses[3]);
    } else {
        // Builds on the value assigned a few lines above, so the order matters. Because that line
        // assigns instead of adding, recording the same year twice does not double the gain.
        m.Gains(1) = Sum(m.Gains(1), Flows[7]);  // the reserve's gain counts for phosphorus only
        m.PLostTotal() = Sum(Losses[6], Losses[7]);
    }
}

void TOutData::SetErodedOrganic(int Year, int E, float Amount) {
    years_[Index(Year)].Organic.Eroded(CheckElement(E, 0, 2)) = Amount;
}

void TOutData::SetPoolTransfer(int Year, const Triple& Humified) {
    OrganicYear& o = years_[Index(Year)].Organic;
    for (int e = 0; e < 3; ++e) o.Humified(e) = Humified[static_cast<std::size_t>(e)];
}

void TOutData::SetNGains(int Year, float Value) { years_[Index(Year)].Organic.NGains() = Value; }

void TOutData::SetCNRatio(int Year, float Value) { years_[Index(Year)].Organic.CNRatio() = Value; }

void TOutData::SetUptake(int Year, const Pair& Uptake) {
    MineralYear& m = years_[Index(Year)].Mineral;
    m.Uptake(0) = Uptake[0];
    m.Uptake(1) = Uptake[1];
}

void TOutData::SetNFixation(int Year, float Amount) { years_[Index(Year)].Mineral.NFixed() = Amount; }

void TOutData::SetNutrientBalance(int Year, const Pair& Demand, const Pair& Supply) {
    years_[Index(Year)].NutrientBalance = NutrientBalanceYear{Demand, Supply};
}

void TOutData::SetSoilProperties(int Year, const Triple& Topsoil, float Depth, float MineralP) {
    SoilPropertiesYear& s = years_[Index(Year)].SoilProperties;
    s.Depth() = Depth;
    for (int e = 0; e < 3; ++e) s.TopsoilPct(e) = Topsoil[static_cast<std::size_t>(e)];
    s.MineralP() = MineralP;
}

// The years summed are bounded by this store's lastYear_, not by Source's. Multiplying by the
// fraction turns an amount per hectare of area into one per hectare of farm: 100 at 0.3 and 50 at
// 0.7 add up to 30 + 35 = 65.
void TOutData::AddWeighted(const TOutData& Source) {
    for (std::size_t y = 0; y <= Index(lastYear_); ++y) {
        YearRecord& r = years_[y];
        const YearRecord& source = Source.years_[y];
        const float w = source.AreaFraction;
        AddScaled(r.Standing.Values, source.Standing.Values, w);
        AddScaled(r.Organic.Values, source.Organic.Values, w);
        AddScaled(r.Mineral.Values, source.Mineral.Values, w);
        AddScaled(r.SoilProperties.Values, source.SoilProperties.Values, w);
    }
}

TDataCollector::TDataCollector() { ClearFarmYears(); }

void TDataCollector::ClearFarmYears() { farmYears_ = {}; }

void TDataCollector::SetFarmYear(int Year, const FarmYearRecord& Rec) { farmYears_[Index(Year)] = Rec; }

void TOutData::SetWeightedSum(const TOutData& A, const TOutData& B) {
    const std::size_t last = Index(lastYear_);
    for (std::size_t y = 0; y <= last; ++y) {
        YearRecord& r = years_[y];
        const YearRecord& a = A.years_[y];
        const YearRecord& b = B.years_[y];
        const float wa = a.AreaFraction, wb = b.AreaFraction;
        // The values that are not summed stay 0, as after Clear; set one by one,
        // since clearing the whole record first costs more than the sums.
        r.AreaFraction = 0;
        r.NutrientBalance = {};
        r.PartGrowth = {};
        r.PartResidues = {};
        r.PartHarvest = {};
        SetScaledSum(r.Standing.Values, a.Standing.Values, wa, b.Standing.Values, wb);
        SetScaledSum(r.Organic.Values, a.Organic.Values, wa, b.Organic.Values, wb);
        SetScaledSum(r.Mineral.Values, a.Mineral.Values, wa, b.Mineral.Values, wb);
        SetScaledSum(r.SoilProperties.Values, a.SoilProperties.Values, wa, b.SoilProperties.Values, wb);
    }
    // Without this, totals of an earlier, longer run would remain: after 50 years and then 20,
    // years 21 to 50 are reset here.
    for (std::size_t y = last + 1; y < years_.size(); ++y) years_[y] = YearRecord{};
}

void TDataCollector::Aggregate() {
    // Must come before the sum, which reads lastYear_ to know how many years to cover. Area 0 sets
    // the length for both areas.
    SetLastYear(areaData_[0].LastYear());
    SetWeightedSum(areaData_[0], areaData_[1]);
}

}  // namespace pkavra
