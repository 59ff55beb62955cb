#include "ParameterListing.h"

#include <iomanip>
#include <string>

namespace pkavra {

namespace {

class Lister {
public:
    explicit Lister(std::ostream& out) : out_(out) {}

    void Section(const char* title) { out_ << "\n[" << title << "]\n"; }
    void Value(const std::string& name, double v) {
        out_ << "  " << std::left << std::setw(34) << name << " = " << std::setprecision(9) << v << "\n";
    }
    void Text(const std::string& name, const std::string& v) {
        out_ << "  " << std::left << std::setw(34) << name << " = \"" << v << "\"\n";
    }
    template <std::size_t N>
    void Row(const std::string& name, const OneBased<float, N>& a) {
        for (std::size_t i = 1; i <= N; ++i) Value(name + "[" + std::to_string(i) + "]", a[i]);
    }

private:
    std::ostream& out_;
};

std::string Idx(const std::string& name, int i) { return name + "[" + std::to_string(i) + "]"; }

void ListPeriods(const TParameterStore& s, Lister& l) {
    l.Section("LandUse");
    l.Value("NPeriods", s.FarmPars.NPeriods);
    for (int p = 1; p <= MaxPeriods; ++p) {
        const period_rec& r = s.Periods[p];
        const std::string P = "Periods[" + std::to_string(p) + "].";
        l.Value(P + "LandUse[1] (years)", r.LandUse1);
        l.Value(P + "LandUse[2] (tree fraction)", r.LandUse2);
        l.Value(P + "LandUse[3] (crop fraction)", r.LandUse3);
        l.Value(P + "LandUse[4] (cut)", r.LandUse4);
        l.Value(P + "LandUse[5] (burn)", r.LandUse5);
        l.Value(P + "LandUse[6] (erosion control)", r.LandUse6);
        l.Row(P + "AddFrac", r.AddFrac);
        for (int t = 0; t < 2; ++t) {
            l.Value(P + Idx("BaseNPP", t), r.BaseNPP[t]);
            for (int k = 0; k < 3; ++k) {
                const std::string tk = "[" + std::to_string(t) + "][" + std::to_string(k) + "]";
                l.Value(P + "Harvest" + tk, r.Harvest[t][k]);
                l.Value(P + "Losses" + tk, r.Losses[t][k]);
                l.Value(P + "Prunings" + tk, r.Prunings[t][k]);
                l.Value(P + "Retained" + tk, r.Retained[t][k]);
            }
        }
    }
    l.Row("OrgAds", s.FarmPars.OrgAds);
    l.Row("FertAds", s.FarmPars.FertAds);
    l.Row("Transfers", s.FarmPars.Transfers);
    l.Row("InitBiomass", s.FarmPars.InitBiomass);
}

void ListPlants(const TParameterStore& s, Lister& l) {
    for (int t = 0; t < 2; ++t) {
        const plant_rec& p = s.PlantPars[t];
        l.Section(t == 0 ? "Plants: tree" : "Plants: crop");
        l.Value("PotNPP", p.PotNPP);
        l.Row("Apportion", p.Apportion);
        l.Value("RootNPPprop", p.RootNPPprop);
        l.Row("NGainPlt", p.NGainPlt);
        l.Value("CoarseRoots", p.CoarseRoots);
        l.Row("TreeRoots", p.TreeRoots);
        l.Value("PGainPlt", p.PGainPlt);
        l.Row("Feedbacks", p.Feedbacks);
        l.Value("LeachClimate", p.LeachClimate);
        l.Value("CoverScale", p.CoverScale);
        for (int k = 0; k < 4; ++k) {
            const part_rec& r = s.PartPars[t][k];
            const std::string K = "Part[" + std::to_string(k) + "].";
            l.Value(K + "CFrac", r.CFrac);
            l.Row(K + "NutFrac", r.NutFrac);
            l.Value(K + "HarvestFrac", r.HarvestFrac);
            l.Value(K + "LossesFrac", r.LossesFrac);
            l.Value(K + "PruningsFrac", r.PruningsFrac);
            l.Value(K + "RetainedFrac", r.RetainedFrac);
            l.Row(K + "CutYrRules", r.CutYrRules);
        }
    }
}

void ListSoil(const TParameterStore& s, Lister& l) {
    const soil_rec& soil = s.SoilPars;
    l.Section("Soil");
    l.Value("SoilDepth", soil.SoilDepth);
    l.Value("NLayers", soil.NLayers);
    for (int L = 1; L <= MaxLayers; ++L)
        for (int row = 1; row <= 7; ++row)
            l.Value("Layers[" + std::to_string(row) + "][" + std::to_string(L) + "]", soil.Layers(row, L));
    l.Value("LeachSoil", soil.LeachSoil);
    l.Value("ErosionFact[1]", s.ErosionPars.ErosionFact1);
    l.Value("ErosionFact[2]", s.AreaPars.ErosionFact2);
    l.Value("ErosionFact[3]", s.ErosionPars.ErosionFact3);
    l.Value("ErosionFact[4]", s.ErosionPars.ErosionFact4);
    l.Value("ErosionFact[5]", s.ErosionPars.ErosionFact5);
    l.Row("ErAdjust", s.ErosionPars.ErAdjust);
    l.Row("ErEnrich", s.ErosionPars.ErEnrich);
    l.Value("CarbonFeedbackRef", s.AreaPars.CarbonFeedbackRef);
    l.Value("DepthFeedbackRef", s.AreaPars.DepthFeedbackRef);
    l.Row("AshNut", s.AreaPars.AshNut);
}

void ListCycles(const TParameterStore& s, Lister& l) {
    const soil_rec& soil = s.SoilPars;
    const cycle_rec& c = s.CyclePars;
    l.Section("Cycles");
    l.Row("Oxid", c.Oxid);
    l.Row("Humus", soil.Humus);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            l.Value("Decomp[" + std::to_string(i) + "][" + std::to_string(j) + "]", soil.Decomp[i][j]);
    l.Value("NGains[1]", soil.NGains1);
    l.Value("NGains[2]", s.AreaPars.NGains2);
    l.Value("NGains[3]", s.NCyclePars.Gains);
    l.Value("RootLeachMod", c.RootLeachMod);
    for (int r = 1; r <= 2; ++r)
        for (int t = 0; t < 2; ++t) {
            const std::string rt = "[" + std::to_string(r) + "][" + std::to_string(t) + "]";
            l.Value("NLeaching" + rt, c.NLeaching[r][t]);
            l.Value("PLeaching" + rt, c.PLeaching[r][t]);
        }
    for (int r = 1; r <= 2; ++r)
        for (int col = 1; col <= 2; ++col)
            l.Value("NLoss[" + std::to_string(r) + "][" + std::to_string(col) + "]", s.NLoss(r, col));
    l.Value("PGains[1]", s.PGains(1));
    l.Value("PGains[2]", s.PGains(2));
    l.Value("PLoss[1]", s.PLoss(1));
    l.Value("PLoss[2]", s.PLoss(2));
    l.Value("LeachRate1", c.LeachRate1);
    l.Value("LeachRate2", c.LeachRate2);
}

}  // namespace

void ListParameters(const TParameterStore& store, std::ostream& out) {
    Lister l(out);
    l.Section("Info");
    for (int r = 1; r <= 13; ++r) l.Text(Idx("Gral", r), store.SiteInfo.Gral[r]);
    for (int r = 1; r <= 7; ++r) l.Text(Idx("Env", r), store.SiteInfo.Env[r]);
    ListPeriods(store, l);
    ListPlants(store, l);
    ListSoil(store, l);
    ListCycles(store, l);
}

}  // namespace pkavra
