// "Input Template.xlsx": the five sheets of parameters that Pkavra reads,
// each range beside a label and a unit, filled with a runnable example, and
// the sheet "Observed" for observations of the farm, empty. The site parameters are
// those of the default site classification (lowland subhumid, gentle slope,
// free drainage, felsic, medium texture, acid, intermediate fertility); the
// land use is a hedgerow intercropping system of two periods over 30 years.
//
// Layout rule on every sheet: column B holds the labels, the values start in
// column C (column D on "Info"), and the unit stands right of a one- or
// two-column range or in a units row above a wider table.
#include "TemplateWriter.h"
#include "Templates.h"
#include "io/OutputColumns.h"
#include "model/UParamRanges.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pkavra::templates {

namespace {

using Cell = std::optional<double>;
// Columns and rows count from 1, as the letters and numbers of the workbook do: A is 1, B is 2.
constexpr int kLabelCol = 2;  // B
constexpr int kValueCol = 3;  // C

// The position in the array is the part number, which is also the order of the columns in the
// tables below. Reordering the names would put them over the wrong values.
const std::array<const char*, 3> kTreeParts = {"Leaves (part 0)", "Fruit (part 1)",
                                               "Wood (part 2)"};
const std::array<const char*, 3> kCropParts = {"Leaves & straw (part 0)", "Grain (part 1)",
                                               "Stems (part 2)"};

// One line of a named range. `values` may be shorter than the range is wide: the cells left over
// are written as blank input cells.
struct Row {
    std::string label;
    std::vector<Cell> values;
    std::string unit;  // written right of the range when not empty
};

// Each block of the range's cells that the parameter table describes gets
// its hard limits as a data-validation rule, and its meaning, unit and usual
// values as the message shown when a cell is selected.
void ValidateParameters(Sheet& sheet, const std::string& range, int firstRow, int firstCol) {
    // Row and Col of an entry count from 1 within the range, hence the -1 for its first cell and
    // the -2 for its last. For a range starting at C9 (row 9, column 3), an entry at row 2, column
    // 1 that is one row high and two columns wide covers rows 10 to 10 and columns 3 to 4, which
    // is C10:D10.
    for (const ParamEntry* e : EntriesOf(range)) {
        // The limits are low, high, whether the low end is excluded, whether the high end is
        // excluded, and whether whole numbers are required. Flags count as whole numbers.
        const Sheet::Limits limits{e->Hard.Lo, e->Hard.Hi, e->Hard.LoOpen, e->Hard.HiOpen,
                                   e->Kind == ParamKind::Integer || e->Kind == ParamKind::Flag};
        const std::string message = std::string(e->Meaning) + " (" + e->Unit + "). Allowed: " +
                                    e->Hard.Text(e->Kind) + ". Usual: " + e->Plausible.Text(e->Kind) + ".";
        sheet.Validate(firstRow + e->Row - 1, firstCol + e->Col - 1, firstRow + e->Row + e->Rows - 2,
                       firstCol + e->Col + e->Cols - 2, limits, range, message);
    }
}

// The parameter range of that name: the template names only the ranges the
// parameter table knows, on their sheet and of their size.
const ParamRange& TableRange(const Sheet& sheet, const std::string& name, std::size_t rows) {
    // A mismatch is a mistake in this file and not in a user's input, so it is thrown as a
    // logic_error. The check covers the name, the sheet and the number of rows; the width is not
    // checked but taken from the table by the caller.
    const ParamRange* range = ParamRangeOf(name);
    if (!range) throw std::logic_error(name + " is not a range of the parameter table");
    if (sheet.Name() != range->Sheet || rows != static_cast<std::size_t>(range->Rows))
        throw std::logic_error(name + " must have " + std::to_string(range->Rows) + " rows on the sheet " +
                               range->Sheet);
    return *range;
}

// Writes `rows` from `firstRow` on: label in column B, values from `firstCol`
// over the range's columns, unit after the last value column; then names the
// whole rectangle.
void NamedRange(Sheet& sheet, const std::string& name, int firstRow, int firstCol, const std::vector<Row>& rows) {
    // The width comes from the parameter table and the height from `rows`. The check throws before
    // a cell of the range is written.
    const int columns = TableRange(sheet, name, rows.size()).Cols;
    int row = firstRow;
    for (const Row& r : rows) {
        sheet.Label(row, kLabelCol, r.label);
        for (int c = 0; c < columns; ++c) {
            // Missing values become empty cells, which still go through Input like the filled
            // ones. Values beyond the width of the range are not written, and nothing reports
            // them.
            const Cell value = c < static_cast<int>(r.values.size()) ? r.values[c] : Cell{};
            sheet.Input(row, firstCol + c, value);
        }
        // The unit column follows the width of the range: a range of one column starting in C has
        // its unit in D, one of two columns in E.
        if (!r.unit.empty()) sheet.Unit(row, firstCol + columns, r.unit);
        ++row;
    }
    // `row` now stands one below the last row, hence the -1. NPeriods has one row at 4, so `row`
    // is 5 here and the name covers row 4 alone.
    sheet.DefineName(name, firstRow, firstCol, row - 1, firstCol + columns - 1);
    ValidateParameters(sheet, name, firstRow, firstCol);
}

// A row "Period 1".."Period 5" for each period the model has room for; the
// periods that `values` leaves out stay blank (they are read only when
// NPeriods reaches them).
std::vector<Row> PeriodRows(const std::vector<std::vector<Cell>>& values,
                            const std::string& unit = "") {
    // Gives MaxPeriods rows however few are filled in, because a per-period range has a fixed
    // height and TableRange refuses a shorter one. A period without values gets a label and blank
    // cells.
    std::vector<Row> rows;
    for (int p = 0; p < MaxPeriods; ++p) {
        Row row{"Period " + std::to_string(p + 1), {}, unit};
        if (p < static_cast<int>(values.size())) row.values = values[p];
        rows.push_back(row);
    }
    return rows;
}

// Headings "Tree" over the first three columns and "Crop" over the next three,
// with the part names below.
void PartHeadings(Sheet& sheet, int row, int firstCol) {
    // Uses two rows, `row` and the one below, and six columns. The order is that of the values in
    // a partition table: three tree parts, then three crop parts.
    sheet.GroupHeading(row, firstCol, firstCol + 2, "Tree");
    sheet.GroupHeading(row, firstCol + 3, firstCol + 5, "Crop");
    for (int k = 0; k < 3; ++k) {
        sheet.Heading(row + 1, firstCol + k, kTreeParts[k]);
        sheet.Heading(row + 1, firstCol + 3 + k, kCropParts[k]);
    }
}

// A per-period table of one partition fraction: section title, headings and
// five period rows of six columns (tree parts 0-2, crop parts 0-2).
void PartitionTable(Sheet& sheet, const std::string& name, int sectionRow,
                    const std::string& title, const std::vector<std::vector<Cell>>& periods) {
    // The title stands at sectionRow, the headings in the two rows below, and the periods from
    // sectionRow + 3. Harvest at 15 has headings in 16 and 17 and values in 18 to 22, so the next
    // table can start at 24 with one empty row between. A caller that moves a table has to keep
    // these eight rows free.
    sheet.Section(sectionRow, title);
    PartHeadings(sheet, sectionRow + 1, kValueCol);
    NamedRange(sheet, name, sectionRow + 3, kValueCol, PeriodRows(periods));
}

// "periods (1 to 5)": the count's unit and its limits.
std::string CountUnit(const char* range) {
    // Reads the first cell's entry without a null test, so the range has to be one the parameter
    // table describes.
    const ParamEntry& e = *EntryFor(range, 1, 1);
    return std::string(e.Unit) + " (" + e.Hard.Text(e.Kind) + ")";
}

// The unit over column c of a per-period table (its units row): the table's,
// and for a flag how it is typed.
std::string ColumnUnitOf(const char* range, int c) {
    // `c` counts from 1 within the range, not from column A; callers with a loop from 0 pass c +
    // 1. The entry of the first row speaks for the whole column, since the periods below share its
    // unit.
    const ParamEntry& e = *EntryFor(range, 1, c);
    return e.Kind == ParamKind::Flag ? "flag 0/1" : e.Unit;
}

// Two headings over C and D. Some tables use their two columns for areas or for kinds of nutrient,
// and pass their own words.
void TreeCropHeadings(Sheet& sheet, int row, const char* tree = "Tree",
                      const char* crop = "Crop") {
    sheet.Heading(row, kValueCol, tree);
    sheet.Heading(row, kValueCol + 1, crop);
}

// ------------------------------------------------------------------ Info

void WriteInfo(Workbook& book) {
    // This sheet holds text, so its cells are written with InputText and get no numeric limits.
    // The values stand in D because C holds the hints.
    Sheet sheet = book.AddSheet("Info");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 26);
    sheet.ColumnWidth(3, 3, 44);
    sheet.ColumnWidth(4, 4, 70);
    sheet.Title(1, "Site and data source");
    sheet.Note(2, 1,
               "Pkavra reads the yellow cells. D5 to D17 describe the data set and are copied to "
               "the output; the site classes below are written by \"Set Defaults\".");

