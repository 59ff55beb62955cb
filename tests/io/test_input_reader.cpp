// Reading input workbooks into the parameter store: the template's example,
// the order and stop rule of the five sheets, the rows and columns in use,
// the conversions and the errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "InputWorkbookSupport.h"
#include "io/UInputRec.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// GoogleTest builds a new fixture object for each test, so the directory and the store start fresh
// there. Rounds of a loop inside one test share both, which is why the loops reset store_
// themselves before reading again.
class InputReader : public ::testing::Test {
protected:
    // Starts from the template workbook and applies edit to it before the file is read. Several
    // tests call this repeatedly with one name, so each call has to leave the file that belongs to
    // the current edit.
    fs::path make(const std::string& name, const std::function<void(Workbook&)>& edit = {}) {
        return test::MakeInput(dir_ / name, edit);
    }

    // Reads as the window does; the sheet reported missing, "" when all were read.
    std::string readAll(const fs::path& file) {
        // The workbook is declared before the reader that is pointed at it, so it is destroyed
        // after the reader.
        Workbook book(file);
        TInputReader reader(store_);
        reader.SetWorkbook(book);
        // The starting text is neither empty nor a sheet name. A successful ReadAll that forgot to
        // clear its argument would therefore fail the check below.
        std::string failed = "not set";
        const bool ok = reader.ReadAll(failed);
        // The return value and the name must agree: true goes with an empty name, false with the
        // name of a sheet. Callers can then test the returned string alone. Errors in cells and
        // ranges leave this helper as exceptions instead.
        EXPECT_EQ(ok, failed.empty()) << failed;
        return failed;
    }

    TempDir dir_;
    TParameterStore store_;
};

