// The output column table: its shape, the names a column answers to (and the
// old headings it refuses), and what the CSV files make of it.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/OutputColumns.h"
#include "io/UCsvExport.h"
#include "io/UOutputTables.h"

using namespace pkavra;

namespace {

std::string SheetName(OutputSheetId id) { return std::string(OutputSheetLayoutOf(id).Name); }

std::vector<OutputSheetId> DataSheets() {
    std::vector<OutputSheetId> out;
    for (OutputSheetId id : OutputSheetOrder)
        if (id != OutputSheetId::Info) out.push_back(id);
    return out;
}

// The last column of a range such as "A5:P104".
int LastColumnOf(std::string_view range) { return range[range.find(':') + 1] - 'A' + 1; }

}  // namespace

TEST(OutputColumnTable, EveryQuantityNameIsUniqueAndLeadsBackToItsColumn) {
    std::set<std::string_view> quantities;
    for (const OutputColumn& c : OutputColumns()) {
        SCOPED_TRACE(std::string(c.Quantity));
        EXPECT_TRUE(quantities.insert(c.Quantity).second) << "twice";
        // Compares addresses, so FindQuantity has to return the entry of the table itself and not
        // an equal one elsewhere.
        EXPECT_EQ(FindQuantity(c.Quantity), &c);
        // "Sheet.Name": the sheet's name, a dot and a name of letters and digits.
        const std::string prefix = SheetName(c.Sheet) + ".";
        ASSERT_TRUE(c.Quantity.starts_with(prefix));
        const std::string_view name = c.Quantity.substr(prefix.size());
        EXPECT_FALSE(name.empty());
        for (char ch : name) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << ch;
        // Columns are numbered from 1 as on the sheet, so column 4 is at index 3. The address
        // check also shows that a sheet's list is a view into the same table, not a copy.
        EXPECT_EQ(&OutputColumnsOf(c.Sheet)[static_cast<std::size_t>(c.Column - 1)], &c);
    }
    // A misspelt name gives null, and so does a heading without its sheet: headings can repeat
    // between sheets and are left to LookUpOutputColumn.
    EXPECT_EQ(FindQuantity("SoilC.Totl"), nullptr);
    EXPECT_EQ(FindQuantity("Total organic C"), nullptr);
}

TEST(OutputColumnTable, EachSheetIsHeadedYearThenUniqueHeadingsAndFitsItsClearRange) {
    std::size_t total = 0;
    for (OutputSheetId id : DataSheets()) {
        SCOPED_TRACE(SheetName(id));
        const auto columns = OutputColumnsOf(id);
        // The year columns count as well: 16 + 12 + 7 + 6 + 10 + 12 + 10 + 12 + 12 + 13 + 13 + 6 =
        // 129 over the twelve data sheets in their order.
        total += columns.size();
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(columns[0].Heading, "Year");
        EXPECT_EQ(columns[0].Source, ValueSource::Year);
        // A table may be narrower than its range but not wider, or clearing the range would leave
        // its last columns standing. SoilC has 10 columns in a range that reaches L, the twelfth.
        EXPECT_LE(static_cast<int>(columns.size()), LastColumnOf(OutputSheetLayoutOf(id).ClearRange));
        std::set<std::string_view> headings;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const OutputColumn& c = columns[i];
            SCOPED_TRACE(std::string(c.Quantity));
            EXPECT_EQ(c.Sheet, id);
            EXPECT_EQ(c.Column, static_cast<int>(i) + 1);
            EXPECT_TRUE(headings.insert(c.Heading).second) << "heading twice";
            EXPECT_FALSE(c.Format.empty());
            // Two truth values are compared, so this fails both for a year with a unit and for an
            // output without one. A ratio needs a unit as well, such as "kg C/kg N".
            EXPECT_EQ(c.Unit.empty(), c.Source == ValueSource::Year) << "only the year has no unit";
            if (i > 0) {
                EXPECT_NE(c.Source, ValueSource::Year);
            }
            // A sum adds earlier columns of its own unit.
            if (c.Source == ValueSource::Sum) {
                // Summed holds column numbers counted from 1 and ends at a 0 or at the end of the
                // array. Growth.TreeAboveGround, described as "B + C + D", thus sums 2, 3 and 4. A
                // leading 0 would be a sum of nothing.
                ASSERT_NE(c.Summed[0], 0);
                for (signed char s : c.Summed) {
                    if (s == 0) break;
                    // Since a sum uses earlier columns, a row can be filled from left to right
                    // with the terms ready before their sum. The check is fatal because the number
                    // serves as an index next.
                    ASSERT_LT(s, c.Column);
                    EXPECT_EQ(columns[static_cast<std::size_t>(s - 1)].Unit, c.Unit) << ColumnLetters(s);
                }
            }
        }
    }
    EXPECT_EQ(total, 129u);
    EXPECT_TRUE(OutputColumnsOf(OutputSheetId::Info).empty());
}