    sheet.Heading(4, 2, "Item");
    sheet.Heading(4, 3, "Hint");
    sheet.Heading(4, 4, "Description");
    struct Item {
        const char* label;
        const char* hint;
        const char* text;
    };
    // Thirteen items from row 5 on fill D5 to D17, the cells that the note above names. An added
    // item would need a new note and would push against the section at row 19.
    const std::array<Item, 13> items = {{
        {"Input file", "replaced by the file's name when Pkavra opens it", "Input Template.xlsx"},
        {"Title", "", "Example: hedgerow intercropping on a lowland subhumid site"},
        {"Source of the data", "publication, project or person",
         "Pkavra example (default site classification)"},
        {"Country", "", "Not specified"},
        {"Location", "district, village or coordinates", "Not specified"},
        {"Land-use system", "", "Hedgerow intercropping (alley cropping)"},
        {"Tree species", "", "Leguminous hedgerow shrub (e.g. Gliricidia sepium)"},
        {"Crop species", "", "Maize"},
        {"Soil class", "e.g. a FAO or USDA soil class", "Not specified"},
        {"Compiled by", "", "Pkavra"},
        {"Date of the data", "", "Not recorded"},
        {"Date of this workbook", "", "Not recorded"},
        {"Notes", "",
         "Period 1: 3 years of establishment. Period 2: 27 years of alley cropping, the "
         "hedgerow prunings mulched on the crop."},
    }};
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        sheet.Label(5 + i, 2, items[i].label);
        sheet.Note(5 + i, 3, items[i].hint);
        sheet.InputText(5 + i, 4, items[i].text);
    }

    sheet.Section(19, "Site classification (written by \"Set Defaults\")");
    // Seven classes from row 20 on fill D20 to D26. The order of the rows matters, as the name
    // given below covers them as one block.
    const std::array<Item, 7> classes = {{
        {"Climate", "lowland or highland humid, subhumid, semi-arid; temperate",
         "Lowland subhumid"},
        {"Slope", "flat, gentle, moderate, steep", "Gentle"},
        {"Drainage", "free, imperfect, poor", "Free"},
        {"Soil parent material", "felsic, intermediate, mafic", "Felsic"},
        {"Soil texture", "medium textured, sandy, clayey", "Medium textured"},
        {"Soil reaction", "strongly acid, acid, neutral, alkaline", "Acid"},
        {"Soil fertility status", "low, intermediate, high", "Intermediate"},
    }};
    for (int i = 0; i < static_cast<int>(classes.size()); ++i) {
        sheet.Label(20 + i, 2, classes[i].label);
        sheet.Note(20 + i, 3, classes[i].hint);
        sheet.InputText(20 + i, 4, classes[i].text);
    }
    // Named directly because NamedRange writes numbers and attaches numeric limits, and these
    // cells hold text. The last row has to follow the length of `classes`: 20 + 7 - 1 = 26.
    sheet.DefineName("InfoEnv", 20, 4, 26, 4);
    sheet.Note(27, 2,
               "These texts only describe the site: the model uses the parameters on the other "
               "sheets.");
    sheet.PrintOnePageWide(true);
}

