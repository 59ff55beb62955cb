/*
 * Describes the input parameters and checks, reads and writes them by range name, row and column,
 * both counted from 1. kTable holds the bounds and meaning of the cells, kRanges the shape of each
 * range and the way to its field in the store; the two are joined by the range name. The checks
 * read cells through a CellSource: first the counts of periods and layers, then the single cells,
 * then the rules that tie cells together. StoreCells presents a parameter store as such a source,
 * so the same checks can run on it.
 */
#include "UParamRanges.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>

#include "UFunc.h"

namespace pkavra {

namespace {

using K = ParamKind;
using S = BlockSpan;

// Bounds shorthands: closed [lo, hi], and (lo, hi] with an open lower end.
constexpr Bounds In(double lo, double hi) { return {lo, hi, false, false}; }
// The upper end still belongs to the interval: Above(0, 3) takes 3 and refuses 0. It serves depths
// and densities, where zero would leave a divisor or a layer without size.
constexpr Bounds Above(double lo, double hi) { return {lo, hi, true, false}; }
constexpr Bounds kFraction = In(0, 1);

// Reasons shared by many entries.
constexpr const char* kShareWhy =
    "a share of an amount: below 0 the model would take what is not there, above 1 it would make "
    "matter from nothing";
constexpr const char* kRateWhy =
    "a yearly fraction of a pool: below 0 the pool would grow without an input, above 1 it would lose "
    "more than it holds and turn negative";
constexpr const char* kFlagWhy = "a yes/no switch: 1 is yes, 0 is no";

// Every parameter cell of the input workbook, in the order of its sheets.
// The hard upper limits of amounts lie far above anything observed in the
// field, so that they refuse only unit mix-ups (kg for t, per cent for
// fractions) while keeping every product of the model within single
// precision over a hundred years.
constexpr ParamEntry kTable[] = {
    // --- LandUse -------------------------------------------------------------------
    {"LandUse", "NPeriods", 1, 1, 1, 1, K::Integer, "number of land-use periods", "periods",
     In(1, MaxPeriods), In(1, MaxPeriods), "the model has room for five periods"},
    {"LandUse", "LandUse", 1, 1, MaxPeriods, 1, K::Integer, "years in the period", "years",
     In(0, MaxYears), In(0, MaxYears), "a run has at most 100 years; a negative length means nothing"},
    {"LandUse", "LandUse", 1, 2, MaxPeriods, 1, K::Real, "fraction of the farm under trees",
     "fraction of farm", kFraction, kFraction, "a share of the farm; tree and crop areas make up the farm"},
    {"LandUse", "LandUse", 1, 3, MaxPeriods, 1, K::Real, "fraction of the farm under crops",
     "fraction of farm", kFraction, kFraction, "a share of the farm; tree and crop areas make up the farm"},
    {"LandUse", "LandUse", 1, 4, MaxPeriods, 1, K::Flag, "cut the plants each year", "flag",
     In(0, 1), In(0, 1), kFlagWhy},
    {"LandUse", "LandUse", 1, 5, MaxPeriods, 1, K::Flag, "burn the cut material", "flag",
     In(0, 1), In(0, 1), kFlagWhy},
    {"LandUse", "LandUse", 1, 6, MaxPeriods, 1, K::Flag, "erosion control", "flag", In(0, 1),
     In(0, 1), kFlagWhy},
    {"LandUse", "CutYrRules", 1, 1, 1, 4, K::Real, "share of the standing biomass harvested at a cut",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "CutYrRules", 2, 1, 1, 4, K::Real, "share of the standing biomass burnt at a cut",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "CutYrRules", 3, 1, 1, 4, K::Real, "share of the standing biomass left standing at a cut",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "AddFrac", 1, 1, MaxPeriods, 1, K::Real, "organic material added",
     "kg/ha of farm/yr", In(0, 1e6), In(0, 50000),
     "an amount: it cannot be negative, and a million kg/ha (a 10 cm layer of manure) a year is beyond any farm"},
    {"LandUse", "AddFrac", 1, 2, MaxPeriods, 1, K::Real, "share of the organic material given to the crop area",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "AddFrac", 1, 3, MaxPeriods, 1, K::Real, "fertiliser added", "kg/ha of farm/yr",
     In(0, 1e5), In(0, 2000), "an amount: it cannot be negative, and 100 t/ha a year is beyond any farm"},
    {"LandUse", "AddFrac", 1, 4, MaxPeriods, 1, K::Real, "share of the fertiliser given to the crop area",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "OrgAds", 1, 1, 1, 1, K::Real, "carbon content of the organic material", "kg C/kg",
     kFraction, In(0.05, 0.6), "a share of the material's mass"},
    {"LandUse", "OrgAds", 2, 1, 1, 1, K::Real, "C:N ratio of the organic material", "kg C/kg N",
     In(0.4, 1e5), In(5, 150),
     "the carbon is divided by it; no organic matter holds more than 2.5 kg of nitrogen per kg of carbon "
     "(urea holds 2.3)"},
    {"LandUse", "OrgAds", 3, 1, 1, 1, K::Real, "C:P ratio of the organic material", "kg C/kg P",
     In(0.4, 1e6), In(20, 1000),
     "the carbon is divided by it; no organic matter holds more than 2.5 kg of phosphorus per kg of carbon"},
    {"LandUse", "FertAds", 1, 1, 1, 1, K::Real, "nitrogen content of the fertiliser", "kg N/kg",
     kFraction, In(0, 0.47), "a share of the fertiliser's mass"},
    {"LandUse", "FertAds", 2, 1, 1, 1, K::Real, "phosphorus content of the fertiliser", "kg P/kg",
     kFraction, In(0, 0.25), "a share of the fertiliser's mass"},
    {"LandUse", "Harvest", 1, 1, MaxPeriods, 6, K::Real, "share of the part's yearly growth harvested",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "Losses", 1, 1, MaxPeriods, 6, K::Real, "share of the part's yearly growth lost",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "AshNut", 1, 1, 1, 1, K::Real, "share of the burnt nitrogen returned as ash", "fraction",
     kFraction, kFraction, kShareWhy},
    {"LandUse", "AshNut", 2, 1, 1, 1, K::Real, "share of the burnt phosphorus returned as ash",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "Prunings", 1, 1, MaxPeriods, 6, K::Real, "share of the part's yearly growth pruned",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "Transfers", 1, 1, 1, 1, K::Real, "share of the tree's prunings moved to the crop area",
     "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "Transfers", 2, 1, 1, 1, K::Real,
     "share of the tree's litter that falls in the crop area", "fraction", kFraction, kFraction, kShareWhy},
    {"LandUse", "Retained", 1, 1, MaxPeriods, 6, K::Real,
     "share of the part's yearly growth added to its standing biomass", "fraction", kFraction, kFraction, kShareWhy},
    // --- Plants --------------------------------------------------------------------
    {"Plants", "BaseNPP", 1, 1, MaxPeriods, 2, K::Real, "base yearly growth",
     "kg dry matter/ha/yr", In(0, 2e5), In(0, 60000),
     "a growth: it cannot be negative, and no vegetation makes 200 t of dry matter per hectare a year"},
    {"Plants", "InitBiomass", 1, 1, 1, 4, K::Real, "standing biomass of the tree's part at the start",
     "kg dry matter/ha", In(0, 5e6), In(0, 1e6),
     "a mass: it cannot be negative, and the largest forests stand at about 3 500 t/ha"},
    {"Plants", "Apportion", 1, 1, 3, 2, K::Real, "share of the growth given to the part", "fraction",
     kFraction, kFraction, kShareWhy},
    {"Plants", "CFrac", 1, 1, 1, 2, K::Real, "carbon content of the dry matter", "kg C/kg",
     In(0.1, 1), In(0.4, 0.55),
     "a share of the dry matter, which is its carbon divided by it; plant matter is at least 30 % carbon"},
    {"Plants", "NutFrac", 1, 1, 1, 8, K::Percent, "nitrogen content of the part", "% of dry matter",
     In(0, 10), In(0.05, 6), "a percentage of the dry matter; no plant tissue holds more than about 7 %"},
    {"Plants", "NutFrac", 2, 1, 1, 8, K::Percent, "phosphorus content of the part", "% of dry matter",
     In(0, 2), In(0.01, 1), "a percentage of the dry matter; no plant tissue holds more than about 1 %"},
    {"Plants", "RootNPPprop", 1, 1, 1, 2, K::Real, "root growth as a share of the base growth", "fraction",
     In(0, 5), In(0, 1.5),
     "roots cannot grow negatively; a plant whose roots grow five times its shoots is beyond any field data"},
    {"Plants", "CoarseRoots", 1, 1, 1, 2, K::Real, "share of the root growth kept as coarse roots",
     "fraction", kFraction, kFraction, kShareWhy},
    {"Plants", "TreeRoots", 1, 1, 1, 1, K::Real, "share of the tree's roots below the soil considered",
     "fraction", kFraction, kFraction, kShareWhy},
    {"Plants", "TreeRoots", 2, 1, 1, 1, K::Real, "share of the crop area's soil that the tree's roots reach",
     "fraction", kFraction, kFraction, kShareWhy},
    // The growth factor of the carbon feedback is 1 + (relative change of soil
    // carbon) x feedback / (100 x 0.1): with a feedback of at most 10 it stays
    // at 0 or above however much carbon the soil loses; a negative feedback
    // turns it negative when the soil gains carbon.
    {"Plants", "Feedbacks", 1, 1, 1, 2, K::Real, "change of growth for a 10 % change of soil carbon", "%",
     In(0, 10), In(0, 5), "the growth factor 1 + change x feedback / 10 must not turn negative when the soil loses "
                          "all of its carbon or gains some"},
    // The same for depth, with a reference of 1: the factor is 1 + (relative
    // change of depth) x feedback / 100.
    {"Plants", "Feedbacks", 2, 1, 1, 2, K::Real, "change of growth for a 100 % change of soil depth", "%",
     In(0, 100), In(0, 50), "the growth factor 1 + change x feedback / 100 must not turn negative when all of the "
                            "soil is eroded or the soil deepens"},
    // --- Soil ----------------------------------------------------------------------
    {"Soil", "SoilDepth", 1, 1, 1, 1, K::Real, "depth of the soil considered", "cm", Above(0, 1000),
     In(10, 300), "a depth; the relative change of depth is divided by it"},
    {"Soil", "NLayers", 1, 1, 1, 1, K::Integer, "number of soil layers", "layers", In(1, MaxLayers),
     In(1, MaxLayers), "the model has room for five layers"},
    {"Soil", "Layers", 1, 1, 1, MaxLayers, K::Real, "depth of the layer's bottom", "cm",
     Above(0, 1000), In(1, 300), "a depth below the surface; the layers' thicknesses weigh the soil"},
    // The contents of organic matter bound the soil's: organic matter is at
    // most about 58 % carbon, 6 % nitrogen and 1 % phosphorus. Beyond that
    // the soil's C:N and C:P ratios, which tie the elements of every input
    // into the labile pool, lose their meaning and the pools grow without end.
    {"Soil", "Layers", 2, 1, 1, MaxLayers, K::Percent, "organic carbon content of the layer",
     "% of soil", In(0, 60), In(0.05, 20), "a percentage of the soil; pure organic matter holds at most about 58 %"},
    {"Soil", "Layers", 3, 1, 1, MaxLayers, K::Percent, "organic nitrogen content of the layer",
     "% of soil", In(0, 6), In(0.005, 2), "a percentage of the soil; organic matter holds at most about 6 %"},
    {"Soil", "Layers", 4, 1, 1, MaxLayers, K::Percent, "organic phosphorus content of the layer",
     "% of soil", In(0, 1), In(0.001, 0.5), "a percentage of the soil; organic matter holds at most about 1 %"},
    {"Soil", "Layers", 5, 1, 1, MaxLayers, K::Real, "mineral phosphorus of the layer", "mg/kg",
     In(0, 1e6), In(0, 500), "a content: a million mg/kg is all of the soil"},
    {"Soil", "Layers", 6, 1, 1, MaxLayers, K::Real, "reserve phosphorus of the layer", "mg/kg",
     In(0, 1e6), In(0, 5000), "a content: a million mg/kg is all of the soil"},
    {"Soil", "Layers", 7, 1, 1, MaxLayers, K::Real, "bulk density of the layer", "g/cm3", Above(0, 3),
     In(0.5, 1.9),
     "eroded soil is divided by it; no soil is denser than the minerals it is made of (about 2.65 g/cm3)"},
    {"Soil", "ErosionFact", 1, 1, 1, 1, K::Real, "erosivity of the climate", "t soil/ha/yr",
     In(0, 1e7), In(0, 2000), "a rate: it cannot be negative; beyond any climate it only erodes all of the soil"},
    {"Soil", "ErosionFact", 2, 1, 1, 1, K::Real, "erodibility of the soil", "factor", In(0, 2),
     In(0, 1), "a factor of the erosion: it cannot be negative, and the most erodible silts stay below 1"},
    {"Soil", "ErosionFact", 3, 1, 1, 1, K::Real, "slope factor", "factor", In(0, 100), In(0, 10),
     "a factor of the erosion: it cannot be negative"},
    {"Soil", "ErosionFact", 4, 1, 2, 1, K::Real, "cover scale of the plant", "factor", In(0, 1000),
     In(0, 2), "a factor of the erosion: it cannot be negative"},
    {"Soil", "ErAdjust", 1, 1, 1, 1, K::Real, "weight of the tree area's rate in the farm's erosion",
     "fraction", kFraction, kFraction, "a weight between the two areas' rates"},
    {"Soil", "ErAdjust", 2, 1, 1, 1, K::Real, "erosion factor under erosion control", "factor",
     In(0, 100), In(0, 1), "a factor of the erosion: it cannot be negative"},
    {"Soil", "ErAdjust", 3, 1, 1, 1, K::Real, "erosion adjustment factor", "factor", In(0, 100),
     In(0, 10), "a factor of the erosion: it cannot be negative; the erosion factor window allows 0 to 100"},
    {"Soil", "ErEnrich", 1, 1, 3, 1, K::Real, "enrichment of the eroded soil", "ratio to the soil",
     In(0, 10), In(1, 5),
     "a ratio of contents: it cannot be negative, and sediments are rarely more than five times richer than "
     "their soil"},
    // --- Cycles --------------------------------------------------------------------
    {"Cycles", "Oxid", 1, 1, 3, 1, K::Real, "share of the input's carbon lost by oxidation", "fraction",
     kFraction, kFraction, kShareWhy},
    {"Cycles", "Humus", 1, 1, 1, 1, K::Real, "share of the initial soil organic matter in the humus pool",
     "fraction", kFraction, kFraction, kShareWhy},
    {"Cycles", "Humus", 2, 1, 1, 1, K::Real, "labile share of the initial soil organic matter", "fraction",
     kFraction, kFraction, kShareWhy},
    {"Cycles", "Humus", 3, 1, 1, 1, K::Real, "yearly fraction of the labile pool humified",
     "fraction/yr", kFraction, In(0, 0.2), kRateWhy},
    {"Cycles", "Decomp", 1, 1, 1, 2, K::Real, "yearly fraction of the labile pool decomposed",
     "fraction/yr", kFraction, In(0, 0.5), kRateWhy},
    {"Cycles", "Decomp", 2, 1, 1, 2, K::Real, "yearly fraction of the humus pool decomposed",
     "fraction/yr", kFraction, In(0, 0.05), kRateWhy},
    {"Cycles", "NGainPlt", 1, 1, 1, 2, K::Real, "nitrogen fixing ability of the plant", "factor",
     kFraction, kFraction, "a factor from 0 (none) to 1; fixed nitrogen is a share of the demand"},
    {"Cycles", "NGainPlt", 2, 1, 1, 2, K::Real, "share of the nitrogen demand fixed", "fraction",
     kFraction, kFraction, kShareWhy},
    {"Cycles", "NGainPlt", 3, 1, 1, 2, K::Real, "nitrogen gain of the mineral pool through the plant",
     "kg N/ha/yr", In(0, 1000), In(0, 300), "a gain: it cannot be negative"},
    {"Cycles", "NGains", 1, 1, 1, 1, K::Real, "nitrogen gain of the labile organic pool", "kg N/ha/yr",
     In(0, 1000), In(0, 100), "a gain: it cannot be negative"},
    {"Cycles", "NGains", 2, 1, 1, 1, K::Real,
     "share of the residues' mineral nitrogen that reaches the mineral pool", "fraction", kFraction, kFraction,
     kShareWhy},
    {"Cycles", "NGains", 3, 1, 1, 1, K::Real, "nitrogen gain of the mineral pool", "kg N/ha/yr",
     In(0, 1000), In(0, 100), "a gain: it cannot be negative"},
    {"Cycles", "RootLeachMod", 1, 1, 1, 1, K::Real, "root modifier of leaching", "factor", In(0, 100),
     In(0, 2), "a factor of the leaching: it cannot be negative"},
    {"Cycles", "NLeaching", 1, 1, 2, 2, K::Real, "yearly fraction of the mineral nitrogen leached",
     "fraction/yr", kFraction, In(0, 0.5), kRateWhy},
    {"Cycles", "NLoss", 1, 1, 2, 2, K::Real, "yearly fraction of the mineral nitrogen lost",
     "fraction/yr", kFraction, In(0, 0.5), kRateWhy},
    {"Cycles", "PGainPlt", 1, 1, 1, 2, K::Real, "phosphorus gain of the mineral pool through the plant",
     "kg P/ha/yr", In(0, 1000), In(0, 20), "a gain: it cannot be negative"},
    {"Cycles", "PGains", 1, 1, 1, 1, K::Real, "phosphorus gain from the soil reserve", "kg P/ha/yr",
     In(0, 1000), In(0, 20), "a gain: it cannot be negative"},
    {"Cycles", "PGains", 2, 1, 1, 1, K::Real, "phosphorus gain of the mineral pool", "kg P/ha/yr",
     In(0, 1000), In(0, 10), "a gain: it cannot be negative"},
    {"Cycles", "PLeaching", 1, 1, 2, 2, K::Real, "yearly fraction of the mineral phosphorus leached",
     "fraction/yr", kFraction, In(0, 0.2), kRateWhy},
    {"Cycles", "PLoss", 1, 1, 1, 2, K::Real, "yearly fraction of the mineral phosphorus fixed",
     "fraction/yr", kFraction, kFraction, kRateWhy},
};

// --- where each cell lives in the store ----------------------------------------------

using St = TParameterStore;
using O = CellOrder;

// Of the three pointers in a StoreField exactly one is set, and it tells the type of the cell.
// Readers test Integer, then Flag, and otherwise take Real, so a field with none set would end in
// a null dereference.
StoreField FloatAt(float& f) { return {&f, nullptr, nullptr}; }
StoreField IntAt(int& i) { return {nullptr, &i, nullptr}; }
StoreField BoolAt(bool& b) { return {nullptr, nullptr, &b}; }

// Chooses both the member and its type by column: years are an integer, the two fractions are
// floats and the switches are booleans. The default branch takes column 6, so the caller has to
// keep c within 1..6.
StoreField LandUseField(St& s, int p, int c) {
    period_rec& per = s.Periods[p];
    switch (c) {
        case 1: return IntAt(per.LandUse1);
        case 2: return FloatAt(per.LandUse2);
        case 3: return FloatAt(per.LandUse3);
        case 4: return BoolAt(per.LandUse4);
        case 5: return BoolAt(per.LandUse5);
        default: return BoolAt(per.LandUse6);
    }
}

// Row p, column 3t+k+1 (k = 0..2) of the four partition tables: part k of
// plant type t in period p. The root (part 3) has no cell.
template <std::array<std::array<float, 4>, 2> period_rec::*Table>
StoreField PartitionField(St& s, int p, int c) {
    // The columns run through three parts of plant type 0, then three of type 1. Column 5 gives (5
    // - 1) / 3 = 1 and (5 - 1) % 3 = 1: type 1, part 1.
    return FloatAt((s.Periods[p].*Table)[(c - 1) / 3][(c - 1) % 3]);
}

// Row 2 of ErosionFact is kept with the areas, the others with the farm.
StoreField ErosionFactField(St& s, int r, int) {
    // The array holds addresses, not values, so writing through the returned field changes the
    // store itself. Its order is that of the sheet's rows, 1 to 5, which lets r - 1 pick the
    // member whichever record it lives in.
    erosion_rec& e = s.ErosionPars;
    float* rows[] = {&e.ErosionFact1, &s.AreaPars.ErosionFact2, &e.ErosionFact3, &e.ErosionFact4, &e.ErosionFact5};
    return FloatAt(*rows[r - 1]);
}

// The soil's, the areas' and the mineral cycle's nitrogen gains.
StoreField NGainsField(St& s, int r, int) {
    // Three consecutive rows of one sheet range live in three places of the store. The order of
    // this list is what ties each row to its member.
    float* rows[] = {&s.SoilPars.NGains1, &s.AreaPars.NGains2, &s.NGains3()};
    return FloatAt(*rows[r - 1]);
}

// --- values that follow from a cell ----------------------------------------------------

// The tree area's shares of the additions are what the crop area does not get.
void AddFracRest(St& s, int p, int c) {
    // Columns 2 and 4 are shares, 1 and 3 are amounts and have no rest. The rest is worked out
    // from the stored float: a share of 0.7 for the crop area leaves about 0.3 for the tree area.
    period_rec& per = s.Periods[p];
    if (c == 2 || c == 4) per.AddFracRest[c] = Single(1.0 - static_cast<double>(per.AddFrac[c]));
}

// A plant has one carbon content, kept in each of its four parts.
void CFracOfEveryPart(St& s, int, int c) {
    // The cell's field is that of part 0, so after a write the other parts still hold the old
    // content until this copies it over. c - 1 is the plant type.
    for (part_rec& part : s.PartPars[c - 1]) part.CFrac = s.PartPars[c - 1][0].CFrac;
}

// TreeRoots are the tree's: the crop's stay 0.
void NoCropTreeRoots(St& s, int r, int) { s.PlantPars[1].TreeRoots[r] = 0; }

// --- what the defaults writer writes instead of the field -------------------------------

// Every period starts from the climate's potential growth.
std::optional<double> BaseNppFromPotNpp(const St& s, int, int c) {
    // Depends on the column alone, so all periods get the same number, whatever BaseNPP the store
    // holds for them.
    return static_cast<double>(s.PlantPars[c - 1].PotNPP);
}

// Row 2 is the labile share, 1 - the humus share, whatever the store held.
std::optional<double> LabileShare(const St& s, int r, int) {
    // Empty tells the caller to take the field's own value, as rows 1 and 3 do. For row 2 a humus
    // share of 0.9 gives about 0.1; the subtraction is done in double from the stored float, so
    // its rounding error shows in the far digits.
    if (r != 2) return std::nullopt;
    return 1.0 - static_cast<double>(s.SoilPars.Humus[1]);
}

constexpr bool kWritten = true;  // by the defaults writer
constexpr bool kKept = false;

// Every parameter range, sheet by sheet in the order the reader takes them:
// a count before the ranges whose rows or columns it counts.
constexpr ParamRange kRanges[] = {
    // --- LandUse -------------------------------------------------------------------
    {"LandUse", "NPeriods", 1, 1, S::Fixed, O::ByRows, [](St& s, int, int) { return IntAt(s.FarmPars.NPeriods); },
     nullptr, kKept, nullptr},
    {"LandUse", "LandUse", MaxPeriods, 6, S::Periods, O::ByRows, LandUseField, nullptr, kKept, nullptr},
    // Column k+1 is tree part k; the rows 1, 2, 3 are stored as CutYrRules[1], [2], [3].
    {"LandUse", "CutYrRules", 3, 4, S::Fixed, O::ByColumns,
     [](St& s, int r, int c) { return FloatAt(s.PartPars[0][c - 1].CutYrRules[r]); }, nullptr, kKept, nullptr},
    {"LandUse", "AddFrac", MaxPeriods, 4, S::Periods, O::ByRows,
     [](St& s, int p, int c) { return FloatAt(s.Periods[p].AddFrac[c]); }, AddFracRest, kKept, nullptr},
    {"LandUse", "OrgAds", 3, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.FarmPars.OrgAds[r]); },
     nullptr, kKept, nullptr},
    {"LandUse", "FertAds", 2, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.FarmPars.FertAds[r]); },
     nullptr, kKept, nullptr},
    {"LandUse", "Harvest", MaxPeriods, 6, S::Periods, O::ByRows, PartitionField<&period_rec::Harvest>, nullptr, kKept,
     nullptr},
    {"LandUse", "Losses", MaxPeriods, 6, S::Periods, O::ByRows, PartitionField<&period_rec::Losses>, nullptr, kKept,
     nullptr},
    {"LandUse", "AshNut", 2, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.AreaPars.AshNut[r]); },
     nullptr, kKept, nullptr},
    {"LandUse", "Prunings", MaxPeriods, 6, S::Periods, O::ByRows, PartitionField<&period_rec::Prunings>, nullptr,
     kKept, nullptr},
    {"LandUse", "Transfers", 2, 1, S::Fixed, O::ByRows,
     [](St& s, int r, int) { return FloatAt(s.FarmPars.Transfers[r]); }, nullptr, kKept, nullptr},
    {"LandUse", "Retained", MaxPeriods, 6, S::Periods, O::ByRows, PartitionField<&period_rec::Retained>, nullptr,
     kKept, nullptr},
    // --- Plants: column t+1 is plant type t --------------------------------------------
    {"Plants", "BaseNPP", MaxPeriods, 2, S::Periods, O::ByRows,
     [](St& s, int p, int c) { return FloatAt(s.Periods[p].BaseNPP[c - 1]); }, nullptr, kWritten, BaseNppFromPotNpp},
    {"Plants", "InitBiomass", 1, 4, S::Fixed, O::ByRows,
     [](St& s, int, int c) { return FloatAt(s.FarmPars.InitBiomass[c]); }, nullptr, kKept, nullptr},
    {"Plants", "Apportion", 3, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.PlantPars[c - 1].Apportion[r]); }, nullptr, kKept, nullptr},
    {"Plants", "CFrac", 1, 2, S::Fixed, O::ByRows, [](St& s, int, int c) { return FloatAt(s.PartPars[c - 1][0].CFrac); },
     CFracOfEveryPart, kKept, nullptr},
    // Column 4t+k+1 is part k of plant type t; row 1 nitrogen, row 2 phosphorus.
    {"Plants", "NutFrac", 2, 8, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.PartPars[(c - 1) / 4][(c - 1) % 4].NutFrac[r]); }, nullptr, kKept,
     nullptr},
    {"Plants", "RootNPPprop", 1, 2, S::Fixed, O::ByRows,
     [](St& s, int, int c) { return FloatAt(s.PlantPars[c - 1].RootNPPprop); }, nullptr, kKept, nullptr},
    {"Plants", "CoarseRoots", 1, 2, S::Fixed, O::ByRows,
     [](St& s, int, int c) { return FloatAt(s.PlantPars[c - 1].CoarseRoots); }, nullptr, kKept, nullptr},
    {"Plants", "TreeRoots", 2, 1, S::Fixed, O::ByRows,
     [](St& s, int r, int) { return FloatAt(s.PlantPars[0].TreeRoots[r]); }, NoCropTreeRoots, kKept, nullptr},
    {"Plants", "Feedbacks", 2, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.PlantPars[c - 1].Feedbacks[r]); }, nullptr, kKept, nullptr},
    // --- Soil ----------------------------------------------------------------------
    {"Soil", "SoilDepth", 1, 1, S::Fixed, O::ByRows, [](St& s, int, int) { return FloatAt(s.SoilPars.SoilDepth); },
     nullptr, kWritten, nullptr},
    {"Soil", "NLayers", 1, 1, S::Fixed, O::ByRows, [](St& s, int, int) { return IntAt(s.SoilPars.NLayers); }, nullptr,
     kWritten, nullptr},
    // Column L is layer L.
    {"Soil", "Layers", 7, MaxLayers, S::Layers, O::ByColumns,
     [](St& s, int r, int L) { return FloatAt(s.SoilPars.Layers(r, L)); }, nullptr, kWritten, nullptr},
    {"Soil", "ErosionFact", 5, 1, S::Fixed, O::ByRows, ErosionFactField, nullptr, kWritten, nullptr},
    {"Soil", "ErAdjust", 3, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.ErosionPars.ErAdjust[r]); },
     nullptr, kKept, nullptr},
    {"Soil", "ErEnrich", 3, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.ErosionPars.ErEnrich[r]); },
     nullptr, kWritten, nullptr},
    // --- Cycles: carbon, nitrogen, phosphorus ---------------------------------------
    {"Cycles", "Oxid", 3, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.CyclePars.Oxid[r]); },
     nullptr, kWritten, nullptr},
    {"Cycles", "Humus", 3, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.SoilPars.Humus[r]); },
     nullptr, kWritten, LabileShare},
    {"Cycles", "Decomp", 2, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.SoilPars.Decomp[r][c]); }, nullptr, kWritten, nullptr},
    {"Cycles", "NGainPlt", 3, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.PlantPars[c - 1].NGainPlt[r]); }, nullptr, kWritten, nullptr},
    {"Cycles", "NGains", 3, 1, S::Fixed, O::ByRows, NGainsField, nullptr, kWritten, nullptr},
    {"Cycles", "RootLeachMod", 1, 1, S::Fixed, O::ByRows,
     [](St& s, int, int) { return FloatAt(s.CyclePars.RootLeachMod); }, nullptr, kKept, nullptr},
    {"Cycles", "NLeaching", 2, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.CyclePars.NLeaching[r][c - 1]); }, nullptr, kWritten, nullptr},
    {"Cycles", "NLoss", 2, 2, S::Fixed, O::ByRows, [](St& s, int r, int c) { return FloatAt(s.NLoss(r, c)); }, nullptr,
     kWritten, nullptr},
    {"Cycles", "PGainPlt", 1, 2, S::Fixed, O::ByRows,
     [](St& s, int, int c) { return FloatAt(s.PlantPars[c - 1].PGainPlt); }, nullptr, kWritten, nullptr},
    {"Cycles", "PGains", 2, 1, S::Fixed, O::ByRows, [](St& s, int r, int) { return FloatAt(s.PGains(r)); }, nullptr,
     kWritten, nullptr},
    {"Cycles", "PLeaching", 2, 2, S::Fixed, O::ByRows,
     [](St& s, int r, int c) { return FloatAt(s.CyclePars.PLeaching[r][c - 1]); }, nullptr, kWritten, nullptr},
    {"Cycles", "PLoss", 1, 2, S::Fixed, O::ByRows, [](St& s, int, int c) { return FloatAt(s.PLoss(c)); }, nullptr,
     kWritten, nullptr},
};

