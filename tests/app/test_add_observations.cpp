// pkavra-run observe's logic: a CSV file's observations added to an input
// workbook's sheet "Observed", all of them or none.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../io/WorkbookTestSupport.h"
#include "app/AddObservations.h"
#include "io/Observations.h"
#include "io/Workbook.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::Message;
using test::TempDir;

// AddObservations writes into the workbook it is given, so the tests work on copies of this built
// template and leave the original alone for the rest of the suite.
const fs::path kInputTemplate = fs::path(PKAVRA_BINARY_DIR) / "bin" / "Input Template.xlsx";

// Each test makes one of these, so its CSV files and workbooks live in a temporary folder of their
// own and no test sees another's observations.
struct Folder {
    TempDir dir;
    // The file's name turns up in the error messages that the tests search for. A test that adds
    // from several files therefore gives the later ones names of their own, such as "dup.csv".
    fs::path Csv(const std::string& text, const std::string& name = "obs.csv") const {
        test::WriteBytes(dir / name, text);
        return dir / name;
    }
    // A copy of the example input workbook, which has the sheet "Observed", empty.
    fs::path ExampleWorkbook() const {
        const fs::path file = dir / "farm.xlsx";
        // With overwrite_existing a second call in the same folder starts again from the empty
        // sheet; without it copy_file throws when the file is already there.
        fs::copy_file(kInputTemplate, file, fs::copy_options::overwrite_existing);
        return file;
    }
    // An input workbook of a version before the sheet "Observed": one sheet of parameters.
    fs::path WorkbookWithoutSheet() const {
        test::BookLayout layout;
        // The cell C5 and the name that points at it are what the first test reads back to see
        // that adding a sheet loses neither the old sheet nor its defined name.
        layout.sheets = {{"Soil", "<row r=\"5\"><c r=\"C5\"><v>100</v></c></row>"}};
        layout.definedNames = "<definedName name=\"SoilDepth\">Soil!$C$5</definedName>";
        return test::WriteBook(dir / "old.xlsx", layout);
    }
};

TEST(AddObservations, AWorkbookWithoutTheSheetGetsItWithHeadingsAndKeepsItsOtherSheets) {
    Folder f;
    const fs::path farm = f.WorkbookWithoutSheet();
    // This file has no quantity column, so the quantity comes from the second argument. The x of
    // 5.02 is close enough to a whole year to be stored as year 5, whereas 2.5 is refused in a
    // test below.
    const auto csv = f.Csv("name,x,y\r\nFig. 2,5.02,52000.25\r\nFig. 2,10,49000\r\n");
    const ObserveReport r = AddObservations(csv, "SoilC.Total", farm);
    EXPECT_EQ(r.Added, 2);
    EXPECT_EQ(r.OnSheetBefore, 0);
    EXPECT_TRUE(r.SheetAdded);

    Workbook book(farm);
    const CellArray headings = book.sheet("Observed").range("A1:F1").value();
    // Cells count from 1 and the array of headings from 0, hence c - 1.
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(headings.text(1, c), kObservedHeadings[static_cast<std::size_t>(c - 1)]);
    const auto seen = ReadObservedSheet(book);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Year, 5);
    EXPECT_EQ(seen[0].Value, 52000.25);
    EXPECT_EQ(seen[0].Source, "Fig. 2");
    // Line is the row on the sheet: the headings take row 1, so the first observation is on row 2.
    EXPECT_EQ(seen[0].Line, 2);
    EXPECT_EQ(seen[1].Line, 3);
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Soil", "Observed"}));
    EXPECT_EQ(book.sheet("Soil").range("SoilDepth").number(), 100);
}