// --------------------------------------------------------------- LandUse

void WriteLandUse(Workbook& book) {
    // The row numbers on this sheet are fixed by hand. They allow for five period rows in a table,
    // so more periods would make the tables run into each other.
    Sheet sheet = book.AddSheet("LandUse");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 50);
    sheet.ColumnWidth(3, 8, 14);
    sheet.ColumnWidth(9, 9, 16);
    sheet.Title(1, "Land use and management");
    sheet.Note(2, 1,
               "Pkavra reads the yellow cells. Rows of periods beyond the number in use are "
               "ignored. Fractions are shares from 0 to 1; flags are 0 (no) or 1 (yes).");

    // Two periods are in use, which matches the two rows of values given to the per-period tables
    // below. A higher number would make the blank rows count.
    NamedRange(sheet, "NPeriods", 4, kValueCol,
               {{"Number of land-use periods in use", {2}, CountUnit("NPeriods")}});

    sheet.Section(6, "Land-use periods (repeated as a rotation until the run ends)");
    const std::array<const char*, 6> headings = {"Length",         "Tree area",
                                                 "Crop area",      "Cut year",
                                                 "Burn cut material", "Erosion control"};
    // The headings have to follow the column order of the LandUse range. The unit under a heading
    // is looked up by position, so a heading in the wrong place would stand over another column's
    // unit.
    for (int c = 0; c < 6; ++c) {
        sheet.Heading(7, kValueCol + c, headings[c]);
        sheet.ColumnUnit(8, kValueCol + c, ColumnUnitOf("LandUse", c + 1));
    }
    // Period 1 lasts 3 years and period 2 lasts 27, 30 in all. In both, the tree has 0.2 and the
    // crop 0.8 of the area, which add up to 1, and the three flags are off.
    NamedRange(sheet, "LandUse", 9, kValueCol,
               PeriodRows({{3, 0.2, 0.8, 0, 0, 0}, {27, 0.2, 0.8, 0, 0, 0}}));

    // Period 1 establishes the hedgerow: nothing is taken from the young
    // trees. Period 2 prunes the leaves (mulched on the crop), harvests the
    // fruit and part of the wood, and keeps half of the wood growth.
    // The crop is the same in both periods: grain harvested, part of the
    // straw taken as fodder, the rest left as residue.
    PartitionTable(sheet, "Harvest", 15,
                   "Harvest: share of each part's yearly growth harvested (fraction)",
                   {{0, 0, 0, 0.3, 0.9, 0}, {0, 0.8, 0.2, 0.3, 0.9, 0}});
    PartitionTable(sheet, "Losses", 24,
                   "Losses: share of each part's yearly growth lost from the farm (fraction)",
                   {{0, 0, 0, 0, 0.1, 0}, {0, 0.1, 0, 0, 0.1, 0}});
    // The four tables share one budget per part and period. For the tree's leaves in period 2 they
    // give 0 harvested, 0 lost, 0.6 pruned and 0.1 retained, 0.7 together, so 0.3 falls as litter.
    // For the wood 0.2 + 0 + 0.2 + 0.5 = 0.9 leaves 0.1, and for the crop's grain 0.9 + 0.1 = 1
    // leaves nothing.
    PartitionTable(sheet, "Prunings", 33,
                   "Prunings: share of each part's yearly growth pruned (fraction)",
                   {{0, 0, 0, 0, 0, 0}, {0.6, 0, 0.2, 0, 0, 0}});
    PartitionTable(sheet, "Retained", 42,
                   "Retained: share of each part's yearly growth added to the standing "
                   "biomass (fraction)",
                   {{0.4, 0, 0.8, 0, 0, 0}, {0.1, 0, 0.5, 0, 0, 0}});
    // The sum runs over cells of four tables, while the limits set on the cells look at one cell
    // at a time. The rule is therefore given to the user in words.
    sheet.Note(50, 2,
               "For each part and period, harvest + losses + prunings + retained must not "
               "exceed 1; the rest of the year's growth falls as litter.");

    sheet.Section(52, "Additions of organic material and fertiliser");
    const std::array<const char*, 4> addHeadings = {"Organic material", "Share to crop area",
                                                    "Fertiliser", "Share to crop area"};
    for (int c = 0; c < 4; ++c) {
        sheet.Heading(53, kValueCol + c, addHeadings[c]);
        sheet.ColumnUnit(54, kValueCol + c, ColumnUnitOf("AddFrac", c + 1));
    }
    NamedRange(sheet, "AddFrac", 55, kValueCol,
               PeriodRows({{1000, 1, 100, 1}, {1000, 1, 50, 1}}));

    sheet.Section(61, "Composition of the additions");
    // The ratios are carbon over nutrient, so a higher ratio means less nutrient. 1000 kg of the
    // example material holds 500 kg C, 500 / 25 = 20 kg N and 500 / 250 = 2 kg P. A ratio is
    // divided by, which is why 0 is ruled out.
    NamedRange(sheet, "OrgAds", 62, kValueCol,
               {{"Organic material: carbon content", {0.5}, "kg C/kg material"},
                {"Organic material: carbon to nitrogen ratio (not 0)", {25}, "kg C/kg N"},
                {"Organic material: carbon to phosphorus ratio (not 0)", {250}, "kg C/kg P"}});
    // Contents per kg of fertiliser: the 100 kg of period 1 bring 20 kg N and 20 kg P, the 50 kg
    // of period 2 half of that.
    NamedRange(sheet, "FertAds", 66, kValueCol,
               {{"Fertiliser: nitrogen content", {0.2}, "kg N/kg fertiliser"},
                {"Fertiliser: phosphorus content", {0.2}, "kg P/kg fertiliser"}});

    sheet.Section(69, "Transfers from the tree area to the crop area");
    // The example moves the prunings completely to the crop area and leaves the tree's own litter
    // where the trees stand.
    NamedRange(sheet, "Transfers", 70, kValueCol,
               {{"Share of the tree's prunings moved to the crop area", {1}, "fraction"},
                {"Share of the tree's above-ground litter falling in the crop area", {0},
                 "fraction"}});

    sheet.Section(73, "Cut years: fate of the tree's standing biomass at each cut (fraction)");
    // The roots are added as a fourth part here, since a cut deals with the standing biomass below
    // ground too. The growth tables above have three parts.
    const std::array<const char*, 4> treeParts = {kTreeParts[0], kTreeParts[1], kTreeParts[2],
                                                  "Roots (part 3)"};
    for (int k = 0; k < 4; ++k) sheet.Heading(74, kValueCol + k, treeParts[k]);
    // With three zeros in a column the whole part becomes residue at a cut. The example has no cut
    // year, so these values have no effect until that flag is set. The unit is left empty because
    // the section title gives it.
    NamedRange(sheet, "CutYrRules", 75, kValueCol,
               {{"Share harvested (removed from the farm)", {0, 0, 0, 0}, ""},
                {"Share burnt", {0, 0, 0, 0}, ""},
                {"Share left standing", {0, 0, 0, 0}, ""}});
    sheet.Note(78, 2,
               "The rest of the cut biomass becomes residue: half enters the soil in the cut "
               "year, the rest in the following years.");

    sheet.Section(80, "Burning of cut material");
    // The share is what comes back: of 10 kg burnt nitrogen 1 kg returns as ash, of 10 kg
    // phosphorus 7.5 kg.
    NamedRange(sheet, "AshNut", 81, kValueCol,
               {{"Share of the burnt nitrogen returned as ash", {0.1}, "fraction"},
                {"Share of the burnt phosphorus returned as ash", {0.75}, "fraction"}});
    sheet.FreezeAt(3, 1);
    sheet.PrintOnePageWide(false);
}

