// The user's commands as the window and the command line call them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "app/FarmSession.h"
#include "app/batch/BatchJob.h"
#include "app/batch/BatchPlan.h"
#include "app/batch/BatchRunner.h"
#include "io/SummaryWorkbook.h"
#include "io/FileOps.h"
#include "model/UParamRanges.h"

using namespace pkavra;
using namespace pkavra::test;
namespace fs = std::filesystem;

namespace {

// Differs from the default site in its names: the default gives "Lowland subhumid" in the first
// InfoEnv cell, this choice gives "Highland humid". A test that finds the latter knows the
// defaults were taken from the choice it set.
const SiteChoice kHighland{4, 3, 2, 1, 2, 3, 2};

// Replaces a text in the workbook part of a workbook on disk.
void EditWorkbookPartOnDisk(const fs::path& file, const std::string& from, const std::string& to) {
    // Replaces the first occurrence of the text and writes the archive back with its other parts
    // as they were read. The text must be there: otherwise find gives npos, replace throws
    // std::out_of_range and WriteZip is not reached, so a caller should check for the text first.
    Parts parts = ReadZip(file);
    for (auto& [name, content] : parts)
        if (name == "xl/workbook.xml") content.replace(content.find(from), from.size(), to);
    WriteZip(file, parts);
}

// Catches CommandError and what derives from it; another exception passes through and fails the
// test. If nothing is thrown, the fixed text returned at the end contains none of the phrases the
// callers search for, so their find gives npos and the expectation fails there.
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
    // On the Growth sheet, year y stands in row y + 4, with the year in column 1: year 5 is in row
    // 9 here, and year 3 in row 7 after the second run. Row 2 holds the absolute path of the
    // input.
    EXPECT_EQ(CellOnDisk(made, "Growth", 9, 1).number(), 5.0);
    EXPECT_EQ(CellOnDisk(made, "Growth", 2, 1).text(), fs::absolute(input).string());

    // The note is put into the file while the session has it open as its output. It survives the
    // second write only if that write starts from the file as it then is on disk.
    EditOnDisk(made, "Info", 30, 2, "my note");
    // Shorter than the first run on purpose: years 4 and 5 had filled rows 8 and 9, so a write
    // that merely overwrote rows 5 to 7 would leave them behind.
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
    // Row 1, column 1 of the range arrives in Periods[1], counted from 1, and BaseNPP[0], counted
    // from 0. 1234.5 has an exact float value, so the comparison needs no tolerance.
    EXPECT_EQ(s.Store().Periods[1].BaseNPP[0], 1234.5f);
}

TEST(FarmSession, DefaultsGoIntoTheFileAsItIsOnDisk) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    // Both edits come after OpenInput, so the session's store knows nothing of them. One is a
    // loose cell, the other lies in a named range of the same sheet; WriteDefaults has to leave
    // both alone while it changes InfoEnv and Layers.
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
    // With an input open, the defaults go into that workbook, so no Data folder with an
    // InputTemp.xlsx is made.
    EXPECT_FALSE(fs::exists(program.folder / "Data"));
}

