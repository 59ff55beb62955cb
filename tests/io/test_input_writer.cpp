// Writing the site defaults and the erosion adjustment factor into an input
// workbook: what goes into which cell, what is left alone, missing sheets and
// ranges, a round trip through the reader, and the result as openpyxl sees it.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "InputWorkbookSupport.h"
#include "io/UInputRec.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Widening a float to double is exact, so D(0.6f) is the stored 0.600000023841858 and not the
// decimal 0.6. Use it where an expectation has to follow the float's own value.
double D(float value) { return static_cast<double>(value); }

// Layers[row][L] of the filled store; Layers[2][1] is the 0.01 whose percentage
// is not exactly 1.
float LayerValue(int row, int L) {
    // The formula below would give 0.0021 here, so this single value is set apart from the
    // pattern.
    if (row == 2 && L == 1) return 0.01f;
    // Row 3 of layer 2 gives 0.0032, and row 5 of layer 1 gives 51.5. No two cells of the filled
    // table share a value, so a swapped row or column shows up as a mismatch.
    return row >= 2 && row <= 4 ? static_cast<float>(0.001 * row + 0.0001 * L) : static_cast<float>(row * 10 + L + 0.5);
}

// Layers[row][L] as it is typed into its cell: rows 2 to 4 hold percentages
// (1 for the store's 0.01f, 0.22 for 0.0022f).
double TypedLayer(int row, int L) {
    if (row == 2 && L == 1) return 1.0;
    // Must stay in step with LayerValue: the store's 0.0032f in row 3, layer 2 is (30 + 2) / 100 =
    // 0.32 in the cell. Dividing whole numbers by 100 yields the double nearest to the typed
    // decimal, which matters because the tests compare without a tolerance.
    return row >= 2 && row <= 4 ? (10.0 * row + L) / 100.0 : row * 10 + L + 0.5;
}

// A store whose written values all differ from the template's example.
void FillStore(TParameterStore& s) {
    // Env counts from 1, whereas PlantPars below counts from 0. Entry 0 of PlantPars ends up in
    // column C of the workbook and entry 1 in column D.
    for (int r = 1; r <= 7; ++r) s.SiteInfo.Env[r] = "Class " + std::to_string(r);
    s.PlantPars[0].PotNPP = 12000.0f;
    s.PlantPars[1].PotNPP = 7500.0f;
    s.SoilPars.SoilDepth = 87.5f;
    s.SoilPars.NLayers = 2;
    // All layers get values although NLayers is 2. A writer that ignored NLayers would therefore
    // put numbers into columns E to G, where ExpectedCells wants nothing.
    for (int L = 1; L <= MaxLayers; ++L)
        for (int row = 1; row <= 7; ++row) s.SoilPars.Layers(row, L) = LayerValue(row, L);
    s.ErosionPars.ErosionFact1 = 400.0f;
    s.AreaPars.ErosionFact2 = 0.3f;
    s.ErosionPars.ErosionFact3 = 0.2f;
    s.ErosionPars.ErosionFact4 = 0.02f;
    s.ErosionPars.ErosionFact5 = 0.5f;
    s.ErosionPars.ErEnrich = {{1.5f, 1.6f, 1.7f}};
    // WriteDefaults leaves these alone; WriteErAdjust takes only the third one, 1.3.
    s.ErosionPars.ErAdjust = {{0.7f, 0.9f, 1.3f}};
    s.CyclePars.Oxid = {{0.1f, 0.2f, 0.3f}};
    s.SoilPars.Humus = {{0.6f, 0.9f, 0.004f}};  // Humus[2] is stale on purpose
    s.SoilPars.Decomp[1] = {{0.031f, 0.041f}};
    s.SoilPars.Decomp[2] = {{0.0021f, 0.0022f}};
    s.PlantPars[0].NGainPlt = {{0.9f, 0.4f, 4.0f}};
    s.PlantPars[1].NGainPlt = {{0.1f, 0.3f, 2.0f}};
    s.SoilPars.NGains1 = 3.0f;
    s.AreaPars.NGains2 = 0.2f;
    s.NGains3() = 7.0f;
    s.CyclePars.NLeaching[1] = {0.03f, 0.11f};
    s.CyclePars.NLeaching[2] = {0.06f, 0.22f};
    s.NLoss(1, 1) = 0.07f;
    s.NLoss(1, 2) = 0.12f;
    s.NLoss(2, 1) = 0.01f;
    s.NLoss(2, 2) = 0.02f;
    s.PlantPars[0].PGainPlt = 0.6f;
    s.PlantPars[1].PGainPlt = 0.2f;
    s.PGains(1) = 2.5f;
    s.PGains(2) = 0.6f;
    s.CyclePars.PLeaching[1] = {0.006f, 0.021f};
    s.CyclePars.PLeaching[2] = {0.011f, 0.041f};
    s.PLoss(1) = 0.15f;
    s.PLoss(2) = 0.35f;
    // Not written by the defaults:
    s.CyclePars.RootLeachMod = 3.0f;
    // These differ from the template's values, so the round trip can tell that they were not
    // written: InitBiomass[1] comes back as 50 and not as 1.
    s.FarmPars.InitBiomass = {{1.0f, 2.0f, 3.0f, 4.0f}};
    s.PlantPars[0].CoarseRoots = 0.11f;
}

