#include "UCycleObj.h"

#include "UFunc.h"

namespace pkavra {

// --- TNutCycle ------------------------------------------------------------------

TNutCycle::TNutCycle(const TParameterStore& Store, std::uint8_t E) : Element(E), Store(Store) {
    TNutCycle::ClearYear();
}

void TNutCycle::Reset() {
    TkavraObject::Reset();
    ClearYear();
}

void TNutCycle::RunYearWith(const RunInputs&) {}
void TNutCycle::CloseYearWith(const CloseInputs&) {}

void TNutCycle::ClearYear() {
    AdditionsIn = PruningsIn = LitterIn = 0;
    LabileDecomp = HumusDecomp = 0;
    AdditionsOxid = PruningsOxid = LitterOxid = 0;
}

void TNutCycle::GetSoilUpdate(Pair& In, Pair& Decomp) const {
    In = {Single(static_cast<double>(AdditionsIn) + PruningsIn + LitterIn), 0.0f};
    Decomp = {LabileDecomp, HumusDecomp};
}

// --- TCarbonCycle ---------------------------------------------------------------
//
// Oxid[1] is the share of the carbon of above-ground material (residues,
// prunings) lost by oxidation, Oxid[2] that of root residues, Oxid[3] that of
// organic additions; the rest enters the labile pool.

TCarbonCycle::TCarbonCycle(const TParameterStore& Store) : TNutCycle(Store, 0) {}

void TCarbonCycle::RunYearWith(const RunInputs& In) {
    CalcDecomposition(In);
    CalcAdditionsIn(In);
    CalcPruningsIn(In.TransferC);
}

void TCarbonCycle::CloseYearWith(const CloseInputs& In) {
    CalcPruningsIn(In.TransferC);
    CalcLitterIn(In);
}

void TCarbonCycle::CalcDecomposition(const RunInputs& In) {
    LabileDecomp = In.Decomp[0];
    HumusDecomp = In.Decomp[1];
}

void TCarbonCycle::CalcAdditionsIn(const RunInputs& In) {
    AdditionsOxid = Single(static_cast<double>(In.OrganicC) * Store.CyclePars.Oxid[3]);
    AdditionsIn = Single(static_cast<double>(In.OrganicC) - AdditionsOxid);
}

void TCarbonCycle::CalcPruningsIn(float TransferC) {
    PruningsOxid = Single(static_cast<double>(TransferC) * Store.CyclePars.Oxid[1]);
    PruningsIn = Single(static_cast<double>(TransferC) - PruningsOxid);
}

void TCarbonCycle::CalcLitterIn(const CloseInputs& In) {
    const auto& Oxid = Store.CyclePars.Oxid;
    LitterOxid = Single(static_cast<double>(In.AboveC) * Oxid[1] + static_cast<double>(In.RootC) * Oxid[2]);
    LitterIn = Single(static_cast<double>(In.RootC) + In.AboveC - LitterOxid);
}

// --- TMineralCycle --------------------------------------------------------------

TMineralCycle::TMineralCycle(const TParameterStore& Store, std::uint8_t E) : TNutCycle(Store, E) {
    Available = 0;
}

void TMineralCycle::Reset() {
    TNutCycle::Reset();
    Available = 0;
}

void TMineralCycle::ClearYear() {
    TNutCycle::ClearYear();
    LitterMin = PruningsMin = AdditionsMin = DecompTotal = 0;
    Fertiliser = Gain = PlantGain = ReserveGain = AshIn = 0;
    Leached = FertLeached = 0;
    Loss1 = FertLoss1 = Loss2 = FertLoss2 = 0;
    PLost = FertPLost = 0;
}

void TMineralCycle::SetParams(const TCycleArea& Area) {
    Par = ParamRecord().AsBlock();
    Par[0] = Area.LeachingParam(0, Element);
    Par[1] = Area.LeachingParam(1, Element);
}

void TMineralCycle::InitLeaching(float X) {
    Par[0] = Single(static_cast<double>(X) * Store.CyclePars.LeachRate1);
    Par[1] = Single(static_cast<double>(X) * Store.CyclePars.LeachRate2);
}

void TMineralCycle::GetLeaching(float& L0, float& L1) const {
    L0 = Par[0];
    L1 = Par[1];
}

// The year's available mineral element (the base of leaching and losses) is
// the pool before this step plus everything the step releases or gains;
// fertiliser has its own leaching and loss fractions and is kept apart.
void TMineralCycle::RunYearWith(const RunInputs& In) {
    PlantGain = In.PlantGain;
    Gain = Par[2];
    CalcDecomposition(In);
    CalcAdditionsIn(In);
    CalcPruningsIn(In.TransferC, In.TransferE, In.CRatio);
    Available = Single(static_cast<double>(In.Mineral) + DecompTotal + PlantGain + Gain + AdditionsMin + PruningsMin);
    Leached = Single(static_cast<double>(In.RootLeach) * (static_cast<double>(Available) * LeachFrac()));
    Fertiliser = In.Fertiliser;
    FertLeached = Single(static_cast<double>(In.RootLeach) * (static_cast<double>(Fertiliser) * FertLeachFrac()));
}

void TMineralCycle::CloseYearWith(const CloseInputs& In) {
    CalcPruningsIn(In.TransferC, In.TransferE, In.CRatio);
    CalcLitterIn(In);
}

void TMineralCycle::CalcDecomposition(const RunInputs& In) {
    LabileDecomp = In.Decomp[0];
    HumusDecomp = In.Decomp[1];
    DecompTotal = Single(static_cast<double>(LabileDecomp) + HumusDecomp);
}

// The element that enters the labile pool with an input is the input's
// carbon that is not oxidised, divided by the soil's carbon-to-element ratio;
// a soil without a ratio (none of the element, see TSoil::CRatio) ties none.
static double Tied(double carbon, float ratio) { return IsZero(ratio) ? 0.0 : carbon / ratio; }

void TMineralCycle::CalcAdditionsIn(const RunInputs& In) {
    AdditionsIn = Single(Tied(static_cast<double>(In.OrganicC) * (1.0 - Store.CyclePars.Oxid[3]), In.CRatio));
    AdditionsMin = Single(static_cast<double>(In.OrganicE) - AdditionsIn);
}

void TMineralCycle::CalcPruningsIn(float TransferC, float TransferE, float CRatio) {
    PruningsIn = Single(Tied(static_cast<double>(TransferC) * (1.0 - Store.CyclePars.Oxid[1]), CRatio));
    PruningsMin = Single(static_cast<double>(TransferE) - PruningsIn);
}

// Residues never take mineral element up: when their own element falls
// short of what their carbon ties into the labile pool, nothing is released
// and the labile pool still receives LitterIn in full.
void TMineralCycle::CalcLitterIn(const CloseInputs& In) {
    const auto& Oxid = Store.CyclePars.Oxid;
    LitterIn = Single(Tied(static_cast<double>(In.AboveC) * (1.0 - Oxid[1]) +
                               static_cast<double>(In.RootC) * (1.0 - Oxid[2]),
                           In.CRatio));
    LitterMin = MaxOf(0, Single(static_cast<double>(In.AboveE) + In.RootE - LitterIn));
}

float TMineralCycle::NetMineralChange() const {
    return Single(static_cast<double>(PruningsMin) + AdditionsMin + DecompTotal + Fertiliser + Gain + PlantGain +
                  AshIn - Leached - FertLeached);
}

std::array<float, 9> TMineralCycle::Flows() const {
    return {LitterMin, PruningsMin, AdditionsMin, DecompTotal, Fertiliser, Gain, PlantGain, ReserveGain, AshIn};
}

std::array<float, 8> TMineralCycle::Losses() const {
    return {Leached, FertLeached, Loss1, FertLoss1, Loss2, FertLoss2, PLost, FertPLost};
}

// --- TNitrogenCycle -------------------------------------------------------------
//
// Par[4] NLoss[2][1] and Par[5] NLoss[1][1] act on the available mineral
// nitrogen, Par[6] NLoss[1][2] and Par[7] NLoss[2][2] on the fertiliser.

TNitrogenCycle::TNitrogenCycle(const TParameterStore& Store) : TMineralCycle(Store, 1) {}

void TNitrogenCycle::RunYearWith(const RunInputs& In) {
    TMineralCycle::RunYearWith(In);
    Loss2 = Single(static_cast<double>(Available) * Par[4]);
    FertLoss2 = Single(static_cast<double>(Fertiliser) * Par[7]);
    Loss1 = Single(static_cast<double>(Available) * Par[5]);
    FertLoss1 = Single(static_cast<double>(Fertiliser) * Par[6]);
}

void TNitrogenCycle::CloseYearWith(const CloseInputs& In) {
    TMineralCycle::CloseYearWith(In);
    LitterMin = Single(static_cast<double>(LitterMin) * In.NGain);
}

float TNitrogenCycle::MineralChange() const {
    return Single(static_cast<double>(NetMineralChange()) - Loss2 - FertLoss2 - Loss1 - FertLoss1);
}

// --- TPhosphorusCycle -----------------------------------------------------------
//
// Par[4] PGains[1] is the yearly gain from the soil reserve; Par[5] PLoss[1]
// acts on the available mineral phosphorus, Par[6] PLoss[2] on the fertiliser.

TPhosphorusCycle::TPhosphorusCycle(const TParameterStore& Store) : TMineralCycle(Store, 2) {}

void TPhosphorusCycle::RunYearWith(const RunInputs& In) {
    TMineralCycle::RunYearWith(In);
    ReserveGain = Par[4];
    PLost = Single(static_cast<double>(Available) * Par[5]);
    FertPLost = Single(static_cast<double>(Fertiliser) * Par[6]);
}

void TPhosphorusCycle::InitLeaching(float X) {
    TMineralCycle::InitLeaching(X);
    Par[0] = Single(static_cast<double>(Par[0]) * 0.2);
    Par[1] = Single(static_cast<double>(Par[1]) * 0.2);
}

float TPhosphorusCycle::MineralChange() const {
    return Single(static_cast<double>(NetMineralChange()) + ReserveGain - PLost - FertPLost);
}

}  // namespace pkavra