// ---------------------------------------------------------------- Plants

void WritePlants(Workbook& book) {
    Sheet sheet = book.AddSheet("Plants");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 58);
    sheet.ColumnWidth(3, 10, 13);
    sheet.ColumnWidth(11, 11, 18);
    sheet.Title(1, "Plants: tree and crop");
    sheet.Note(2, 1,
               "Pkavra reads the yellow cells. Plant parts: 0 to 2 above ground, 3 the roots; "
               "the part names follow the example.");

    sheet.Section(4, "Base growth (net primary production) per land-use period");
    TreeCropHeadings(sheet, 5);
    // The units are written over the columns here because the period rows carry none of their own.
    sheet.ColumnUnit(6, kValueCol, "kg dry matter/ha/yr");
    sheet.ColumnUnit(6, kValueCol + 1, "kg dry matter/ha/yr");
    // The young hedgerow grows less while it is established.
    NamedRange(sheet, "BaseNPP", 7, kValueCol, PeriodRows({{4000, 9000}, {10000, 9000}}));

    sheet.Section(13, "Division of the growth among the plant parts");
    TreeCropHeadings(sheet, 14);
    // The three shares above ground add up to 1 for each plant: 0.32 + 0.02 + 0.66 for the tree
    // and 2/3 + 1/3 + 0 for the crop. The thirds are written as divisions because rounded decimals
    // such as 0.67 and 0.33 would not keep the ratio of 2 to 1.
    NamedRange(sheet, "Apportion", 15, kValueCol,
               {{"Share of growth to part 0 (tree: leaves; crop: leaves & straw)",
                 {0.32, 2.0 / 3.0}, "fraction"},
                {"Share of growth to part 1 (tree: fruit; crop: grain)", {0.02, 1.0 / 3.0},
                 "fraction"},
                {"Share of growth to part 2 (tree: wood; crop: stems)", {0.66, 0}, "fraction"}});
    // The root share has a range of its own and is not part of the sum above, which reaches 1
    // without it.
    NamedRange(sheet, "RootNPPprop", 18, kValueCol,
               {{"Share of growth to the roots (part 3)", {0.4, 0.4}, "fraction"}});
    // Of the tree's root growth 0.75 stays as coarse roots and 0.25 becomes litter. The crop keeps
    // none, so its root growth is litter entirely.
    NamedRange(sheet, "CoarseRoots", 19, kValueCol,
               {{"Share of root growth kept as coarse roots (the rest is litter)", {0.75, 0},
                 "fraction"}});

    sheet.Section(21, "Carbon and nutrient contents of the dry matter");
    TreeCropHeadings(sheet, 22);
    NamedRange(sheet, "CFrac", 23, kValueCol,
               {{"Carbon content of the dry matter (all parts)", {0.5, 0.5},
                 "kg C/kg dry matter"}});
    // Written out here because PartHeadings covers three parts per plant and this table has four.
    // Each plant takes four columns, so the crop starts at offset 4 and the roots stand at offsets
    // 3 and 7.
    sheet.GroupHeading(25, kValueCol, kValueCol + 3, "Tree");
    sheet.GroupHeading(25, kValueCol + 4, kValueCol + 7, "Crop");
    for (int k = 0; k < 3; ++k) {
        sheet.Heading(26, kValueCol + k, kTreeParts[k]);
        sheet.Heading(26, kValueCol + 4 + k, kCropParts[k]);
    }
    sheet.Heading(26, kValueCol + 3, "Roots (part 3)");
    sheet.Heading(26, kValueCol + 7, "Roots (part 3)");
    // Eight values per row: the tree's leaves, fruit, wood and roots, then the crop's four parts.
    // They are percentages, unlike the fractions elsewhere: 2.5 means that 1000 kg of dry leaves
    // hold 25 kg N. Eight columns from C on put the unit in column 11, which is widened for it
    // above.
    NamedRange(sheet, "NutFrac", 27, kValueCol,
               {{"Nitrogen content", {2.5, 2.5, 0.5, 1.5, 1, 2.5, 0.5, 1.5}, "% of dry matter"},
                {"Phosphorus content", {0.25, 0.25, 0.05, 0.05, 0.1, 0.5, 0.05, 0.05},
                 "% of dry matter"}});

    sheet.Section(30, "Response of growth to changes of the soil");
    TreeCropHeadings(sheet, 31);
    // The two rows refer to changes of different size, 10 % for carbon and 100 % for depth, so
    // their numbers cannot be compared directly. A 10 % change of soil carbon changes the tree's
    // growth by 2 % and the crop's by 4 %.
    NamedRange(sheet, "Feedbacks", 32, kValueCol,
               {{"Growth change for a 10 % change of soil organic carbon", {2, 4}, "%"},
                {"Growth change for a 100 % change of soil depth", {1, 2}, "%"}});

    sheet.Section(35, "Tree roots");
    NamedRange(sheet, "TreeRoots", 36, kValueCol,
               {{"Share of the tree's roots below the soil considered", {0.33}, "fraction"},
                {"Share of the crop area's soil reached by the tree's roots", {0.1},
                 "fraction"}});

    sheet.Section(39, "Standing biomass of the tree at the start (the crop starts from none)");
    for (int k = 0; k < 3; ++k) sheet.Heading(40, kValueCol + k, kTreeParts[k]);
    sheet.Heading(40, kValueCol + 3, "Roots (part 3)");
    // The amounts are per hectare of tree area and not of the farm. They add up to 200 kg, which
    // on the example's tree share of 0.2 is 40 kg per hectare of farm.
    NamedRange(sheet, "InitBiomass", 41, kValueCol,
               {{"Initial standing biomass", {50, 0, 100, 50}, "kg dry matter/ha of tree area"}});
    sheet.FreezeAt(3, 1);
    sheet.PrintOnePageWide(false);
}