// One cell and the exact content it must have after a write. The values are the typed decimals
// that match FillStore, so a number changed there has to be changed in ExpectedCells too.
struct Expect {
    std::string sheet;
    std::string cell;
    CellValue value;  // empty: the cell must be empty
};

// Every cell that WriteDefaults writes for FillStore, by address, with the
// number as it was typed (0.3 for the store's 0.3f).
std::vector<Expect> ExpectedCells() {
    std::vector<Expect> e;
    // Env[1] belongs in D20 and Env[7] in D26.
    for (int r = 1; r <= 7; ++r) e.push_back({"Info", "D" + std::to_string(19 + r), "Class " + std::to_string(r)});
    // Each plant's single PotNPP is repeated down all five rows, C7:C11 for the first plant and
    // D7:D11 for the second.
    for (int row = 7; row <= 11; ++row) {
        e.push_back({"Plants", "C" + std::to_string(row), 12000.0});
        e.push_back({"Plants", "D" + std::to_string(row), 7500.0});
    }
    e.push_back({"Soil", "C5", 87.5});
    e.push_back({"Soil", "C6", 2.0});
    for (int row = 1; row <= 7; ++row)
        for (int L = 1; L <= 5; ++L) {
            // The table starts at C9: row 2 of layer 1 gives 'B' + 1 = 'C' and 8 + 2 = 10, so C10.
            const std::string cell = std::string(1, static_cast<char>('B' + L)) + std::to_string(8 + row);
            CellValue value;  // columns after NLayers (2) stay empty
            // For layers 3 to 5 the value stays default-constructed, which ExpectCell reads as
            // "must be empty".
            if (L <= 2) value = TypedLayer(row, L);
            e.push_back({"Soil", cell, value});
        }
    // C26 is missing from this list because WriteDefaults does not fill it. The openpyxl test,
    // which also calls WriteErAdjust, adds that cell itself.
    const std::vector<std::pair<std::string, double>> soil = {
        {"C18", 400.0},   {"C19", 0.3}, {"C20", 0.2}, {"C21", 0.02},
        {"C22", 0.5}, {"C28", 1.5},     {"C29", 1.6}, {"C30", 1.7}};
    for (const auto& [cell, value] : soil) e.push_back({"Soil", cell, value});
    // C10 is the one number here that is not a FillStore decimal. The store holds 0.9 in Humus[2],
    // but the cell gets 1 - 0.6f, the float just below 0.4f, whose short decimal form is
    // 0.39999998.
    const std::vector<std::pair<std::string, double>> cycles = {
        {"C5", 0.1},     {"C6", 0.2},      {"C7", 0.3},                     // Oxid
        {"C9", 0.6},     {"C10", 0.39999998}, {"C11", 0.004},              // Humus: the float 1 - 0.6f
        {"C15", 0.031},  {"D15", 0.041},   {"C16", 0.0021}, {"D16", 0.0022},
        {"C20", 0.9},    {"D20", 0.1},     {"C21", 0.4},    {"D21", 0.3},
        {"C22", 4.0},        {"D22", 2.0},                                               // NGainPlt
        {"C24", 3.0},        {"C25", 0.2},     {"C26", 7.0},                         // NGains
        {"C31", 0.03},   {"D31", 0.11},    {"C32", 0.06},   {"D32", 0.22},
        {"C35", 0.07},   {"D35", 0.12},    {"C36", 0.01},   {"D36", 0.02},
        {"C40", 0.6},    {"D40", 0.2},                                           // PGainPlt
        {"C42", 2.5},        {"C43", 0.6},                                           // PGains
        {"C46", 0.006},  {"D46", 0.021},   {"C47", 0.011},  {"D47", 0.041},
        {"C50", 0.15},   {"D50", 0.35}};                                         // PLoss
    for (const auto& [cell, value] : cycles) e.push_back({"Cycles", cell, value});
    return e;
}

