// The soil of one land area: up to five layers described by the parameter
// store, from which a run builds two organic pools (labile and humus, each
// with carbon, nitrogen and phosphorus), the mineral nitrogen and phosphorus
// and a phosphorus reserve.
//
// Units: masses in kg per hectare of the area, depths in cm, bulk densities in
// g/cm3. One cm of soil over a hectare weighs bulk density x 100000 kg.
#pragma once

#include <array>

#include "UGlobalDef.h"

namespace pkavra {

class TSoilLayer final : public TkavraObject {
public:
    explicit TSoilLayer(const TParameterStore& Store);

    // Layer L (1-based) of the store. The top is the store's bottom depth of
    // the layer above, so consecutive layers never overlap or leave a gap.
    void Load(int L);

    float ElementMass(int e) const;  // kg of element e (0 C, 1 N, 2 P) per ha
    float MineralPMass() const;      // kg of mineral P per ha
    float ReservePMass() const;      // kg of reserve P per ha
    float Conc(int e) const { return Rec[3 + e]; }

    // Rec: bottom depth, mineral P (mg/kg), reserve P (mg/kg), C, N, P
    // contents (fractions), bulk density.
    std::array<float, 7> Rec{};
    float Top = 0;
    float Bottom = 0;

private:
    const TParameterStore& Store;
    float Thick() const;
};

class TSoil final : public TkavraObject {
public:
    explicit TSoil(const TParameterStore& Store);

    // Depth back to the store's SoilDepth and the pools rebuilt from the layers.
    void Reset() override;
    // A: area index, 0 tree area, 1 crop area (selects the decomposition column).
    void SetPeriodParams(int A);
    void InitOrganic();

    float InitialMineralP() const;
    float OrganicTotal(int e) const;
    // Organic carbon over organic element e. Unguarded: the organic total of
    // e must be positive.
    float CRatio(int e) const;
    // Pool 0 labile, 1 humus.
    float Decomposition(int Pool, int e) const;
    float TopLayerConc(int e) const { return Layers[1].Conc(e); }
    // e = 1 nitrogen, 2 phosphorus.
    float MineralPool(int e) const { return Mineral[e - 1]; }

    Pair GetMineral() const { return Mineral; }
    void SetMineral(const Pair& V) { Mineral = V; }
    // Labile C, N, P then humus C, N, P.
    std::array<float, 6> GetPools() const;
    void SetPools(const std::array<float, 6>& P);
    Triple GetHumified() const { return Humified; }

    // Adds to each mineral pool; a result below 0 becomes 0.
    void AddMineral(const Pair& V);
    // Takes the plants' uptake out with no floor: a pool may go negative
    // until the next AddMineral.
    void RemoveUptake(const Pair& U);
    // One cycle's yearly update of the organic pools of element e: In and
    // Decomp are (labile, humus). Nitrogen also gains NGains[1] here.
    void ApplyCycle(int e, const Pair& In, const Pair& Decomp);
    void Humify();
    void AddOrganic(const Triple& T);
    void Erode(const Triple& Loss, float SoilLost);

    int NLayers = 2;
    Pair DecompRate{};  // [0] labile, [1] humus, fraction per year
    float LeachSoilFactor = 0;
    OneBased<TSoilLayer, MaxLayers> Layers;
    float Depth = 0;
    Triple LabilePool{};
    Triple HumusPool{};
    Pair Mineral{};  // [0] nitrogen, [1] phosphorus
    float ReserveP = 0;
    Triple Humified{};

private:
    const TParameterStore& Store;
};

}  // namespace pkavra
