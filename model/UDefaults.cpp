/*
 * Turns a seven-part site classification into a full set of model parameters. The constructor
 * loads fixed tables and a set of base records once, and applying a choice only reads them. Each
 * apply step copies a base record into the store, then overwrites the fields that depend on
 * climate, slope, drainage, parent material, texture, reaction or fertility. The choice is
 * range-checked before the first write, since its fields serve directly as table indices.
 */
#include "UDefaults.h"

#include <stdexcept>

#include "UFunc.h"

namespace pkavra {

namespace {

// Lets a table row be written as a plain braced list and read with the class number as index: the
// first value sits at index 1. Tables for classes that count from 0 use std::array instead.
template <std::size_t N>
OneBased<float, N> Row(const std::array<float, N>& values) {
    return OneBased<float, N>{values};
}

// Rounded to single precision once, as every stored quantity.
float Product(float a, float b) { return Single(static_cast<double>(a) * b); }
// The divisor stays in double, so the only rounding is that of the finished quotient.
float Quotient(float a, double b) { return Single(static_cast<double>(a) / b); }

// Turns the range message into an exception. Callers run it before their first write, so a refused
// choice changes nothing.
void CheckInRange(const SiteChoice& c) {
    if (const std::string error = SiteChoiceRangeError(c); !error.empty()) throw std::invalid_argument(error);
}

}  // namespace

bool SiteChoiceInRange(const SiteChoice& c) { return SiteChoiceRangeError(c).empty(); }

// Walks the groups in SiteChoice field order and stops at the first bad field, so one message
// comes back even if several are wrong. Climate 8 reports a range of 1 to 7, "not 8".
std::string SiteChoiceRangeError(const SiteChoice& c) {
    for (const SiteClassGroup& g : SiteClassGroups) {
        const int value = c.*g.Field;
        if (!g.InRange(value)) {
            return "The site class \"" + std::string(g.Caption) + "\" must lie between " +
                   std::to_string(g.First) + " and " + std::to_string(g.Last()) + ", not " +
                   std::to_string(value) + ".";
        }
    }
    return {};
}

// The four fills write separate members and read nothing from one another, so their order is free.
TSiteDefaults::TSiteDefaults() {
    FillClimateTable();
    FillClassTables();
    FillBaseRecords();
    FillLandUse();
}

// Where a table has two rows, index 0 is the tree and 1 the crop, matching the plant index in
// ApplyPlants.
void TSiteDefaults::FillClimateTable() {
    // Columns: lowland humid, subhumid, semi-arid; highland humid, subhumid,
    // semi-arid; temperate.
    ClimateTable& t = climate_;
    t.PotNPP[0] = Row<7>({20000, 10000, 5000, 16000, 8000, 4000, 5000});
    t.PotNPP[1] = Row<7>({12000, 9000, 6000, 12000, 9000, 6000, 6000});
    t.NGainPlt3[0] = Row<7>({10, 5, 2.5f, 10, 5, 2.5f, 5});
    t.NGainPlt3[1] = Row<7>({2, 1, 0.5f, 2, 1, 0.5f, 1});
    t.PGainPlt[0] = Row<7>({1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 0.5f});
    t.PGainPlt[1] = Row<7>({0.2f, 0.1f, 0.05f, 0.2f, 0.1f, 0.05f, 0.1f});
    t.LeachClimate[0] = Row<7>({0.05f, 0.025f, 0.0125f, 0.05f, 0.025f, 0.0125f, 0.0125f});
    t.LeachClimate[1] = Row<7>({0.2f, 0.1f, 0.05f, 0.2f, 0.1f, 0.05f, 0.05f});
    t.CoverScale[0] = Row<7>({0.006f, 0.01f, 0.1f, 0.006f, 0.01f, 0.1f, 0.006f});
    t.CoverScale[1] = Row<7>({0.3f, 0.4f, 0.5f, 0.3f, 0.4f, 0.5f, 0.3f});
    t.NGains1 = Row<7>({8, 4, 2, 8, 4, 2, 4});
    t.Decomp11 = Row<7>({0.03f, 0.03f, 0.03f, 0.0225f, 0.0225f, 0.0225f, 0.01f});
    t.Decomp12 = Row<7>({0.04f, 0.04f, 0.04f, 0.03f, 0.03f, 0.03f, 0.015f});
    t.NGains2 = Row<7>({0.25f, 0.1f, 0, 0.25f, 0.1f, 0, 0.25f});
    t.NGains3 = Row<7>({12, 6, 3, 12, 6, 3, 6});
    t.PGains2 = Row<7>({1, 0.5f, 0.25f, 1, 0.5f, 0.25f, 0.5f});
    // The phosphorus gain per unit of the soil's phosphorus reserve; the farm
    // manager scales it by the tree area's reserve.
    constexpr double kReserveRef = 860.0;
    // Dividing by 860 gives a gain per unit of reserve: climate 2 stores 1/860, about 0.00116, and
    // a reserve of 860 would bring it back to 1.
    constexpr std::array<double, 7> kPGain{2, 1, 0.5, 1.5, 0.75, 0.375, 0.25};
    for (std::size_t i = 1; i <= 7; ++i) t.PGains1[i] = Single(kPGain[i - 1] / kReserveRef);
    t.ErosionFact1 = Row<7>({1000, 500, 200, 800, 400, 150, 100});
    t.TopsoilCarbonPct = Row<7>({2, 1, 0.5f, 4, 2, 1, 1});
}

void TSiteDefaults::FillClassTables() {
    slopeErosionFact3_ = Row<4>({0, 0.1f, 0.2f, 0.5f});
    drainLeachFactor_ = {1, 0.5f, 0.1f};
    reserveP1_ = {200, 400, 600};
    reserveP2_ = {100, 200, 300};
    // Texture: medium textured, sandy, clayey.
    texture_.ErosionFact2 = {0.3f, 0.2f, 0.1f};
    texture_.Oxid1 = {0.85f, 0.9f, 0.75f};
    // One column serves both Oxid[2] and Oxid[3] in ApplyCycles.
    texture_.Oxid23 = {0.67f, 0.7f, 0.6f};
    texture_.LeachFactor = {1, 2, 0.5f};
    texture_.CarbonFactor = {1, 0.5f, 1.5f};
    // Reaction: strongly acid, acid, neutral, alkaline.
    reaction_.PLoss1 = Row<4>({0.2f, 0.1f, 0.05f, 0.1f});
    reaction_.PLoss2 = Row<4>({0.6f, 0.3f, 0.15f, 0.3f});
    reaction_.MineralP = Row<4>({2, 8, 16, 12});
    fertilityFactor_ = {0.5f, 1, 2};
}

void TSiteDefaults::FillBaseRecords() {
    BaseRecords& b = base_;

    // NGainPlt[3], PotNPP, PGainPlt, LeachClimate and CoverScale are not set here, because they
    // vary with climate and ApplyPlants supplies them.
    plant_rec& tree = b.PlantPars[0];
    tree.Apportion = Row<3>({0.32f, 0.02f, 0.66f});
    tree.RootNPPprop = 0.4f;
    tree.NGainPlt[1] = 1;
    tree.NGainPlt[2] = 0.5f;
    tree.CoarseRoots = 0.75f;
    tree.TreeRoots = Row<2>({0.33f, 0.1f});
    tree.Feedbacks = Row<2>({2, 1});

    plant_rec& crop = b.PlantPars[1];
    // The thirds are computed in double and rounded once, like the other stored values.
    crop.Apportion = Row<3>({Single(2.0 / 3.0), Single(1.0 / 3.0), 0});
    crop.RootNPPprop = 0.4f;
    crop.NGainPlt[1] = 0;
    crop.NGainPlt[2] = 0.5f;
    crop.CoarseRoots = 0;
    crop.TreeRoots = Row<2>({0, 0});
    crop.Feedbacks = Row<2>({4, 2});

    constexpr std::array<std::array<float, 4>, 2> kNutFracN{{{0.025f, 0.025f, 0.005f, 0.015f},
                                                             {0.01f, 0.025f, 0.005f, 0.015f}}};
    constexpr std::array<std::array<float, 4>, 2> kNutFracP{{{0.0025f, 0.0025f, 0.0005f, 0.0005f},
                                                             {0.001f, 0.005f, 0.0005f, 0.0005f}}};
    for (std::size_t t = 0; t < 2; ++t) {
        for (std::size_t k = 0; k < 4; ++k) {
            part_rec& part = b.PartPars[t][k];
            part = part_rec{};  // every fraction and cut rule 0
            part.CFrac = 0.5f;
            part.NutFrac[1] = kNutFracN[t][k];
            part.NutFrac[2] = kNutFracP[t][k];
        }
    }
    // These fractions hold only until TFarmMgr::SetPeriod replaces them with those of the period
    // record.
    b.PartPars[0][0].PruningsFrac = 0.5f;
    b.PartPars[0][1].HarvestFrac = 1;
    b.PartPars[0][2].RetainedFrac = 0.5f;
    b.PartPars[1][1].HarvestFrac = 1;

    soil_rec& soil = b.SoilPars;
    soil.NLayers = 2;
    soil.SoilDepth = 100;
    soil.Humus = Row<3>({0.6667f, 1, 0.005f});
    // Row 2 is the same for every climate; ApplySoil fills row 1 from the climate table.
    soil.Decomp[2][1] = 0.002f;
    soil.Decomp[2][2] = 0.002f;
    // The second index is the soil layer. Rows 1 and 7 are fixed here, while ApplySoil derives
    // rows 2 to 6 from the site classes.
    soil.Layers(1, 1) = 20;
    soil.Layers(7, 1) = 1.3f;
    soil.Layers(1, 2) = 100;
    soil.Layers(7, 2) = 1.5f;

    b.AreaPars.CarbonFeedbackRef = 0.1f;
    b.AreaPars.DepthFeedbackRef = 1;
    b.AreaPars.AshNut = Row<2>({0.1f, 0.75f});

    b.CyclePars.LeachRate1 = 1;
    b.CyclePars.LeachRate2 = 2;
    b.CyclePars.RootLeachMod = 1;

    b.NCyclePars.Element = 1;
    b.PCyclePars.Element = 2;
    // NLoss[2][1], NLoss[1][1], NLoss[1][2], NLoss[2][2]
    b.NCyclePars.Rates = Row<4>({0, 0.05f, 0.1f, 0});

    // CalcErosion uses these in turn as the weight of the tree area's rate, the erosion control
    // factor and a final multiplier. With rates of 10 (tree) and 20 (crop) on fractions 0.4 and
    // 0.6, the average is 16 and the result 0.8 x 10 + 0.2 x 16 = 11.2.
    b.ErosionPars.ErAdjust = Row<3>({0.8f, 1, 1});
    b.ErosionPars.ErEnrich = Row<3>({2, 2, 2});
}

void TSiteDefaults::FillLandUse() {
    landUse_.AddFracRest2 = 0;
    landUse_.AddFrac2 = 1;
    landUse_.AddFracRest4 = 0;
    landUse_.AddFrac4 = 1;
    landUse_.FertAds = Row<2>({0.2f, 0.2f});
    // Carbon content, C:N and C:P: 100 units of material bring 50 of carbon, 2 of nitrogen and 0.2
    // of phosphorus. The two ratios are divisors in DistributeOrganic, so they must not be 0.
    landUse_.OrgAds = Row<3>({0.5f, 25, 250});
    // All tree prunings move to the crop area, but none of the tree's above-ground litter does.
    landUse_.Transfers = Row<2>({1, 0});
}

// Checks the choice itself because it can be called without Apply. Env counts from 1, hence the
// shift; the default choice puts "Lowland subhumid" in Env[1].
void TSiteDefaults::ApplySiteInfo(const SiteChoice& choice, info_rec& info) {
    CheckInRange(choice);
    for (std::size_t i = 0; i < SiteClassGroups.size(); ++i) {
        const SiteClassGroup& g = SiteClassGroups[i];
        info.Env[i + 1] = std::string(g.Name(choice.*g.Field));
    }
}

void TSiteDefaults::Apply(const SiteChoice& choice, TParameterStore& store) const {
    CheckInRange(choice);
    ApplySiteInfo(choice, store.SiteInfo);
    ApplyArea(choice, store);
    ApplyPlants(choice, store);
    ApplySoil(choice, store);
    ApplyCycles(choice, store);
    ApplyErosion(choice, store);
}

void TSiteDefaults::ApplyArea(const SiteChoice& c, TParameterStore& s) const {
    // Copying the whole base record first discards earlier edits to it; the class values must
    // follow, or the copy would wipe them out. The other apply steps keep the same order.
    s.AreaPars = base_.AreaPars;
    s.AreaPars.NGains2 = climate_.NGains2[c.Climate];
    s.AreaPars.ErosionFact2 = texture_.ErosionFact2[c.Texture];
}

void TSiteDefaults::ApplyPlants(const SiteChoice& c, TParameterStore& s) const {
    s.PlantPars = base_.PlantPars;
    for (std::size_t t = 0; t < 2; ++t) {
        plant_rec& p = s.PlantPars[t];
        p.PotNPP = climate_.PotNPP[t][c.Climate];
        p.NGainPlt[3] = climate_.NGainPlt3[t][c.Climate];
        p.PGainPlt = climate_.PGainPlt[t][c.Climate];
        p.LeachClimate = climate_.LeachClimate[t][c.Climate];
        p.CoverScale = climate_.CoverScale[t][c.Climate];
    }
    s.PartPars = base_.PartPars;
}

void TSiteDefaults::ApplySoil(const SiteChoice& c, TParameterStore& s) const {
    soil_rec& soil = s.SoilPars;
    soil = base_.SoilPars;
    soil.NGains1 = climate_.NGains1[c.Climate];
    soil.Decomp[1][1] = climate_.Decomp11[c.Climate];
    soil.Decomp[1][2] = climate_.Decomp12[c.Climate];
    // Poor drainage on sandy soil gives 0.1 x 2 = 0.2.
    soil.LeachSoil = Product(drainLeachFactor_[c.Drain], texture_.LeachFactor[c.Texture]);

    const float fertility = fertilityFactor_[c.SFert];
    soil.Layers(5, 1) = Product(reaction_.MineralP[c.Reaction], fertility);
    // Reads the layer 1 value just stored, so it must come second. Acid soil of high fertility
    // gets 8 x 2 = 16 in layer 1 and 4 in layer 2.
    soil.Layers(5, 2) = Quotient(soil.Layers(5, 1), 4.0);
    soil.Layers(6, 1) = reserveP1_[c.SMaterial];
    soil.Layers(6, 2) = reserveP2_[c.SMaterial];

    // Topsoil carbon (%) = climate value x texture factor x fertility factor;
    // the second layer has a quarter of it. Nitrogen is a tenth and phosphorus
    // a hundredth of the carbon; the store holds fractions, not per cent.
    const float topCarbon =
        Single(static_cast<double>(climate_.TopsoilCarbonPct[c.Climate]) *
               texture_.CarbonFactor[c.Texture] * fertility);
    // Lowland humid, clayey and high fertility give 2 x 1.5 x 2 = 6% in layer 1 and 1.5% in layer
    // 2. Layer 1 then stores 0.06 carbon, 0.006 nitrogen and 0.0006 phosphorus.
    const std::array<float, 2> carbonPct{topCarbon, Quotient(topCarbon, 4.0)};
    for (int L = 1; L <= 2; ++L) {
        const float pct = carbonPct[static_cast<std::size_t>(L - 1)];
        soil.Layers(2, L) = Quotient(pct, 100.0);
        soil.Layers(3, L) = Quotient(pct, 1000.0);
        soil.Layers(4, L) = Quotient(pct, 10000.0);
    }
}

void TSiteDefaults::ApplyCycles(const SiteChoice& c, TParameterStore& s) const {
    s.CyclePars = base_.CyclePars;
    s.CyclePars.Oxid[1] = texture_.Oxid1[c.Texture];
    s.CyclePars.Oxid[2] = texture_.Oxid23[c.Texture];
    s.CyclePars.Oxid[3] = texture_.Oxid23[c.Texture];

    s.NCyclePars = base_.NCyclePars;
    s.NGains3() = climate_.NGains3[c.Climate];

    s.PCyclePars = base_.PCyclePars;
    // Still per unit of reserve; TFarmMgr::ApplySiteChoice multiplies it in place afterwards.
    // Assigning the table value anew on each call keeps that factor from compounding.
    s.PGains(1) = climate_.PGains1[c.Climate];
    s.PGains(2) = climate_.PGains2[c.Climate];
    s.PLoss(1) = reaction_.PLoss1[c.Reaction];
    s.PLoss(2) = reaction_.PLoss2[c.Reaction];
}

void TSiteDefaults::ApplyErosion(const SiteChoice& c, TParameterStore& s) const {
    erosion_rec& e = s.ErosionPars;
    e = base_.ErosionPars;
    e.ErosionFact1 = climate_.ErosionFact1[c.Climate];
    e.ErosionFact3 = slopeErosionFact3_[c.Slope];
    // The same cover values that ApplyPlants gives tree and crop. SetPeriod copies these two back
    // into the plants' CoverScale, so a change made only in the plant records is lost at the next
    // period.
    e.ErosionFact4 = climate_.CoverScale[0][c.Climate];
    e.ErosionFact5 = climate_.CoverScale[1][c.Climate];
}

}  // namespace pkavra