TEST_F(InputReader, TemplateFillsTheStoreWithItsExample) {
    const fs::path file = make("site.xlsx");
    const std::string before = test::ReadBytes(file);
    // Index 1 is the crop, which has no tree roots. Nonzero values are planted here so that the
    // zeros expected below prove that the reader writes them, rather than that nobody touched
    // them.
    store_.PlantPars[1].TreeRoots = {{0.5f, 0.6f}};
    // The value must survive the read, so the reader may not reset the whole store to defaults
    // before it fills it.
    store_.PlantPars[0].LeachClimate = 0.77f;  // no workbook cell
    ReadInputWorkbook(file, store_);
    // Reading must leave the file unchanged to the byte, so opening a workbook for input may not
    // save it again.
    EXPECT_EQ(test::ReadBytes(file), before);
    const TParameterStore& s = store_;

    // Info: the file's own name replaces the stale copy in D5.
    EXPECT_EQ(s.SiteInfo.Gral[1], "site.xlsx");
    EXPECT_EQ(s.SiteInfo.Gral[2], "Example: hedgerow intercropping on a lowland subhumid site");
    EXPECT_EQ(s.SiteInfo.Gral[8], "Maize");
    EXPECT_EQ(s.SiteInfo.Gral[12], "Not recorded");
    EXPECT_EQ(s.SiteInfo.Env[1], "Lowland subhumid");
    EXPECT_EQ(s.SiteInfo.Env[7], "Intermediate");

    // LandUse
    EXPECT_EQ(s.FarmPars.NPeriods, 2);
    EXPECT_EQ(s.Periods[1].LandUse1, 3);
    EXPECT_EQ(s.Periods[2].LandUse1, 27);
    // Exact comparison works for plain reals because the cell's double is narrowed to float once,
    // with no arithmetic between. 0.2 in the cell must give exactly 0.2f.
    EXPECT_EQ(s.Periods[2].LandUse2, 0.2f);
    EXPECT_EQ(s.Periods[2].LandUse3, 0.8f);
    EXPECT_FALSE(s.Periods[1].LandUse4 || s.Periods[1].LandUse5 || s.Periods[1].LandUse6);
    // The sheet holds three tree columns and then the crop, while the store separates them by
    // plant and part. Columns 1 to 3 are tree parts 0 to 2, and column 4 is crop part 0.
    EXPECT_EQ(s.Periods[1].Harvest[1][0], 0.3f);  // crop part 0: column 4
    EXPECT_EQ(s.Periods[2].Harvest[0][1], 0.8f);  // tree part 1: column 2
    EXPECT_EQ(s.Periods[2].Losses[1][1], 0.1f);
    EXPECT_EQ(s.Periods[2].Prunings[0][2], 0.2f);
    EXPECT_EQ(s.Periods[1].Retained[0][2], 0.8f);
    EXPECT_EQ(s.Periods[2].Retained[0][0], 0.1f);
    EXPECT_EQ(s.Periods[2].Harvest[0][3], 0.0f);  // the root has no cell
    EXPECT_EQ(s.Periods[2].AddFrac[1], 1000.0f);
    EXPECT_EQ(s.Periods[2].AddFrac[3], 50.0f);
    // The complement of AddFrac[2], which is 1 in the template, hence 1 - 1 = 0.
    EXPECT_EQ(s.Periods[2].AddFracRest[2], 0.0f);
    EXPECT_EQ(s.FarmPars.OrgAds[2], 25.0f);
    EXPECT_EQ(s.FarmPars.OrgAds[3], 250.0f);
    EXPECT_EQ(s.FarmPars.FertAds[2], 0.2f);
    EXPECT_EQ(s.FarmPars.Transfers[1], 1.0f);
    EXPECT_EQ(s.AreaPars.AshNut[2], 0.75f);

    // Plants
    EXPECT_EQ(s.Periods[1].BaseNPP[0], 4000.0f);
    EXPECT_EQ(s.Periods[2].BaseNPP[0], 10000.0f);
    EXPECT_EQ(s.Periods[2].BaseNPP[1], 9000.0f);
    EXPECT_EQ(s.FarmPars.InitBiomass[3], 100.0f);
    EXPECT_EQ(s.PlantPars[0].Apportion[3], 0.66f);
    // The quotient is formed in double and rounded to float once, as happens to the cell's value,
    // so the exact comparison holds.
    EXPECT_EQ(s.PlantPars[1].Apportion[1], static_cast<float>(2.0 / 3.0));
    EXPECT_EQ(s.PlantPars[0].RootNPPprop, 0.4f);
    EXPECT_EQ(s.PlantPars[0].CoarseRoots, 0.75f);
    EXPECT_EQ(s.PartPars[1][3].CFrac, 0.5f);
    // Percentages are divided by 100 on the way in, 2.5 / 100 = 0.025. The division may leave a
    // difference in the last bits, so these checks use the tolerant comparison.
    EXPECT_FLOAT_EQ(s.PartPars[0][0].NutFrac[1], 0.025f);   // 2.5 %
    EXPECT_FLOAT_EQ(s.PartPars[1][1].NutFrac[2], 0.005f);   // 0.5 %, crop grain
    EXPECT_FLOAT_EQ(s.PartPars[0][3].NutFrac[2], 0.0005f);  // 0.05 %, tree roots
    EXPECT_EQ(s.PlantPars[1].Feedbacks[1], 4.0f);
    EXPECT_EQ(s.PlantPars[0].Feedbacks[2], 1.0f);
    EXPECT_EQ(s.PlantPars[0].TreeRoots[1], 0.33f);
    EXPECT_EQ(s.PlantPars[0].TreeRoots[2], 0.1f);
    // These zeros replace the 0.5 and 0.6 planted above.
    EXPECT_EQ(s.PlantPars[1].TreeRoots[1], 0.0f);
    EXPECT_EQ(s.PlantPars[1].TreeRoots[2], 0.0f);
    EXPECT_EQ(s.PlantPars[0].LeachClimate, 0.77f);

    // Soil
    EXPECT_EQ(s.SoilPars.SoilDepth, 100.0f);
    EXPECT_EQ(s.SoilPars.NLayers, 2);
    // The first index is the property row and the second the layer, both counted from 1. On the
    // sheet, row r of layer 1 is cell C(8 + r), and each further layer lies one column to the
    // right, so Layers(3, 1) comes from C11.
    EXPECT_EQ(s.SoilPars.Layers(1, 2), 100.0f);
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(2, 1), 0.01f);    // 1 % carbon
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(3, 1), 0.001f);   // 0.1 % nitrogen
    EXPECT_FLOAT_EQ(s.SoilPars.Layers(4, 2), 0.000025f);
    EXPECT_EQ(s.SoilPars.Layers(5, 1), 8.0f);
    EXPECT_EQ(s.SoilPars.Layers(6, 2), 100.0f);
    EXPECT_EQ(s.SoilPars.Layers(7, 2), 1.5f);
    EXPECT_EQ(s.ErosionPars.ErosionFact1, 500.0f);
    // The second factor is stored with the area parameters, while its four neighbours go to the
    // erosion parameters. NGains2 below is split off from NGains1 in the same way.
    EXPECT_EQ(s.AreaPars.ErosionFact2, 0.2f);
    EXPECT_EQ(s.ErosionPars.ErosionFact3, 0.1f);
    EXPECT_EQ(s.ErosionPars.ErosionFact4, 0.01f);
    EXPECT_EQ(s.ErosionPars.ErosionFact5, 0.4f);
    EXPECT_EQ(s.ErosionPars.ErAdjust[1], 0.8f);
    EXPECT_EQ(s.ErosionPars.ErAdjust[3], 1.0f);
    EXPECT_EQ(s.ErosionPars.ErEnrich[3], 2.0f);

    // Cycles
    EXPECT_EQ(s.CyclePars.Oxid[1], 0.85f);
    EXPECT_EQ(s.CyclePars.Oxid[3], 0.67f);
    EXPECT_EQ(s.SoilPars.Humus[1], 0.6667f);
    EXPECT_EQ(s.SoilPars.Humus[2], 0.3333f);
    EXPECT_EQ(s.SoilPars.Humus[3], 0.005f);
    EXPECT_EQ(s.SoilPars.Decomp[1][2], 0.04f);
    EXPECT_EQ(s.SoilPars.Decomp[2][1], 0.002f);
    EXPECT_EQ(s.PlantPars[0].NGainPlt[1], 1.0f);
    EXPECT_EQ(s.PlantPars[1].NGainPlt[3], 1.0f);
    EXPECT_EQ(s.PlantPars[0].NGainPlt[3], 5.0f);
    EXPECT_EQ(s.SoilPars.NGains1, 4.0f);
    EXPECT_EQ(s.AreaPars.NGains2, 0.1f);
    EXPECT_EQ(s.NCyclePars.Gains, 6.0f);
    EXPECT_EQ(s.CyclePars.RootLeachMod, 1.0f);
    EXPECT_EQ(s.CyclePars.NLeaching[1][1], 0.1f);
    EXPECT_EQ(s.CyclePars.NLeaching[2][0], 0.05f);
    // The nitrogen rates are NLoss[2][1], NLoss[1][1], NLoss[1][2], NLoss[2][2].
    EXPECT_EQ(s.NCyclePars.Rates[1], 0.0f);
    EXPECT_EQ(s.NCyclePars.Rates[2], 0.05f);
    EXPECT_EQ(s.NCyclePars.Rates[3], 0.1f);
    EXPECT_EQ(s.PlantPars[1].PGainPlt, 0.1f);
    // Phosphorus: Gains is PGains[2]; the rates PGains[1], PLoss[1], PLoss[2].
    EXPECT_EQ(s.PCyclePars.Gains, 0.5f);
    EXPECT_EQ(s.PCyclePars.Rates[1], 2.0f);
    EXPECT_EQ(s.PCyclePars.Rates[2], 0.1f);
    EXPECT_EQ(s.PCyclePars.Rates[3], 0.3f);
    // The three sources named above fill slots 1 to 3, which leaves zero in the fourth.
    EXPECT_EQ(s.PCyclePars.Rates[4], 0.0f);
    EXPECT_EQ(s.CyclePars.PLeaching[2][1], 0.04f);
}