TEST(FarmSession, DefaultsWithoutAnInputMakeInputTemp) {
    ProgramFolder program;
    FarmSession s(program.Files());
    // No input is open here, so the command makes its own workbook in the program's Data folder
    // and opens it as the session's input. Later commands that write the input then have a file to
    // go to.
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
    // Overwrites the class name in the existing workbook, so that the name read back below must
    // have been written by WriteDefaultsTo and cannot be left over from the example.
    EditRangeOnDisk(existing, "Info", "InfoEnv", 1, 1, "");
    // The same command is tried on a path that does not exist yet and on an existing workbook,
    // with a new session for each so that the first target's state cannot affect the second.
    for (const fs::path& target : {program.dir / "new.xlsx", existing}) {
        SCOPED_TRACE(target.string());
        FarmSession s(program.Files());
        const WriteReport r = s.WriteDefaultsTo(target);
        EXPECT_EQ(r.CreatedNewFile, target != existing);
        const CellArray env = RangeOnDisk(target, "Info", "InfoEnv");
        EXPECT_EQ(env.text(1, 1), "Lowland subhumid");
        EXPECT_EQ(env.text(7, 1), "Intermediate");
    }
    // A new workbook starts as a copy of the template. Comparing every byte with the built
    // template shows that the defaults went into the copy.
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
    // Made after the input was read, so a command that saved the contents held since OpenInput
    // would lose it.
    EditOnDisk(input, "Soil", 40, 8, "edited outside");
    s.StoreErosionFactor(1.5f);
    // The factor has to reach two places: the store, which the next run uses, and the cell in row
    // 26, column 3 of the Soil sheet. 1.5 is exact both as float and as double, so both can be
    // compared for equality.
    EXPECT_EQ(s.Store().ErosionPars.ErAdjust[3], 1.5f);
    EXPECT_EQ(CellOnDisk(input, "Soil", 26, 3).number(), 1.5);
    EXPECT_EQ(CellOnDisk(input, "Soil", 40, 8).text(), "edited outside");
    // Reading the file again proves that the cell written is the one the reader takes ErAdjust[3]
    // from; a value put into a wrong cell would be replaced here by the old factor.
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
    // Three spellings of one file: its plain path, a path with a "." in it and a symbolic link.
    // Comparing the paths as text would recognise the first and let the other two through, so the
    // check has to find out which file a path leads to.
    for (const fs::path& same : {input, program.dir / "." / "farm.xlsx", program.dir / "link.xlsx"}) {
        SCOPED_TRACE(same.string());
        EXPECT_NE(MessageOf([&] { s.CheckOutputTarget(same); }).find("is the input file"), std::string::npos);
        EXPECT_NE(MessageOf([&] { s.OpenOutput(same); }).find("is the input file"), std::string::npos);
        EXPECT_FALSE(s.Output().IsOpen());
    }
    // The counterpart of the refusals: a path in the same folder that is not the input passes,
    // even though no such file exists yet.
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
    // Removes the folder along with the open output, after the run, so that the results exist in
    // the session alone when the write fails.
    fs::remove_all(program.dir / "away");
    EXPECT_THROW(s.WriteOutput(), WorkbookError);

    // No second run is made: the failed write must have left the results in place. Year 4 in row 8
    // shows that they are complete, and the new file becomes the session's output.
    const WriteReport r = s.WriteOutputTo(program.dir / "elsewhere.xlsx");
    EXPECT_TRUE(r.CreatedNewFile);
    EXPECT_EQ(CellOnDisk(program.dir / "elsewhere.xlsx", "Growth", 8, 1).number(), 4.0);
    EXPECT_EQ(s.Output().Path(), program.dir / "elsewhere.xlsx");
    EXPECT_EQ(ReadBytes(program.folder / "Output Template.xlsx"),
              ReadBytes(kBuiltTemplates / "Output Template.xlsx"));
}

// An input workbook that may not be replaced (here: it has a second hard
// link, which a new file would split off) is left as it was by every command
// that writes it, before anything changes; the window then saves it under
// another name, and the command writes there.
TEST(FarmSession, AnInputThatCannotBeReplacedIsLeftAsItWas) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    fs::create_hard_link(input, program.dir / "backup.xlsx");
    const std::string bytes = ReadBytes(input);
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(input), "");
    // Kept from before the refused command. The command is given factor + 1, a different value, so
    // finding the old one in the store afterwards shows that the file was checked before the store
    // was changed.
    const float factor = s.Store().ErosionPars.ErAdjust[3];
    EXPECT_THROW(s.StoreErosionFactor(factor + 1), InputNotWritable);
    EXPECT_EQ(s.Store().ErosionPars.ErAdjust[3], factor);
    EXPECT_THROW(s.WriteDefaults(), InputNotWritable);
    // The two links are farm.xlsx itself and backup.xlsx. That MessageOf returns this text also
    // shows that InputNotWritable is a CommandError, since nothing else is caught there.
    EXPECT_NE(MessageOf([&] { s.WriteDefaults(); }).find("farm.xlsx\": cannot be replaced: it has 2 hard links"),
              std::string::npos);
    EXPECT_EQ(ReadBytes(input), bytes);

    fs::copy_file(program.folder / "Output Template.xlsx", program.dir / "out.xlsx");
    s.OpenOutput(program.dir / "out.xlsx");
    // The results never share a workbook with the input, and this is the same rule seen from the
    // other side: the input cannot be moved onto the file that is open as the output.
    EXPECT_NE(MessageOf([&] { s.MoveInputTo(program.dir / "out.xlsx"); }).find("is open as the output file"),
              std::string::npos);
    s.MoveInputTo(program.dir / "mine.xlsx");
    EXPECT_EQ(s.Input().Path(), program.dir / "mine.xlsx");
    // The command refused above succeeds now, because mine.xlsx is a separate file with no second
    // link. It has to write there and leave the first input, still shared with backup.xlsx, byte
    // for byte as it was.
    s.StoreErosionFactor(factor + 1);
    EXPECT_EQ(CellOnDisk(program.dir / "mine.xlsx", "Soil", 26, 3).number(), static_cast<double>(factor + 1));
    EXPECT_EQ(ReadBytes(input), bytes);
    // Output workbooks and new input workbooks are refused as such, before anything is read.
    s.CloseOutput();
    EXPECT_THROW(s.OpenOutput(program.dir / "mine.xlsx"), CommandError);
    // After the move the input is mine.xlsx, which is refused as such in the line above.
    // backup.xlsx is no longer the input under another name; it is refused with a FileError for
    // its two links.
    EXPECT_THROW(s.OpenOutput(program.dir / "backup.xlsx"), FileError);
    EXPECT_THROW(s.WriteDefaultsTo(program.dir / "backup.xlsx"), FileError);
    EXPECT_EQ(ReadBytes(input), bytes);
}