// Each test gets its own temporary directory and a freshly filled store. The tests write through a
// reader bound to store_ and then compare the workbook with ExpectedCells or with the store.
class InputWriter : public ::testing::Test {
protected:
    void SetUp() override { FillStore(store_); }

    // Creates an input workbook in the test's directory; `edit` can change its cells before the
    // test opens it.
    fs::path make(const std::string& name, const std::function<void(Workbook&)>& edit = {}) {
        return test::MakeInput(dir_ / name, edit);
    }

    // Opens `file`, lets `act` write through a reader, and returns the workbook unsaved.
    Workbook write(const fs::path& file, const std::function<void(TInputReader&)>& act) {
        // The order matters: constructing the reader clears part of the store, so the store is
        // filled again before `act` runs. A test that needs a different store value must set it
        // inside `act`, as a change made earlier would be overwritten. Nothing is saved here, so a
        // test that wants the result on disk calls save() on the returned workbook.
        Workbook book(file);
        TInputReader reader(store_);
        FillStore(store_);  // the reader resets the site information
        reader.SetWorkbook(book);
        act(reader);
        return book;
    }

    static void ExpectCell(Workbook& book, const Expect& e) {
        SCOPED_TRACE(e.sheet + "!" + e.cell);
        // The comparison is exact. A float that was merely widened, such as 0.100000001490116 for
        // 0.1, fails here.
        const CellValue actual = book.sheet(e.sheet).range(e.cell).cellValue();
        EXPECT_TRUE(actual == e.value) << "found " << actual.displayText();
    }

    TempDir dir_;
    TParameterStore store_;
};

TEST_F(InputWriter, WritesTheDefaultsIntoTheirCells) {
    const fs::path file = make("site.xlsx", [](Workbook& book) {
        // Without these sevens, the empty cells expected in E9:G15 would not show that the writer
        // clears them.
        book.sheet("Soil").range("E9:G15").setValue(7.0);  // columns after NLayers
    });
    // The bytes on disk are kept to show at the end that WriteDefaults does not save.
    const std::string before = test::ReadBytes(file);
    Workbook book = write(file, [](TInputReader& r) { r.WriteDefaults(); });
    for (const Expect& e : ExpectedCells()) ExpectCell(book, e);

    // Numbers are written as typed: the store's 0.1f as 0.1, not as its
    // double 0.100000001490116, and the layer percentage of 0.01f as 1, not
    // as 100 times that double (0.999999977648258).
    EXPECT_EQ(*test::CellNumberAt(book, "Cycles", "C5"), 0.1);
    EXPECT_EQ(*test::CellNumberAt(book, "Soil", "C10"), 1.0);
    // Only the workbook in memory changed.
    EXPECT_TRUE(book.isModified());
    EXPECT_EQ(test::ReadBytes(file), before);
}

