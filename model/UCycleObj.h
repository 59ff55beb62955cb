// The yearly carbon, nitrogen and phosphorus cycles of one land area.
//
// A cycle computes the year's flows of its element between the organic
// material reaching the soil, the soil's labile and humus pools and (nitrogen,
// phosphorus) the mineral pool. It never changes the soil: the area reads the
// flows (GetSoilUpdate, MineralChange, LitterIn, LitterMin, ...) and applies
// them. All flows are kg of the element per hectare of the area for the year.
//
// A year: RunYear (main step), the area applies the flows; CloseYear after the
// final prunings and the residues are known; the area reports; ClearYear.
//
// A step reads its area's answers once (RunInputs, CloseInputs) and computes
// with them: a cycle never changes its area, so they hold for the whole step.
#pragma once

#include <array>
#include <cstdint>

#include "UGlobalDef.h"

namespace pkavra {

// What a cycle asks of its area. e is the element (0 C, 1 N, 2 P); the
// mineral and fertiliser queries take 1 or 2 only.
class TCycleArea {
public:
    virtual ~TCycleArea() = default;

    virtual float OrganicInput(int e) const = 0;
    // Prunings received, after the transfer between the areas.
    virtual float TransferInput(int e) const = 0;
    virtual float AboveResidueInput(int e) const = 0;
    virtual float RootResidueInput(int e) const = 0;
    // The soil's decomposition of e from its (labile, humus) pools this year.
    virtual Pair SoilDecomposition(int e) const = 0;
    // Organic carbon over organic element e; must be positive.
    virtual float SoilCRatio(int e) const = 0;
    virtual float SoilMineral(int e) const = 0;
    virtual float FertiliserInput(int e) const = 0;
    virtual float PlantGainParam(int e) const = 0;
    virtual float RootLeachFactor() const = 0;
    // Row 0 leaching of the available mineral element, 1 of fertiliser.
    virtual float LeachingParam(int Row, int e) const = 0;
    // The area's copy of NGains[2]: share of the residues' surplus nitrogen
    // that is released as mineral nitrogen.
    virtual float NGain() const = 0;

protected:
    TCycleArea() = default;
    TCycleArea(const TCycleArea&) = default;
    TCycleArea& operator=(const TCycleArea&) = default;
};

// The answers of an area that the main step of the cycle of element e
// reads: ...C of carbon, ...E of element e. Those from CRatio on are asked
// for nitrogen and phosphorus only.
struct RunInputs {
    float OrganicC = 0, OrganicE = 0;
    float TransferC = 0, TransferE = 0;
    Pair Decomp{};
    float CRatio = 0;
    float Mineral = 0;
    float Fertiliser = 0;
    float PlantGain = 0;
    float RootLeach = 0;

    // Each query of Area asked once. Area is a TCycleArea, or a final class
    // derived from it whose answers then need no look-up.
    template <class Area>
    static RunInputs Of(const Area& A, int e);
};

// The answers that the closing step of the cycle of element e reads.
struct CloseInputs {
    float TransferC = 0, TransferE = 0;
    float AboveC = 0, AboveE = 0;
    float RootC = 0, RootE = 0;
    float CRatio = 0;  // nitrogen and phosphorus only
    float NGain = 0;   // nitrogen and phosphorus only

    template <class Area>
    static CloseInputs Of(const Area& A, int e);
};

template <class Area>
RunInputs RunInputs::Of(const Area& A, int e) {
    RunInputs in;
    in.OrganicC = A.OrganicInput(0);
    in.OrganicE = A.OrganicInput(e);
    in.TransferC = A.TransferInput(0);
    in.TransferE = A.TransferInput(e);
    in.Decomp = A.SoilDecomposition(e);
    if (e > 0) {
        in.CRatio = A.SoilCRatio(e);
        in.Mineral = A.SoilMineral(e);
        in.Fertiliser = A.FertiliserInput(e);
        in.PlantGain = A.PlantGainParam(e);
        in.RootLeach = A.RootLeachFactor();
    }
    return in;
}

template <class Area>
CloseInputs CloseInputs::Of(const Area& A, int e) {
    CloseInputs in;
    in.TransferC = A.TransferInput(0);
    in.TransferE = A.TransferInput(e);
    in.AboveC = A.AboveResidueInput(0);
    in.AboveE = A.AboveResidueInput(e);
    in.RootC = A.RootResidueInput(0);
    in.RootE = A.RootResidueInput(e);
    if (e > 0) {
        in.CRatio = A.SoilCRatio(e);
        in.NGain = A.NGain();
    }
    return in;
}

class TNutCycle : public TkavraObject {
public:
    TNutCycle(const TParameterStore& Store, std::uint8_t E);

    void Reset() override;
    void RunYear(const TCycleArea& Area) { RunYearWith(RunInputs::Of(Area, Element)); }
    void CloseYear(const TCycleArea& Area) { CloseYearWith(CloseInputs::Of(Area, Element)); }
    // The steps, with the area's answers for this cycle's element.
    virtual void RunYearWith(const RunInputs& In);
    virtual void CloseYearWith(const CloseInputs& In);
    // Zeroes the year's flows; Element stays.
    virtual void ClearYear();

