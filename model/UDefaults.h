// Site default tables: a seven-part site classification and the fixed tables
// from which a complete parameter set is derived for it.
//
// Applying a classification writes the names of the chosen classes into
// `SiteInfo.Env` and then every store field that the tables feed. What follows
// (default leaching from the re-initialised areas, scaling `PGains[1]` by the
// tree area's phosphorus reserve) needs the land areas and is the farm
// manager's business; so is the default land use, whose table values are
// offered here by `LandUse()`.
#pragma once

#include <array>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "UGlobalDef.h"

namespace pkavra {

// The site classification. Climate, Slope and Reaction count from 1, the
// others from 0. The default: lowland subhumid, gentle, free drainage, felsic,
// medium textured, acid, intermediate fertility.
struct SiteChoice {
    int Climate = 2;    // 1..7
    int Slope = 2;      // 1..4
    int Drain = 0;      // 0..2
    int SMaterial = 0;  // 0..2, soil parent material
    int Texture = 0;    // 0..2
    int Reaction = 2;   // 1..4
    int SFert = 1;      // 0..2, soil fertility

    friend bool operator==(const SiteChoice&, const SiteChoice&) = default;
};

// Class names, in index order; the same texts the site defaults dialog lists.
inline constexpr std::array<std::string_view, 7> ClimateNames{
    "Lowland humid",  "Lowland subhumid",   "Lowland semi-arid", "Highland humid",
    "Highland subhumid", "Highland semi-arid", "Temperate"};
inline constexpr std::array<std::string_view, 4> SlopeNames{"Flat", "Gentle", "Moderate", "Steep"};
inline constexpr std::array<std::string_view, 3> DrainageNames{"Free", "Imperfect", "Poor"};
inline constexpr std::array<std::string_view, 3> ParentMaterialNames{"Felsic", "Intermediate",
                                                                     "Mafic"};
inline constexpr std::array<std::string_view, 3> TextureNames{"Medium textured", "Sandy", "Clayey"};
inline constexpr std::array<std::string_view, 4> ReactionNames{"Strongly acid", "Acid", "Neutral",
                                                               "Alkaline"};
inline constexpr std::array<std::string_view, 3> FertilityNames{"Low", "Intermediate", "High"};

// One of the seven parts of a classification: its dialog caption, the field
// of SiteChoice it sets, the value of its first class and its class names.
struct SiteClassGroup {
    std::string_view Caption;
    int SiteChoice::*Field;
    int First;
    std::span<const std::string_view> Names;

    int Last() const { return First + static_cast<int>(Names.size()) - 1; }
    bool InRange(int value) const { return value >= First && value <= Last(); }
    // The name of class `value`; std::out_of_range for a value out of range.
    std::string_view Name(int value) const {
        if (!InRange(value)) throw std::out_of_range("no site class " + std::to_string(value));
        return Names[static_cast<std::size_t>(value - First)];
    }
};

// The seven groups in SiteChoice field order, which is also the order of
// `SiteInfo.Env[1..7]`.
inline constexpr std::array<SiteClassGroup, 7> SiteClassGroups{{
    {"Climate", &SiteChoice::Climate, 1, ClimateNames},
    {"Slope", &SiteChoice::Slope, 1, SlopeNames},
    {"Drainage", &SiteChoice::Drain, 0, DrainageNames},
    {"Soil Parent Material", &SiteChoice::SMaterial, 0, ParentMaterialNames},
    {"Soil Texture", &SiteChoice::Texture, 0, TextureNames},
    {"Soil Reaction", &SiteChoice::Reaction, 1, ReactionNames},
    {"Soil Fertility Status", &SiteChoice::SFert, 0, FertilityNames},
}};

// True when every field of `c` names an existing class.
bool SiteChoiceInRange(const SiteChoice& c);
// Empty when `c` is in range; otherwise a message naming the first field out
// of range, its value and its allowed range.
std::string SiteChoiceRangeError(const SiteChoice& c);

// The table values that the farm manager's default land use takes: all
// additions go to the crop area.
struct LandUseDefaults {
    float AddFracRest2 = 0;  // AddFracRest[1][2]
    float AddFrac2 = 0;      // AddFrac[1][2]
    float AddFracRest4 = 0;  // AddFracRest[1][4]
    float AddFrac4 = 0;      // AddFrac[1][4]
    OneBased<float, 2> FertAds{};
    OneBased<float, 3> OrgAds{};
    OneBased<float, 2> Transfers{};
};

// The default tables, filled once by the constructor and never changed.
class TSiteDefaults {
public:
    TSiteDefaults();

