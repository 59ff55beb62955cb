// A workbook side follows its file on disk and saves without losing edits.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SessionFixture.h"
#include "app/WorkbookSide.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

TEST(WorkbookSide, FollowsTheFileOnDiskAndSavesOverIt) {
    ProgramFolder program;
    const fs::path file = program.ExampleInput();
    const std::string bytes = ReadBytes(file);

    WorkbookSide side;
    side.Open(file);
    EXPECT_TRUE(side.IsOpen());
    EXPECT_EQ(side.Path(), file);
    EXPECT_FALSE(side.ChangedOnDisk());
    EXPECT_FALSE(side.Refresh());
    EXPECT_EQ(ReadBytes(file), bytes);  // opening changes nothing

    EditOnDisk(file, "Soil", 40, 8, "edited outside");
    EXPECT_TRUE(side.ChangedOnDisk());
    EXPECT_TRUE(side.Refresh());
    EXPECT_FALSE(side.ChangedOnDisk());
    EXPECT_EQ(side.Book().sheet("Soil").cell(40, 8).text(), "edited outside");

    side.Book().sheet("Soil").cell(41, 8).setValue(CellValue(7.5));
    side.Save();
    EXPECT_FALSE(side.ChangedOnDisk());  // its own save is no outside change
    EXPECT_EQ(CellOnDisk(file, "Soil", 40, 8).text(), "edited outside");
    EXPECT_EQ(CellOnDisk(file, "Soil", 41, 8).number(), 7.5);

    side.Close();
    side.Close();
    EXPECT_FALSE(side.IsOpen());
    EXPECT_TRUE(side.Path().empty());
    EXPECT_FALSE(side.ChangedOnDisk());
}

TEST(WorkbookSide, FailuresLeaveItAsItWas) {
    ProgramFolder program;
    const fs::path file = program.ExampleInput();
    WorkbookSide side;
    EXPECT_THROW(side.Open(program.dir / "missing.xlsx"), WorkbookError);
    EXPECT_FALSE(side.IsOpen());
    EXPECT_THROW(side.Book(), std::logic_error);

    side.Open(file);
    EXPECT_THROW(side.Open(file), std::logic_error);

    // A file broken on disk (a spreadsheet program half way through saving)
    // is refused; the side keeps the workbook it had.
    WriteBytes(file, "not a workbook");
    EXPECT_TRUE(side.ChangedOnDisk());
    EXPECT_THROW(side.Refresh(), WorkbookError);
    EXPECT_TRUE(side.Book().hasSheet("Soil"));

    // A vanished file is a change too, and cannot be loaded.
    fs::remove(file);
    EXPECT_TRUE(side.ChangedOnDisk());
    EXPECT_THROW(side.Refresh(), WorkbookError);
}