// Flows of a year say "/yr"; pools and states do not. Hand-picked columns of
// each kind, and the plant parts by the input workbook's names.
TEST(OutputColumnTable, UnitsAndPartNames) {
    const std::map<std::string, std::string> expected{
        {"Growth.TreeLeaves", "Tree leaves (kg DM/ha/yr)"},
        {"Growth.CropGrain", "Crop grain (kg DM/ha/yr)"},
        {"Resid.CropLeavesStraw", "Crop leaves & straw (kg DM/ha/yr)"},
        {"Harvest.TreeFruit", "Tree fruit (kg DM/ha/yr)"},
        {"Harvest.CropStems", "Crop stems (kg DM/ha/yr)"},
        {"StBiom.TreeStanding", "Tree standing biomass (kg DM/ha)"},
        {"SoilC.Total", "Total organic C (kg C/ha)"},
        {"SoilC.Humified", "C humified (kg C/ha/yr)"},
        {"OrgN.CNRatio", "C:N ratio (kg C/kg N)"},
        {"MinP.Pool", "Mineral P pool (kg P/ha)"},
        {"MinP.Uptake", "P uptake (kg P/ha/yr)"},
        {"NutBal.TotalNSupply", "Total N supply (kg N/ha/yr)"},
        {"Erosion.FarmErosion", "Farm erosion (kg soil/ha/yr)"},
        {"Erosion.TreeCover", "Tree cover factor (factor)"},
        {"SoilProp.TopsoilP", "Topsoil P (% of soil)"},
        {"Growth.Year", "Year"},
    };
    for (const auto& [quantity, heading] : expected) {
        const OutputColumn* c = FindQuantity(quantity);
        ASSERT_NE(c, nullptr) << quantity;
        EXPECT_EQ(HeadingWithUnit(*c), heading);
    }
    // Catches a numbered heading such as "Tree part 1" anywhere in the table, which the picked
    // names above could miss.
    for (const OutputColumn& c : OutputColumns()) EXPECT_EQ(c.Heading.find("part"), std::string_view::npos) << c.Quantity;
}

