// Adding a worksheet to a workbook: the new sheet is saved with its cells,
// every other part of the file stays byte for byte, and names a spreadsheet
// would refuse are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WorkbookTestSupport.h"
#include "io/Workbook.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::Message;
using test::TempDir;

// Runs addSheet on workbook files in a temporary directory and checks the result by reopening the
// file and by reading its zip parts directly. Each saving block closes its Workbook before the
// checks open the saved file again, so they see what reached the disk and not what the first
// object held in memory. One test starts from the built input template, the others from small
// books laid out in the test.
const fs::path kInputTemplate = fs::path(PKAVRA_BINARY_DIR) / "bin" / "Input Template.xlsx";

// The parts that describe the package's list of parts and sheets.
bool DescribesThePackage(const std::string& name) {
    // Adding a sheet has to change these three: the new part's content type, the sheet list and
    // the relationship that links the two. They are therefore exempt from the byte comparison,
    // though they must still exist.
    return name == "[Content_Types].xml" || name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels";
}

TEST(WorkbookAddSheet, TheNewSheetIsSavedAfterTheOthersAndEveryOtherPartStaysAsItWas) {
    TempDir dir;
    const fs::path input = dir / "in.xlsx";
    fs::copy_file(kInputTemplate, input);
    const test::Parts original = test::ReadZip(input);
    const fs::path saved = dir / "out.xlsx";
    std::vector<std::string> namesBefore;
    {
        Workbook book(input);
        namesBefore = book.sheetNames();
        Worksheet& added = book.addSheet("Notes");
        // Comparing addresses shows that the lookup ignores case and yields the very sheet that
        // addSheet returned, not a second object for it.
        EXPECT_EQ(&book.sheet("notes"), &added);
        // An array with no element set goes in first, then A1 is overwritten, so the later text
        // must win over the earlier write.
        added.range("A1:B1").setValue(CellArray(1, 2));
        added.cell(1, 1).setValue(CellValue("year"));
        added.cell(3, 2).setValue(CellValue(2.5));
        book.saveAs(saved);
    }
    EXPECT_EQ(test::ReadZip(input), original);  // the input stays as it was

    Workbook book(saved);
    std::vector<std::string> expected = namesBefore;
    expected.push_back("Notes");
    EXPECT_EQ(book.sheetNames(), expected);
    EXPECT_EQ(book.sheet("Notes").cell(1, 1).text(), "year");
    EXPECT_EQ(book.sheet("Notes").cell(3, 2).number(), 2.5);
    // The named ranges of the other sheets still find their cells.
    EXPECT_EQ(book.sheet("Soil").range("SoilDepth").number(), Workbook(input).sheet("Soil").range("SoilDepth").number());

    const test::Parts after = test::ReadZip(saved);
    int kept = 0;
    for (const auto& [name, bytes] : original) {
        const auto now = test::FindPart(after, name);
        // An assertion that ends the test, because the optional is dereferenced below.
        ASSERT_TRUE(now) << name;
        if (DescribesThePackage(name)) continue;
        EXPECT_EQ(*now, bytes) << name;
        ++kept;
    }
    EXPECT_GT(kept, 5);
    // The loop found every original part again, so one more in the count is the new sheet's own
    // part.
    EXPECT_EQ(after.size(), original.size() + 1);
    const auto types = test::FindPart(after, "[Content_Types].xml");
    ASSERT_TRUE(types);
    EXPECT_NE(types->find("worksheet+xml"), std::string::npos);
}

TEST(WorkbookAddSheet, AnAddedSheetCanBeSavedTwiceAndAWorkbookWithOneAddedTakesAnother) {
    TempDir dir;
    test::BookLayout layout;
    layout.sheets = {{"Soil", "<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>"}};
    // localSheetId is a zero-based position in the sheet list. Depth keeps pointing at Soil only
    // while added sheets go after it.
    layout.definedNames = "<definedName name=\"Depth\" localSheetId=\"0\">Soil!$A$1</definedName>";
    const fs::path file = test::WriteBook(dir / "book.xlsx", layout);
    {
        Workbook book(file);
        book.addSheet("Observed").cell(2, 2).setValue(CellValue(4.0));
        book.save();
        // This write follows a save by the same object, so the second save must carry C2 as well
        // as the B2 already saved.
        book.sheet("Observed").cell(2, 3).setValue(CellValue(5.0));
        book.save();
    }
    // Cells were written: the spreadsheet recalculates on opening.
    EXPECT_NE(test::FindPart(test::ReadZip(file), "xl/workbook.xml")->find("fullCalcOnLoad=\"1\""),
              std::string::npos);
    {
        Workbook book(file);
        EXPECT_EQ(book.sheet("Observed").cell(2, 2).number(), 4.0);
        EXPECT_EQ(book.sheet("Observed").cell(2, 3).number(), 5.0);
        EXPECT_EQ(book.sheet("Soil").range("Depth").number(), 7.0);
        // Two more, each on a part name not yet taken.
        book.addSheet("More").cell(1, 1).setValue(CellValue(1.0));
        // Added before any save, so its part name must differ from that of the still unsaved
        // "More" too.
        book.addSheet("Most").cell(1, 1).setValue(CellValue(2.0));
        book.save();
    }
    Workbook book(file);
    EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Soil", "Observed", "More", "Most"}));
    EXPECT_EQ(book.sheet("More").cell(1, 1).number(), 1.0);
    EXPECT_EQ(book.sheet("Most").cell(1, 1).number(), 2.0);
}

TEST(WorkbookAddSheet, NamesASpreadsheetWouldRefuseAreRefused) {
    struct Case {
        std::string name;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"soil", "the workbook has a sheet \"Soil\""},
        {"", "a sheet needs a name"},
        {std::string(32, 'a'), "at most 31 characters"},
        {"a/b", "cannot hold any of"},
        {"a[1]", "cannot hold any of"},
        {"'quoted", "apostrophe"},
    };
    TempDir dir;
    test::BookLayout layout;
    layout.sheets = {{"Soil", ""}};
    const fs::path file = test::WriteBook(dir / "book.xlsx", layout);
    Workbook book(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty for each case: if addSheet throws nothing, no expected fragment is found
        // and the case fails.
        std::string message;
        try {
            book.addSheet(c.name);
        } catch (const SheetError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
    }
    // 31 characters of which some take two bytes are taken.
    EXPECT_NO_THROW(book.addSheet(std::string(29, 'a') + "\xC3\xA9\xC3\xA9"));
    // All cases share one book, so Soil plus the accepted name (29 + 2 = 31 characters, 33 bytes)
    // makes two only if no refused name left a sheet behind.
    EXPECT_EQ(book.sheetNames().size(), 2u);
}

}  // namespace
}  // namespace pkavra