// --- the values of the store without a cell ---------------------------------------------

constexpr StoreValue kWithoutCell[] = {
    {"PlantPars[t].PotNPP", "kg dry matter/ha/yr", "potential yearly growth; a run sets it from BaseNPP", 2, 1,
     [](const St& s, int t, int) { return s.PlantPars[t].PotNPP; }},
    {"PlantPars[t].LeachClimate", "factor", "climate factor of the default leaching", 2, 1,
     [](const St& s, int t, int) { return s.PlantPars[t].LeachClimate; }},
    {"PlantPars[t].CoverScale", "factor", "cover factor for erosion; a run sets it from ErosionFact", 2, 1,
     [](const St& s, int t, int) { return s.PlantPars[t].CoverScale; }},
    {"PartPars[t][k].RetainedFrac", "fraction", "share of the part's growth retained; a run sets it from Retained",
     2, 4, [](const St& s, int t, int k) { return s.PartPars[t][k].RetainedFrac; }},
    {"PartPars[t][k].HarvestFrac", "fraction", "share of the part's growth harvested; a run sets it from Harvest", 2,
     4, [](const St& s, int t, int k) { return s.PartPars[t][k].HarvestFrac; }},
    {"PartPars[t][k].LossesFrac", "fraction", "share of the part's growth lost; a run sets it from Losses", 2, 4,
     [](const St& s, int t, int k) { return s.PartPars[t][k].LossesFrac; }},
    {"PartPars[t][k].PruningsFrac", "fraction", "share of the part's growth pruned; a run sets it from Prunings", 2,
     4, [](const St& s, int t, int k) { return s.PartPars[t][k].PruningsFrac; }},
    {"SoilPars.LeachSoil", "factor", "soil factor of the default leaching", 1, 1,
     [](const St& s, int, int) { return s.SoilPars.LeachSoil; }},
    {"AreaPars.CarbonFeedbackRef", "fraction", "relative change of soil carbon that Feedbacks[1] refers to", 1, 1,
     [](const St& s, int, int) { return s.AreaPars.CarbonFeedbackRef; }},
    {"AreaPars.DepthFeedbackRef", "fraction", "relative change of soil depth that Feedbacks[2] refers to", 1, 1,
     [](const St& s, int, int) { return s.AreaPars.DepthFeedbackRef; }},
    {"CyclePars.LeachRate1", "factor", "default leaching of the available mineral nutrients per leaching factor",
     1, 1, [](const St& s, int, int) { return s.CyclePars.LeachRate1; }},
    {"CyclePars.LeachRate2", "factor", "default leaching of the fertiliser nutrients per leaching factor", 1, 1,
     [](const St& s, int, int) { return s.CyclePars.LeachRate2; }},
};