// The CSV headings of the previous version, column by column (written out
// by hand from its files): each names its column still, or is refused with
// the column's heading now where its name meant another part than the input
// workbook's part of that number.
TEST(OutputColumnLookup, FormerHeadingsFindTheirColumnOrNameItsNewHeading) {
    const std::map<std::string, std::vector<std::string>> former{
        {"Growth", {"Tree part 1 (kg DM/ha)", "Tree part 2 (kg DM/ha)", "Tree part 3 (kg DM/ha)",
                    "Tree above ground (kg DM/ha)", "Tree roots (kg DM/ha)", "Tree total (kg DM/ha)",
                    "Crop part 1 (kg DM/ha)", "Crop part 2 (kg DM/ha)", "Crop part 3 (kg DM/ha)",
                    "Crop above ground (kg DM/ha)", "Crop roots (kg DM/ha)", "Crop total (kg DM/ha)",
                    "Farm above ground (kg DM/ha)", "Farm roots (kg DM/ha)", "Farm total (kg DM/ha)"}},
        {"Resid", {"Tree part 1 (kg DM/ha)", "Tree part 2 (kg DM/ha)", "Tree part 3 (kg DM/ha)",
                   "Tree roots (kg DM/ha)", "Crop part 1 (kg DM/ha)", "Crop part 2 (kg DM/ha)",
                   "Crop part 3 (kg DM/ha)", "Crop roots (kg DM/ha)", "Tree total (kg DM/ha)",
                   "Crop total (kg DM/ha)", "Farm total (kg DM/ha)"}},
        {"Harvest", {"Tree part 1 (kg DM/ha)", "Tree part 2 (kg DM/ha)", "Tree part 3 (kg DM/ha)",
                     "Crop part 1 (kg DM/ha)", "Crop part 2 (kg DM/ha)", "Crop part 3 (kg DM/ha)"}},
        {"StBiom", {"Tree standing biomass (kg DM/ha)", "Crop standing biomass (kg DM/ha)", "Plant carbon (kg C/ha)",
                    "Soil organic carbon (kg C/ha)", "Total carbon (kg C/ha)"}},
        {"SoilC", {"Labile C (kg C/ha)", "Humus C (kg C/ha)", "Total organic C (kg C/ha)",
                   "C in plant material (kg C/ha)", "C in organic additions (kg C/ha)", "C humified (kg C/ha)",
                   "Labile C decomposed (kg C/ha)", "Humus C decomposed (kg C/ha)", "C eroded (kg C/ha)"}},
        {"OrgN", {"Labile N (kg N/ha)", "Humus N (kg N/ha)", "Total organic N (kg N/ha)", "N gains (kg N/ha)",
                  "N in plant material (kg N/ha)", "N in organic additions (kg N/ha)", "N humified (kg N/ha)",
                  "Labile N decomposed (kg N/ha)", "Humus N decomposed (kg N/ha)", "N eroded (kg N/ha)", "C:N ratio"}},
        {"OrgP", {"Labile P (kg P/ha)", "Humus P (kg P/ha)", "Total organic P (kg P/ha)",
                  "P in plant material (kg P/ha)", "P in organic additions (kg P/ha)", "P humified (kg P/ha)",
                  "Labile P decomposed (kg P/ha)", "Humus P decomposed (kg P/ha)", "P eroded (kg P/ha)"}},
        {"MinN", {"N from plant material (kg N/ha)", "N from decomposition (kg N/ha)", "N gains (kg N/ha)",
                  "N from ash (kg N/ha)", "N from fertiliser (kg N/ha)", "N leached (kg N/ha)",
                  "N lost (loss process 1) (kg N/ha)", "N uptake (kg N/ha)", "N fixed (kg N/ha)",
                  "Total N inputs (kg N/ha)", "Total N removals (kg N/ha)"}},
        {"MinP", {"P from plant material (kg P/ha)", "P from decomposition (kg P/ha)", "P gains (kg P/ha)",
                  "P from ash (kg P/ha)", "P from fertiliser (kg P/ha)", "P leached (kg P/ha)", "P lost (kg P/ha)",
                  "P uptake (kg P/ha)", "Mineral P pool (kg P/ha)", "Total P inputs (kg P/ha)",
                  "Total P removals (kg P/ha)"}},
        {"NutBal", {"Tree N demand (kg N/ha)", "Tree N supply (kg N/ha)", "Crop N demand (kg N/ha)",
                    "Crop N supply (kg N/ha)", "Total N demand (kg N/ha)", "Total N supply (kg N/ha)",
                    "Tree P demand (kg P/ha)", "Tree P supply (kg P/ha)", "Crop P demand (kg P/ha)",
                    "Crop P supply (kg P/ha)", "Total P demand (kg P/ha)", "Total P supply (kg P/ha)"}},
        {"Erosion", {"Erosion factor 1", "Tree erodibility", "Crop erodibility", "Erosion factor 3",
                     "Tree cover factor", "Crop cover factor", "Control factor", "Farm erosion (kg/ha/yr)",
                     "Tree eroded C (kg/ha)", "Tree eroded N (kg/ha)", "Tree eroded P (kg/ha)",
                     "Tree soil depth (cm)"}},
        {"SoilProp", {"Soil depth (cm)", "Topsoil C (%)", "Topsoil N (%)", "Topsoil P (%)", "Mineral P"}},
    };
    int refused = 0;
    for (const auto& [sheetName, headings] : former) {
        const OutputSheetId sheet = *OutputSheetNamed(sheetName);
        // The lists leave out the year, hence the 1 added here and the shift by one where a column
        // is picked: entry 0 belongs to column 2.
        ASSERT_EQ(headings.size() + 1, OutputColumnsOf(sheet).size()) << sheetName;
        for (std::size_t i = 0; i < headings.size(); ++i) {
            const OutputColumn& now = OutputColumnsOf(sheet)[i + 1];
            const std::string& old = headings[i];
            // The cut is at the first " (", so "N lost (loss process 1) (kg N/ha)" shortens to "N
            // lost". "C:N ratio" has no bracket; find gives npos, substr keeps the whole text, and
            // the same name is tried twice.
            const std::string name = old.substr(0, old.find(" ("));  // as plans wrote it, without the unit
            for (const std::string& given : {old, name}) {
                SCOPED_TRACE(sheetName + ": " + given);
                const OutputColumnLookup found = LookUpOutputColumn(sheet, given);
                // A heading without a part number must still find its column, even where the unit
                // has since gained "/yr", as with "C humified (kg C/ha)". One with a part number
                // must be refused, and the error quotes the name just as it was given, with or
                // without the unit.
                if (old.find(" part ") == std::string::npos) {
                    EXPECT_EQ(found.Column, &now) << found.Error;
                } else {
                    ++refused;
                    EXPECT_EQ(found.Column, nullptr);
                    EXPECT_EQ(found.Error, "the column \"" + given + "\" is now \"" + std::string(now.Heading) + "\" (" +
                                               std::string(now.Quantity) + ")");
                }
            }
        }
    }
    EXPECT_EQ(refused, 2 * 18);  // six part headings on each of three sheets, with and without the unit
}