TEST_F(InputReader, StopsAtTheFirstMissingSheetAfterReadingThoseBefore) {
    // The order matters: it is the order in which ReadAll must visit the sheets, and the entries
    // of wasRead are matched to it by index.
    const std::vector<std::string> sheets = {"Info", "LandUse", "Plants", "Soil", "Cycles"};
    // Whether each sheet was read, by one value that only it sets.
    const std::vector<std::function<bool(const TParameterStore&)>> wasRead = {
        [](const TParameterStore& s) { return s.SiteInfo.Gral[8] == "Maize"; },
        [](const TParameterStore& s) { return s.FarmPars.NPeriods == 2; },
        [](const TParameterStore& s) { return s.PlantPars[0].CoarseRoots == 0.75f; },
        [](const TParameterStore& s) { return s.SoilPars.SoilDepth == 100.0f; },
        [](const TParameterStore& s) { return s.CyclePars.Oxid[1] == 0.85f; },
    };
    // The last round runs one past the end of the list. There no sheet is removed, the name is
    // empty and all five sheets must have been read.
    for (std::size_t missing = 0; missing <= sheets.size(); ++missing) {
        const std::string name = missing < sheets.size() ? sheets[missing] : "";
        SCOPED_TRACE("missing: " + name);
        const fs::path file = make("book" + std::to_string(missing) + ".xlsx");
        if (!name.empty()) test::RemoveSheet(file, name);
        // Without this reset, values from an earlier round would make a sheet look read when it
        // was not.
        store_ = TParameterStore();
        EXPECT_EQ(readAll(file), name);
        // With "Plants" missing, missing is 2: "Info" and "LandUse" must have been read, "Plants",
        // "Soil" and "Cycles" not. The last two exist in the file, so this also shows that the
        // reader stops instead of skipping the gap.
        for (std::size_t i = 0; i < sheets.size(); ++i)
            EXPECT_EQ(wasRead[i](store_), i < missing) << sheets[i];
    }
}