TEST(FarmSession, CommandsRefuseWhatCannotBeDone) {
    ProgramFolder program;
    FarmSession s(program.Files());
    EXPECT_EQ(MessageOf([&] { s.ReadInput(); }), "Open an Input File First");
    // 0 and 101 are the nearest values outside the allowed range; other tests here run its two
    // ends, 1 and 100.
    EXPECT_NE(MessageOf([&] { s.RunYears(0); }).find("between 1 and 100"), std::string::npos);
    EXPECT_NE(MessageOf([&] { s.RunYears(101); }).find("between 1 and 100"), std::string::npos);

    // The whole choice is compared after the refusal, so that a command which stored some of the
    // classes before it found the bad one would be noticed.
    const SiteChoice before = s.Farm().GetSiteChoice();
    EXPECT_NE(MessageOf([&] { s.SetSiteChoice({0, 2, 0, 0, 0, 2, 1}); }).find("Climate"), std::string::npos);
    EXPECT_EQ(s.Farm().GetSiteChoice(), before);

    s.Store().FarmPars.OrgAds[2] = 0;
    // Caught by hand, since MessageOf would return the text alone and the list of problems is
    // wanted too. The list must be checked with ASSERT first: calling front() on an empty vector
    // is undefined.
    try {
        s.RunYears(5);
        ADD_FAILURE() << "the run went ahead";
    } catch (const ParameterError& e) {
        ASSERT_FALSE(e.Problems().empty());
        EXPECT_NE(std::string(e.what()).find(e.Problems().front()), std::string::npos);
    }

    // The run after this succeeds without the template, which is needed only when WriteOutput has
    // to create a workbook. A failure there must leave neither an open output nor a half-made
    // OutputTemp.xlsx.
    fs::remove(program.folder / "Output Template.xlsx");
    s.Store().FarmPars.OrgAds[2] = 1;
    s.RunYears(2);
    EXPECT_NE(MessageOf([&] { s.WriteOutput(); }).find("Output Template.xlsx"), std::string::npos);
    EXPECT_FALSE(s.Output().IsOpen());
    EXPECT_FALSE(fs::exists(program.folder / "Data" / "OutputTemp.xlsx"));
}

