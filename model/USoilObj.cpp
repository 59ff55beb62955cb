#include "USoilObj.h"

#include <algorithm>

#include "UFunc.h"

namespace pkavra {

namespace {
// Workbook rows of `Layers` in the order of a layer's Rec.
constexpr std::array<int, 7> kRecRows = {1, 5, 6, 2, 3, 4, 7};
constexpr int kBulkDensity = 6;
}  // namespace

// --- TSoilLayer -----------------------------------------------------------------

TSoilLayer::TSoilLayer(const TParameterStore& Store) : Store(Store) {}

void TSoilLayer::Load(int L) {
    const soil_rec& s = Store.SoilPars;
    for (std::size_t i = 0; i < Rec.size(); ++i) Rec[i] = s.Layers(kRecRows[i], L);
    Top = L == 1 ? 0.0f : s.Layers(1, L - 1);
    Bottom = Rec[0];
}

float TSoilLayer::Thick() const { return Single(static_cast<double>(Bottom) - Top); }

float TSoilLayer::ElementMass(int e) const {
    return Single(static_cast<double>(Thick()) * Rec[kBulkDensity] * Rec[3 + e] * 100000);
}

// mg/kg to kg/ha: 1e-6 (kg per mg/kg) x 100000 (kg soil per cm, ha, g/cm3).
float TSoilLayer::MineralPMass() const {
    return Single(static_cast<double>(Thick()) * Rec[kBulkDensity] * Rec[1] * 1e-6 * 100000);
}

// The same conversion as MineralPMass with the two factors folded into 0.1.
float TSoilLayer::ReservePMass() const {
    return Single(static_cast<double>(Thick()) * Rec[kBulkDensity] * Rec[2] * 0.1);
}

// --- TSoil ----------------------------------------------------------------------

TSoil::TSoil(const TParameterStore& Store)
    : Layers{{{TSoilLayer(Store), TSoilLayer(Store), TSoilLayer(Store), TSoilLayer(Store),
               TSoilLayer(Store)}}},
      Depth(Store.SoilPars.SoilDepth),
      Store(Store) {}

void TSoil::Reset() {
    TkavraObject::Reset();
    Depth = Store.SoilPars.SoilDepth;
    InitOrganic();
    // Nothing of an earlier run may reach the next run's year-0 record.
    ClearTriple(Humified);
}

void TSoil::SetPeriodParams(int A) {
    const soil_rec& s = Store.SoilPars;
    Depth = s.SoilDepth;
    // The store has room for five layers only; more would read past it.
    NLayers = std::clamp(s.NLayers, 0, MaxLayers);
    DecompRate[0] = s.Decomp[1][A + 1];
    DecompRate[1] = s.Decomp[2][A + 1];
    LeachSoilFactor = s.LeachSoil;
    for (int L = 1; L <= NLayers; ++L) Layers[L].Load(L);
}

void TSoil::InitOrganic() {
    Triple Tot{};
    for (int e = 0; e < 3; ++e)
        for (int L = 1; L <= NLayers; ++L)
            Tot[e] = Single(static_cast<double>(Tot[e]) + Layers[L].ElementMass(e));

    const float HumusShare = Store.SoilPars.Humus[1];
    for (int e = 0; e < 3; ++e) {
        LabilePool[e] = Single((1.0 - HumusShare) * Tot[e]);
        HumusPool[e] = Single(static_cast<double>(Tot[e]) * HumusShare);
    }
    Mineral[1] = InitialMineralP();
    Mineral[0] = 0;
    ReserveP = 0;
    for (int L = 1; L <= NLayers; ++L)
        ReserveP = Single(static_cast<double>(ReserveP) + Layers[L].ReservePMass());
}

float TSoil::InitialMineralP() const {
    float Sum = 0;
    for (int L = 1; L <= NLayers; ++L)
        Sum = Single(static_cast<double>(Sum) + Layers[L].MineralPMass());
    return Sum;
}

float TSoil::OrganicTotal(int e) const {
    return Single(static_cast<double>(LabilePool[e]) + HumusPool[e]);
}

// A soil that holds none of element e has no ratio; 0 stands for it, and the
// cycles then tie nothing to the labile pool instead of dividing by zero.
float TSoil::CRatio(int e) const {
    const double element = static_cast<double>(LabilePool[e]) + HumusPool[e];
    if (element == 0.0) return 0.0f;
    return Single((static_cast<double>(LabilePool[0]) + HumusPool[0]) / element);
}

float TSoil::Decomposition(int Pool, int e) const {
    const Triple& P = Pool == 0 ? LabilePool : HumusPool;
    return Single(static_cast<double>(P[e]) * DecompRate[Pool]);
}

std::array<float, 6> TSoil::GetPools() const {
    return {LabilePool[0], LabilePool[1], LabilePool[2], HumusPool[0], HumusPool[1], HumusPool[2]};
}

void TSoil::SetPools(const std::array<float, 6>& P) {
    LabilePool = {P[0], P[1], P[2]};
    HumusPool = {P[3], P[4], P[5]};
}

void TSoil::AddMineral(const Pair& V) {
    for (int i = 0; i < 2; ++i) {
        Mineral[i] = Single(static_cast<double>(Mineral[i]) + V[i]);
        if (Mineral[i] < 0) Mineral[i] = 0;
    }
}

void TSoil::RemoveUptake(const Pair& U) {
    for (int i = 0; i < 2; ++i) Mineral[i] = Single(static_cast<double>(Mineral[i]) - U[i]);
}

void TSoil::ApplyCycle(int e, const Pair& In, const Pair& Decomp) {
    LabilePool[e] = Single(static_cast<double>(LabilePool[e]) + In[0] - Decomp[0]);
    HumusPool[e] = Single(static_cast<double>(HumusPool[e]) + In[1] - Decomp[1]);
    if (e == 1) LabilePool[1] = Single(static_cast<double>(LabilePool[1]) + Store.SoilPars.NGains1);
}

void TSoil::Humify() {
    const float Rate = Store.SoilPars.Humus[3];
    for (int e = 0; e < 3; ++e) {
        const float H = Single(static_cast<double>(LabilePool[e]) * Rate);
        Humified[e] = H;
        LabilePool[e] = Single(static_cast<double>(LabilePool[e]) - H);
        HumusPool[e] = Single(static_cast<double>(HumusPool[e]) + H);
    }
}

// T may be negative: it corrects the prunings the year's start estimated
// from the potential growth. When the actual growth fell far short (a plant
// starved of nutrients) and the pool holds little, the correction would take
// more than the pool holds after humification; the pool then ends empty, not
// negative (a negative pool turns the soil's C:N ratio negative and the
// cycles' arithmetic into NaN).
void TSoil::AddOrganic(const Triple& T) {
    Humify();
    for (int e = 0; e < 3; ++e)
        LabilePool[e] = MaxOf(0, Single(static_cast<double>(LabilePool[e]) + T[e]));
}

// SoilLost (kg/ha) / (top-layer bulk density x 10000) is the thickness of the
// lost soil in mm (1 mm over a hectare weighs bulk density x 10000 kg); it is
// taken off Depth as it stands. Only the labile pool loses organic matter;
// the humus and mineral pools and the layers themselves stay.
void TSoil::Erode(const Triple& Loss, float SoilLost) {
    Depth = Single(static_cast<double>(Depth) -
                   static_cast<double>(SoilLost) / (static_cast<double>(Layers[1].Rec[kBulkDensity]) * 10000));
    Depth = MaxOf(0, Depth);
    for (int e = 0; e < 3; ++e)
        LabilePool[e] = MaxOf(0, Single(static_cast<double>(LabilePool[e]) - Loss[e]));
}

}  // namespace pkavra