TEST_F(InputReader, WithoutWorkbookNothingCanBeRead) {
    const fs::path file = make("site.xlsx");
    // The workbook is open but not yet handed to the reader, so the failures that follow come from
    // the reader's own state and not from the file.
    Workbook book(file);
    TInputReader reader(store_);
    std::string failed;
    // Having no workbook is reported like a missing sheet, by a false result and not by an
    // exception. ReadAll accordingly names the first sheet it wants.
    EXPECT_FALSE(reader.OpenSheet("Soil"));
    EXPECT_FALSE(reader.ReadAll(failed));
    EXPECT_EQ(failed, "Info");

    reader.SetWorkbook(book);
    EXPECT_TRUE(reader.ReadAll(failed));
    // The string still held "Info" from the failed call, so success has to clear it.
    EXPECT_EQ(failed, "");
    // After the release the reader must behave as it did before SetWorkbook, although the workbook
    // object itself still exists.
    reader.ReleaseWorkbook();
    EXPECT_FALSE(reader.OpenSheet("Soil"));
    EXPECT_FALSE(reader.ReadAll(failed));
    EXPECT_EQ(failed, "Info");
    EXPECT_THROW(reader.ReadSoil(), std::logic_error);  // no selection survives the release
}

TEST_F(InputReader, FailedSelectionKeepsThePreviousSheet) {
    const fs::path file = make("site.xlsx");
    Workbook book(file);
    TInputReader reader(store_);
    reader.SetWorkbook(book);
    // An assertion is used because the rest depends on a selected sheet: ReadSoil without one
    // throws std::logic_error.
    ASSERT_TRUE(reader.OpenSheet("soil"));  // names compare ignoring case
    EXPECT_FALSE(reader.OpenSheet("Weather"));
    // ReadSoil reads whichever sheet is selected. A failed OpenSheet must leave the earlier
    // selection in place, or this call would throw.
    reader.ReadSoil();
    EXPECT_EQ(store_.SoilPars.SoilDepth, 100.0f);
}

TEST_F(InputReader, ConstructionResetsTheSiteInformation) {
    store_.SiteInfo.Gral[2] = "old title";
    store_.SiteInfo.Env[1] = "Highland humid";
    // The constructor alone does this, with no workbook set. Site information placed in the store
    // must therefore be set after the reader is built if it is to last.
    TInputReader reader(store_);
    EXPECT_EQ(store_.SiteInfo.Gral[2], "No title");
    EXPECT_EQ(store_.SiteInfo.Env[1], "");
}

TEST_F(InputReader, MissingSheetMessageNamesSheetAndFile) {
    const fs::path file = make("site.xlsx");
    test::RemoveSheet(file, "Plants");
    try {
        // Unlike ReadAll, which returns the name of the missing sheet, this function turns it into
        // an exception that also carries the file's path.
        ReadInputWorkbook(file, store_);
        FAIL() << "no error";
    } catch (const MissingSheetError& e) {
        EXPECT_EQ(std::string(e.what()), "Can't find Plants WorkSheet in file " + file.string());
        EXPECT_EQ(e.sheet(), "Plants");
    }
    // A failed read is not rolled back: sheets before the missing one have already changed the
    // store.
    EXPECT_EQ(store_.FarmPars.NPeriods, 2);  // "LandUse" was read before
}