// The cells that a rule between cells ties to another, so that a batch
// varying one sets the other with it.
constexpr const char* kFarmWhy = "the tree and crop areas make up the farm";
// Each line reads: source cell, target cell, offset, factor, reason; the target becomes offset +
// factor x source. Row 0 stands for every row in the source and for the same row in the target. A
// tree fraction of 0.4 in LandUse[3,2] thus gives 1 - 0.4 = 0.6 for LandUse[3,3]. The humus rule
// runs one way: changing the labile share derives nothing.
constexpr DerivedCell kDerived[] = {
    {"LandUse", 0, 2, "LandUse", 0, 3, 1, -1, kFarmWhy},  // crop fraction = 1 - tree fraction
    {"LandUse", 0, 3, "LandUse", 0, 2, 1, -1, kFarmWhy},  // and the other way round
    {"Humus", 1, 1, "Humus", 2, 1, 1, -1, "the humus and labile shares make up the initial organic matter"},
};

// Both tests are half-open, so an entry with Row 2 and Rows 1 covers row 2 and nothing else. The
// entry for CutYrRules that starts at row 2 covers columns 1 to 4 of that row.
bool Covers(const ParamEntry& e, int row, int col) {
    return row >= e.Row && row < e.Row + e.Rows && col >= e.Col && col < e.Col + e.Cols;
}

}  // namespace