    // In = (labile input, 0): nothing enters the humus pool directly.
    // Decomp = (labile, humus) decomposition.
    void GetSoilUpdate(Pair& In, Pair& Decomp) const;

    // AdditionsIn, PruningsIn, LitterIn.
    std::array<float, 3> InFlows() const { return {AdditionsIn, PruningsIn, LitterIn}; }
    // LabileDecomp, HumusDecomp, AdditionsOxid, PruningsOxid, LitterOxid.
    std::array<float, 5> DecompFlows() const {
        return {LabileDecomp, HumusDecomp, AdditionsOxid, PruningsOxid, LitterOxid};
    }

    std::uint8_t Element;
    float AdditionsIn = 0;
    float PruningsIn = 0;
    float LitterIn = 0;
    float LabileDecomp = 0;
    float HumusDecomp = 0;
    float AdditionsOxid = 0;  // carbon cycle only
    float PruningsOxid = 0;   // carbon cycle only
    float LitterOxid = 0;     // carbon cycle only

protected:
    const TParameterStore& Store;
};

class TCarbonCycle final : public TNutCycle {
public:
    explicit TCarbonCycle(const TParameterStore& Store);

    void RunYearWith(const RunInputs& In) override;
    void CloseYearWith(const CloseInputs& In) override;

private:
    void CalcDecomposition(const RunInputs& In);
    void CalcAdditionsIn(const RunInputs& In);
    void CalcPruningsIn(float TransferC);
    void CalcLitterIn(const CloseInputs& In);
};

// What the nitrogen and phosphorus cycles share. Organic inputs enter the
// labile pool as the element that goes with their unoxidised carbon at the
// soil's carbon ratio; the rest of their element is mineral (negative: the
// input takes mineral element up).
class TMineralCycle : public TNutCycle {
public:
    void Reset() override;
    void RunYearWith(const RunInputs& In) override;
    void CloseYearWith(const CloseInputs& In) override;
    void ClearYear() override;

    // Par := the element's record of the store, with the leaching fractions
    // replaced by the area's.
    void SetParams(const TCycleArea& Area);
    // Default leaching fractions from the site factor X.
    virtual void InitLeaching(float X);
    void GetLeaching(float& L0, float& L1) const;
    void SetAshInput(float V) { AshIn = V; }

    // The mineral balance of the main step before the element's own losses.
    float NetMineralChange() const;
    // The year's change of the soil's mineral pool (a flow, not a pool value).
    virtual float MineralChange() const = 0;

    // LitterMin, PruningsMin, AdditionsMin, DecompTotal, Fertiliser, Gain,
    // PlantGain, ReserveGain, AshIn.
    std::array<float, 9> Flows() const;
    // Leached, FertLeached, Loss1, FertLoss1, Loss2, FertLoss2, PLost, FertPLost.
    std::array<float, 8> Losses() const;

    float LeachFrac() const { return Par[0]; }
    float FertLeachFrac() const { return Par[1]; }

    // 0 LeachFrac, 1 FertLeachFrac, 2 gain, 3 unused, 4..7 element rates.
    std::array<float, 8> Par{};
    float LitterMin = 0;
    float PruningsMin = 0;
    float AdditionsMin = 0;
    float DecompTotal = 0;
    float Fertiliser = 0;
    float Gain = 0;
    float PlantGain = 0;
    float ReserveGain = 0;  // phosphorus only
    float AshIn = 0;
    float Leached = 0;
    float FertLeached = 0;
    float Loss1 = 0;      // nitrogen only
    float FertLoss1 = 0;  // nitrogen only
    float Loss2 = 0;      // nitrogen only
    float FertLoss2 = 0;  // nitrogen only
    float PLost = 0;      // phosphorus only
    float FertPLost = 0;  // phosphorus only
    float Available = 0;

protected:
    TMineralCycle(const TParameterStore& Store, std::uint8_t E);
    virtual const mineral_rec& ParamRecord() const = 0;

private:
    void CalcDecomposition(const RunInputs& In);
    void CalcAdditionsIn(const RunInputs& In);
    void CalcPruningsIn(float TransferC, float TransferE, float CRatio);
    void CalcLitterIn(const CloseInputs& In);
};

class TNitrogenCycle final : public TMineralCycle {
public:
    explicit TNitrogenCycle(const TParameterStore& Store);

    void RunYearWith(const RunInputs& In) override;
    // Only the NGain share of the residues' surplus nitrogen is released.
    void CloseYearWith(const CloseInputs& In) override;
    float MineralChange() const override;

protected:
    const mineral_rec& ParamRecord() const override { return Store.NCyclePars; }
};

class TPhosphorusCycle final : public TMineralCycle {
public:
    explicit TPhosphorusCycle(const TParameterStore& Store);

    void RunYearWith(const RunInputs& In) override;
    // Phosphorus leaches a fifth as much as nitrogen by default.
    void InitLeaching(float X) override;
    float MineralChange() const override;

protected:
    const mineral_rec& ParamRecord() const override { return Store.PCyclePars; }
};

}  // namespace pkavra