// Rows of periods beyond NPeriods are not read, also on "Plants", and keep
// what the store held.
TEST_F(InputReader, PerPeriodRangesReadTheRowsInUse) {
    // Both rounds fill the same cells for period 3, and only the count differs. A change in the
    // result can then come only from NPeriods.
    for (int nPeriods : {2, 3}) {
        SCOPED_TRACE("NPeriods " + std::to_string(nPeriods));
        const fs::path file = make("periods.xlsx", [&](Workbook& book) {
            Worksheet& landUse = book.sheet("LandUse");
            landUse.range("NPeriods").setValue(CellValue(nPeriods));
            // These cells lie in the rows of period 3. D11 is LandUse2; the others are the first
            // columns of the tables behind AddFrac, Harvest, Losses, Prunings and Retained.
            for (const char* cell : {"D11", "C57", "C20", "C29", "C38", "C47"}) landUse.range(cell).setValue(0.25);
            landUse.range("F11").setValue(1);
            // This is the BaseNPP cell of period 3. "Plants" is governed by the count on
            // "LandUse", which is one reason "LandUse" has to be read first.
            book.sheet("Plants").range("C9").setValue(7000.0);
        });
        store_ = TParameterStore();
        // The planted values differ from those in the workbook, for example 0.5 against 0.25, so
        // each check below can tell a cell that was read from one that was left alone.
        for (int p = 3; p <= MaxPeriods; ++p) {
            period_rec& period = store_.Periods[p];
            period.LandUse1 = 11;
            period.LandUse2 = 0.5f;
            period.LandUse4 = false;
            period.AddFrac[1] = 0.5f;
            period.Harvest[0][0] = period.Losses[0][0] = period.Prunings[0][0] = period.Retained[0][0] = 0.5f;
            period.BaseNPP[0] = 55.0f;
        }
        ASSERT_EQ(readAll(file), "");
        const period_rec& third = store_.Periods[3];
        const bool read = nPeriods >= 3;
        // An empty cell in a row that is in use is stored as 0 and does not keep the old 11.
        EXPECT_EQ(third.LandUse1, read ? 0 : 11);  // the template's row 3 has no length
        EXPECT_EQ(third.LandUse2, read ? 0.25f : 0.5f);
        EXPECT_EQ(third.LandUse4, read);
        EXPECT_EQ(third.AddFrac[1], read ? 0.25f : 0.5f);
        EXPECT_EQ(third.Harvest[0][0], read ? 0.25f : 0.5f);
        EXPECT_EQ(third.Losses[0][0], read ? 0.25f : 0.5f);
        EXPECT_EQ(third.Prunings[0][0], read ? 0.25f : 0.5f);
        EXPECT_EQ(third.Retained[0][0], read ? 0.25f : 0.5f);
        EXPECT_EQ(third.BaseNPP[0], read ? 7000.0f : 55.0f);
        // Periods above 3 lie outside the count in both rounds.
        for (int p = 4; p <= MaxPeriods; ++p) EXPECT_EQ(store_.Periods[p].LandUse1, 11);
    }
}

TEST_F(InputReader, LayersReadTheColumnsInUse) {
    const fs::path file = make("layers.xlsx", [](Workbook& book) {
        Worksheet& soil = book.sheet("Soil");
        soil.range("NLayers").setValue(3);
        // The block covers layers 3 to 5 in all seven rows, but with NLayers at 3 only column E is
        // in use. Columns F and G are filled to show that the count decides, not the presence of
        // data.
        soil.range("E9:G15").setValue(0.5);
    });
    for (int L = 3; L <= MaxLayers; ++L)
        for (int row = 1; row <= 7; ++row) store_.SoilPars.Layers(row, L) = 9.0f;
    ASSERT_EQ(readAll(file), "");
    EXPECT_EQ(store_.SoilPars.Layers(1, 3), 0.5f);
    // Row 2 is a percentage, so 0.5 becomes 0.005, while rows 1 and 7 keep 0.5.
    EXPECT_FLOAT_EQ(store_.SoilPars.Layers(2, 3), 0.005f);
    EXPECT_EQ(store_.SoilPars.Layers(7, 3), 0.5f);
    // The planted 9 remains although the cell for this layer holds 0.5.
    EXPECT_EQ(store_.SoilPars.Layers(1, 4), 9.0f);
    EXPECT_EQ(store_.SoilPars.Layers(7, 5), 9.0f);
}