// --- bounds ------------------------------------------------------------------------

double ValueAsUsed(ParamKind kind, double v) {
    // Bounds are tested on the number the model would work with. In the default rounding mode
    // halves go to the even neighbour: a flag of 1.4 counts as 1 and passes, 1.5 becomes 2 and
    // falls outside 0..1. SetStoreCell sets a flag over the same interval, so check and store
    // agree.
    return kind == ParamKind::Integer || kind == ParamKind::Flag ? std::nearbyint(v) : v;
}

// NaN belongs to no interval. The open ends matter only at the limit itself: with Above(0, 1000)
// the value 0 is outside, while 0.001 and 1000 are inside.
bool Bounds::Contains(double v) const {
    if (std::isnan(v)) return false;
    const bool loOk = LoOpen ? v > Lo : v >= Lo;
    const bool hiOk = HiOpen ? v < Hi : v <= Hi;
    return loOk && hiOk;
}

// Words the interval for messages and for the table's documentation, so both name the same limits.
// Above(0, 3) reads "0 (excluded) to 3", In(0, 1) reads "0 to 1". A flag gets fixed wording,
// because an interval would suggest that 0.5 is a choice.
std::string Bounds::Text(ParamKind kind) const {
    if (kind == ParamKind::Flag) return "0 or 1";
    std::string lo = FormatCellNumber(Lo);
    std::string hi = FormatCellNumber(Hi);
    if (kind == ParamKind::Integer && !LoOpen && !HiOpen) return lo + " to " + hi;
    return (LoOpen ? lo + " (excluded)" : lo) + " to " + (HiOpen ? hi + " (excluded)" : hi);
}