// ------------------------------------------------------------------ Soil

void WriteSoil(Workbook& book) {
    Sheet sheet = book.AddSheet("Soil");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 58);
    sheet.ColumnWidth(3, 7, 12);
    sheet.ColumnWidth(8, 8, 16);
    sheet.Title(1, "Soil and erosion");
    sheet.Note(2, 1,
               "Pkavra reads the yellow cells. Only the first layers, as many as the number of "
               "layers, are read; their bottoms must deepen from layer to layer.");

    sheet.Section(4, "Soil profile");
    // The same 100 cm as the bottom of the second layer below, so the example's layers reach down
    // to the depth considered.
    NamedRange(sheet, "SoilDepth", 5, kValueCol,
               {{"Depth of the soil considered", {100}, "cm"}});
    NamedRange(sheet, "NLayers", 6, kValueCol,
               {{"Number of soil layers in use", {2}, CountUnit("NLayers")}});
    // The number of layer columns is taken from the parameter table, so the headings and the
    // "Unit" heading stay over the right columns if the range is made wider. NamedRange puts the
    // units in that same column after the last layer.
    const int layers = ParamRangeOf("Layers")->Cols;
    for (int l = 0; l < layers; ++l) sheet.Heading(8, kValueCol + l, "Layer " + std::to_string(l + 1));
    sheet.Heading(8, kValueCol + layers, "Unit");
    // Two layers are filled, as NLayers says, and the other columns stay blank. The bottoms are
    // depths from the surface, not thicknesses, so the second layer is 80 cm thick. In carbon,
    // 2600 t soil/ha at 1 % gives 26 t and 12000 t at 0.25 % gives 30 t, 56 t C/ha in all.
    NamedRange(sheet, "Layers", 9, kValueCol,
               {{"Depth of the layer's bottom", {20, 100}, "cm"},
                {"Organic carbon content", {1, 0.25}, "% of soil"},
                {"Organic nitrogen content", {0.1, 0.025}, "% of soil"},
                {"Organic phosphorus content", {0.01, 0.0025}, "% of soil"},
                {"Mineral (available) phosphorus", {8, 2}, "mg/kg soil"},
                {"Reserve phosphorus", {200, 100}, "mg/kg soil"},
                {"Bulk density", {1.3, 1.5}, "g/cm³"}});

    sheet.Section(17, "Erosion");
    // The first value is for bare soil with both factors at 1, and the next two scale it: 500 x
    // 0.2 x 0.1 = 10 t soil/ha/yr before the plant cover is considered.
    NamedRange(sheet, "ErosionFact", 18, kValueCol,
               {{"Erosivity of the climate (bare soil, erodibility 1, slope factor 1)", {500},
                 "t soil/ha/yr"},
                {"Erodibility of the soil", {0.2}, "factor"},
                {"Slope factor", {0.1}, "factor"},
                {"Cover scale of the tree", {0.01}, "factor"},
                {"Cover scale of the crop", {0.4}, "factor"}});
    // Follows directly on the five rows of ErosionFact, 18 to 22, without the usual empty row. A
    // row added above would move the adjustment cells below.
    sheet.Section(23, "Erosion adjustment");
    // The third cell must stay C26: "Adjust Erosion" writes that cell directly.
    NamedRange(sheet, "ErAdjust", 24, kValueCol,
               {{"Weight of the tree area's erosion rate in the farm's erosion", {0.8},
                 "fraction"},
                {"Erosion factor in periods with erosion control", {1}, "factor"},
                {"Erosion adjustment factor (set by \"Adjust Erosion\")", {1}, "factor"}});
    // ErAdjust ends at row 26, so this title also stands without a gap.
    sheet.Section(27, "Enrichment of the eroded soil");
    // A ratio of 2 means that eroded soil holds twice the content of the soil it comes from: 2 %
    // carbon where the soil has 1 %.
    NamedRange(sheet, "ErEnrich", 28, kValueCol,
               {{"Enrichment of carbon in the eroded soil", {2}, "ratio to the soil"},
                {"Enrichment of nitrogen in the eroded soil", {2}, "ratio to the soil"},
                {"Enrichment of phosphorus in the eroded soil", {2}, "ratio to the soil"}});
    sheet.FreezeAt(3, 1);
    sheet.PrintOnePageWide(false);
}