TEST(AddObservations, MoreAreAddedBelowAndADuplicateOfARowOnTheSheetChangesNothing) {
    Folder f;
    const fs::path farm = f.ExampleWorkbook();
    // The second observation leaves its sd empty. The two rows land on rows 2 and 3 of the sheet,
    // which the row numbers expected below rely on.
    AddObservations(f.Csv("year,quantity,value,sd\n1,SoilC.Total,50000,1000\n2,Harvest.CropGrain,1200,\n"),
                    std::nullopt, farm);
    const ObserveReport r =
        AddObservations(f.Csv("year,value,weight\n3,1300,2\n", "more.csv"), "Harvest.CropGrain", farm);
    EXPECT_EQ(r.Added, 1);
    EXPECT_EQ(r.OnSheetBefore, 2);
    EXPECT_FALSE(r.SheetAdded);
    const auto seen = ReadObservations(farm);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Sd, 1000);
    EXPECT_EQ(seen[2].Year, 3);
    // Row 1 holds the headings and rows 2 and 3 the earlier observations, so the new one is on row
    // 4.
    EXPECT_EQ(seen[2].Line, 4);
    EXPECT_EQ(seen[2].Weight, 2);
    // An sd that was not given reads back as NaN, which keeps it apart from a real sd of 0.
    EXPECT_TRUE(std::isnan(seen[2].Sd));

    const std::string before = test::ReadBytes(farm);
    const std::string message = Message([&] {
        // The first line, year 4, could be added by itself; the second rounds from 2.01 to year 2,
        // which the sheet already has for this quantity. Comparing the file's bytes afterwards
        // shows that the good line was not written either.
        AddObservations(f.Csv("year,quantity,value\n4,SoilC.Total,1\n2.01,Harvest.CropGrain,1250\n", "dup.csv"),
                        std::nullopt, farm);
    });
    EXPECT_NE(message.find("dup.csv, line 3: a second observation of Harvest.CropGrain in year 2 (the first is on "
                           "row 3 of the sheet \"Observed\" of " +
                           farm.string() + ")"),
              std::string::npos)
        << message;
    EXPECT_EQ(test::ReadBytes(farm), before);
}

TEST(AddObservations, ABadLineChangesNothing) {
    Folder f;
    const fs::path farm = f.ExampleWorkbook();
    const std::string before = test::ReadBytes(farm);
    const std::string message = Message([&] {
        // A valid line comes before the bad one, so a version that wrote line by line would change
        // the workbook and fail the byte comparison.
        AddObservations(f.Csv("name,x,y\nA,1,50000\nA,2.5,50000\n"), "SoilC.Total", farm);
    });
    EXPECT_NE(message.find("obs.csv, line 3: the year 2.5"), std::string::npos) << message;
    EXPECT_EQ(test::ReadBytes(farm), before);
}

// A sheet typed by a user: columns in another order, a note column between
// them, no sd column. The sd gets a heading in the first free column.
TEST(AddObservations, AUsersSheetKeepsItsLayoutAndGetsAMissingColumn) {
    Folder f;
    test::BookLayout layout;
    // Inline strings keep the text in the cell itself, so the handmade sheet needs no table of
    // shared strings.
    const auto text = [](const char* cell, const char* t) {
        return std::string("<c r=\"") + cell + "\" t=\"inlineStr\"><is><t>" + t + "</t></is></c>";
    };
    layout.sheets = {{"Observed", "<row r=\"1\">" + text("A1", "quantity") + text("B1", "note") + text("C1", "year") +
                                      text("D1", "value") + "</row><row r=\"2\">" + text("A2", "SoilC.Total") +
                                      text("B2", "mine") + "<c r=\"C2\"><v>1</v></c><c r=\"D2\"><v>5</v></c></row>"}};
    const fs::path farm = test::WriteBook(f.dir / "user.xlsx", layout);
    AddObservations(f.Csv("year,quantity,value,sd\n2,SoilC.Total,7,0.5\n"), std::nullopt, farm);
    Workbook book(farm);
    // Row 3 is the added one. Its values must follow the user's headings: the quantity in column
    // 1, the year in 3, the value in 4, and the new sd in 5.
    const CellArray cells = book.sheet("Observed").range("A1:E3").value();
    EXPECT_EQ(cells.text(1, 5), "sd");
    EXPECT_EQ(cells.text(2, 2), "mine");
    EXPECT_EQ(cells.text(3, 1), "SoilC.Total");
    // The user's note column belongs to no field of an observation, so the new row leaves it
    // empty.
    EXPECT_TRUE(cells(3, 2).isEmpty());
    EXPECT_EQ(cells.number(3, 3), 2);
    EXPECT_EQ(cells.number(3, 4), 7);
    EXPECT_EQ(cells.number(3, 5), 0.5);
}

}  // namespace
}  // namespace pkavra