TEST(OutputColumnLookup, NamesAColumnAnswersToAndWhatIsRefused) {
    // Folds both outcomes into one text, so that a failed check shows what the lookup said. Column
    // is null on a refusal, and that alone decides whether the quantity or the error is returned.
    const auto quantity = [](std::optional<OutputSheetId> sheet, std::string_view name) {
        const OutputColumnLookup found = LookUpOutputColumn(sheet, name);
        return found.Column ? std::string(found.Column->Quantity) : "error: " + found.Error;
    };
    using S = OutputSheetId;
    EXPECT_EQ(quantity(std::nullopt, "SoilC.Total"), "SoilC.Total");
    EXPECT_EQ(quantity(S::SoilC, "SoilC.Total"), "SoilC.Total");
    // A heading is looked up within the given sheet, with or without its unit. "Crop grain" is on
    // Harvest and on Resid, and the sheet decides which of the two is meant.
    EXPECT_EQ(quantity(S::SoilC, "Total organic C"), "SoilC.Total");
    EXPECT_EQ(quantity(S::SoilC, "Total organic C (kg C/ha)"), "SoilC.Total");
    EXPECT_EQ(quantity(S::Harvest, "Crop grain"), "Harvest.CropGrain");
    EXPECT_EQ(quantity(S::Resid, "Crop grain (kg DM/ha/yr)"), "Resid.CropGrain");
    EXPECT_EQ(quantity(S::MinN, "N lost"), "MinN.Lost");
    EXPECT_EQ(quantity(S::MinN, "N lost (loss process 1)"), "MinN.Lost");
    EXPECT_EQ(quantity(S::Growth, "SoilC.Total"), "error: the column \"SoilC.Total\" is on the sheet SoilC, not Growth");
    // On a sheet the year is treated as an unknown column: the message lists the nine other
    // columns in order, each with its heading and quantity. Asked for by its full quantity name,
    // the year gets a message of its own.
    EXPECT_EQ(quantity(S::SoilC, "Year"), "error: the sheet SoilC has no column \"Year\" (its columns: \"Labile C\" "
                                          "(SoilC.Labile), \"Humus C\" (SoilC.Humus), \"Total organic C\" (SoilC.Total), "
                                          "\"C in plant material\" (SoilC.PlantMaterial), \"C in organic additions\" "
                                          "(SoilC.Additions), \"C humified\" (SoilC.Humified), \"Labile C decomposed\" "
                                          "(SoilC.LabileDecomposed), \"Humus C decomposed\" (SoilC.HumusDecomposed), "
                                          "\"C eroded\" (SoilC.Eroded))");
    EXPECT_EQ(quantity(std::nullopt, "SoilC.Year"), "error: the year (SoilC.Year) is not an output");
    // Without a sheet a heading is refused even if it is spelt correctly; the full "Sheet.Name"
    // form is needed then.
    EXPECT_NE(quantity(std::nullopt, "Total organic C").find("needs its sheet"), std::string::npos);
    EXPECT_NE(quantity(std::nullopt, "SoilC.Totl").find("no quantity \"SoilC.Totl\""), std::string::npos);
    // A heading with another unit is no name of the column.
    EXPECT_NE(quantity(S::SoilC, "Total organic C (kg N/ha)").find("has no column"), std::string::npos);
}