TEST_F(InputReader, ConvertsEachKindOfCell) {
    struct Case {
        const char* sheet;
        const char* cell;
        CellValue value;  // empty clears the cell
        // Everything is brought to double so that one table can hold all kinds: a flag or a text
        // comparison gives 1 or 0, an integer or a real its value.
        std::function<double(const TParameterStore&)> stored;
        double expected;
    };
    using S = const TParameterStore&;
    // Flags are rounded before they are compared with 1: 1.4 rounds to 1 and is true, but 1.5
    // rounds to 2 and is false, as is 0.5, which rounds to 0. Text with blanks around a number
    // still converts, and the number 2004 becomes the text "2004" without decimals.
    const std::vector<Case> cases = {
        // flags: true exactly when the value rounds (halves to even) to 1
        {"LandUse", "F9", 1.0, [](S s) { return s.Periods[1].LandUse4; }, 1},
        {"LandUse", "G9", 1.4, [](S s) { return s.Periods[1].LandUse5; }, 1},
        {"LandUse", "H9", 0.5, [](S s) { return s.Periods[1].LandUse6; }, 0},
        {"LandUse", "F10", 2.0, [](S s) { return s.Periods[2].LandUse4; }, 0},
        {"LandUse", "G10", 1.5, [](S s) { return s.Periods[2].LandUse5; }, 0},
        {"LandUse", "H10", 0.51, [](S s) { return s.Periods[2].LandUse6; }, 1},
        {"LandUse", "F11", CellValue::fromBoolean(true), [](S s) { return s.Periods[3].LandUse4; }, 1},
        {"LandUse", "G11", CellValue(), [](S s) { return s.Periods[3].LandUse5; }, 0},
        // integers: halves go to the even neighbour
        {"LandUse", "C9", 2.5, [](S s) { return s.Periods[1].LandUse1; }, 2},
        {"LandUse", "C10", 3.5, [](S s) { return s.Periods[2].LandUse1; }, 4},
        {"LandUse", "C11", 4.49, [](S s) { return s.Periods[3].LandUse1; }, 4},
        {"LandUse", "C12", CellValue(), [](S s) { return s.Periods[4].LandUse1; }, 0},
        // percentages
        {"Plants", "C27", 2.5, [](S s) { return s.PartPars[0][0].NutFrac[1]; }, 0.025f},
        {"Plants", "J28", 0.5, [](S s) { return s.PartPars[1][3].NutFrac[2]; }, 0.005f},
        {"Soil", "C11", 0.1, [](S s) { return s.SoilPars.Layers(3, 1); }, 0.001f},
        {"Soil", "D10", 0.5, [](S s) { return s.SoilPars.Layers(2, 2); }, 0.005f},
        // reals, not divided
        {"Soil", "D15", 1.45, [](S s) { return s.SoilPars.Layers(7, 2); }, 1.45f},
        {"Soil", "D13", 12.5, [](S s) { return s.SoilPars.Layers(5, 2); }, 12.5f},
        {"LandUse", "D9", CellValue(), [](S s) { return s.Periods[1].LandUse2; }, 0},
        {"Cycles", "C6", CellValue(), [](S s) { return s.CyclePars.Oxid[2]; }, 0},
        {"Cycles", "C28", " 1.25 ", [](S s) { return s.CyclePars.RootLeachMod; }, 1.25f},
        // text
        {"Info", "D8", 2004.0, [](S s) { return s.SiteInfo.Gral[4] == "2004"; }, 1},
        {"Info", "D26", CellValue(), [](S s) { return s.SiteInfo.Env[7].empty(); }, 1},
    };
    // All cases share one workbook and one read, so no two of them may use the same cell.
    const fs::path file = make("kinds.xlsx", [&](Workbook& book) {
        // The template's count of 2 would leave the cases for periods 3 and 4, such as C11 and
        // C12, unread.
        book.sheet("LandUse").range("NPeriods").setValue(5);
        for (const Case& c : cases) book.sheet(c.sheet).range(c.cell).setValue(c.value);
    });
    ASSERT_EQ(readAll(file), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sheet) + "!" + c.cell + " = " + c.value.displayText());
        // Both sides are narrowed to float because the store holds floats, and the tolerance
        // absorbs the division of the percentages.
        EXPECT_FLOAT_EQ(static_cast<float>(c.stored(store_)), static_cast<float>(c.expected));
    }
}