TEST_F(InputWriter, LeavesEveryOtherCellAsItWas) {
    const fs::path file = make("site.xlsx");
    // A second, untouched copy of the same file serves as the reference.
    Workbook original(file);
    Workbook book = write(file, [](TInputReader& r) { r.WriteDefaults(); });
    // The named ranges WriteDefaults may touch, by sheet. LandUse has none, so each of its
    // compared cells must be unchanged. A range newly added to WriteDefaults has to be listed here
    // as well.
    const std::map<std::string, std::vector<std::string>> written = {
        {"Info", {"InfoEnv"}},
        {"LandUse", {}},
        {"Plants", {"BaseNPP"}},
        {"Soil", {"SoilDepth", "NLayers", "Layers", "ErosionFact", "ErEnrich"}},
        {"Cycles",
         {"Oxid", "Humus", "Decomp", "NGainPlt", "NGains", "NLeaching", "NLoss", "PGainPlt", "PGains", "PLeaching",
          "PLoss"}}};
    for (const auto& [sheet, names] : written) {
        std::vector<CellArea> areas;
        // The areas are looked up by name in the workbook, so this test does not depend on the
        // addresses used in ExpectedCells.
        for (const std::string& name : names) areas.push_back(book.sheet(sheet).range(name).area());
        const CellArray was = original.sheet(sheet).range("A1:L90").value();
        const CellArray is = book.sheet(sheet).range("A1:L90").value();
        int unchanged = 0;
        for (int r = 1; r <= 90; ++r)
            for (int c = 1; c <= 12; ++c) {
                bool inWritten = false;
                for (const CellArea& a : areas) inWritten = inWritten || a.contains(r, c);
                if (inWritten) continue;
                EXPECT_TRUE(is(r, c) == was(r, c))
                    << sheet << "!" << CellName(r, c) << ": " << is(r, c).displayText();
                // Only cells with content count. Two empty cells are equal too, and a window full
                // of them would prove nothing, hence the minimum checked after the loops.
                unchanged += was(r, c).isEmpty() ? 0 : 1;
            }
        EXPECT_GT(unchanged, 10) << sheet << ": the comparison saw too few labels";
    }
}

TEST_F(InputWriter, LayersAfterNLayersAreEmptied) {
    // One layer leaves four columns to clear, two leave three, and five leave none.
    for (int nLayers : {1, 2, 5}) {
        SCOPED_TRACE("NLayers " + std::to_string(nLayers));
        // The whole table is set to 7, which TypedLayer never returns, so a cell the writer
        // skipped fails in either branch below.
        const fs::path file = make("layers.xlsx", [](Workbook& book) { book.sheet("Soil").range("C9:G15").setValue(7.0); });
        Workbook book = write(file, [&](TInputReader& r) {
            // Set inside the callback because write() refills the store, which puts NLayers back
            // to 2.
            store_.SoilPars.NLayers = nLayers;
            r.WriteDefaults();
        });
        const CellArray layers = book.sheet("Soil").range("Layers").value();
        for (int L = 1; L <= 5; ++L)
            for (int row = 1; row <= 7; ++row) {
                SCOPED_TRACE(layers.cellName(row, L));
                if (L > nLayers) {
                    EXPECT_TRUE(layers(row, L).isEmpty());
                } else {
                    EXPECT_EQ(layers.number(row, L), TypedLayer(row, L));
                }
            }
    }
}

