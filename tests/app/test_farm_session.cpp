// The user's commands as the window and the command line call them.
#include <gtest/gtest.h>

#include <string>

#include "SessionFixture.h"
#include "app/FarmSession.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {

const SiteChoice kHighland{4, 3, 2, 1, 2, 3, 2};

std::string MessageOf(const std::function<void()>& command) {
    try {
        command();
    } catch (const CommandError& e) {
        return e.what();
    }
    return "no CommandError";
}

}  // namespace

TEST(FarmSession, RunWritesOutputTempOnceAndKeepsEditsMadeInIt) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    s.RunYears(5);
    const WriteReport first = s.WriteOutput();
    const fs::path made = program.folder / "Data" / "OutputTemp.xlsx";  // Data did not exist
    EXPECT_TRUE(first.CreatedNewFile);
    EXPECT_EQ(first.File, made);
    EXPECT_EQ(first.MissingSheet, "");
    EXPECT_TRUE(s.Output().IsOpen());
    EXPECT_EQ(CellOnDisk(made, "Growth", 9, 1).number(), 5.0);
    EXPECT_EQ(CellOnDisk(made, "Growth", 2, 1).text(), fs::absolute(input).string());

    EditOnDisk(made, "Info", 30, 2, "my note");
    s.RunYears(3);
    const WriteReport second = s.WriteOutput();
    EXPECT_FALSE(second.CreatedNewFile);
    EXPECT_EQ(CellOnDisk(made, "Info", 30, 2).text(), "my note");
    EXPECT_EQ(CellOnDisk(made, "Growth", 7, 1).number(), 3.0);
    EXPECT_TRUE(CellOnDisk(made, "Growth", 8, 1).isEmpty());  // nothing of the longer run stays
}

TEST(FarmSession, ReadInputSeesWhatWasChangedOnDisk) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    EXPECT_EQ(s.Store().SiteInfo.Gral[1], "farm.xlsx");
    EditRangeOnDisk(input, "Plants", "BaseNPP", 1, 1, 1234.5);
    ASSERT_EQ(s.ReadInput(), "");
    EXPECT_EQ(s.Store().Periods[1].BaseNPP[0], 1234.5f);
}

TEST(FarmSession, DefaultsGoIntoTheFileAsItIsOnDisk) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    EditOnDisk(input, "LandUse", 60, 10, "edited outside");
    EditRangeOnDisk(input, "LandUse", "Harvest", 1, 1, 0.375);

    s.SetSiteChoice(kHighland);
    const WriteReport r = s.WriteDefaults();
    EXPECT_FALSE(r.CreatedNewFile);
    EXPECT_EQ(r.File, input);
    EXPECT_EQ(CellOnDisk(input, "LandUse", 60, 10).text(), "edited outside");
    EXPECT_EQ(RangeOnDisk(input, "LandUse", "Harvest").number(1, 1), 0.375);
    EXPECT_EQ(RangeOnDisk(input, "Info", "InfoEnv").text(1, 1), "Highland humid");
    EXPECT_NEAR(RangeOnDisk(input, "Soil", "Layers").number(2, 1), 12.0, 1e-5);
    EXPECT_FALSE(fs::exists(program.folder / "Data"));
}

TEST(FarmSession, DefaultsWithoutAnInputMakeInputTemp) {
    ProgramFolder program;
    FarmSession s(program.Files());
    const WriteReport r = s.WriteDefaults();
    const fs::path made = program.folder / "Data" / "InputTemp.xlsx";
    EXPECT_TRUE(r.CreatedNewFile);
    EXPECT_EQ(r.File, made);
    EXPECT_TRUE(s.Input().IsOpen());
    EXPECT_EQ(s.Input().Path(), made);
    // The class names of the default site, though the reader's creation
    // cleared them from the store.
    EXPECT_EQ(RangeOnDisk(made, "Info", "InfoEnv").text(1, 1), "Lowland subhumid");
    EXPECT_EQ(RangeOnDisk(made, "Info", "InfoEnv").text(6, 1), "Acid");
}

TEST(FarmSession, DefaultsIntoAFileNameTheSiteClasses) {
    ProgramFolder program;
    const fs::path existing = program.ExampleInput();
    EditRangeOnDisk(existing, "Info", "InfoEnv", 1, 1, "");
    for (const fs::path& target : {program.dir / "new.xlsx", existing}) {
        SCOPED_TRACE(target.string());
        FarmSession s(program.Files());
        const WriteReport r = s.WriteDefaultsTo(target);
        EXPECT_EQ(r.CreatedNewFile, target != existing);
        const CellArray env = RangeOnDisk(target, "Info", "InfoEnv");
        EXPECT_EQ(env.text(1, 1), "Lowland subhumid");
        EXPECT_EQ(env.text(7, 1), "Intermediate");
    }
    EXPECT_EQ(ReadBytes(program.folder / "Input Template.xlsx"),
              ReadBytes(kBuiltTemplates / "Input Template.xlsx"));
}