TEST_F(InputReader, DerivesTheValuesThatHaveNoCellOfTheirOwn) {
    const fs::path file = make("derived.xlsx", [](Workbook& book) {
        // One row of four changes period 1 only; period 2 keeps the template's values, which a
        // check below relies on.
        CellArray add(1, 4);
        add(1, 1) = 0.2;
        add(1, 2) = 0.3;
        add(1, 3) = 0.1;
        add(1, 4) = 0.6;
        book.sheet("LandUse").range("AddFrac").setValue(add);
        CellArray cFrac(1, 2);
        cFrac(1, 1) = 0.45;
        cFrac(1, 2) = 0.42;
        book.sheet("Plants").range("CFrac").setValue(cFrac);
        book.sheet("Plants").range("TreeRoots").setValue(0.9);
    });
    // As in the template test, nonzero crop values are planted so that the zeros must have been
    // written.
    store_.PlantPars[1].TreeRoots = {{0.5f, 0.6f}};
    ASSERT_EQ(readAll(file), "");
    const period_rec& first = store_.Periods[1];
    EXPECT_EQ(first.AddFrac[2], 0.3f);
    // The rest is one minus the fraction: 1 - 0.3 = 0.7 here and 1 - 0.6 = 0.4 for element 4. In
    // the template elements 1 and 3 hold 1000 and 50, which are not fractions of one.
    EXPECT_FLOAT_EQ(first.AddFracRest[2], 0.7f);
    EXPECT_FLOAT_EQ(first.AddFracRest[4], 0.4f);
    EXPECT_EQ(store_.Periods[2].AddFracRest[2], 0.0f);  // the template's AddFrac[2] is 1
    // The sheet has one carbon fraction per plant, and the reader copies it to all four parts, the
    // root at index 3 included.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(store_.PartPars[0][k].CFrac, 0.45f) << "tree part " << k;
        EXPECT_EQ(store_.PartPars[1][k].CFrac, 0.42f) << "crop part " << k;
    }
    EXPECT_EQ(store_.PlantPars[0].TreeRoots[2], 0.9f);
    EXPECT_EQ(store_.PlantPars[1].TreeRoots[1], 0.0f);
    EXPECT_EQ(store_.PlantPars[1].TreeRoots[2], 0.0f);
}