// ---------------------------------------------------------------- Cycles

void WriteCycles(Workbook& book) {
    Sheet sheet = book.AddSheet("Cycles");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 66);
    sheet.ColumnWidth(3, 4, 14);
    sheet.ColumnWidth(5, 5, 24);
    sheet.Title(1, "Carbon, nitrogen and phosphorus cycles");
    sheet.Note(2, 1, "Pkavra reads the yellow cells. Amounts are per hectare of the area.");

    sheet.Section(4, "Carbon");
    // The values are what is lost, so the soil receives the rest: of 100 kg C in above-ground
    // residues 15 kg remain, and of 100 kg C in root residues 33 kg.
    NamedRange(sheet, "Oxid", 5, kValueCol,
               {{"Carbon of above-ground residues and prunings lost by oxidation", {0.85},
                 "fraction"},
                {"Carbon of root residues lost by oxidation", {0.67}, "fraction"},
                {"Carbon of organic additions lost by oxidation", {0.67}, "fraction"}});
    // The second row is not used by the model but has to stay: the range has a fixed number of
    // rows, and the humification share must remain its third cell. The first two values add up to
    // 1.
    NamedRange(sheet, "Humus", 9, kValueCol,
               {{"Share of the initial soil organic matter in the humus pool", {0.6667},
                 "fraction"},
                {"Share in the labile pool (1 minus the humus share; not used)", {0.3333},
                 "fraction"},
                {"Share of the labile pool humified each year", {0.005}, "fraction/yr"}});

    sheet.Section(13, "Decomposition");
    // In this table the columns are the two areas and not the two plants, since the pools belong
    // to the soil.
    TreeCropHeadings(sheet, 14, "Tree area", "Crop area");
    // Yearly shares of the pool: from 1000 kg in the tree area's labile pool 30 kg decompose in a
    // year, from 1000 kg of humus 2 kg.
    NamedRange(sheet, "Decomp", 15, kValueCol,
               {{"Decomposition rate of the labile pool", {0.03, 0.04}, "fraction of pool/yr"},
                {"Decomposition rate of the humus pool", {0.002, 0.002},
                 "fraction of pool/yr"}});

    sheet.Section(18, "Nitrogen");
    TreeCropHeadings(sheet, 19);
    // The first row says whether the plant fixes nitrogen and the second how much of its demand it
    // covers. The crop's ability is 0, so it fixes none although its share is 0.5 like the tree's.
    NamedRange(sheet, "NGainPlt", 20, kValueCol,
               {{"Nitrogen fixation: fixing ability of the plant (0 none, 1 full)", {1, 0},
                 "factor"},
                {"Nitrogen fixation: share of the nitrogen demand fixed", {0.5, 0.5},
                 "fraction"},
                {"Nitrogen gain of the mineral pool through the plant", {5, 1}, "kg N/ha/yr"}});
    NamedRange(sheet, "NGains", 24, kValueCol,
               {{"Nitrogen gain of the labile organic pool", {4}, "kg N/ha/yr"},
                {"Share of the residues' mineral nitrogen release reaching the mineral pool",
                 {0.1}, "fraction"},
                {"Nitrogen gain of the mineral pool (deposition, free-living fixation)", {6},
                 "kg N/ha/yr"}});
    NamedRange(sheet, "RootLeachMod", 28, kValueCol,
               {{"Root modifier of leaching (times start / present root presence)", {1},
                 "factor"}});
    TreeCropHeadings(sheet, 30, "Tree area", "Crop area");
    NamedRange(sheet, "NLeaching", 31, kValueCol,
               {{"Leaching of the available mineral nitrogen", {0.025, 0.1}, "fraction/yr"},
                {"Leaching of the fertiliser nitrogen", {0.05, 0.2}, "fraction/yr"}});
    // NLoss is laid out the other way round from NLeaching: its columns are the two nitrogen
    // sources and its rows the loss processes, while NLeaching has areas as columns and sources as
    // rows. The headings keep a user from typing a crop value into the fertiliser column.
    TreeCropHeadings(sheet, 34, "Available mineral N", "Fertiliser N");
    NamedRange(sheet, "NLoss", 35, kValueCol,
               {{"Nitrogen lost by loss process 1 (reported in the output)", {0.05, 0.1},
                 "fraction/yr"},
                {"Nitrogen lost by loss process 2 (not reported)", {0, 0}, "fraction/yr"}});

    sheet.Section(38, "Phosphorus");
    TreeCropHeadings(sheet, 39);
    NamedRange(sheet, "PGainPlt", 40, kValueCol,
               {{"Phosphorus gain of the mineral pool through the plant", {0.5, 0.1},
                 "kg P/ha/yr"}});
    // The default gain from the reserve is 1/860 of the tree area's soil
    // phosphorus reserve: 20 cm × 1.3 g/cm³ × 200 mg/kg + 80 cm × 1.5 g/cm³ ×
    // 100 mg/kg give 520 + 1200 = 1720 kg P/ha, so 1720 / 860 = 2 kg P/ha/yr.
    NamedRange(sheet, "PGains", 42, kValueCol,
               {{"Phosphorus gain from the soil reserve", {2}, "kg P/ha/yr"},
                {"Phosphorus gain of the mineral pool (deposition, weathering)", {0.5},
                 "kg P/ha/yr"}});
    // Areas are the columns again here, and sources become the columns in PLoss below, in the same
    // way as for nitrogen.
    TreeCropHeadings(sheet, 45, "Tree area", "Crop area");
    NamedRange(sheet, "PLeaching", 46, kValueCol,
               {{"Leaching of the available mineral phosphorus", {0.005, 0.02}, "fraction/yr"},
                {"Leaching of the fertiliser phosphorus", {0.01, 0.04}, "fraction/yr"}});
    TreeCropHeadings(sheet, 49, "Available mineral P", "Fertiliser P");
    // The share for fertiliser is the higher one: of the 20 kg P in 100 kg of the example
    // fertiliser 0.3 is fixed, which is 6 kg.
    NamedRange(sheet, "PLoss", 50, kValueCol,
               {{"Phosphorus lost (fixed by the soil)", {0.1, 0.3}, "fraction/yr"}});
    sheet.FreezeAt(3, 1);
    sheet.PrintOnePageWide(false);
}