TEST_F(InputWriter, MissingSheetIsSkippedAndTheOthersWritten) {
    // One cell per written sheet stands for the whole sheet. Each round removes one sheet and
    // expects the other three markers to be written.
    const std::vector<Expect> markers = {{"Info", "D20", "Class 1"},
                                         {"Plants", "C11", 12000.0},
                                         {"Soil", "C5", 87.5},
                                         {"Cycles", "C50", 0.15}};
    for (const Expect& missing : markers) {
        SCOPED_TRACE("without " + missing.sheet);
        const fs::path file = make("book.xlsx");
        test::RemoveSheet(file, missing.sheet);
        Workbook book = write(file, [](TInputReader& r) { EXPECT_NO_THROW(r.WriteDefaults()); });
        for (const Expect& e : markers)
            if (e.sheet != missing.sheet) ExpectCell(book, e);
    }
}

TEST_F(InputWriter, MissingRangeStopsTheWriteAfterWhatWasWritten) {
    const fs::path file = make("book.xlsx");
    test::RemoveName(file, "ErEnrich");
    // Done by hand instead of through write(), because the exception would leave write() and take
    // the workbook with it, and the cells are examined afterwards.
    Workbook book(file);
    TInputReader reader(store_);
    FillStore(store_);
    reader.SetWorkbook(book);
    try {
        reader.WriteDefaults();
        FAIL() << "no error";
    } catch (const RangeError& e) {
        EXPECT_EQ(e.range(), "ErEnrich");
        EXPECT_EQ(e.sheet(), "Soil");
    }
    // Nothing is rolled back: Plants and the part of Soil ahead of the missing range keep their
    // new values, while Cycles, which comes later, still has the template's.
    ExpectCell(book, {"Plants", "C7", 12000.0});
    ExpectCell(book, {"Soil", "C22", D(0.5f)});      // ErosionFact, before ErEnrich
    ExpectCell(book, {"Cycles", "C5", 0.85});         // the template's Oxid[1]
}

TEST_F(InputWriter, ErAdjustGoesIntoC26OfSoil) {
    const fs::path file = make("book.xlsx");
    Workbook book = write(file, [](TInputReader& r) { r.WriteErAdjust(); });
    ExpectCell(book, {"Soil", "C26", 1.3});
    // The store has 0.7 and 0.9 for these two cells; 0.8 and 1.0 are the template's.
    ExpectCell(book, {"Soil", "C24", 0.8});  // the rest of ErAdjust is not written
    ExpectCell(book, {"Soil", "C25", 1.0});
    // 100 instead of the store's 87.5 shows that WriteErAdjust does not write the defaults along
    // the way.
    ExpectCell(book, {"Soil", "C5", 100.0});

    // The first workbook was never saved, so the file is still as it was made and only loses its
    // sheet.
    test::RemoveSheet(file, "Soil");
    Workbook withoutSoil = write(file, [](TInputReader& r) { EXPECT_NO_THROW(r.WriteErAdjust()); });
    EXPECT_FALSE(withoutSoil.isModified());

    // A reader that was never given a workbook accepts both calls without throwing.
    TInputReader unlinked(store_);
    EXPECT_NO_THROW(unlinked.WriteErAdjust());
    EXPECT_NO_THROW(unlinked.WriteDefaults());
}