TEST(FarmSession, ErosionFactorIsStoredInTheInputWorkbook) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    s.RunYears(1);
    const float e1 = s.ErosionFor(1.0f);
    EXPECT_GT(e1, 0.0f);
    EXPECT_EQ(s.ErosionFor(1.0f), e1);  // asking changes nothing
    EditOnDisk(input, "Soil", 40, 8, "edited outside");
    s.StoreErosionFactor(1.5f);
    EXPECT_EQ(s.Store().ErosionPars.ErAdjust[3], 1.5f);
    EXPECT_EQ(CellOnDisk(input, "Soil", 26, 3).number(), 1.5);
    EXPECT_EQ(CellOnDisk(input, "Soil", 40, 8).text(), "edited outside");
    ASSERT_EQ(s.ReadInput(), "");
    EXPECT_EQ(s.Store().ErosionPars.ErAdjust[3], 1.5f);
}

TEST(FarmSession, TheResultsNeverGoIntoTheInputWorkbook) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    fs::create_symlink(input, program.dir / "link.xlsx");
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    const std::string bytes = ReadBytes(input);
    for (const fs::path& same : {input, program.dir / "." / "farm.xlsx", program.dir / "link.xlsx"}) {
        SCOPED_TRACE(same.string());
        EXPECT_NE(MessageOf([&] { s.CheckOutputTarget(same); }).find("is the input file"), std::string::npos);
        EXPECT_NE(MessageOf([&] { s.OpenOutput(same); }).find("is the input file"), std::string::npos);
        EXPECT_FALSE(s.Output().IsOpen());
    }
    EXPECT_NO_THROW(s.CheckOutputTarget(program.dir / "results.xlsx"));
    EXPECT_EQ(ReadBytes(input), bytes);
}

TEST(FarmSession, AVanishedOutputKeepsTheResultsForAnotherFile) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    fs::create_directory(program.dir / "away");
    const fs::path output = program.dir / "away" / "out.xlsx";
    fs::copy_file(program.folder / "Output Template.xlsx", output);
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    s.OpenOutput(output);
    s.RunYears(4);
    fs::remove_all(program.dir / "away");
    EXPECT_THROW(s.WriteOutput(), WorkbookError);

    const WriteReport r = s.WriteOutputTo(program.dir / "elsewhere.xlsx");
    EXPECT_TRUE(r.CreatedNewFile);
    EXPECT_EQ(CellOnDisk(program.dir / "elsewhere.xlsx", "Growth", 8, 1).number(), 4.0);
    EXPECT_EQ(s.Output().Path(), program.dir / "elsewhere.xlsx");
    EXPECT_EQ(ReadBytes(program.folder / "Output Template.xlsx"),
              ReadBytes(kBuiltTemplates / "Output Template.xlsx"));
}

TEST(FarmSession, CommandsRefuseWhatCannotBeDone) {
    ProgramFolder program;
    FarmSession s(program.Files());
    EXPECT_EQ(MessageOf([&] { s.ReadInput(); }), "Open an Input File First");
    EXPECT_NE(MessageOf([&] { s.RunYears(0); }).find("between 1 and 100"), std::string::npos);
    EXPECT_NE(MessageOf([&] { s.RunYears(101); }).find("between 1 and 100"), std::string::npos);

    const SiteChoice before = s.Farm().GetSiteChoice();
    EXPECT_NE(MessageOf([&] { s.SetSiteChoice({0, 2, 0, 0, 0, 2, 1}); }).find("Climate"), std::string::npos);
    EXPECT_EQ(s.Farm().GetSiteChoice(), before);

    s.Store().FarmPars.OrgAds[2] = 0;
    try {
        s.RunYears(5);
        ADD_FAILURE() << "the run went ahead";
    } catch (const ParameterError& e) {
        ASSERT_FALSE(e.Problems().empty());
        EXPECT_NE(std::string(e.what()).find(e.Problems().front()), std::string::npos);
    }

    fs::remove(program.folder / "Output Template.xlsx");
    s.Store().FarmPars.OrgAds[2] = 1;
    s.RunYears(2);
    EXPECT_NE(MessageOf([&] { s.WriteOutput(); }).find("Output Template.xlsx"), std::string::npos);
    EXPECT_FALSE(s.Output().IsOpen());
    EXPECT_FALSE(fs::exists(program.folder / "Data" / "OutputTemp.xlsx"));
}