// ---------------------------------------------------------------- Observed

// Observations of the farm for the goodness of fit: empty, with the headings
// that the program reads in row 1 (year, quantity, value, sd, weight,
// source), and beside them the quantity names with their units, which the
// quantity column offers as a list.
void WriteObserved(Workbook& book) {
    // Does not use NamedRange, because this sheet is an open list of rows and not a block of
    // parameters of fixed size.
    Sheet sheet = book.AddSheet("Observed");
    // The order sets the columns A to F, and the rules further down name those columns by number,
    // so a heading cannot be moved without its rule.
    const char* headings[] = {"year", "quantity", "value", "sd", "weight", "source"};
    for (int c = 1; c <= 6; ++c) sheet.Heading(1, c, headings[c - 1]);
    // Shows the year as a whole number, although the rule below also accepts a value such as 3.04.
    sheet.ColumnFormat(1, 1, 7, "0");
    sheet.ColumnWidth(2, 2, 26);
    sheet.ColumnWidth(3, 5, 11);
    sheet.ColumnWidth(6, 6, 28);
    sheet.ColumnWidth(7, 7, 3);
    sheet.ColumnWidth(8, 8, 26);
    sheet.ColumnWidth(9, 9, 14);
    sheet.ColumnWidth(10, 10, 40);

    constexpr int kListCol = 8;  // H
    sheet.Heading(1, kListCol, "Quantity name");
    sheet.Heading(1, kListCol + 1, "Unit");
    sheet.Heading(1, kListCol + 2, "Output sheet and column");
    int row = 2;
    for (const OutputColumn& c : OutputColumns()) {
        // The year columns of the output are left out: a year says when a value was observed and
        // is entered in column A.
        if (c.Source == ValueSource::Year) continue;
        // This text is what the drop-down list offers, so it has to be the quantity's name exactly
        // as the column table has it.
        sheet.PlainText(row, kListCol, std::string(c.Quantity));
        sheet.PlainText(row, kListCol + 1, std::string(c.Unit));
        sheet.PlainText(row, kListCol + 2,
                        std::string(OutputSheetLayoutOf(c.Sheet).Name) + ": " + std::string(c.Heading));
        ++row;
    }
    // After the loop `row` is the first free row. With 40 quantities it would be 42, the last
    // entry would stand in row 41, and the list would read $H$2:$H$41.
    const int lastListRow = row - 1;
    // The dollar signs fix the reference. Without them it would shift down with the row, and lower
    // cells would offer a shorter list.
    const std::string list = "$" + ColumnName(kListCol) + "$2:$" + ColumnName(kListCol) + "$" +
                             std::to_string(lastListRow);

    constexpr int kLastRow = 10000;  // rows that carry the rules
    // Both ends are allowed and whole numbers are not required, so that a year read off a chart
    // can be typed as it is.
    sheet.Validate(2, 1, kLastRow, 1, {0, 100, false, false, false}, "year",
                   "The year of the run, 1 for the first simulated year (0: the initial pools). "
                   "A year read off a chart within 0.05 of a whole year is taken.");
    sheet.ValidateList(2, 2, kLastRow, 2, list, "quantity",
                       "A quantity of the output sheets, as listed in column H; the value is in its unit, "
                       "column I.");
    sheet.Validate(2, 3, kLastRow, 3, {0, 1e12, false, false, false}, "value",
                   "The observed value, in the unit of its quantity (column I), not below 0.");
    // The third field excludes the lower end: a standard deviation of 0 is refused, while the
    // value above and the weight below accept 0.
    sheet.Validate(2, 4, kLastRow, 4, {0, 1e12, true, false, false}, "sd",
                   "Optional: the standard deviation of the value, in the same unit, above 0.");
    sheet.Validate(2, 5, kLastRow, 5, {0, 1e12, false, false, false}, "weight",
                   "Optional: the weight of the observation in a fit, 0 or more.");
    // Placed under the list with one empty row between, so the note lies outside the reference
    // that the drop-down list reads.
    sheet.Note(lastListRow + 2, kListCol,
               "One row per observation: the year of the run, a quantity name of column H and the value "
               "in the unit beside it (column I); sd, weight and source may stay empty.");
    sheet.FreezeAt(2, 1);
}

}  // namespace

// Fills the sheets one after another and closes the workbook when the last one is done. The
// writers share nothing but the book. A mistake in a range's name, sheet or number of rows leaves
// as a logic_error before Close is reached, so a caller that builds templates has to let it stop
// the work.
void WriteInputTemplate(const std::filesystem::path& file) {
    Workbook book(file);
    WriteInfo(book);
    WriteLandUse(book);
    WritePlants(book);
    WriteSoil(book);
    WriteCycles(book);
    WriteObserved(book);
    book.Close();
}

}  // namespace pkavra::templates