TEST(OutputColumnTable, ValuesAreDescribedAsTheyAreMade) {
    const std::map<std::string, std::string> expected{
        {"Growth.Year", "the year"},
        {"Growth.CropGrain", "crop area's PartGrowth[1] × its fraction"},
        {"Growth.TreeAboveGround", "B + C + D"},
        {"StBiom.SoilC", "farm's SoilC"},
        {"OrgN.Total", "B + C"},
        {"MinP.Pool", "farm's MineralPool[1]"},
        {"Erosion.TreeErodedN", "farm record's TreeEroded[1]"},
        {"NutBal.TotalPSupply", "I + K"},
    };
    for (const auto& [quantity, text] : expected) EXPECT_EQ(ValueText(*FindQuantity(quantity)), text) << quantity;
}

// --- the CSV files -----------------------------------------------------------------------

namespace {

// getline cuts at "\n" and keeps a "\r", so the check of a line's last characters further down
// holds for plain "\n" line ends. A break at the very end of the text adds no empty line, which
// the line counts rely on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Two years of both areas, enough for every table to have rows.
void RecordTwoYears(TDataCollector& c) {
    // Year 0 is the state before the run, so three records make two years. The fractions 0.25 and
    // 0.75 add up to 1. The mineral flows start at element 1, nitrogen, as carbon, element 0, has
    // no mineral sheet.
    for (int y = 0; y <= 2; ++y)
        for (int a = 0; a < 2; ++a) {
            TOutData& d = c.AreaData(a);
            d.SetAreaFraction(y, a == 0 ? 0.25f : 0.75f);
            d.SetSoilOrganic(y, {100, 10, 1, 200, 20, 2}, {5, 0.5f});
            for (int e = 0; e < 3; ++e) d.SetCycleYear(y, e, {1, 2, 3}, {4, 5, 0, 0, 0});
            for (int E = 1; E <= 2; ++E) d.SetMineralFlows(y, E, {1, 2, 3, 4, 0, 0, 5, 6}, {1, 2, 0, 3, 4, 5, 6, 7, 8});
        }
}

}  // namespace

// The workbook leaves the year of the organic sheets' year-0 row empty; a CSV
// file says 0 there, and only there.
TEST(OutputCsv, TheYearZeroRowSaysZeroInItsYearColumn) {
    TDataCollector c;
    RecordTwoYears(c);
    const std::vector<OutputSheet> sheets = BuildOutputSheets(c, TParameterStore().SiteInfo);
    for (const OutputSheet& s : sheets) {
        if (s.Name == "Info") continue;
        SCOPED_TRACE(s.Name);
        const std::vector<std::string> lines = Lines(CsvText(s));
        const bool yearZero = HasYearZeroRow(*OutputSheetNamed(s.Name));
        ASSERT_EQ(lines.size(), yearZero ? 4u : 3u);  // the headings and a line per year
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const int year = static_cast<int>(i) - (yearZero ? 1 : 0);
            EXPECT_EQ(lines[i].substr(0, lines[i].find(',')), std::to_string(year)) << lines[i];
        }
    }
    // The year-0 row keeps its empty cells but for the year: "0,B,C,,..." on SoilC.
    const OutputSheet& soilC = sheets[5];
    // Guards the index 5 above: Info is 0, and SoilC follows Growth, Resid, Harvest and StBiom.
    ASSERT_EQ(soilC.Name, "SoilC");
    EXPECT_TRUE(soilC.Blocks[0].Table.IsEmpty(0, 0));  // the workbook's cell stays empty
    const std::string first = Lines(CsvText(soilC))[1];
    EXPECT_EQ(first.substr(0, 2), "0,");
    // Ten columns are parted by nine commas. Three stand before the total in D, and the six at the
    // end belong to E to J, the flows, which are empty in year 0.
    EXPECT_EQ(first.substr(first.size() - 6), ",,,,,,");
}