    // Steps 1 and 2 of applying a classification: the class names into
    // `SiteInfo.Env`, then every store field of the tables. Throws
    // std::invalid_argument (with SiteChoiceRangeError's text) for a choice
    // out of range, leaving the store untouched. `Periods` and `FarmPars`
    // are not touched.
    void Apply(const SiteChoice& choice, TParameterStore& store) const;
    // Step 1 alone; std::invalid_argument for a choice out of range.
    static void ApplySiteInfo(const SiteChoice& choice, info_rec& info);

    const LandUseDefaults& LandUse() const { return landUse_; }

private:
    // Rows of the climate table, indexed by climate 1..7.
    struct ClimateTable {
        std::array<OneBased<float, 7>, 2> PotNPP{};        // by plant type
        std::array<OneBased<float, 7>, 2> NGainPlt3{};
        std::array<OneBased<float, 7>, 2> PGainPlt{};
        std::array<OneBased<float, 7>, 2> LeachClimate{};
        std::array<OneBased<float, 7>, 2> CoverScale{};    // also ErosionFact[4], [5]
        OneBased<float, 7> NGains1{};
        OneBased<float, 7> Decomp11{};
        OneBased<float, 7> Decomp12{};
        OneBased<float, 7> NGains2{};
        OneBased<float, 7> NGains3{};
        OneBased<float, 7> PGains2{};
        OneBased<float, 7> PGains1{};  // per unit of the tree soil's P reserve
        OneBased<float, 7> ErosionFact1{};
        OneBased<float, 7> TopsoilCarbonPct{};  // layer 1 carbon (%), before texture and fertility
    };
    struct TextureTable {  // indexed by texture 0..2
        std::array<float, 3> ErosionFact2{};
        std::array<float, 3> Oxid1{};
        std::array<float, 3> Oxid23{};
        std::array<float, 3> LeachFactor{};
        std::array<float, 3> CarbonFactor{};
    };
    struct ReactionTable {  // indexed by reaction 1..4
        OneBased<float, 4> PLoss1{};
        OneBased<float, 4> PLoss2{};
        OneBased<float, 4> MineralP{};  // layer 1 mineral P (mg/kg), before fertility
    };

    // The records of the store as every classification sets them; the
    // class-dependent fields are overwritten from the tables above.
    struct BaseRecords {
        std::array<plant_rec, 2> PlantPars{};
        std::array<std::array<part_rec, 4>, 2> PartPars{};
        soil_rec SoilPars;
        area_rec AreaPars;
        cycle_rec CyclePars;
        mineral_rec NCyclePars;
        mineral_rec PCyclePars;
        erosion_rec ErosionPars;
    };

    void FillClimateTable();
    void FillClassTables();
    void FillBaseRecords();
    void FillLandUse();

    void ApplyArea(const SiteChoice& c, TParameterStore& s) const;
    void ApplyPlants(const SiteChoice& c, TParameterStore& s) const;
    void ApplySoil(const SiteChoice& c, TParameterStore& s) const;
    void ApplyCycles(const SiteChoice& c, TParameterStore& s) const;
    void ApplyErosion(const SiteChoice& c, TParameterStore& s) const;

    ClimateTable climate_;
    OneBased<float, 4> slopeErosionFact3_{};
    std::array<float, 3> drainLeachFactor_{};
    std::array<float, 3> reserveP1_{};  // layer 1 reserve P (mg/kg) by parent material
    std::array<float, 3> reserveP2_{};  // layer 2
    TextureTable texture_;
    ReactionTable reaction_;
    std::array<float, 3> fertilityFactor_{};
    BaseRecords base_;
    LandUseDefaults landUse_;
};

}  // namespace pkavra
