/*
 * Checks the tables built from a collector's yearly records: their shape, their figures and their
 * error cases. RecordRun fills both areas and the farm's own record with figures that can be
 * worked out by hand, Aggregate forms the farm values, and BuildOutputTable turns them into rows
 * by year. Tests of a single table's figures aggregate after recording, while those that build the
 * whole set pass the collector as recorded. Apart from its fraction and the soil depth, the crop
 * area gets ten times the tree area's figures, so u becomes 0.4u + 0.6 × 10u = 6.4u.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/UOutputTables.h"

using namespace pkavra;

namespace {

// Column letter to 0-based table column.
constexpr int Col(char letter) { return letter - 'A'; }

float F(const OutputTable& t, int row, char column) { return static_cast<float>(t.Number(row, Col(column))); }

// Records years 0..lastYear into both areas with values that differ by area
// and year (`scale` tells two runs apart), and a farm record per year.
void RecordRun(TDataCollector& c, int lastYear, float scale = 1) {
    for (int y = 0; y <= lastYear; ++y) {
        // s is 1 in year 0, 2 in year 1 and 4 in year 3, so year 0 is not empty and a row off by
        // one year shows.
        const float s = scale * static_cast<float>(y + 1);
        for (int a = 0; a < 2; ++a) {
            TOutData& d = c.AreaData(a);
            const float m = a == 0 ? 1.0f : 10.0f;
            d.SetAreaFraction(y, a == 0 ? 0.4f : 0.6f);
            d.SetGrowth(y, {100 * m * s, 200 * m * s, 300 * m * s, 400 * m * s});
            d.SetResidues(y, {10 * m * s, 20 * m * s, 30 * m * s, 40 * m * s});
            d.SetHarvest(y, {5 * m * s, 6 * m * s, 7 * m * s});
            d.SetStanding(y, {1000 * m * s, 400 * m * s, 30000 * m});
            d.SetSoilOrganic(y, {3000 * m * s, 300 * m * s, 30 * m * s, 6000 * m * s, 600 * m * s, 60 * m * s},
                             {50 * m * s, 5 * m * s});
            for (int e = 0; e < 3; ++e) {
                // e counts from 0, so carbon, nitrogen and phosphorus get 1, 2 and 3 units, while
                // E below is itself the factor: 1 for nitrogen and 2 for phosphorus. A table that
                // picks the wrong element is therefore off by a whole factor.
                const float k = static_cast<float>(e + 1) * m * s;
                d.SetCycleYear(y, e, {1 * k, 2 * k, 3 * k}, {4 * k, 5 * k, 0, 0, 0});
                d.SetErodedOrganic(y, e, 7 * k);
            }
            for (int E = 1; E <= 2; ++E) {
                const float k = static_cast<float>(E) * m * s;
                d.SetMineralFlows(y, E, {1 * k, 2 * k, 3 * k, 4 * k, 0, 0, 5 * k, 6 * k},
                                  {1 * k, 2 * k, 0, 3 * k, 4 * k, 5 * k, 6 * k, 7 * k, 8 * k});
            }
            d.SetPoolTransfer(y, {9 * m * s, 0.9f * m * s, 0.09f * m * s});
            d.SetNGains(y, 4 * m);
            d.SetCNRatio(y, 10 * m);
            d.SetUptake(y, {11 * m * s, 1.1f * m * s});
            d.SetNFixation(y, 12 * m * s);
            d.SetNutrientBalance(y, {20 * m * s, 2 * m * s}, {30 * m * s, 3 * m * s});
            // The depth is the same in both areas, so weighting with 0.4 and 0.6 leaves it as it
            // is; the contents differ tenfold.
            d.SetSoilProperties(y, {1.5f * m, 0.15f * m, 0.015f * m}, 100 - s, 8 * m);
        }
        FarmYearRecord r;
        r.ErosionFact1 = 500;
        r.TreeErodibility = 0.3f;
        r.CropErodibility = 0.2f;
        r.ErosionFact3 = 0.1f;
        r.TreeCover = 0.01f;
        r.CropCover = 0.4f;
        r.ControlFactor = 1;
        r.FarmErosion = 100 * s;
        r.TreeEroded = {1 * s, 0.1f * s, 0.01f * s};
        r.TreeDepth = 100 - s;
        c.SetFarmYear(y, r);
    }
}

int EndRow(const std::string& range) {  // "A5:P104" -> 104
    const std::string end = range.substr(range.find(':') + 1);
    return std::stoi(end.substr(end.find_first_of("0123456789")));
}

int EndColumn(const std::string& range) {  // "A5:P104" -> 16
    return range[range.find(':') + 1] - 'A' + 1;
}

int AnchorRow(const std::string& anchor) { return std::stoi(anchor.substr(1)); }

// Holds a run of years 0 to 3. googletest makes a new fixture for each test, so no test sees
// another's changes. Aggregate follows the recording because the farm values are formed from the
// areas' records.
class OutputTables : public ::testing::Test {
protected:
    void SetUp() override {
        RecordRun(data, 3);
        data.Aggregate();
    }
    TDataCollector data;
};

}  // namespace

TEST(OutputTableType, CellsStartEmptyAndHoldNumbersOrTexts) {
    OutputTable t(2, 3);
    EXPECT_TRUE(t.IsEmpty(1, 2));
    t.SetNumber(1, 2, 0.5);
    t.SetText(0, 0, "x");
    EXPECT_EQ(t.Number(1, 2), 0.5);
    EXPECT_EQ(t.Text(0, 0), "x");
    EXPECT_THROW((void)t.Number(0, 0), std::bad_variant_access);
    EXPECT_THROW(t.SetNumber(2, 0, 1), std::out_of_range);
    EXPECT_THROW(t.SetNumber(0, 3, 1), std::out_of_range);
}

TEST(OutputTableType, CellAddresses) {
    EXPECT_EQ(CellAddress(5, 1), "A5");
    EXPECT_EQ(CellAddress(104, 16), "P104");
    EXPECT_EQ(CellAddress(1, 26), "Z1");
    // After Z the letters go on in pairs: 27 is 26 + 1, AA. An address takes the row first and
    // counts both from 1, whereas a table's cells count from 0.
    EXPECT_EQ(CellAddress(1, 27), "AA1");
}

TEST(OutputTablesShape, ThirtyYearRunFillsTheDocumentedRows) {
    TDataCollector c;
    RecordRun(c, 30);
    const std::vector<OutputSheet> sheets = BuildOutputSheets(c, TParameterStore().SiteInfo);
    struct Case {
        const char* name;
        const char* anchor;
        const char* clear;
        int rows, columns;
        int firstYear;  // -1: year-0 row without a year number
    };
    // Years 0 to 30 are recorded. Sheets without a year-0 row show years 1 to 30, in 30 rows;
    // SoilC, OrgN, OrgP and MinP have 31. In the first three of these the year cell of the added
    // row is empty, in MinP it is 0.
    const Case cases[] = {
        {"Growth", "A5", "A5:P104", 30, 16, 1},   {"Resid", "A5", "A5:L104", 30, 12, 1},
        {"Harvest", "A5", "A5:G104", 30, 7, 1},   {"StBiom", "A6", "A6:F105", 30, 6, 1},
        {"SoilC", "A6", "A6:L106", 31, 10, -1},   {"OrgN", "A6", "A6:L106", 31, 12, -1},
        {"OrgP", "A6", "A6:L106", 31, 10, -1},    {"MinN", "A7", "A7:M107", 30, 12, 1},
        {"MinP", "A7", "A7:M107", 31, 12, 0},     {"NutBal", "A7", "A7:M106", 30, 13, 1},
        {"Erosion", "A6", "A6:M105", 30, 13, 1},  {"SoilProp", "A6", "A6:F105", 30, 6, 1},
    };
    ASSERT_EQ(sheets.size(), 13u);
    EXPECT_EQ(sheets[0].Name, "Info");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& k = cases[i];
        const OutputSheet& s = sheets[i + 1];
        SCOPED_TRACE(k.name);
        EXPECT_EQ(s.Name, k.name);
        EXPECT_EQ(s.ClearRange, k.clear);
        EXPECT_TRUE(s.ShowsInputFileName);
        ASSERT_EQ(s.Blocks.size(), 1u);
        const OutputBlock& b = s.Blocks[0];
        EXPECT_EQ(b.Anchor, k.anchor);
        EXPECT_FALSE(b.AnchorIsRangeName);
        EXPECT_EQ(b.Table.Rows(), k.rows);
        EXPECT_EQ(b.Table.Columns(), k.columns);
        EXPECT_EQ(b.Headings.size(), static_cast<std::size_t>(k.columns));
        EXPECT_EQ(b.Headings[0], "Year");
        if (k.firstYear < 0)
            EXPECT_TRUE(b.Table.IsEmpty(0, 0));
        else
            EXPECT_EQ(b.Table.Number(0, 0), k.firstYear);
        EXPECT_EQ(b.Table.Number(k.rows - 1, 0), 30.0);
        // Every cell of a year row holds a number.
        const int last = k.rows - 1;
        for (int col = 0; col < k.columns; ++col) EXPECT_FALSE(b.Table.IsEmpty(last, col)) << col;
    }
}

TEST(OutputTablesShape, HundredYearRunReachesTheEndOfEveryClearRangeButMinN) {
    TDataCollector c;
    RecordRun(c, 100);
    for (const OutputSheet& s : BuildOutputSheets(c, TParameterStore().SiteInfo)) {
        if (s.Name == "Info") continue;
        SCOPED_TRACE(s.Name);
        const OutputBlock& b = s.Blocks[0];
        const int lastRow = AnchorRow(b.Anchor) + b.Table.Rows() - 1;
        // Growth starts on row 5 and has 100 rows: 5 + 100 - 1 = 104. SoilC starts on row 6 with
        // 101 rows and ends on 106. MinN has the same clear range as MinP, to row 107, but no
        // year-0 row, so it ends on 7 + 100 - 1 = 106.
        EXPECT_EQ(lastRow, s.Name == "MinN" ? 106 : EndRow(s.ClearRange));
        EXPECT_LE(b.Table.Columns(), EndColumn(s.ClearRange));
    }
}

TEST(OutputTablesShape, FramesHaveHeadingsForEveryColumn) {
    // Info is taken in here, so its blocks need headings as well. A frame is made without a
    // collector, so its headings cannot depend on recorded data.
    for (OutputSheetId id : OutputSheetOrder) {
        const OutputSheet frame = OutputSheetFrame(id);
        SCOPED_TRACE(frame.Name);
        for (const OutputBlock& b : frame.Blocks) {
            EXPECT_EQ(b.Headings.size(), static_cast<std::size_t>(b.Table.Columns()));
            for (const std::string& h : b.Headings) EXPECT_FALSE(h.empty());
        }
    }
}

TEST_F(OutputTables, GrowthWeightsEachAreaByItsFraction) {
    const OutputTable t = BuildOutputTable(OutputSheetId::Growth, data);
    ASSERT_EQ(t.Rows(), 3);
    // Year 2 (row 1): tree parts 300, 600, 900, 1200 at 0.4; crop 3000, 6000, 9000, 12000 at 0.6.
    const float expected[16] = {2,    120,  240,  360,  720,  480,  1200,  1800,
                                3600, 5400, 10800, 7200, 18000, 11520, 7680, 19200};
    // B is 0.4 × 300 = 120 and H is 0.6 × 3000 = 1800. E adds the three parts, 120 + 240 + 360 =
    // 720, and G adds the roots, 720 + 480 = 1200.
    for (int col = 0; col < 16; ++col) EXPECT_FLOAT_EQ(F(t, 1, static_cast<char>('A' + col)), expected[col]) << col;
    for (int r = 0; r < t.Rows(); ++r) {
        // Compared exactly: the farm sums have to equal the two float columns added in double
        // precision and rounded once to float.
        EXPECT_EQ(F(t, r, 'N'), static_cast<float>(static_cast<double>(F(t, r, 'E')) + F(t, r, 'K')));
        EXPECT_EQ(F(t, r, 'P'), static_cast<float>(static_cast<double>(F(t, r, 'N')) + F(t, r, 'O')));
    }
}

TEST_F(OutputTables, ResiduesAndHarvest) {
    const OutputTable r = BuildOutputTable(OutputSheetId::Resid, data);
    // Year 1: tree 20, 40, 60, 80 at 0.4; crop 200, 400, 600, 800 at 0.6.
    const float residues[12] = {1, 8, 16, 24, 32, 120, 240, 360, 480, 80, 1200, 1280};
    // Unlike in Growth, the totals come last: 8 + 16 + 24 + 32 = 80 for trees, 120 + 240 + 360 +
    // 480 = 1200 for crops and 1280 for the farm.
    for (int col = 0; col < 12; ++col) EXPECT_FLOAT_EQ(F(r, 0, static_cast<char>('A' + col)), residues[col]) << col;

    const OutputTable h = BuildOutputTable(OutputSheetId::Harvest, data);
    ASSERT_EQ(h.Columns(), 7);
    // Year 3: tree 20, 24, 28 at 0.4; crop 200, 240, 280 at 0.6.
    const float harvest[7] = {3, 8, 9.6f, 11.2f, 120, 144, 168};
    for (int col = 0; col < 7; ++col) EXPECT_FLOAT_EQ(F(h, 2, static_cast<char>('A' + col)), harvest[col]) << col;
}

TEST_F(OutputTables, StandingMixesAreaAndFarmValues) {
    const OutputTable t = BuildOutputTable(OutputSheetId::StBiom, data);
    // Year 1: standing 2000 (tree) and 20000 (crop); farm plant carbon
    // 0.4 x 800 + 0.6 x 8000; farm soil carbon 0.4 x 30000 + 0.6 x 300000.
    EXPECT_EQ(F(t, 0, 'A'), 1);
    EXPECT_FLOAT_EQ(F(t, 0, 'B'), 800);
    EXPECT_FLOAT_EQ(F(t, 0, 'C'), 12000);
    EXPECT_FLOAT_EQ(F(t, 0, 'D'), 5120);
    EXPECT_FLOAT_EQ(F(t, 0, 'E'), 192000);
    EXPECT_FLOAT_EQ(F(t, 0, 'F'), 197120);
}

TEST_F(OutputTables, OrganicTablesHaveAPartialYearZeroRow) {
    // Farm labile C of year 0: 0.4 x 3000 + 0.6 x 30000 = 19200; humus twice that.
    const OutputTable c = BuildOutputTable(OutputSheetId::SoilC, data);
    ASSERT_EQ(c.Rows(), 4);
    ASSERT_EQ(c.Columns(), 10);
    EXPECT_TRUE(c.IsEmpty(0, Col('A')));
    EXPECT_FLOAT_EQ(F(c, 0, 'B'), 19200);
    EXPECT_FLOAT_EQ(F(c, 0, 'C'), 38400);
    EXPECT_FLOAT_EQ(F(c, 0, 'D'), 57600);
    for (char col = 'E'; col <= 'J'; ++col) EXPECT_TRUE(c.IsEmpty(0, Col(col))) << col;

    // Year 1 of carbon (row 1): the cycle's unit k is 2 in the tree area and
    // 20 in the crop area, 0.4 x 2 + 0.6 x 20 = 12.8 on the farm.
    EXPECT_EQ(F(c, 1, 'A'), 1);
    EXPECT_FLOAT_EQ(F(c, 1, 'B'), 38400);
    // RecordRun gives the inputs as 1, 2 and 3 units. The first is the additions in F, so E holds
    // the other two, 2 + 3 = 5 units.
    EXPECT_FLOAT_EQ(F(c, 1, 'E'), 5 * 12.8f);   // prunings + litter
    EXPECT_FLOAT_EQ(F(c, 1, 'F'), 12.8f);       // additions
    EXPECT_FLOAT_EQ(F(c, 1, 'G'), 18 * 6.4f);   // humified: 9 x (0.4 + 6) x 2
    EXPECT_FLOAT_EQ(F(c, 1, 'H'), 4 * 12.8f);
    EXPECT_FLOAT_EQ(F(c, 1, 'I'), 5 * 12.8f);
    EXPECT_FLOAT_EQ(F(c, 1, 'J'), 7 * 12.8f);

    constexpr OutputSheetId kOrganicSheets[] = {OutputSheetId::SoilC, OutputSheetId::OrgN, OutputSheetId::OrgP};
    for (int E : {1, 2}) {
        SCOPED_TRACE("element " + std::to_string(E));
        const OutputTable t = BuildOutputTable(kOrganicSheets[E], data);
        EXPECT_TRUE(t.IsEmpty(0, Col('A')));
        EXPECT_FALSE(t.IsEmpty(0, Col('B')));
        EXPECT_FALSE(t.IsEmpty(0, Col('C')));
        // On the nitrogen and phosphorus sheets the total in D stays empty in year 0, though SoilC
        // shows its total there. Filling D alike on the three sheets would break this check.
        for (int col = Col('D'); col < t.Columns(); ++col) EXPECT_TRUE(t.IsEmpty(0, col)) << col;
    }

    const OutputTable n = BuildOutputTable(OutputSheetId::OrgN, data);
    ASSERT_EQ(n.Columns(), 12);
    // Year 3: N gains 0.4 x 4 + 0.6 x 40 = 25.6; C:N ratio 0.4 x 10 + 0.6 x 100 = 64.
    EXPECT_EQ(F(n, 3, 'A'), 3);
    EXPECT_FLOAT_EQ(F(n, 3, 'B'), 7680);  // 4 x (0.4 x 300 + 0.6 x 3000)
    EXPECT_FLOAT_EQ(F(n, 3, 'E'), 25.6f);
    EXPECT_FLOAT_EQ(F(n, 3, 'F'), 5 * 8 * 6.4f);  // five times the nitrogen cycle's unit 8 x 6.4
    EXPECT_FLOAT_EQ(F(n, 3, 'L'), 64);
}

TEST_F(OutputTables, MineralTables) {
    const OutputTable n = BuildOutputTable(OutputSheetId::MinN, data);
    ASSERT_EQ(n.Rows(), 3);
    // Year 1, nitrogen cycle: k = 1 x 2 x 6.4 = 12.8 weighted.
    const float k = 12.8f;
    const float expectedN[12] = {1, 3 * k, 3 * k, 11 * k, 8 * k, 4 * k, 3 * k, 7 * k, 0.4f * 22 + 0.6f * 220,
                                 0.4f * 24 + 0.6f * 240, 29 * k, 10 * k + 0.4f * 22 + 0.6f * 220};
    // The inputs in K add B to F, 3 + 3 + 11 + 8 + 4 = 29 units. The removals in L add leaching,
    // losses and uptake: 3 + 7 = 10 units and 0.4 × 22 + 0.6 × 220 = 140.8. The N fixed in J is in
    // neither total.
    for (int col = 0; col < 12; ++col) EXPECT_FLOAT_EQ(F(n, 0, static_cast<char>('A' + col)), expectedN[col]) << col;

    const OutputTable p = BuildOutputTable(OutputSheetId::MinP, data);
    ASSERT_EQ(p.Rows(), 4);
    // Year 0 is a whole row with year number 0; phosphorus k = 2 x 6.4.
    const float q = 12.8f;
    const float expectedP[12] = {0,     3 * q,  3 * q, 18 * q, 8 * q, 4 * q,
                                 3 * q, 11 * q, 0.4f * 1.1f + 0.6f * 11, 0.4f * 5 + 0.6f * 50,
                                 36 * q, 14 * q + 0.4f * 1.1f + 0.6f * 11};
    // Here E is 2 and s is 1, so the unit is again 12.8, as for nitrogen in year 1. The inputs are
    // 3 + 3 + 18 + 8 + 4 = 36 units; the pool in J, 0.4 × 5 + 0.6 × 50 = 32, enters neither total.
    for (int col = 0; col < 12; ++col) EXPECT_FLOAT_EQ(F(p, 0, static_cast<char>('A' + col)), expectedP[col]) << col;
    EXPECT_EQ(F(p, 3, 'A'), 3);
}

TEST_F(OutputTables, NutrientBalance) {
    const OutputTable t = BuildOutputTable(OutputSheetId::NutBal, data);
    // Year 1: tree demand (40, 4) and supply (60, 6) at 0.4; crop ten times that at 0.6.
    const float expected[13] = {1, 16, 24, 240, 360, 256, 384, 1.6f, 2.4f, 24, 36, 25.6f, 38.4f};
    for (int col = 0; col < 13; ++col) EXPECT_FLOAT_EQ(F(t, 0, static_cast<char>('A' + col)), expected[col]) << col;
}

TEST_F(OutputTables, ErosionAndSoilProperties) {
    const OutputTable e = BuildOutputTable(OutputSheetId::Erosion, data);
    ASSERT_EQ(e.Rows(), 3);
    const float expected[13] = {2, 500, 0.3f, 0.2f, 0.1f, 0.01f, 0.4f, 1, 300, 3, 0.3f, 0.03f, 97};
    // Row 1 is year 2, where s is 3: erosion is 100 × 3 = 300 and the depth 100 - 3 = 97. These
    // come from the farm's own record and are not weighted by area.
    for (int col = 0; col < 13; ++col) EXPECT_FLOAT_EQ(F(e, 1, static_cast<char>('A' + col)), expected[col]) << col;

    const OutputTable s = BuildOutputTable(OutputSheetId::SoilProp, data);
    ASSERT_EQ(s.Rows(), 3);
    // Farm values of year 3: depth 96 in both areas; contents weighted (0.4 + 6 = 6.4).
    const float props[6] = {3, 96, 1.5f * 6.4f, 0.15f * 6.4f, 0.015f * 6.4f, 8 * 6.4f};
    for (int col = 0; col < 6; ++col) EXPECT_FLOAT_EQ(F(s, 2, static_cast<char>('A' + col)), props[col]) << col;
}

TEST(OutputTablesInfo, SiteTextsAndTheirPlaces) {
    TParameterStore store;
    store.SiteInfo.Gral[1] = "Farm.xlsx";
    store.SiteInfo.Env[1] = "Lowland subhumid";
    store.SiteInfo.Env[7] = "Intermediate";
    TDataCollector c;
    const OutputSheet info = BuildOutputSheet(OutputSheetId::Info, c, store.SiteInfo);
    EXPECT_EQ(info.Name, "Info");
    EXPECT_TRUE(info.ClearRange.empty());
    EXPECT_FALSE(info.ShowsInputFileName);
    ASSERT_EQ(info.Blocks.size(), 2u);

    const OutputBlock& gral = info.Blocks[0];
    EXPECT_EQ(gral.Anchor, "D5");
    EXPECT_FALSE(gral.AnchorIsRangeName);
    ASSERT_EQ(gral.Table.Rows(), 13);
    ASSERT_EQ(gral.RowLabels.size(), 13u);
    // Gral and Env are used from index 1, so Gral[1] is row 0 and Env[7] is row 6. Entries the
    // test did not set still hold a text: "No title" in row 1, an empty one in the others checked.
    EXPECT_EQ(gral.Table.Text(0, 0), "Farm.xlsx");
    EXPECT_EQ(gral.Table.Text(1, 0), "No title");
    EXPECT_EQ(gral.Table.Text(12, 0), "");

    const OutputBlock& env = info.Blocks[1];
    EXPECT_EQ(env.Anchor, "InfoEnv");
    EXPECT_TRUE(env.AnchorIsRangeName);
    ASSERT_EQ(env.Table.Rows(), 7);
    ASSERT_EQ(env.Table.Columns(), 1);
    EXPECT_EQ(env.Table.Text(0, 0), "Lowland subhumid");
    EXPECT_EQ(env.Table.Text(1, 0), "");
    EXPECT_EQ(env.Table.Text(6, 0), "Intermediate");
}

TEST(OutputTablesRuns, ShorterSecondRunShowsNothingOfTheFirstRunsLaterYears) {
    TDataCollector c;
    RecordRun(c, 30, 1);
    BuildOutputSheets(c, TParameterStore().SiteInfo);
    // The same collector is recorded again from year 0 without a reset. Years 11 to 30 of the
    // first run must not show, and the factor 1000 tells the two runs' figures apart.
    RecordRun(c, 10, 1000);
    const std::vector<OutputSheet> sheets = BuildOutputSheets(c, TParameterStore().SiteInfo);
    for (const OutputSheet& s : sheets) {
        if (s.Name == "Info") continue;
        SCOPED_TRACE(s.Name);
        const OutputTable& t = s.Blocks[0].Table;
        const bool yearZero = s.Name == "SoilC" || s.Name == "OrgN" || s.Name == "OrgP" || s.Name == "MinP";
        EXPECT_EQ(t.Rows(), yearZero ? 11 : 10);
        EXPECT_EQ(t.Number(t.Rows() - 1, 0), 10.0);
    }
    // The farm values are the second run's: year 10 erosion 100 x 1000 x 11.
    EXPECT_FLOAT_EQ(static_cast<float>(sheets[11].Blocks[0].Table.Number(9, Col('I'))), 1100000.0f);
    // In year 10 s is 1000 × 11 = 11000. SoilC has a year-0 row, so year 10 is row 10 here but row
    // 9 on Erosion. This test does not call Aggregate, so BuildOutputSheets has to bring the farm
    // values up to date itself.
    EXPECT_FLOAT_EQ(static_cast<float>(sheets[5].Blocks[0].Table.Number(10, Col('B'))), 19200.0f * 11000.0f);
}

TEST(OutputTablesErrors, TheInfoSheetHasNoDataTable) {
    TDataCollector c;
    EXPECT_THROW(BuildOutputTable(OutputSheetId::Info, c), std::invalid_argument);
    OutputTable t(2, 2);
    EXPECT_THROW(BuildOutputTable(OutputSheetId::Info, c, t), std::invalid_argument);
}

// A reused table is emptied and resized for each sheet it receives.
TEST(OutputTablesErrors, AReusedTableTakesTheShapeOfEachSheet) {
    TDataCollector c;
    for (int a = 0; a < 2; ++a)
        for (int y = 0; y <= 3; ++y) {
            c.AreaData(a).SetAreaFraction(y, 0.5f);
            c.AreaData(a).SetCycleYear(y, 0, {1, 2, 3}, {4, 5, 6, 7, 8});
        }
    c.Aggregate();
    OutputTable reused;
    // The sheets have 16, 10, 13 and 12 columns, so the table both shrinks and grows. SoilC's
    // year-0 row has empty cells where Growth just before had numbers, which would show a table
    // that was resized but not emptied.
    for (OutputSheetId id : {OutputSheetId::Growth, OutputSheetId::SoilC, OutputSheetId::Erosion, OutputSheetId::OrgN}) {
        BuildOutputTable(id, c, reused);
        const OutputTable fresh = BuildOutputTable(id, c);
        ASSERT_EQ(reused.Rows(), fresh.Rows());
        ASSERT_EQ(reused.Columns(), fresh.Columns());
        for (int r = 0; r < fresh.Rows(); ++r)
            for (int col = 0; col < fresh.Columns(); ++col) EXPECT_EQ(reused.At(r, col), fresh.At(r, col));
    }
}

TEST(OutputTablesErrors, NoRecordedYearsGiveTablesWithoutYearRows) {
    TDataCollector c;
    c.Aggregate();
    // Without records the sheets that begin at year 1 have no rows, but SoilC and MinP keep their
    // year-0 row and so have one.
    EXPECT_EQ(BuildOutputTable(OutputSheetId::Growth, c).Rows(), 0);
    EXPECT_EQ(BuildOutputTable(OutputSheetId::Erosion, c).Rows(), 0);
    EXPECT_EQ(BuildOutputTable(OutputSheetId::SoilC, c).Rows(), 1);
    EXPECT_EQ(BuildOutputTable(OutputSheetId::MinP, c).Rows(), 1);
}