// A results workbook, a batch summary or an input workbook lacking a range,
// given where another kind belongs, is refused, naming what it lacks, before
// anything is written into it.
TEST(FarmSession, WorkbooksOfAnotherKindAreRefusedBeforeAnythingIsWritten) {
    ProgramFolder program;
    const fs::path input = program.ExampleInput();
    const fs::path results = program.dir / "results.xlsx";
    fs::copy_file(program.folder / "Output Template.xlsx", results);
    const fs::path summary = program.dir / "summary.xlsx";  // a batch summary's sheets, one named as an input's
    // The sheet "Info" is there because an input workbook has one of that name too. The refusal
    // therefore lists the four other sheets as missing, and one matching name is not enough for
    // the workbook to be accepted.
    WriteSummaryWorkbook(summary, {SummarySheet{"Runs", {}, {"run", "status"}, {{1.0, "ok"}}, {}, {}},
                                   SummarySheet{"Info", {}, {"note"}, {}, {}, {}}});
    const fs::path noRange = program.ExampleInput("no-range.xlsx");
    {
        // Makes sure the name is present before it is replaced, since EditWorkbookPartOnDisk
        // relies on that. The braces end the life of the opened workbook before the file is
        // rewritten.
        Workbook book(noRange);  // an input workbook whose ErEnrich lost its name
        std::string xml = book.part("xl/workbook.xml");
        ASSERT_NE(xml.find("<definedName name=\"ErEnrich\">"), std::string::npos);
    }
    // Renaming keeps the workbook readable and its sheets complete, so the missing range is the
    // one thing left to refuse it for.
    EditWorkbookPartOnDisk(noRange, "<definedName name=\"ErEnrich\">", "<definedName name=\"ErEnrichOld\">");

    // In each case, file is the workbook that must be named by the exception and stay unchanged,
    // and problem is a part of the expected message. The commands take the session as an argument
    // because the loop gives each case a new one.
    const struct {
        const char* label;
        std::function<void(FarmSession&)> command;
        fs::path file;
        std::string problem;
    } cases[] = {
        {"defaults into a results workbook", [&](FarmSession& s) { s.WriteDefaultsTo(results); }, results,
         "is not an input workbook: the sheets \"LandUse\", \"Plants\", \"Soil\" and \"Cycles\" are missing; the "
         "defaults were not written"},
        {"defaults into a batch summary", [&](FarmSession& s) { s.WriteDefaultsTo(summary); }, summary,
         "is not an input workbook: the sheets \"LandUse\", \"Plants\", \"Soil\" and \"Cycles\" are missing"},
        {"defaults into an input workbook without a range", [&](FarmSession& s) { s.WriteDefaultsTo(noRange); },
         noRange, "is not an input workbook: the named range \"ErEnrich\" is missing; the defaults were not written"},
        {"defaults into a results workbook opened as the input",
         [&](FarmSession& s) {
             // OpenInput reports the problem yet keeps the workbook as the session's input, so the
             // WriteDefaults that follows is aimed at the results workbook and has to refuse it
             // itself.
             EXPECT_NE(s.OpenInput(results), "");  // the reader says a sheet is missing
             s.WriteDefaults();
         },
         results, "is not an input workbook: the sheets \"LandUse\""},
        {"an input workbook opened as the output", [&](FarmSession& s) { s.OpenOutput(input); }, input,
         "is not an output workbook: the sheets \"Growth\", \"Resid\", \"Harvest\", \"StBiom\", \"SoilC\", \"OrgN\", "
         "\"OrgP\", \"MinN\" and 4 more are missing; it is not opened as the output file"},
        {"results into an input workbook",
         [&](FarmSession& s) {
             // The run provides results to write. The input workbook is not opened in this
             // session, so the refusal must come from the kind of workbook found in the file and
             // not from the rule that protects the session's own input.
             s.RunYears(2);
             s.WriteOutputTo(input);
         },
         input, "is not an output workbook: the sheets \"Growth\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string before = ReadBytes(c.file);
        FarmSession s(program.Files());
        try {
            c.command(s);
            ADD_FAILURE() << "not refused";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.file(), c.file);
            // A long list of sheets is cut after eight names and the rest counted: for the input
            // opened as output, eight names "and 4 more" make twelve missing sheets. The four
            // missing from the results workbook are named in full.
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadBytes(c.file), before);
        EXPECT_FALSE(s.Output().IsOpen());
    }

    // The output opened, then replaced on disk by another kind of workbook:
    // the results are not written into it.
    FarmSession s(program.Files());
    s.OpenOutput(results);
    s.RunYears(2);
    // The option is needed because copy_file otherwise fails on an existing target. The opened
    // output thus keeps its path but has become an input workbook.
    fs::copy_file(input, results, fs::copy_options::overwrite_existing);
    // Moves the file's time two seconds on, so that it differs from the time at opening even where
    // the file system keeps times coarsely.
    fs::last_write_time(results, fs::last_write_time(results) + std::chrono::seconds(2));
    const std::string before = ReadBytes(results);
    EXPECT_THROW(s.WriteOutput(), WorkbookError);
    EXPECT_EQ(ReadBytes(results), before);
}

// --- one way to run: every front end's run, summary, CSV files and workbooks ---------