// Written, saved and read again, the store's values come back.
TEST_F(InputWriter, RoundTripGivesBackTheStoredValues) {
    const fs::path file = make("round.xlsx");
    Workbook book = write(file, [](TInputReader& r) { r.WriteDefaults(); });
    book.save();
    // A separate store receives the values, so none can be left over from store_.
    TParameterStore back;
    ReadInputWorkbook(file, back);
    const TParameterStore& s = store_;

    for (int r = 1; r <= 7; ++r) EXPECT_EQ(back.SiteInfo.Env[r], s.SiteInfo.Env[r]);
    // An assertion, because the loop below indexes the periods.
    ASSERT_EQ(back.FarmPars.NPeriods, 2);
    for (int p = 1; p <= 2; ++p)
        for (int t = 0; t < 2; ++t) EXPECT_EQ(back.Periods[p].BaseNPP[t], s.PlantPars[t].PotNPP);
    EXPECT_EQ(back.SoilPars.SoilDepth, s.SoilPars.SoilDepth);
    EXPECT_EQ(back.SoilPars.NLayers, s.SoilPars.NLayers);
    // Stops at NLayers, since the columns after it were emptied and the store's values for layers
    // 3 to 5 never reached the file.
    for (int L = 1; L <= s.SoilPars.NLayers; ++L)
        for (int row = 1; row <= 7; ++row)
            EXPECT_EQ(back.SoilPars.Layers(row, L), s.SoilPars.Layers(row, L)) << "row " << row << " layer " << L;
    EXPECT_EQ(back.ErosionPars.ErosionFact1, s.ErosionPars.ErosionFact1);
    EXPECT_EQ(back.AreaPars.ErosionFact2, s.AreaPars.ErosionFact2);
    EXPECT_EQ(back.ErosionPars.ErosionFact3, s.ErosionPars.ErosionFact3);
    EXPECT_EQ(back.ErosionPars.ErosionFact4, s.ErosionPars.ErosionFact4);
    EXPECT_EQ(back.ErosionPars.ErosionFact5, s.ErosionPars.ErosionFact5);
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(back.ErosionPars.ErEnrich[r], s.ErosionPars.ErEnrich[r]);
        EXPECT_EQ(back.CyclePars.Oxid[r], s.CyclePars.Oxid[r]);
    }
    EXPECT_EQ(back.SoilPars.Humus[1], 0.6f);
    // The result is 1 - 0.600000023841858 = 0.399999976158142, not the 0.9 left in the store.
    EXPECT_EQ(back.SoilPars.Humus[2], static_cast<float>(1.0 - D(0.6f)));
    EXPECT_EQ(back.SoilPars.Humus[3], 0.004f);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_EQ(back.SoilPars.Decomp[i][j], s.SoilPars.Decomp[i][j]);
    for (int t = 0; t < 2; ++t) {
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(back.PlantPars[t].NGainPlt[r], s.PlantPars[t].NGainPlt[r]);
        EXPECT_EQ(back.PlantPars[t].PGainPlt, s.PlantPars[t].PGainPlt);
    }
    EXPECT_EQ(back.SoilPars.NGains1, s.SoilPars.NGains1);
    EXPECT_EQ(back.AreaPars.NGains2, s.AreaPars.NGains2);
    EXPECT_EQ(back.NCyclePars.AsBlock(), s.NCyclePars.AsBlock());
    EXPECT_EQ(back.PCyclePars.AsBlock(), s.PCyclePars.AsBlock());
    EXPECT_EQ(back.CyclePars.NLeaching.v, s.CyclePars.NLeaching.v);
    EXPECT_EQ(back.CyclePars.PLeaching.v, s.CyclePars.PLeaching.v);
    // What the defaults do not write is the template's.
    EXPECT_EQ(back.CyclePars.RootLeachMod, 1.0f);
    EXPECT_EQ(back.FarmPars.InitBiomass[1], 50.0f);
    // The store's 1.3 is absent because only WriteErAdjust would have written it.
    EXPECT_EQ(back.ErosionPars.ErAdjust[3], 1.0f);
}

// --- as openpyxl reads the saved workbook -------------------------------------