// A cell that cannot be converted ends the read with an error naming where it
// is; what was read before stays, the rest is not read, the file is untouched.
TEST_F(InputReader, UnconvertibleCellIsReportedWithItsPlace) {
    struct Case {
        const char* sheet;
        const char* cell;
        CellValue value;
        const char* range;
        const char* fragment;
    };
    // C6 is the second of the three Oxid cells, so a good value comes before it and another after
    // it. 1e39 is a valid double but exceeds the largest float, about 3.4e38, so it must be
    // refused and not stored as infinity.
    const std::vector<Case> cases = {
        {"Cycles", "C6", "n/a", "Oxid", "\"n/a\""},
        {"Cycles", "C6", CellValue::fromError("#DIV/0!"), "Oxid", "#DIV/0!"},
        {"Cycles", "C6", 1e39, "Oxid", "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        const fs::path file = make("bad.xlsx", [&](Workbook& book) { book.sheet(c.sheet).range(c.cell).setValue(c.value); });
        const std::string before = test::ReadBytes(file);
        store_ = TParameterStore();
        // The planted 9s mark what the read never reached.
        store_.CyclePars.Oxid = {{9.0f, 9.0f, 9.0f}};
        store_.SoilPars.Humus[1] = 9.0f;
        try {
            ReadInputWorkbook(file, store_);
            // Records the failure without leaving the function, so the remaining cases still run;
            // FAIL would return here.
            ADD_FAILURE() << "no error";
        } catch (const CellError& e) {
            EXPECT_EQ(e.sheet(), c.sheet);
            EXPECT_EQ(e.range(), c.range);
            // The error gives the cell's address on the sheet, not its position within the range.
            EXPECT_EQ(e.cell(), c.cell);
            const std::string message = e.what();
            for (const std::string& part : {std::string("\"Cycles\""), std::string("\"Oxid\""),
                                            std::string("C6"), std::string(c.fragment)})
                EXPECT_NE(message.find(part), std::string::npos) << message;
        }
        // Values are stored one by one as they are converted, so a range that fails midway is left
        // partly filled: element 1 is new, element 3 is still 9.
        EXPECT_EQ(store_.CyclePars.Oxid[1], 0.85f);  // read before the bad cell
        EXPECT_EQ(store_.CyclePars.Oxid[3], 9.0f);
        // Humus follows Oxid on the same sheet and must not be read after the error.
        EXPECT_EQ(store_.SoilPars.Humus[1], 9.0f);
        EXPECT_EQ(store_.SoilPars.SoilDepth, 100.0f);  // an earlier sheet
        EXPECT_EQ(test::ReadBytes(file), before);
    }
}

TEST_F(InputReader, CountsOutsideTheModelsRoomAreRefused) {
    struct Case {
        const char* sheet;
        const char* range;
        double value;
        const char* problem;
    };
    // The count is rounded before it is checked, so 5.5 becomes 6 and the message reports 6. Zero
    // is refused as well as too many, since the model needs at least one period and one layer.
    const std::vector<Case> cases = {
        {"LandUse", "NPeriods", 6, "6 periods; the model has room for 1 to 5"},
        {"LandUse", "NPeriods", 5.5, "6 periods; the model has room for 1 to 5"},
        {"LandUse", "NPeriods", 0, "0 periods; the model has room for 1 to 5"},
        {"LandUse", "NPeriods", -1, "-1 periods; the model has room for 1 to 5"},
        {"Soil", "NLayers", 0, "0 layers; the model has room for 1 to 5"},
        {"Soil", "NLayers", 7, "7 layers; the model has room for 1 to 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const fs::path file = make("count.xlsx", [&](Workbook& book) { book.sheet(c.sheet).range(c.range).setValue(c.value); });
        store_ = TParameterStore();
        // The planted counts are valid and differ from the template's 2, so a count stored before
        // its check would show.
        store_.FarmPars.NPeriods = 4;
        store_.Periods[1].LandUse1 = 11;
        store_.SoilPars.NLayers = 4;
        store_.SoilPars.Layers(1, 1) = 9.0f;
        try {
            ReadInputWorkbook(file, store_);
            ADD_FAILURE() << "no error";
        } catch (const RangeError& e) {
            EXPECT_EQ(std::string(e.what()), "Workbook \"" + file.string() + "\", sheet \"" + c.sheet +
                                                 "\", range \"" + c.range + "\": " + c.problem);
        }
        // Neither the count nor anything that depends on it was stored.
        EXPECT_EQ(store_.FarmPars.NPeriods, std::string(c.range) == "NPeriods" ? 4 : 2);
        // A bad NPeriods stops the read on "LandUse" before the table, so 11 stays. A bad NLayers
        // comes later, when "LandUse" has already delivered 2 periods and the value 3.
        EXPECT_EQ(store_.Periods[1].LandUse1, std::string(c.range) == "NPeriods" ? 11 : 3);
        // Holds for both kinds of case: either "Soil" is never reached, or its count is refused
        // before it is stored.
        EXPECT_EQ(store_.SoilPars.NLayers, 4);
        EXPECT_EQ(store_.SoilPars.Layers(1, 1), 9.0f);
    }
}

TEST_F(InputReader, RangeMissingOrOfTheWrongShapeIsReported) {
    struct Case {
        const char* name;
        const char* reference;  // nullptr removes the name
        const char* fragment;
    };
    // A name must exist, have the shape the reader expects and lie on the sheet being read.
    // NPeriods over two cells is refused even though its first cell still holds the count, and
    // Oxid needs three rows but gets two.
    const std::vector<Case> cases = {
        {"PLoss", nullptr, "no range of that name"},
        {"NPeriods", "'LandUse'!$C$4:$C$5", "single cell"},
        {"Oxid", "'Cycles'!$C$5:$C$6", ""},  // one row short
        {"InfoEnv", "'Soil'!$D$20:$D$26", ""},  // on another sheet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are changed in the finished file, so the cells themselves keep the template's
        // contents.
        const fs::path file = make("names.xlsx");
        if (c.reference)
            test::RedefineName(file, c.name, c.reference);
        else
            test::RemoveName(file, c.name);
        store_ = TParameterStore();
        try {
            // The returned name is ignored because the call is expected to throw before it returns
            // one.
            readAll(file);
            ADD_FAILURE() << "no error";
        } catch (const RangeError& e) {
            // The error must carry the name the reader asked for, also when that name does not
            // exist in the workbook.
            EXPECT_EQ(e.range(), c.name);
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace pkavra
