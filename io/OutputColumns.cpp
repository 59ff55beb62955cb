/*
 * Describes the columns of the output sheets in one constant table and answers lookups against it.
 * Entries lists the columns as short recipes; MakeTable turns them into OutputColumn records
 * through ColumnOf, which throws on a badly listed entry, and TheTable keeps the result for the
 * rest of the program. The query functions at the end read only that table and the sheet layouts,
 * so the pointers and spans they return stay valid until the program ends. LookUpOutputColumn
 * builds on the others to resolve a name given by a user: a quantity, a current heading or a
 * former heading.
 */
#include "OutputColumns.h"

#include <stdexcept>
#include <vector>

namespace pkavra {

namespace {

using enum RecordValue;

// --- sheets -----------------------------------------------------------------------

constexpr std::array<OutputSheetLayout, 13> kSheets{{
    {OutputSheetId::Info, "Info", "", 0, false},
    {OutputSheetId::Growth, "Growth", "A5:P104", 5, false},
    {OutputSheetId::Resid, "Resid", "A5:L104", 5, false},
    {OutputSheetId::Harvest, "Harvest", "A5:G104", 5, false},
    {OutputSheetId::StBiom, "StBiom", "A6:F105", 6, false},
    {OutputSheetId::SoilC, "SoilC", "A6:L106", 6, true},
    {OutputSheetId::OrgN, "OrgN", "A6:L106", 6, true},
    {OutputSheetId::OrgP, "OrgP", "A6:L106", 6, true},
    {OutputSheetId::MinN, "MinN", "A7:M107", 7, false},
    {OutputSheetId::MinP, "MinP", "A7:M107", 7, true},
    {OutputSheetId::NutBal, "NutBal", "A7:M106", 7, false},
    {OutputSheetId::Erosion, "Erosion", "A6:M105", 6, false},
    {OutputSheetId::SoilProp, "SoilProp", "A6:F105", 6, false},
}};

// --- units and number formats ---------------------------------------------------------

constexpr std::string_view kDmFlow = "kg DM/ha/yr";
// The units without /yr are amounts present in a year, those with it are yearly flows. One sheet
// can mix both: SoilC gives its pools in kg C/ha and what enters or leaves them in kg C/ha/yr.
constexpr std::string_view kDm = "kg DM/ha";
constexpr std::string_view kC = "kg C/ha";
constexpr std::string_view kCFlow = "kg C/ha/yr";
constexpr std::string_view kN = "kg N/ha";
constexpr std::string_view kNFlow = "kg N/ha/yr";
constexpr std::string_view kP = "kg P/ha";
constexpr std::string_view kPFlow = "kg P/ha/yr";
constexpr std::string_view kCN = "kg C/kg N";
// Treated like any other unit text, so a heading with its unit reads "Tree erodibility (factor)".
constexpr std::string_view kFactor = "factor";
constexpr std::string_view kCm = "cm";
constexpr std::string_view kPercent = "% of soil";

// The formats choose the digits shown, enough to tell one year from the next
// without the noise of single precision (0.100000001490116); the cells keep
// every bit of their values.
constexpr std::string_view kYearFormat = "0";
constexpr std::string_view kMass = "0.0";         // kg dry matter, C or N per ha; t soil
constexpr std::string_view kPhosphorus = "0.00";  // kg P per ha, an order of magnitude less
constexpr std::string_view kPercentCN = "0.000";  // per cent of soil (C, N)
constexpr std::string_view kPercentP = "0.0000";  // per cent of soil (P, about 0.01)
constexpr std::string_view kFactorFormat = "0.000";  // erosion factors, 0 to 1
constexpr std::string_view kDepth = "0.00";       // cm
constexpr std::string_view kRatio = "0.0";        // C:N

// --- how a value is made ---------------------------------------------------------------

struct Recipe {
    // The defaults describe a year column, which is why Year() can return an empty recipe.
    ValueSource Source = ValueSource::Year;
    RecordValue Value = None;
    // Which element, nutrient or plant part of the value is meant; it stays 0 for values that have
    // no index, and ValueText then leaves it out.
    int Index = 0;
    // Column letters of the same sheet, such as "BCD", used only when Source is Sum. It is a view,
    // so it must point at text that outlives the table's making, as the literals below do.
    std::string_view Summed;  // letters
    bool InYearZero = false;
};

constexpr Recipe Year() { return {}; }
// Tree and Crop values belong to an area of the farm and count with that area's fraction, as
// ValueText words it; Farm and Record values are taken without one.
constexpr Recipe Tree(RecordValue v, int i = 0) { return {ValueSource::Tree, v, i, {}, false}; }
constexpr Recipe Crop(RecordValue v, int i = 0) { return {ValueSource::Crop, v, i, {}, false}; }
constexpr Recipe Farm(RecordValue v, int i = 0) { return {ValueSource::Farm, v, i, {}, false}; }
constexpr Recipe Record(RecordValue v, int i = 0) { return {ValueSource::FarmRecord, v, i, {}, false}; }
// The letters are turned into column numbers and checked in ColumnOf, not here, so a wrong letter
// shows up when the table is first made.
constexpr Recipe Sum(std::string_view letters) { return {ValueSource::Sum, None, 0, letters, false}; }
// Also written in the year-0 row of its sheet.
constexpr Recipe AtYearZero(Recipe r) {
    // Works on its own copy, so it can wrap any of the recipes above, a sum included:
    // AtYearZero(Sum("BC")).
    r.InYearZero = true;
    return r;
}

// One column as the table below lists it.
struct Entry {
    // Says the same as the entry's position in its sheet. It is there so that the letters in Sum
    // can be checked by eye, and ColumnOf refuses an entry whose letter and position disagree.
    char Letter;
    std::string_view Quantity;
    std::string_view Heading;
    std::string_view Unit;
    std::string_view Format;
    // Where the value comes from, made by one of the recipe functions above.
    Recipe How;
    // An earlier heading of the column, usually with its earlier unit, by which LookUpOutputColumn
    // can still recognise it. Empty when there is none, and the lookup then passes the column
    // over.
    std::string_view Former = {};
    // An explanation of the quantity, handed on to the OutputColumn unchanged; the name lookup
    // does not search it.
    std::string_view Note = {};
};

// The columns of one sheet from A onwards. The position in the vector gives the column number, so
// a column put in the middle shifts all after it, and their letters and the sums that use them
// must be changed too.
struct SheetEntries {
    OutputSheetId Sheet;
    std::vector<Entry> Columns;
};

// Element e: 0 C, 1 N, 2 P; nutrient n: 0 N, 1 P; part k: 0 to 2 above ground, 3 the roots.
std::vector<SheetEntries> Entries() {
    using S = OutputSheetId;
    // Each sheet is listed once, its columns lettered from A without a gap, with the year first. A
    // sum may use only columns to its left, since it is made from values already written in the
    // row, but those may be sums themselves: in Growth, E is B + C + D, G is E + F, and P is G +
    // M, so the farm total rests on two levels of sums below it. The quantity names must be
    // unique, because FindQuantity stops at the first match.
    return {
        {S::Growth,
         {
             {'A', "Growth.Year", "Year", "", kYearFormat, Year()},
             {'B', "Growth.TreeLeaves", "Tree leaves", kDmFlow, kMass, Tree(PartGrowth, 0), "Tree part 1 (kg DM/ha)"},
             {'C', "Growth.TreeFruit", "Tree fruit", kDmFlow, kMass, Tree(PartGrowth, 1), "Tree part 2 (kg DM/ha)"},
             {'D', "Growth.TreeWood", "Tree wood", kDmFlow, kMass, Tree(PartGrowth, 2), "Tree part 3 (kg DM/ha)"},
             {'E', "Growth.TreeAboveGround", "Tree above ground", kDmFlow, kMass, Sum("BCD"),
              "Tree above ground (kg DM/ha)"},
             {'F', "Growth.TreeRoots", "Tree roots", kDmFlow, kMass, Tree(PartGrowth, 3), "Tree roots (kg DM/ha)"},
             {'G', "Growth.TreeTotal", "Tree total", kDmFlow, kMass, Sum("EF"), "Tree total (kg DM/ha)"},
             {'H', "Growth.CropLeavesStraw", "Crop leaves & straw", kDmFlow, kMass, Crop(PartGrowth, 0),
              "Crop part 1 (kg DM/ha)"},
             {'I', "Growth.CropGrain", "Crop grain", kDmFlow, kMass, Crop(PartGrowth, 1), "Crop part 2 (kg DM/ha)"},
             {'J', "Growth.CropStems", "Crop stems", kDmFlow, kMass, Crop(PartGrowth, 2), "Crop part 3 (kg DM/ha)"},
             {'K', "Growth.CropAboveGround", "Crop above ground", kDmFlow, kMass, Sum("HIJ"),
              "Crop above ground (kg DM/ha)"},
             {'L', "Growth.CropRoots", "Crop roots", kDmFlow, kMass, Crop(PartGrowth, 3), "Crop roots (kg DM/ha)"},
             {'M', "Growth.CropTotal", "Crop total", kDmFlow, kMass, Sum("KL"), "Crop total (kg DM/ha)"},
             {'N', "Growth.FarmAboveGround", "Farm above ground", kDmFlow, kMass, Sum("EK"),
              "Farm above ground (kg DM/ha)"},
             {'O', "Growth.FarmRoots", "Farm roots", kDmFlow, kMass, Sum("FL"), "Farm roots (kg DM/ha)"},
             {'P', "Growth.FarmTotal", "Farm total", kDmFlow, kMass, Sum("GM"), "Farm total (kg DM/ha)"},
         }},
        {S::Resid,
         {
             {'A', "Resid.Year", "Year", "", kYearFormat, Year()},
             {'B', "Resid.TreeLeaves", "Tree leaves", kDmFlow, kMass, Tree(PartResidues, 0), "Tree part 1 (kg DM/ha)"},
             {'C', "Resid.TreeFruit", "Tree fruit", kDmFlow, kMass, Tree(PartResidues, 1), "Tree part 2 (kg DM/ha)"},
             {'D', "Resid.TreeWood", "Tree wood", kDmFlow, kMass, Tree(PartResidues, 2), "Tree part 3 (kg DM/ha)"},
             {'E', "Resid.TreeRoots", "Tree roots", kDmFlow, kMass, Tree(PartResidues, 3), "Tree roots (kg DM/ha)"},
             {'F', "Resid.CropLeavesStraw", "Crop leaves & straw", kDmFlow, kMass, Crop(PartResidues, 0),
              "Crop part 1 (kg DM/ha)"},
             {'G', "Resid.CropGrain", "Crop grain", kDmFlow, kMass, Crop(PartResidues, 1), "Crop part 2 (kg DM/ha)"},
             {'H', "Resid.CropStems", "Crop stems", kDmFlow, kMass, Crop(PartResidues, 2), "Crop part 3 (kg DM/ha)"},
             {'I', "Resid.CropRoots", "Crop roots", kDmFlow, kMass, Crop(PartResidues, 3), "Crop roots (kg DM/ha)"},
             {'J', "Resid.TreeTotal", "Tree total", kDmFlow, kMass, Sum("BCDE"), "Tree total (kg DM/ha)"},
             {'K', "Resid.CropTotal", "Crop total", kDmFlow, kMass, Sum("FGHI"), "Crop total (kg DM/ha)"},
             {'L', "Resid.FarmTotal", "Farm total", kDmFlow, kMass, Sum("JK"), "Farm total (kg DM/ha)"},
         }},
        {S::Harvest,
         {
             {'A', "Harvest.Year", "Year", "", kYearFormat, Year()},
             {'B', "Harvest.TreeLeaves", "Tree leaves", kDmFlow, kMass, Tree(PartHarvest, 0), "Tree part 1 (kg DM/ha)"},
             {'C', "Harvest.TreeFruit", "Tree fruit", kDmFlow, kMass, Tree(PartHarvest, 1), "Tree part 2 (kg DM/ha)"},
             {'D', "Harvest.TreeWood", "Tree wood", kDmFlow, kMass, Tree(PartHarvest, 2), "Tree part 3 (kg DM/ha)"},
             {'E', "Harvest.CropLeavesStraw", "Crop leaves & straw", kDmFlow, kMass, Crop(PartHarvest, 0),
              "Crop part 1 (kg DM/ha)"},
             {'F', "Harvest.CropGrain", "Crop grain", kDmFlow, kMass, Crop(PartHarvest, 1), "Crop part 2 (kg DM/ha)"},
             {'G', "Harvest.CropStems", "Crop stems", kDmFlow, kMass, Crop(PartHarvest, 2), "Crop part 3 (kg DM/ha)"},
         }},
        {S::StBiom,
         {
             {'A', "StBiom.Year", "Year", "", kYearFormat, Year()},
             {'B', "StBiom.TreeStanding", "Tree standing biomass", kDm, kMass, Tree(PlantStanding)},
             {'C', "StBiom.CropStanding", "Crop standing biomass", kDm, kMass, Crop(PlantStanding)},
             {'D', "StBiom.PlantC", "Plant carbon", kC, kMass, Farm(PlantC)},
             {'E', "StBiom.SoilC", "Soil organic carbon", kC, kMass, Farm(SoilC)},
             {'F', "StBiom.TotalC", "Total carbon", kC, kMass, Sum("DE")},
         }},
        {S::SoilC,
         {
             {'A', "SoilC.Year", "Year", "", kYearFormat, Year()},
             {'B', "SoilC.Labile", "Labile C", kC, kMass, AtYearZero(Farm(LabilePool, 0))},
             {'C', "SoilC.Humus", "Humus C", kC, kMass, AtYearZero(Farm(HumusPool, 0))},
             {'D', "SoilC.Total", "Total organic C", kC, kMass, AtYearZero(Sum("BC"))},
             {'E', "SoilC.PlantMaterial", "C in plant material", kCFlow, kMass, Farm(MaterialIn, 0),
              "C in plant material (kg C/ha)", "residues and prunings entering the labile pool"},
             {'F', "SoilC.Additions", "C in organic additions", kCFlow, kMass, Farm(AdditionsIn, 0),
              "C in organic additions (kg C/ha)"},
             {'G', "SoilC.Humified", "C humified", kCFlow, kMass, Farm(Humified, 0), "C humified (kg C/ha)",
              "moved from the labile to the humus pool"},
             {'H', "SoilC.LabileDecomposed", "Labile C decomposed", kCFlow, kMass, Farm(LabileDecomp, 0),
              "Labile C decomposed (kg C/ha)"},
             {'I', "SoilC.HumusDecomposed", "Humus C decomposed", kCFlow, kMass, Farm(HumusDecomp, 0),
              "Humus C decomposed (kg C/ha)"},
             {'J', "SoilC.Eroded", "C eroded", kCFlow, kMass, Farm(Eroded, 0), "C eroded (kg C/ha)"},
         }},
        {S::OrgN,
         {
             {'A', "OrgN.Year", "Year", "", kYearFormat, Year()},
             {'B', "OrgN.Labile", "Labile N", kN, kMass, AtYearZero(Farm(LabilePool, 1))},
             {'C', "OrgN.Humus", "Humus N", kN, kMass, AtYearZero(Farm(HumusPool, 1))},
             {'D', "OrgN.Total", "Total organic N", kN, kMass, Sum("BC")},
             {'E', "OrgN.Gains", "N gains", kNFlow, kMass, Farm(NGains), "N gains (kg N/ha)",
              "yearly gain of the labile pool"},
             {'F', "OrgN.PlantMaterial", "N in plant material", kNFlow, kMass, Farm(MaterialIn, 1),
              "N in plant material (kg N/ha)", "residues and prunings entering the labile pool"},
             {'G', "OrgN.Additions", "N in organic additions", kNFlow, kMass, Farm(AdditionsIn, 1),
              "N in organic additions (kg N/ha)"},
             {'H', "OrgN.Humified", "N humified", kNFlow, kMass, Farm(Humified, 1), "N humified (kg N/ha)",
              "moved from the labile to the humus pool"},
             {'I', "OrgN.LabileDecomposed", "Labile N decomposed", kNFlow, kMass, Farm(LabileDecomp, 1),
              "Labile N decomposed (kg N/ha)"},
             {'J', "OrgN.HumusDecomposed", "Humus N decomposed", kNFlow, kMass, Farm(HumusDecomp, 1),
              "Humus N decomposed (kg N/ha)"},
             {'K', "OrgN.Eroded", "N eroded", kNFlow, kMass, Farm(Eroded, 1), "N eroded (kg N/ha)"},
             {'L', "OrgN.CNRatio", "C:N ratio", kCN, kRatio, Farm(CNRatio), "C:N ratio",
              "of the soil organic matter"},
         }},
        {S::OrgP,
         {
             {'A', "OrgP.Year", "Year", "", kYearFormat, Year()},
             {'B', "OrgP.Labile", "Labile P", kP, kPhosphorus, AtYearZero(Farm(LabilePool, 2))},
             {'C', "OrgP.Humus", "Humus P", kP, kPhosphorus, AtYearZero(Farm(HumusPool, 2))},
             {'D', "OrgP.Total", "Total organic P", kP, kPhosphorus, Sum("BC")},
             {'E', "OrgP.PlantMaterial", "P in plant material", kPFlow, kPhosphorus, Farm(MaterialIn, 2),
              "P in plant material (kg P/ha)", "residues and prunings entering the labile pool"},
             {'F', "OrgP.Additions", "P in organic additions", kPFlow, kPhosphorus, Farm(AdditionsIn, 2),
              "P in organic additions (kg P/ha)"},
             {'G', "OrgP.Humified", "P humified", kPFlow, kPhosphorus, Farm(Humified, 2), "P humified (kg P/ha)",
              "moved from the labile to the humus pool"},
             {'H', "OrgP.LabileDecomposed", "Labile P decomposed", kPFlow, kPhosphorus, Farm(LabileDecomp, 2),
              "Labile P decomposed (kg P/ha)"},
             {'I', "OrgP.HumusDecomposed", "Humus P decomposed", kPFlow, kPhosphorus, Farm(HumusDecomp, 2),
              "Humus P decomposed (kg P/ha)"},
             {'J', "OrgP.Eroded", "P eroded", kPFlow, kPhosphorus, Farm(Eroded, 2), "P eroded (kg P/ha)"},
         }},
        {S::MinN,
         {
             {'A', "MinN.Year", "Year", "", kYearFormat, Year()},
             {'B', "MinN.PlantMaterial", "N from plant material", kNFlow, kMass, Farm(MaterialMin, 0),
              "N from plant material (kg N/ha)", "released by residues and prunings"},
             {'C', "MinN.Decomposition", "N from decomposition", kNFlow, kMass, Farm(DecompMin, 0),
              "N from decomposition (kg N/ha)", "of both organic pools"},
             {'D', "MinN.Gains", "N gains", kNFlow, kMass, Farm(Gains, 0), "N gains (kg N/ha)",
              "yearly gains and gains through the plants"},
             {'E', "MinN.Ash", "N from ash", kNFlow, kMass, Farm(AshIn, 0), "N from ash (kg N/ha)", "from burning"},
             {'F', "MinN.Fertiliser", "N from fertiliser", kNFlow, kMass, Farm(FertiliserIn, 0),
              "N from fertiliser (kg N/ha)", "applied"},
             {'G', "MinN.Leached", "N leached", kNFlow, kMass, Farm(LeachedTotal, 0), "N leached (kg N/ha)",
              "from the available pool and the fertiliser"},
             {'H', "MinN.Lost", "N lost (loss process 1)", kNFlow, kMass, Farm(NLoss1Total),
              "N lost (loss process 1) (kg N/ha)", "by the first loss process, also of the fertiliser"},
             {'I', "MinN.Uptake", "N uptake", kNFlow, kMass, Farm(Uptake, 0), "N uptake (kg N/ha)",
              "by the tree and the crop"},
             {'J', "MinN.Fixed", "N fixed", kNFlow, kMass, Farm(NFixed), "N fixed (kg N/ha)",
              "by the plants; not in the sums"},
             {'K', "MinN.Inputs", "Total N inputs", kNFlow, kMass, Sum("BCDEF"), "Total N inputs (kg N/ha)"},
             {'L', "MinN.Removals", "Total N removals", kNFlow, kMass, Sum("GHI"), "Total N removals (kg N/ha)"},
         }},
        {S::MinP,
         {
             {'A', "MinP.Year", "Year", "", kYearFormat, AtYearZero(Year())},
             {'B', "MinP.PlantMaterial", "P from plant material", kPFlow, kPhosphorus,
              AtYearZero(Farm(MaterialMin, 1)), "P from plant material (kg P/ha)",
              "released by residues and prunings"},
             {'C', "MinP.Decomposition", "P from decomposition", kPFlow, kPhosphorus, AtYearZero(Farm(DecompMin, 1)),
              "P from decomposition (kg P/ha)", "of both organic pools"},
             {'D', "MinP.Gains", "P gains", kPFlow, kPhosphorus, AtYearZero(Farm(Gains, 1)), "P gains (kg P/ha)",
              "yearly gains, through the plants and from the reserve"},
             {'E', "MinP.Ash", "P from ash", kPFlow, kPhosphorus, AtYearZero(Farm(AshIn, 1)), "P from ash (kg P/ha)",
              "from burning"},
             {'F', "MinP.Fertiliser", "P from fertiliser", kPFlow, kPhosphorus, AtYearZero(Farm(FertiliserIn, 1)),
              "P from fertiliser (kg P/ha)", "applied"},
             {'G', "MinP.Leached", "P leached", kPFlow, kPhosphorus, AtYearZero(Farm(LeachedTotal, 1)),
              "P leached (kg P/ha)", "from the available pool and the fertiliser"},
             {'H', "MinP.Lost", "P lost", kPFlow, kPhosphorus, AtYearZero(Farm(PLostTotal)), "P lost (kg P/ha)",
              "fixed by the soil, also of the fertiliser"},
             {'I', "MinP.Uptake", "P uptake", kPFlow, kPhosphorus, AtYearZero(Farm(Uptake, 1)), "P uptake (kg P/ha)",
              "by the tree and the crop"},
             {'J', "MinP.Pool", "Mineral P pool", kP, kPhosphorus, AtYearZero(Farm(MineralPool, 1)), {},
              "the available pool; not in the sums"},
             {'K', "MinP.Inputs", "Total P inputs", kPFlow, kPhosphorus, AtYearZero(Sum("BCDEF")),
              "Total P inputs (kg P/ha)"},
             {'L', "MinP.Removals", "Total P removals", kPFlow, kPhosphorus, AtYearZero(Sum("GHI")),
              "Total P removals (kg P/ha)"},
         }},
        {S::NutBal,
         {
             {'A', "NutBal.Year", "Year", "", kYearFormat, Year()},
             {'B', "NutBal.TreeNDemand", "Tree N demand", kNFlow, kMass, Tree(Demand, 0), "Tree N demand (kg N/ha)",
              "of the tree's potential growth"},
             {'C', "NutBal.TreeNSupply", "Tree N supply", kNFlow, kMass, Tree(Supply, 0), "Tree N supply (kg N/ha)",
              "available to the tree"},
             {'D', "NutBal.CropNDemand", "Crop N demand", kNFlow, kMass, Crop(Demand, 0), "Crop N demand (kg N/ha)",
              "of the crop's potential growth"},
             {'E', "NutBal.CropNSupply", "Crop N supply", kNFlow, kMass, Crop(Supply, 0), "Crop N supply (kg N/ha)",
              "available to the crop"},
             {'F', "NutBal.TotalNDemand", "Total N demand", kNFlow, kMass, Sum("BD"), "Total N demand (kg N/ha)"},
             {'G', "NutBal.TotalNSupply", "Total N supply", kNFlow, kMass, Sum("CE"), "Total N supply (kg N/ha)"},
             {'H', "NutBal.TreePDemand", "Tree P demand", kPFlow, kPhosphorus, Tree(Demand, 1),
              "Tree P demand (kg P/ha)", "of the tree's potential growth"},
             {'I', "NutBal.TreePSupply", "Tree P supply", kPFlow, kPhosphorus, Tree(Supply, 1),
              "Tree P supply (kg P/ha)", "available to the tree"},
             {'J', "NutBal.CropPDemand", "Crop P demand", kPFlow, kPhosphorus, Crop(Demand, 1),
              "Crop P demand (kg P/ha)", "of the crop's potential growth"},
             {'K', "NutBal.CropPSupply", "Crop P supply", kPFlow, kPhosphorus, Crop(Supply, 1),
              "Crop P supply (kg P/ha)", "available to the crop"},
             {'L', "NutBal.TotalPDemand", "Total P demand", kPFlow, kPhosphorus, Sum("HJ"), "Total P demand (kg P/ha)"},
             {'M', "NutBal.TotalPSupply", "Total P supply", kPFlow, kPhosphorus, Sum("IK"), "Total P supply (kg P/ha)"},
         }},
        {S::Erosion,
         {
             {'A', "Erosion.Year", "Year", "", kYearFormat, Year()},
             {'B', "Erosion.Factor1", "Erosion factor 1", "t soil/ha/yr", kMass, Record(ErosionFact1),
              "Erosion factor 1", "erosivity of the climate"},
             {'C', "Erosion.TreeErodibility", "Tree erodibility", kFactor, kFactorFormat, Record(TreeErodibility),
              "Tree erodibility", "of the soil in the tree area"},
             {'D', "Erosion.CropErodibility", "Crop erodibility", kFactor, kFactorFormat, Record(CropErodibility),
              "Crop erodibility", "of the soil in the crop area"},
             {'E', "Erosion.Factor3", "Erosion factor 3", kFactor, kFactorFormat, Record(ErosionFact3),
              "Erosion factor 3", "slope factor"},
             {'F', "Erosion.TreeCover", "Tree cover factor", kFactor, kFactorFormat, Record(TreeCover),
              "Tree cover factor"},
             {'G', "Erosion.CropCover", "Crop cover factor", kFactor, kFactorFormat, Record(CropCover),
              "Crop cover factor"},
             {'H', "Erosion.ControlFactor", "Control factor", kFactor, kFactorFormat, Record(ControlFactor),
              "Control factor", "erosion control; 1 without it"},
             {'I', "Erosion.FarmErosion", "Farm erosion", "kg soil/ha/yr", kMass, Record(FarmErosion),
              "Farm erosion (kg/ha/yr)", "soil eroded from the farm"},
             {'J', "Erosion.TreeErodedC", "Tree eroded C", kCFlow, kMass, Record(TreeEroded, 0),
              "Tree eroded C (kg/ha)", "per ha of the tree area"},
             {'K', "Erosion.TreeErodedN", "Tree eroded N", kNFlow, kMass, Record(TreeEroded, 1),
              "Tree eroded N (kg/ha)", "per ha of the tree area"},
             {'L', "Erosion.TreeErodedP", "Tree eroded P", kPFlow, kPhosphorus, Record(TreeEroded, 2),
              "Tree eroded P (kg/ha)", "per ha of the tree area"},
             {'M', "Erosion.TreeSoilDepth", "Tree soil depth", kCm, kDepth, Record(TreeDepth), {},
              "of the tree area"},
         }},
        {S::SoilProp,
         {
             {'A', "SoilProp.Year", "Year", "", kYearFormat, Year()},
             {'B', "SoilProp.Depth", "Soil depth", kCm, kDepth, Farm(Depth)},
             {'C', "SoilProp.TopsoilC", "Topsoil C", kPercent, kPercentCN, Farm(TopsoilPct, 0), "Topsoil C (%)",
              "organic carbon content"},
             {'D', "SoilProp.TopsoilN", "Topsoil N", kPercent, kPercentCN, Farm(TopsoilPct, 1), "Topsoil N (%)",
              "organic nitrogen content"},
             {'E', "SoilProp.TopsoilP", "Topsoil P", kPercent, kPercentP, Farm(TopsoilPct, 2), "Topsoil P (%)",
              "organic phosphorus content"},
             {'F', "SoilProp.MineralP", "Mineral P", kP, kPhosphorus, Farm(MineralP), "Mineral P",
              "mineral phosphorus of the soil"},
         }},
    };
}

// A wrong entry is a mistake in the table above and not in a user's input, hence logic_error. The
// message starts with the quantity so that the entry can be found. Being noreturn, it can end a
// check without a return after it.
[[noreturn]] void Broken(std::string_view quantity, const std::string& what) {
    throw std::logic_error("the output column " + std::string(quantity) + " " + what);
}

// Turns an entry into the public record, checking on the way what the compiler cannot: that the
// letter fits the position and that each sum refers to columns before it. `column` counts from 1,
// so 1 is A.
OutputColumn ColumnOf(OutputSheetId sheet, int column, const Entry& e) {
    // The third entry of a sheet has column 3 and must be lettered 'A' + 3 - 1, which is 'C'. This
    // holds for single letters, so up to column 26; the widest sheet here, Growth, ends at P,
    // column 16.
    if (e.Letter != 'A' + column - 1) Broken(e.Quantity, "is listed as column " + std::string(1, e.Letter));
    OutputColumn c;
    c.Sheet = sheet;
    c.Column = column;
    c.Quantity = e.Quantity;
    c.Heading = e.Heading;
    c.Unit = e.Unit;
    c.Format = e.Format;
    c.Source = e.How.Source;
    c.Value = e.How.Value;
    c.Index = e.How.Index;
    c.InYearZero = e.How.InYearZero;
    c.Note = e.Note;
    c.Former = e.Former;
    // Must come before the loop, which writes into the fixed array Summed without a check of its
    // own. The longest sums in the table have five letters ("BCDEF").
    if (e.How.Summed.size() > c.Summed.size()) Broken(e.Quantity, "sums too many columns");
    for (std::size_t i = 0; i < e.How.Summed.size(); ++i) {
        // 'B' becomes 2 and 'K' becomes 11, the same numbering from 1 that Column has. The number
        // 0 is thus never a summed column and can mark the end of the list for ValueText.
        const int summed = e.How.Summed[i] - 'A' + 1;
        // A sum is made of the row's values already written.
        if (summed < 2 || summed >= column) Broken(e.Quantity, "sums a column that does not come before it");
        // Column 1 is the year and is refused above, as is the column itself and anything to its
        // right. What passes lies between 2 and 25 for lettered columns, so the narrow type holds
        // it.
        c.Summed[i] = static_cast<signed char>(summed);
    }
    return c;
}

// Owns the columns and also points into them. Moving a Table keeps the vector's storage and so the
// spans, but a copy would get a new vector while its spans still pointed into the old one.
struct Table {
    std::vector<OutputColumn> Columns;
    // One span for each sheet, indexed by the number of its OutputSheetId. Info has no entries, so
    // its span stays empty.
    std::array<std::span<const OutputColumn>, 13> BySheet{};
};

// Makes the flat list in the order of Entries and, as each sheet is finished, the span that covers
// its part of the list. Throws std::logic_error through ColumnOf when an entry is wrong.
Table MakeTable() {
    Table t;
    const std::vector<SheetEntries> entries = Entries();
    std::size_t count = 0;
    // Counted in a pass of its own because the exact number must be known before the first span is
    // taken.
    for (const SheetEntries& s : entries) count += s.Columns.size();
    // Without this, a later push_back could move the vector's elements and leave the spans of the
    // earlier sheets dangling.
    t.Columns.reserve(count);  // the spans below point into it
    for (const SheetEntries& s : entries) {
        // Where this sheet's columns begin in the flat list; together with their number it gives
        // the span below. Growth, listed first with 16 columns, covers 0 to 15, and Resid begins
        // at 16.
        const std::size_t first = t.Columns.size();
        for (std::size_t i = 0; i < s.Columns.size(); ++i)
            t.Columns.push_back(ColumnOf(s.Sheet, static_cast<int>(i) + 1, s.Columns[i]));
        // The sheet's number chooses the place, not its position in Entries, so the sheets may be
        // listed in any order. A sheet listed twice would keep only its second group here, while
        // the flat list held both.
        t.BySheet[static_cast<std::size_t>(s.Sheet)] = std::span<const OutputColumn>(t.Columns).subspan(first, s.Columns.size());
    }
    // The local is built in place or moved, never copied, which is what keeps the spans valid.
    return t;
}

const Table& TheTable() {
    // Made on the first call and only once, also when several threads call at the same time. If
    // MakeTable throws, the exception reaches that caller and the next call tries again.
    static const Table table = MakeTable();
    return table;
}

// Tells ValueText whether a value is one of several, by element, nutrient or plant part, and needs
// its index shown. A new RecordValue with an index has to be added here; otherwise it falls to the
// default and its columns are described without the index, so that C, N and P would read alike.
bool HasIndex(RecordValue v) {
    switch (v) {
        case PartGrowth: case PartResidues: case PartHarvest: case Demand: case Supply: case LabilePool:
        case HumusPool: case MaterialIn: case AdditionsIn: case Humified: case LabileDecomp: case HumusDecomp:
        case Eroded: case MineralPool: case MaterialMin: case DecompMin: case Gains: case FertiliserIn: case AshIn:
        case LeachedTotal: case Uptake: case TopsoilPct: case TreeEroded:
            return true;
        default:
            return false;
    }
}

// The heading's text before its unit: "N lost (loss process 1)" from
// "N lost (loss process 1) (kg N/ha)"; the whole text when it ends in no
// parenthesis.
std::string_view NameOf(std::string_view heading) {
    // The test is on the end of the text, so that a parenthesis in the middle of a name is not
    // mistaken for a unit.
    if (!heading.ends_with(')')) return heading;
    // The last " (" opens the unit; searching from the front would also cut off the "(loss process
    // 1)" that belongs to the name. "Topsoil C (%)" gives "Topsoil C".
    const auto open = heading.rfind(" (");
    // A text that ends in ')' but has no " (" is returned whole.
    return open == std::string_view::npos ? heading : heading.substr(0, open);
}

// The text before a heading's first parenthesis: "N lost".
std::string_view ShortNameOf(std::string_view heading) { return heading.substr(0, heading.find(" (")); }

// Puts names in double quotes for the messages of LookUpOutputColumn, so that their spaces and
// parentheses are seen to belong to the name.
std::string Quoted(std::string_view text) {
    std::string out(1, '"');
    out.append(text);
    out += '"';
    return out;
}

}  // namespace

// Uses the id's number as the index, so kSheets must list the sheets in the order of the
// enumerators; a sheet put in the wrong place would silently get another's layout.
const OutputSheetLayout& OutputSheetLayoutOf(OutputSheetId Id) {
    const auto i = static_cast<std::size_t>(Id);
    // Catches a number cast to the enum that names no sheet, before it is used as an index.
    if (i >= kSheets.size()) throw std::invalid_argument("no output sheet of that id");
    return kSheets[i];
}

// The match is exact, capitals included. Info is found as well, although it has no columns in the
// table, so a result does not promise that OutputColumnsOf returns any.
std::optional<OutputSheetId> OutputSheetNamed(std::string_view Name) {
    for (const OutputSheetLayout& s : kSheets)
        if (s.Name == Name) return s.Id;
    return std::nullopt;
}

// Gives the enumerator's name as text, for ValueText. The names stand in the order of the
// enumerators, since the value's number is the index; None comes first and has an empty name.
std::string_view RecordValueName(RecordValue Value) {
    static constexpr std::array<std::string_view, 43> names{
        "",           "PartGrowth",   "PartResidues", "PartHarvest",  "PlantStanding",   "PlantC",
        "SoilC",      "Demand",       "Supply",       "LabilePool",   "HumusPool",       "MaterialIn",
        "AdditionsIn", "Humified",    "NGains",       "LabileDecomp", "HumusDecomp",     "Eroded",
        "CNRatio",    "MineralPool",  "MaterialMin",  "DecompMin",    "Gains",           "FertiliserIn",
        "AshIn",      "LeachedTotal", "Uptake",       "NLoss1Total",  "NFixed",          "PLostTotal",
        "Depth",      "TopsoilPct",   "MineralP",     "ErosionFact1", "TreeErodibility", "CropErodibility",
        "ErosionFact3", "TreeCover",  "CropCover",    "ControlFactor", "FarmErosion",    "TreeEroded",
        "TreeDepth"};
    // Fails the build when an enumerator is added without the array growing with it: TreeDepth
    // must be the last, number 42 of 43 names. It checks only the count. Two names in the wrong
    // order, or a larger array with a name forgotten, would still compile and give wrong or empty
    // texts.
    static_assert(static_cast<std::size_t>(TreeDepth) == names.size() - 1);
    // The index is not checked, so Value must be one of the enumerators.
    return names[static_cast<std::size_t>(Value)];
}

// The columns of all sheets, sheet by sheet and from left to right, the year columns among them; a
// caller that wants only outputs has to skip those with the source Year.
std::span<const OutputColumn> OutputColumns() { return TheTable().Columns; }

// Empty for Info. A number beyond the last sheet throws std::out_of_range from at(), unlike
// OutputSheetLayoutOf, which throws std::invalid_argument.
std::span<const OutputColumn> OutputColumnsOf(OutputSheetId Sheet) {
    return TheTable().BySheet.at(static_cast<std::size_t>(Sheet));
}

// Finds a column by its full name, such as "SoilC.Total", with capitals as listed; nullptr when
// there is none. Names like "Growth.Year" are found too, so a caller that needs a real output must
// look at Source, as LookUpOutputColumn does.
const OutputColumn* FindQuantity(std::string_view Quantity) {
    for (const OutputColumn& c : OutputColumns())
        if (c.Quantity == Quantity) return &c;
    return nullptr;
}

std::string HeadingWithUnit(const OutputColumn& Column) {
    std::string out;
    // The 3 is for the space and the two parentheses around the unit.
    out.reserve(Column.Heading.size() + Column.Unit.size() + 3);
    out.append(Column.Heading);
    // "Tree leaves" becomes "Tree leaves (kg DM/ha/yr)", while the year has no unit and stays
    // "Year" without empty parentheses.
    if (!Column.Unit.empty()) out.append(" (").append(Column.Unit).append(")");
    return out;
}

// The spreadsheet's letters for a column counted from 1; 0 or a negative number gives an empty
// text.
std::string ColumnLetters(int Column) {
    std::string letters;
    // The letters run from 1 to 26 with no zero, hence the c - 1 in both places. The last letter
    // is found first, so each new one goes in front. For 28, 27 % 26 is 1 and gives B, then 27 /
    // 26 is 1 and gives A: "AB". For 26, 25 gives Z and 25 / 26 ends the loop.
    for (int c = Column; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters;
}

// Describes in words how a column's value is made, from the same fields the table sets:
// Growth.TreeLeaves reads "tree area's PartGrowth[0] × its fraction", SoilC.Labile "farm's
// LabilePool[0]" and Growth.TreeAboveGround "B + C + D".
std::string ValueText(const OutputColumn& Column) {
    std::string value(RecordValueName(Column.Value));
    if (HasIndex(Column.Value)) value.append("[").append(std::to_string(Column.Index)).append("]");
    const auto text = [&](std::string_view before, std::string_view after) {
        // append returns a reference to the temporary string, but the lambda's deduced return type
        // is a plain std::string, so the caller gets its own copy. A reference as return type
        // would dangle.
        return std::string(before).append(value).append(after);
    };
    switch (Column.Source) {
        case ValueSource::Year: return "the year";
        case ValueSource::Tree: return text("tree area's ", " × its fraction");
        case ValueSource::Crop: return text("crop area's ", " × its fraction");
        case ValueSource::Farm: return text("farm's ", "");
        case ValueSource::FarmRecord: return text("farm record's ", "");
        // The only source that leaves the switch without returning; its text is put together
        // below.
        case ValueSource::Sum: break;
    }
    std::string sum;
    for (signed char c : Column.Summed) {
        // The list of summed columns ends at the first 0, since most sums fill only part of the
        // array.
        if (c == 0) break;
        if (!sum.empty()) sum += " + ";
        sum += ColumnLetters(c);
    }
    return sum;
}

// Tries the name as a quantity, then as a current heading of the sheet, then as a former one, and
// stops at the first that fits. A failure is not thrown: Error then holds a message for the user,
// and Column is not set. On success only Column is set.
OutputColumnLookup LookUpOutputColumn(std::optional<OutputSheetId> Sheet, std::string_view Name) {
    OutputColumnLookup found;
    // A quantity name already says its sheet, so none need be given; one that is given must agree,
    // and "SoilC.Total" asked for on Growth is an error that names both sheets.
    if (const OutputColumn* c = FindQuantity(Name)) {
        // The year columns are in the table and would be found like any other, but they only label
        // the rows.
        if (c->Source == ValueSource::Year)
            found.Error = "the year (" + std::string(Name) + ") is not an output";
        else if (Sheet && *Sheet != c->Sheet)
            found.Error = "the column " + Quoted(Name) + " is on the sheet " +
                          std::string(OutputSheetLayoutOf(c->Sheet).Name) + ", not " +
                          std::string(OutputSheetLayoutOf(*Sheet).Name);
        else
            found.Column = c;
        return found;
    }
    // A heading alone does not settle the column: "Tree leaves" stands on Growth, Resid and
    // Harvest.
    if (!Sheet) {
        found.Error = "no quantity " + Quoted(Name) + " (a quantity is named SHEET.NAME, e.g. \"SoilC.Total\"; " +
                      "a column named by its heading needs its sheet)";
        return found;
    }
    // All current headings are tried before any former one, so that a name in use today wins over
    // the same name that another column once had.
    for (const OutputColumn& c : OutputColumnsOf(*Sheet)) {
        // Skipped so that "Year" does not match; it ends in the last message below, which does not
        // list it either.
        if (c.Source == ValueSource::Year) continue;
        // Three spellings fit: for MinN.Lost these are "N lost (loss process 1)", the same
        // followed by " (kg N/ha/yr)", and plain "N lost".
        if (Name == c.Heading || Name == HeadingWithUnit(c) || Name == ShortNameOf(c.Heading)) {
            found.Column = &c;
            return found;
        }
    }
    // No test for the year is needed in this loop, since the year columns have no former heading.
    for (const OutputColumn& c : OutputColumnsOf(*Sheet)) {
        // The former heading fits with its old unit, without it, or cut at its first parenthesis.
        if (c.Former.empty() || (Name != c.Former && Name != NameOf(c.Former) && Name != ShortNameOf(c.Former)))
            continue;
        // Only the unit changed: the same column under its old name.
        if (NameOf(c.Former) == c.Heading) {
            // "C humified (kg C/ha)" without its unit is still the heading of SoilC.Humified, so
            // the old name is accepted without a word.
            found.Column = &c;
        } else {
            // The name itself was replaced, so the user is told the new one instead of being given
            // the column: "Tree part 1" on Growth is now "Tree leaves" (Growth.TreeLeaves).
            found.Error = "the column " + Quoted(Name) + " is now " + Quoted(c.Heading) + " (" +
                          std::string(c.Quantity) + ")";
        }
        return found;
    }
    std::string known;
    for (const OutputColumn& c : OutputColumnsOf(*Sheet)) {
        if (c.Source == ValueSource::Year) continue;
        // Gives heading and quantity name together, since either can be used for the next try.
        known += (known.empty() ? "" : ", ") + Quoted(c.Heading) + " (" + std::string(c.Quantity) + ")";
    }
    found.Error = "the sheet " + std::string(OutputSheetLayoutOf(*Sheet).Name) + " has no column " + Quoted(Name) +
                  " (its columns: " + known + ")";
    return found;
}

}  // namespace pkavra