namespace {

// A set of values, each inside its cell's limits, that drives the tree
// area's pools beyond what floats hold within 100 years.
const std::pair<const char*, double> kRunaway[] = {
    {"Transfers[1]", 0.15},       {"Transfers[2]", 0.9}, {"InitBiomass[1,4]", 4200000}, {"ErosionFact[3]", 80},
    {"ErAdjust[3]", 40},          {"Humus[1]", 0.65},    {"Decomp[2,1]", 0.8},
};

// Builds a plan of two scenarios run for 100 years. "example" sets nothing and keeps the base
// values; the lines of kRunaway follow directly on [scenario.set], which in TOML belongs to the
// last [[scenario]], so they apply to "runaway" alone.
std::string RunawayScenarioPlan() {
    std::string plan = "[base]\nyears = 100\n[design]\ntype = \"scenarios\"\n"
                       "[[scenario]]\nname = \"example\"\n[[scenario]]\nname = \"runaway\"\n[scenario.set]\n";
    for (const auto& [name, value] : kRunaway) {
        std::ostringstream line;
        // The names need quotes because brackets and commas are not allowed in a bare TOML key.
        // The stream writes six significant digits, so 4200000 becomes 4.2e+06, which TOML reads
        // as the same number; a value with more digits would be rounded here.
        line << '"' << name << "\" = " << value << '\n';
        plan += line.str();
    }
    return plan + "[[output]]\nsheet = \"SoilC\"\ncolumn = \"Total organic C\"\n";
}

}  // namespace

TEST(OneWayToRun, ErosionCaptionRoundsToWholeKilograms) {
    const struct {
        float erosion;
        const char* caption;
    } cases[] = {
        {2.5f, "Calculated Erosion = 2 kg/ha/yr)"},  // half to even, down
        {3.5f, "Calculated Erosion = 4 kg/ha/yr)"},  // half to even, up
        {1234.49f, "Calculated Erosion = 1234 kg/ha/yr)"},
        {0.51f, "Calculated Erosion = 1 kg/ha/yr)"},
        {0.0f, "Calculated Erosion = 0 kg/ha/yr)"},
        {-0.4f, "Calculated Erosion = 0 kg/ha/yr)"},  // never "-0"
        {3.0e7f, "Calculated Erosion = 30000000 kg/ha/yr)"},
    };
    // 2.5 and 3.5 are exact as floats and so are true ties. 3.0e7 is exact as well, and its
    // caption shows that large values are written out in full, without an exponent.
    for (const auto& c : cases) EXPECT_EQ(ErosionCaption(c.erosion), c.caption) << c.erosion;
}

// A run that the model stops says so in the same words in a session (the
// window, pkavra-run) and in a batch's runs file.
TEST(OneWayToRun, ARunThatStopsGivesOneMessageAloneAndInABatch) {
    ProgramFolder program;
    FarmSession s(program.Files());
    // The plan names no input workbook, and a batch then starts from the program's Input
    // Template.xlsx. The session opens the same file, so that both runs stop in the same year for
    // the same reason.
    ASSERT_EQ(s.OpenInput(program.folder / "Input Template.xlsx"), "");
    for (const auto& [name, value] : kRunaway) {
        const ParamAddress a = ParseParamAddress(name);
        // Changes the store and not the workbook, which is what the plan's [scenario.set] does for
        // the batch: both use the same cell addresses, such as Decomp[2,1].
        SetStoreCell(s.Store(), a.Range, a.Row, a.Col, value);
    }
    const std::string alone = MessageOf([&] { s.RunYears(100); });
    // rfind with position 0 can match only at the start of the text, so a result of 0 means that
    // the message begins with these words. The year itself is left open.
    EXPECT_EQ(alone.rfind("The run stopped in year ", 0), 0u) << alone;
    EXPECT_NE(alone.find(": the tree area's "), std::string::npos) << alone;
    EXPECT_TRUE(alone.ends_with(" is not a finite number. The parameters take the model beyond what it can "
                                "compute; no results were written."))
        << alone;

    const fs::path file = program.dir / "plan.toml";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadBatchPlan opens it.
    std::ofstream(file) << RunawayScenarioPlan();
    const BatchPlan plan = ReadBatchPlan(file);
    const BatchRunner runner(plan, program.Files());
    std::vector<BatchRow> rows;
    runner.Run({}, [&](const BatchRow& row) { rows.push_back(row); });
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].State, BatchRow::Status::Ok);
    EXPECT_EQ(rows[1].State, BatchRow::Status::Stopped);
    EXPECT_EQ(rows[1].Reason, alone);
}

TEST(OneWayToRun, RunFarmSaysWhyARunCannotBeMade) {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm(store, collector);
    store.Periods[1].BaseNPP = {10000.0f, 9000.0f};
    // RunFarm reports by its return value and does not throw. The run that succeeds here shows
    // that the refusal below comes from the periods the loop empties.
    EXPECT_EQ(RunFarm(farm, 3), "");
    // Periods are counted from 1 up to and including MaxPeriods. A single one left with a year
    // would be enough to simulate, so LandUse1 is cleared in all of them.
    for (int p = 1; p <= MaxPeriods; ++p) store.Periods[p].LandUse1 = 0;
    EXPECT_EQ(RunFarm(farm, 3), "The land use has no period with a year, so no year can be simulated.");
}