// Used for limits and offending values alike. NaN and the infinities get words of their own before
// the number is converted to text.
std::string FormatCellNumber(double v) {
    if (std::isnan(v)) return "not a number";
    if (std::isinf(v)) return v > 0 ? "infinity" : "-infinity";
    // The shortest form of a double needs at most 24 characters, so 32 suffice. to_chars writes no
    // terminating zero, which is why the string is built from buf up to r.ptr.
    char buf[32];
    // The shortest text that reads back as the same number; a value that came
    // from the store is a float and reads best as one (0.1, not 0.100000001).
    const auto f = static_cast<float>(v);
    // If v survives the trip through float unchanged, the float overload is used. With no format
    // given, to_chars picks the shorter notation: 50000 stays as it is, while a limit of 1e6 reads
    // "1e+06".
    const auto r = static_cast<double>(f) == v ? std::to_chars(buf, buf + sizeof buf, f)
                                                : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

namespace {

// A sum of several cells, to six significant digits.
std::string FormatSum(double v) {
    // Adding decimals in binary leaves stray digits: 0.1 + 0.2 is 0.30000000000000004 in double.
    // Six significant digits show it as 0.3 and still make visible a sum that misses 1 by more
    // than the tolerance.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

}  // namespace

// --- the table ---------------------------------------------------------------------

std::span<const ParamEntry> ParameterTable() { return kTable; }
// Both spans refer to constant tables that exist for the whole program, so pointers and references
// to their elements stay valid. Functions here rely on that and hand out such pointers freely.
std::span<const ParamRange> ParameterRanges() { return kRanges; }

// A range has several entries when its rows or columns differ in meaning or bounds: Layers gives
// seven, one per row. They come in table order, and an unknown name gives an empty list.
std::vector<const ParamEntry*> EntriesOf(std::string_view range) {
    std::vector<const ParamEntry*> out;
    for (const ParamEntry& e : kTable)
        if (range == e.Range) out.push_back(&e);
    return out;
}

// Batches look cells up by name for every run: the cheap tests go first.
const ParamEntry* EntryFor(std::string_view range, int row, int col) {
    // Returns the first entry that covers the cell, so entries must not overlap, or the later one
    // would have no effect. The test for an empty name protects range[0]. Null means that the
    // table has no such cell, which IsPercent and other callers must allow for.
    for (const ParamEntry& e : kTable)
        if (Covers(e, row, col) && !range.empty() && range[0] == e.Range[0] && range == e.Range) return &e;
    return nullptr;
}

// Null for an unknown name. The checks and the table's text dereference the result for names taken
// from kTable without testing it, so a range added to kTable needs its line in kRanges too.
const ParamRange* ParamRangeOf(std::string_view range) {
    for (const ParamRange& r : kRanges)
        if (!range.empty() && range[0] == r.Range[0] && range == r.Range) return &r;
    return nullptr;
}

// Names the cell that says how much of a block is in use: NPeriods for blocks with a row per
// period, NLayers for blocks with a column per layer. Fixed blocks have no count and give null, so
// callers must sort them out before dereferencing.
const ParamRange* CountRangeOf(BlockSpan span) {
    switch (span) {
        case BlockSpan::Periods: return ParamRangeOf("NPeriods");
        case BlockSpan::Layers: return ParamRangeOf("NLayers");
        case BlockSpan::Fixed: break;
    }
    return nullptr;
}

// Compares addresses, not names. It therefore works for references to elements of kRanges, as
// ParamRangeOf returns them; a copy of such an element would not be recognised.
bool IsCount(const ParamRange& range) {
    return &range == CountRangeOf(BlockSpan::Periods) || &range == CountRangeOf(BlockSpan::Layers);
}

namespace {

// The count of a span as the store holds it, clamped to 0..most.
int CountInStore(BlockSpan span, const TParameterStore& store, int most) {
    const ParamRange& count = *CountRangeOf(span);
    // Field takes a non-const store because it also serves writing; here the integer is only read,
    // so the cast changes nothing. The clamp keeps loops within the block whatever the store
    // holds: with most = 5, a count of 9 gives 5 and -1 gives 0.
    return std::clamp(*count.Field(const_cast<TParameterStore&>(store), 1, 1).Integer, 0, most);
}

}  // namespace

// Only blocks that span the periods shrink with the count. With two periods Harvest has two rows
// in use but keeps its six columns, while Layers keeps all seven rows and loses columns in
// ColsInUse instead.
int RowsInUse(const ParamRange& range, const TParameterStore& store) {
    return range.Span == BlockSpan::Periods ? CountInStore(range.Span, store, range.Rows) : range.Rows;
}

int ColsInUse(const ParamRange& range, const TParameterStore& store) {
    return range.Span == BlockSpan::Layers ? CountInStore(range.Span, store, range.Cols) : range.Cols;
}

// The form depends on the range's shape: "SoilDepth" for a single cell, "OrgAds[2]" for one
// column, "Layers[1,3]" otherwise. A range with one row and several columns keeps both indices, as
// in "CFrac[1,2]". An unknown range also gets both, so an error message can still say what was
// asked for.
std::string StoreCellName(std::string_view range, int row, int col) {
    const ParamRange* shape = ParamRangeOf(range);
    std::string name(range);
    if (shape && shape->SingleCell()) return name;
    if (shape && shape->Cols == 1) return name + "[" + std::to_string(row) + "]";
    return name + "[" + std::to_string(row) + "," + std::to_string(col) + "]";
}

// Lists the cells involved before the text, as in "LandUse[1,2], LandUse[1,3]: the tree and crop
// fractions ...".
std::string DescribeStoreCell(const ParamProblem& p) {
    std::string where;
    for (const ParamCell& c : p.Cells) {
        if (!where.empty()) where.append(", ");
        where.append(StoreCellName(c.Range, c.Row, c.Col));
    }
    return where.append(": ").append(p.Text);
}

// --- checks ------------------------------------------------------------------------

namespace {

// Sums of shares may miss 1 by the rounding of typed decimals and of floats.
constexpr double kSumTolerance = 1e-4;

// Carries out one check of a cell source. The counts found at the start of Run steer everything
// after it, and the problems gather in two lists until the end. An object serves for one Run,
// since the result is moved out of it.
class Checker {
public:
    explicit Checker(const CellSource& cells) : cells_(cells) {}

    std::vector<ParamProblem> Run(bool cells = true) {
        // The counts come first because they decide which rows and columns the later checks visit.
        // Their own problems are recorded here, even when cells is false.
        periods_ = CountInUse(*CountRangeOf(BlockSpan::Periods));
        layers_ = CountInUse(*CountRangeOf(BlockSpan::Layers));
        // The two count cells are left out of the loop, as they have just been checked; otherwise
        // a bad count would be reported twice.
        if (cells)
            for (const ParamEntry& e : kTable)
                if (!IsCount(*ParamRangeOf(e.Range))) Entry(e);
        // The rules run even if single cells were refused, so one pass reports as much as it can.
        Rules();
        // Puts all refused problems ahead of the implausible ones, whatever order they were found
        // in.
        refused_.insert(refused_.end(), implausible_.begin(), implausible_.end());
        return std::move(refused_);
    }

private:
    // For the rules an empty cell counts as 0, whereas Cell passes over it in silence. A tree
    // fraction of 0.6 with an empty crop fraction therefore fails as a sum of 0.6.
    double Value(const char* range, int r, int c) const { return cells_(range, r, c).value_or(0.0); }

    // The count of periods or layers when it is valid, else 0 (the blocks
    // that depend on it are then not checked).
    int CountInUse(const ParamRange& count) {
        // Growth of the refused list is the sign that the count lies outside its hard bounds. An
        // empty cell adds no problem but yields 0 as well. The count is rounded as ValueAsUsed
        // does, so 2.4 means 2.
        const std::size_t before = refused_.size();
        Entry(*EntryFor(count.Range, 1, 1));
        return refused_.size() == before ? static_cast<int>(std::nearbyint(Value(count.Range, 1, 1))) : 0;
    }

    void Entry(const ParamEntry& e) {
        int rows = e.Rows, cols = e.Cols;
        const BlockSpan span = ParamRangeOf(e.Range)->Span;
        // Cuts the entry to the part in use: five rows from row 1 with periods_ = 3 leave 3 - 1 +
        // 1 = 3. An entry that starts beyond the count gets zero or fewer rows, and the loops do
        // nothing. The counts themselves are Fixed, so they can be checked while periods_ and
        // layers_ are still 0.
        if (span == BlockSpan::Periods) rows = std::min(rows, periods_ - e.Row + 1);
        if (span == BlockSpan::Layers) cols = std::min(cols, layers_ - e.Col + 1);
        for (int r = e.Row; r < e.Row + rows; ++r)
            for (int c = e.Col; c < e.Col + cols; ++c) Cell(e, r, c);
    }

    void Cell(const ParamEntry& e, int r, int c) {
        const std::optional<double> v = cells_(e.Range, r, c);
        // An empty cell is no problem at this level; whether its absence matters shows in the
        // rules, which read it as 0.
        if (!v) return;
        // The bounds see the rounded number, but the message quotes the one given, so that the
        // reader finds it again in the cell.
        const double used = ValueAsUsed(e.Kind, *v);
        // The texts are made only for a problem: batches check every cell of every run.
        const auto value = [&] { return FormatCellNumber(*v); };
        const auto meaning = [&] { return std::string(" (") + e.Meaning + ")"; };
        // The hard bounds are tested first, so a cell yields at most one problem. A bulk density
        // of 3.5 is refused; 2.5 lies within the hard limit of 3 but outside the usual 0.5 to 1.9
        // and is merely reported as implausible.
        if (!e.Hard.Contains(used))
            Add(refused_, ParamProblem::Severity::Refused, e, r, c,
                value() + " is outside " + e.Hard.Text(e.Kind) + meaning());
        else if (!e.Plausible.Contains(used))
            Add(implausible_, ParamProblem::Severity::Implausible, e, r, c,
                value() + " is outside the usual " + e.Plausible.Text(e.Kind) + meaning());
    }

    static void Add(std::vector<ParamProblem>& to, ParamProblem::Severity level, const ParamEntry& e, int r, int c,
                    std::string text) {
        to.push_back({level, e.Sheet, {{e.Range, r, c}}, std::move(text)});
    }

    // A broken rule is always refused, there being no milder grade for it. All the cells that take
    // part are listed, since the rule alone cannot tell which of them is wrong.
    void Refuse(const char* sheet, std::vector<ParamCell> cells, std::string text) {
        refused_.push_back({ParamProblem::Severity::Refused, sheet, std::move(cells), std::move(text)});
    }

    // The order of the calls is the order of the messages. Rules over periods or layers find
    // nothing to do when their count is 0; the cut and apportion rules work on fixed blocks and
    // run regardless.
    void Rules() {
        AreasMakeTheFarm();
        PartitionsWithinGrowth();
        CutSharesWithinStanding();
        ApportionWithinGrowth();
        SomePeriodHasAYear();
        LayersDeepen();
        SoilStartsWithOrganicMatter();
    }

    void AreasMakeTheFarm() {
        for (int p = 1; p <= periods_; ++p) {
            // The sum must match 1 from both sides, unlike the share rules below, which allow
            // less. 0.33333 + 0.66667 passes, while 0.333 + 0.666 = 0.999 misses by 0.001, ten
            // times the tolerance, and is refused.
            const double sum = Value("LandUse", p, 2) + Value("LandUse", p, 3);
            if (std::fabs(sum - 1.0) > kSumTolerance)
                Refuse("LandUse", {{"LandUse", p, 2}, {"LandUse", p, 3}},
                       "the tree and crop fractions of period " + std::to_string(p) + " add up to " +
                           FormatSum(sum) + "; the two areas make up the farm, so they must add up to 1");
        }
    }

    void PartitionsWithinGrowth() {
        static constexpr const char* kTables[] = {"Harvest", "Losses", "Prunings", "Retained"};
        for (int p = 1; p <= periods_; ++p)
            for (int c = 1; c <= 6; ++c) {
                // The same cell of the four tables takes from the same growth, so sum and cells
                // start afresh for each period and column. Shares of 0.4, 0.3, 0.2 and 0.1 just
                // fit; 0.4, 0.3, 0.3 and 0.1 make 1.1 and are refused. Less than 1 is accepted.
                double sum = 0;
                std::vector<ParamCell> cells;
                for (const char* t : kTables) {
                    sum += Value(t, p, c);
                    cells.push_back({t, p, c});
                }
                if (sum > 1.0 + kSumTolerance)
                    Refuse("LandUse", std::move(cells),
                           "harvest, losses, prunings and retained growth take " + FormatSum(sum) +
                               " of the part's growth in period " + std::to_string(p) +
                               "; together they can take at most 1");
            }
    }

    // Rows 1 to 3 of column c of a range are shares of one whole: refused when
    // they add up to more than 1. The message reads `what` SUM `ofWhat`.
    void ThreeSharesWithinOne(const char* sheet, const char* range, int c, const std::string& what,
                              const char* ofWhat) {
        // For column shares of 0.5, 0.4 and 0.2 the cut rule says "a cut harvests, burns and
        // leaves standing 1.1 of the standing biomass; together at most 1". The two text arguments
        // must read as one sentence around the number.
        const double sum = Value(range, 1, c) + Value(range, 2, c) + Value(range, 3, c);
        if (sum > 1.0 + kSumTolerance)
            Refuse(sheet, {{range, 1, c}, {range, 2, c}, {range, 3, c}},
                   what + " " + FormatSum(sum) + " of " + ofWhat + "; together at most 1");
    }

    void CutSharesWithinStanding() {
        // The four columns are the tree's parts, each a whole of its own, so one part may be cut
        // entirely while another is left standing.
        for (int c = 1; c <= 4; ++c)
            ThreeSharesWithinOne("LandUse", "CutYrRules", c, "a cut harvests, burns and leaves standing",
                                 "the standing biomass");
    }

    void ApportionWithinGrowth() {
        for (int c = 1; c <= 2; ++c)
            ThreeSharesWithinOne("Plants", "Apportion", c,
                                 std::string("the ") + (c == 1 ? "tree" : "crop") + "'s parts receive", "its growth");
    }

    void SomePeriodHasAYear() {
        // With no valid count there is nothing to judge, and an invalid count has already been
        // reported; a second message about missing years would only blur the cause.
        if (periods_ == 0) return;
        std::vector<ParamCell> cells;
        for (int p = 1; p <= periods_; ++p) {
            // One period with a year is enough, so the first one found ends the search. The length
            // is rounded as the model would use it: 0.5 becomes 0 and does not count, 0.6 becomes
            // 1 and does.
            if (std::nearbyint(Value("LandUse", p, 1)) >= 1) return;
            cells.push_back({"LandUse", p, 1});
        }
        Refuse("LandUse", std::move(cells),
               "none of the " + std::to_string(periods_) + " periods in use has a year, so no year can be simulated");
    }

    void LayersDeepen() {
        // Starts at layer 2 because layer 1 is measured from the surface, and its bounds already
        // demand a depth above 0. The negated comparison refuses equal depths, which would make a
        // layer of no thickness, and also a NaN.
        for (int L = 2; L <= layers_; ++L)
            if (!(Value("Layers", 1, L) > Value("Layers", 1, L - 1)))
                Refuse("Soil", {{"Layers", 1, L - 1}, {"Layers", 1, L}},
                       "layer " + std::to_string(L) + "'s bottom (" + FormatCellNumber(Value("Layers", 1, L)) +
                           " cm) must lie below layer " + std::to_string(L - 1) + "'s (" +
                           FormatCellNumber(Value("Layers", 1, L - 1)) + " cm)");
    }

    void SoilStartsWithOrganicMatter() {
        static constexpr const char* kElement[3] = {"carbon", "nitrogen", "phosphorus"};
        // Without a valid layer count the sum would be 0 and three misleading messages would
        // follow, hence the condition on layers_.
        for (int e = 0; e < 3 && layers_ > 0; ++e) {
            double total = 0.0;
            std::vector<ParamCell> cells;
            for (int L = 1; L <= layers_; ++L) {
                const double top = L == 1 ? 0.0 : Value("Layers", 1, L - 1);
                // Thickness x bulk density x content; rows 2, 3 and 4 of Layers are carbon,
                // nitrogen and phosphorus. With bottoms at 10 and 30 cm, densities 1.2 and 1.3 and
                // contents 2 and 1 the total is 10 x 1.2 x 2 + 20 x 1.3 x 1 = 50. Only the sign
                // matters, so no units are converted.
                total += (Value("Layers", 1, L) - top) * Value("Layers", 7, L) * Value("Layers", 2 + e, L);
                cells.push_back({"Layers", 2 + e, L});
            }
            // One layer with a positive share can make up for others with none. Writing the test
            // as a negation also refuses a NaN total.
            if (!(total > 0.0))
                Refuse("Soil", std::move(cells),
                       std::string("the soil starts with no organic ") + kElement[e] +
                           "; the layers' depths, contents and bulk densities must give a positive amount");
        }
    }

    // A reference, not a copy: the source has to outlive the checker. The two functions below meet
    // this by creating, running and dropping the checker within one expression.
    const CellSource& cells_;
    std::vector<ParamProblem> refused_, implausible_;
    int periods_ = 0, layers_ = 0;
};

}  // namespace

std::vector<ParamProblem> CheckParameterCells(const CellSource& cells) { return Checker(cells).Run(); }

// Leaves out the bounds of the single cells but still checks the two counts, since the rules need
// them to know how far to read.
std::vector<ParamProblem> CheckParameterRules(const CellSource& cells) { return Checker(cells).Run(false); }

// --- the table as text --------------------------------------------------------------

namespace {

// "1..N" for the rows of the periods in use, "1..NL" for the layers in use.
std::string Indices(int first, int count, BlockSpan span, BlockSpan counted, const char* last) {
    // The count's name replaces the last index when the block grows along this direction. Five
    // rows of a period block give "1..NPeriods", one fixed row at 2 gives "2", and three fixed
    // rows from 1 give "1..3".
    if (span == counted) return first == 1 ? std::string("1..") + last : std::to_string(first) + ".." + last;
    if (count == 1) return std::to_string(first);
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

// Rows can follow the periods and columns the layers, which is why each call names a different
// span. The carbon contents of the layers read "[2,1..NLayers]", the tree fraction
// "[1..NPeriods,2]", and a range of a single cell needs no index.
std::string CellsOf(const ParamEntry& e) {
    const ParamRange& shape = *ParamRangeOf(e.Range);
    const std::string rows = Indices(e.Row, e.Rows, shape.Span, BlockSpan::Periods, "NPeriods");
    const std::string cols = Indices(e.Col, e.Cols, shape.Span, BlockSpan::Layers, "NLayers");
    if (shape.SingleCell()) return "";
    if (shape.Cols == 1) return "[" + rows + "]";
    return "[" + rows + "," + cols + "]";
}

}  // namespace

// Builds the documentation from the same entries the checks use, so the two cannot drift apart.
// The texts go in unescaped: a vertical bar or line break in a meaning or unit would break the
// row.
std::string ParameterTableMarkdown() {
    std::string md = "| Range | Cells | Meaning | Unit | Allowed | Usual |\n|---|---|---|---|---|---|\n";
    for (const ParamEntry& e : kTable)
        md += std::string("| `") + e.Range + "` | " + CellsOf(e) + " | " + e.Meaning + " | " + e.Unit + " | " +
              e.Hard.Text(e.Kind) + " | " + e.Plausible.Text(e.Kind) + " |\n";
    return md;
}

std::string ParameterTableCsv() {
    // Indexed by the numeric value of ParamKind, so the words must stay in the order of that
    // enumeration.
    static constexpr const char* kKinds[] = {"real", "integer", "flag", "percent"};
    std::string csv =
        "sheet,range,row,col,rows,cols,kind,lo,hi,lo_open,hi_open,usual_lo,usual_hi,usual_lo_open,usual_hi_open\n";
    // Fills four columns per interval and is used twice per line, for the allowed and then the
    // usual bounds, matching the header. Numbers come from to_chars, which ignores the locale, so
    // no decimal comma can split a column.
    auto bounds = [](const Bounds& b) {
        return FormatCellNumber(b.Lo) + "," + FormatCellNumber(b.Hi) + "," + (b.LoOpen ? "1" : "0") + "," +
               (b.HiOpen ? "1" : "0");
    };
    for (const ParamEntry& e : kTable)
        csv += std::string(e.Sheet) + "," + e.Range + "," + std::to_string(e.Row) + "," + std::to_string(e.Col) + "," +
               std::to_string(e.Rows) + "," + std::to_string(e.Cols) + "," + kKinds[static_cast<int>(e.Kind)] + "," +
               bounds(e.Hard) + "," + bounds(e.Plausible) + "\n";
    return csv;
}

// --- the store's cells -------------------------------------------------------------

namespace {

[[noreturn]] void NotAParameter(std::string_view range, int row, int col) {
    throw std::out_of_range(StoreCellName(range, row, col) + " is not a parameter of the input workbook");
}

// Percentages stand in the cell as per cent and in the store as fractions, and this decides where
// the factor 100 applies. A cell that no entry covers counts as not being a percentage.
bool IsPercent(std::string_view range, int row, int col) {
    const ParamEntry* e = EntryFor(range, row, col);
    return e && e->Kind == ParamKind::Percent;
}

}  // namespace

StoreField FieldOf(TParameterStore& store, std::string_view range, int row, int col) {
    const ParamRange* r = ParamRangeOf(range);
    // The field functions index arrays and pointer lists without any check, so a bad position must
    // be stopped here. The limit is the full shape of the range, not the part in use: row 5 of a
    // period block can be reached with only two periods.
    if (!r || row < 1 || col < 1 || row > r->Rows || col > r->Cols) NotAParameter(range, row, col);
    return r->Field(store, row, col);
}

double StoreCellValue(const TParameterStore& store, std::string_view range, int row, int col) {
    // The cast only serves the lookup, which is shared with writing; the value is read and the
    // store left alone.
    const StoreField f = FieldOf(const_cast<TParameterStore&>(store), range, row, col);
    if (f.Integer) return *f.Integer;
    if (f.Flag) return *f.Flag ? 1.0 : 0.0;
    const double v = *f.Real;
    if (!IsPercent(range, row, col)) return v;
    // A percentage comes back to the float's seven digits: 0.6f x 100 is
    // 60.0000024 in double, but the cell held 60.
    char buf[32];
    // The text form does the rounding: 60.0000024 is written with seven digits as "60" and read
    // back as exactly 60. Printing and parsing follow the same locale, so they agree on the
    // decimal sign.
    std::snprintf(buf, sizeof buf, "%.7g", v * 100.0);
    return std::strtod(buf, nullptr);
}

// The counterpart of StoreCellValue: a percentage is divided by 100 on the way in, so 2 per cent
// is stored as 0.02. No bounds are checked here; a value outside its range is stored as given,
// apart from the rounding and limits of its type.
void SetStoreCell(TParameterStore& store, std::string_view range, int row, int col, double value) {
    const StoreField f = FieldOf(store, range, row, col);
    // The clamp to 2e9 keeps the conversion within a 32-bit int, whose maximum is 2147483647;
    // converting a larger double would be undefined. A flag is true strictly between 0.5 and 1.5,
    // the numbers that round to 1.
    if (f.Integer) {
        // Halves go to the even neighbour, as the reader rounds.
        *f.Integer = static_cast<int>(std::nearbyint(std::clamp(value, -2e9, 2e9)));
    } else if (f.Flag) {
        *f.Flag = value > 0.5 && value < 1.5;
    } else {
        *f.Real = Single(IsPercent(range, row, col) ? value / 100.0 : value);
    }
    // Has to follow the write, because the derived values are computed from the stored cell.
    // Skipping it would leave, for example, the tree area's share of the additions at its old
    // value while the crop area's has changed.
    if (const ParamRange& r = *ParamRangeOf(range); r.Derive) r.Derive(store, row, col);
}

std::optional<double> DefaultsCellValue(const TParameterStore& store, const ParamRange& range, int row, int col) {
    // Asked before the test of the rows in use, so a range with its own rule is filled beyond the
    // count as well: BaseNPP gets a value in every period's row. If the rule returns nothing, the
    // field is read as usual.
    if (range.DefaultsValue)
        if (const std::optional<double> v = range.DefaultsValue(store, row, col)) return v;
    // Empty here means that the cell lies outside the periods or layers in use and has no default
    // to write.
    if (row > RowsInUse(range, store) || col > ColsInUse(range, store)) return std::nullopt;
    const StoreField f = range.Field(const_cast<TParameterStore&>(store), row, col);
    if (f.Integer) return *f.Integer;
    if (f.Flag) return *f.Flag ? 1.0 : 0.0;
    // The float as a double; a percentage is 100 x that double (0.01f gives
    // 0.999999977648258, not 1).
    const double v = static_cast<double>(*f.Real);
    return IsPercent(range.Range, row, col) ? v * 100.0 : v;
}

// The returned function keeps a reference, so the store must outlive it, and later changes to the
// store show up in later reads. It yields a value for each existing cell and throws for any other,
// so a check on it meets no empty cells.
CellSource StoreCells(const TParameterStore& store) {
    return [&store](std::string_view range, int row, int col) -> std::optional<double> {
        return StoreCellValue(store, range, row, col);
    };
}

std::span<const StoreValue> StoreValuesWithoutCell() { return kWithoutCell; }

std::span<const DerivedCell> DerivedCells() { return kDerived; }

// Works out what else must change when one cell is set, but writes nothing. Setting Humus row 1 to
// 0.8 yields about 0.2 for row 2. The result is not followed further: the tree fraction gives the
// crop fraction, and the rule leading back is not applied in turn.
std::vector<DerivedValue> DerivedValuesOf(std::string_view range, int row, int col, double value) {
    std::vector<DerivedValue> out;
    for (const DerivedCell& d : kDerived)
        if (range == d.Range && (d.Row == 0 || d.Row == row) && col == d.Col)
            out.push_back({{d.TargetRange, d.TargetRow == 0 ? row : d.TargetRow, d.TargetCol}, d.Offset + d.Factor * value, &d});
    return out;
}

// Replaces the placeholders of a store value's name by indices: "PartPars[t][k].HarvestFrac" with
// t = 1 and k = 2 becomes "PartPars[1][2].HarvestFrac". A name without placeholders comes back
// unchanged.
std::string StoreValueName(const StoreValue& value, int t, int k) {
    std::string name;
    for (const char* p = value.Name; *p != '\0'; ++p) {
        // Looking two characters ahead stays within the text, because each comparison fails at the
        // terminating zero before the next one reads on.
        if (p[0] == '[' && (p[1] == 't' || p[1] == 'k') && p[2] == ']') {
            name += '[' + std::to_string(p[1] == 't' ? t : k) + ']';
            // Together with the loop's own step this passes over all three characters of the
            // placeholder.
            p += 2;
        } else {
            name += *p;
        }
    }
    return name;
}

}  // namespace pkavra