// "cell" lines of dump_workbook.py: "sheet\tcell" → "type\tvalue".
std::map<std::string, std::string> DumpCells(const std::string& python, const fs::path& file) {
    const fs::path script = fs::path(PKAVRA_SOURCE_DIR) / "tests" / "io" / "interop" / "dump_workbook.py";
    const auto result = test::RunCommand(python + " " + test::ShellQuote(script.string()) + " " +
                                         test::ShellQuote(file.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    std::map<std::string, std::string> cells;
    std::istringstream in(result.output);
    std::string line;
    while (std::getline(in, line)) {
        // Style lines are kept along with cell lines. The leading word stays in the key, so a
        // cell's style and its value are separate entries.
        if (line.rfind("cell\t", 0) != 0 && line.rfind("style\t", 0) != 0) continue;
        // Finds the third tab: the first here, two more in the loop. "cell\tSoil\tC5\tn\t87.5" is
        // split into the key "cell\tSoil\tC5" and the fields "n\t87.5". Lines with fewer than
        // three tabs are dropped.
        std::size_t cut = line.find('\t');
        for (int i = 0; i < 2 && cut != std::string::npos; ++i) cut = line.find('\t', cut + 1);
        if (cut == std::string::npos) continue;
        cells[line.substr(0, cut)] = line.substr(cut + 1);
    }
    return cells;
}

TEST_F(InputWriter, OpenpyxlReadsTheWrittenValuesAndEverythingElse) {
    const auto python = test::FindPythonWithOpenpyxl();
    if (!python) {
        // On a developer's machine the test may be skipped, but under CI a missing interpreter
        // fails, so that the check cannot drop out unnoticed.
        if (std::getenv("CI") != nullptr) FAIL() << "python3 with openpyxl is missing (CI is set)";
        GTEST_SKIP() << "python3 with openpyxl is not installed";
    }
    const fs::path file = make("site.xlsx");
    // Must be taken before book.save() further down, which overwrites the same file.
    const auto before = DumpCells(*python, file);
    Workbook book = write(file, [](TInputReader& r) {
        r.WriteDefaults();
        r.WriteErAdjust();
    });
    book.save();
    const auto after = DumpCells(*python, file);

    std::vector<Expect> expected = ExpectedCells();
    expected.push_back({"Soil", "C26", 1.3});
    // The map points into `expected`, so nothing may be appended to that vector from here on; a
    // reallocation would leave the pointers dangling.
    std::map<std::string, const Expect*> writtenCells;
    // Only "cell" keys are entered. The style lines of written cells are therefore still compared
    // with the old ones below, so a write must not disturb formatting.
    for (const Expect& e : expected) writtenCells["cell\t" + e.sheet + "\t" + e.cell] = &e;

    for (const auto& [key, e] : writtenCells) {
        SCOPED_TRACE(key);
        const auto found = after.find(key);
        if (e->value.isEmpty()) {
            // An emptied cell must have no cell line at all.
            EXPECT_EQ(found, after.end());
            continue;
        }
        ASSERT_NE(found, after.end());
        const std::string& fields = found->second;
        if (e->value.kind() == CellKind::Text) {
            EXPECT_EQ(fields, "s\t" + e->value.text());
        } else {
            ASSERT_EQ(fields.substr(0, 2), "n\t");
            // Compared as parsed numbers, so the spelling in the dump does not matter, only the
            // exact double.
            EXPECT_EQ(ParseStoredNumber(fields.substr(2)), e->value.number());
        }
    }
    // Labels, headings, the other values and every cell's style are as before.
    int kept = 0;
    for (const auto& [key, fields] : before) {
        if (writtenCells.count(key)) continue;
        SCOPED_TRACE(key);
        const auto found = after.find(key);
        ASSERT_NE(found, after.end());
        EXPECT_EQ(found->second, fields);
        ++kept;
    }
    // Guards against a dump that yields few or no lines, for which the loop above would pass
    // without checking much.
    EXPECT_GT(kept, 300);
    // The opposite direction: the loop over `before` cannot see cells or styles that appeared only
    // after the write.
    for (const auto& [key, fields] : after) {
        if (writtenCells.count(key)) continue;
        EXPECT_TRUE(before.count(key)) << "new: " << key;
    }
}

}  // namespace
}  // namespace pkavra