// The summary pkavra-run prints and the CSV files it writes are two commands
// of the session over the same run: they agree, year by year.
TEST(OneWayToRun, SummaryAndCsvFilesOfARunAgree) {
    ProgramFolder program;
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(program.ExampleInput()), "");
    s.RunYears(12);
    const std::vector<SummaryYear> summary = s.Summary();
    std::vector<int> years;
    for (const SummaryYear& y : summary) years.push_back(y.Year);
    // The summary holds year 0, year 1, the multiples of five and the last year, so a run of 12
    // years ends with 12 although it is no multiple of five. The entry with index 2 below is
    // therefore year 5.
    EXPECT_EQ(years, (std::vector<int>{0, 1, 5, 10, 12}));
    EXPECT_EQ(summary[0].TreeGrowth + summary[0].CropGrowth + summary[0].Harvest, 0.0);  // the initial state
    EXPECT_GT(summary[2].CropGrowth, 0.0);

    const std::vector<fs::path> files = s.WriteCsvTo(program.dir / "csv");
    EXPECT_EQ(files.size(), 14u);  // and Manifest.csv
    std::ifstream in(program.dir / "csv" / "StBiom.csv");
    std::string line;
    int found = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
        // The first field is compared as text, so heading lines match no year and need no special
        // treatment. Year 0 is left out of the comparison.
        for (const SummaryYear& y : summary)
            if (y.Year > 0 && !f.empty() && f[0] == std::to_string(y.Year)) {
                ASSERT_GE(f.size(), 5u) << line;
                // Both sides are narrowed to float, so the decimal text and the double of the
                // summary need to agree only to the precision of a float.
                EXPECT_EQ(static_cast<float>(std::stod(f[4])), static_cast<float>(y.SoilC)) << line;
                ++found;
            }
    }
    // Years 1, 5, 10 and 12 make four matches. Without this count the test would also pass if no
    // line of the file matched and nothing had been compared.
    EXPECT_EQ(found, 4);
}

// A batch's --full workbooks are written as a single run writes its own: an
// existing workbook keeps the rest of its contents.
TEST(OneWayToRun, FullBatchWorkbooksAreWrittenAsASingleRunsAre) {
    ProgramFolder program;
    const fs::path file = program.dir / "plan.toml";
    std::ofstream(file) << RunawayScenarioPlan();
    const fs::path out = program.dir / "out";
    fs::create_directory(out);
    // A full workbook takes its name from the scenario. With example.xlsx already there, the batch
    // has to write into it and keep the note, as a session does with an existing output.
    fs::copy_file(program.folder / "Output Template.xlsx", out / "example.xlsx");
    EditOnDisk(out / "example.xlsx", "Info", 30, 2, "my note");
    BatchJobOptions o;
    o.Full = true;
    o.ResultsFolder = out;
    const BatchJobReport r = RunBatch(ReadBatchPlan(file), program.Files(), o);
    EXPECT_EQ(r.Stopped, 1);
    // The stopped run is listed once, in the single run's words.
    ASSERT_EQ(r.Problems.size(), 1u);
    EXPECT_EQ(r.Problems[0].rfind("run ", 0), 0u) << r.Problems[0];
    // The problem is the run's label followed by the message a session gives. The next check rules
    // out a status word put in between, which would make the wording differ from that of a single
    // run.
    EXPECT_NE(r.Problems[0].find(": The run stopped in year "), std::string::npos) << r.Problems[0];
    EXPECT_EQ(r.Problems[0].find("stopped: "), std::string::npos) << r.Problems[0];
    EXPECT_EQ(CellOnDisk(out / "example.xlsx", "Info", 30, 2).text(), "my note");
    // The rows are those of a single run's workbook: year 100 stands in row 100 + 4 = 104.
    EXPECT_EQ(CellOnDisk(out / "example.xlsx", "Growth", 104, 1).number(), 100.0);
    EXPECT_EQ(CellOnDisk(out / "example.xlsx", "Growth", 2, 1).text(),
              fs::absolute(program.folder / "Input Template.xlsx").string());
    EXPECT_FALSE(fs::exists(out / "runaway.xlsx"));  // a stopped run has no results
}
