// pkavra-run as a user runs it: the main job, the options, the errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FileSituations.h"
#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

using namespace pkavra;
using pkavra::test::RunCommand;
using pkavra::test::ShellQuote;
using pkavra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The folder of the program also holds the two templates; tests that need an installation of their
// own copy all three files from there.
const fs::path kProgram = fs::path(PKAVRA_BINARY_DIR) / "bin" / "pkavra-run";

// Runs the program inside the test's folder, so relative names and the default results.xlsx land
// there. args goes to the shell unquoted: it is split at spaces, and a test that needs an empty or
// special argument writes the quotes itself. The program is the last command of the line, so its
// error output is in the result too.
pkavra::test::CommandResult RunCli(const TempDir& dir, const std::string& args) {
    return RunCommand("cd " + ShellQuote(dir.path().string()) + " && " + ShellQuote(kProgram.string()) + " " + args);
}

// The output section that the plans here share. As a TOML table of its own it can follow any other
// section, so it is appended at the end.
const char* kBatchOutput = "[[output]]\nsheet = \"SoilC\"\ncolumn = \"Total organic C\"\n";

// Replaces an earlier plan. The temporary stream is closed at the end of the statement, so the
// text is in the file before the program starts.
void WritePlan(const TempDir& dir, const std::string& text) { std::ofstream(dir / "plan.toml") << text; }

// Counts the header as well, so 12 rows give 13. A missing file gives 0, and a last line without a
// line end still counts.
int CountLines(const fs::path& file) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

}  // namespace

TEST(Cli, MainJobRunsTheExampleAndWritesResults) {
    TempDir dir;
    const auto r = RunCli(dir, "");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("30 years on the example input workbook"), std::string::npos) << r.output;
    // The summary shows the farm's soil carbon of year 30 as the workbook holds it.
    const auto year30 = r.output.find("\n  30 ");
    // Must be an ASSERT: the substr below would throw if the position were npos. The line break in
    // the search text ties the 30 to the start of a line.
    ASSERT_NE(year30, std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Results written to " + (dir.path() / "results.xlsx").string()), std::string::npos)
        << r.output;
    Workbook book(dir / "results.xlsx");
    char soilC[32];
    // Year y stands in row y + 5 of StBiom, so year 30 is row 35; the summary shows it with one
    // decimal, so it is formatted in the same way here.
    std::snprintf(soilC, sizeof soilC, "%.1f", book.sheet("StBiom").cell(35, 5).number());
    EXPECT_GT(book.sheet("StBiom").cell(35, 5).number(), 0.0);
    // Looks only at the 100 characters from the start of the year's line, so that the same number
    // in an earlier line does not count.
    EXPECT_NE(r.output.substr(year30, 100).find(soilC), std::string::npos) << soilC << r.output;
    // In Growth year y stands in row y + 4, one row higher than in StBiom: 30 is in row 34. The
    // empty row 35 shows that the table ends there.
    EXPECT_EQ(book.sheet("Growth").cell(34, 1).number(), 30.0);
    EXPECT_TRUE(book.sheet("Growth").cell(35, 1).cellValue().isEmpty());
    // Without --input the input is the template itself, and the results name it.
    EXPECT_EQ(book.sheet("Info").cell(5, 4).text(), "Input Template.xlsx");
}

TEST(Cli, CsvFilesHoldTheSheetsRows) {
    TempDir dir;
    const auto r = RunCli(dir, "--defaults --years 12 --csv out");
    ASSERT_EQ(r.status, 0) << r.output;
    // With --csv and no --output the default workbook is not written.
    EXPECT_FALSE(fs::exists(dir / "results.xlsx"));
    struct Case {
        const char* file;
        int lines;  // header + rows
    };
    // For 12 years Growth has the header and 12 rows, 13 lines. SoilC and MinP have one row more
    // than there are years, so 14.
    for (const Case c : {Case{"Growth.csv", 13}, Case{"SoilC.csv", 14}, Case{"MinN.csv", 13}, Case{"MinP.csv", 14},
                         Case{"Erosion.csv", 13}, Case{"Info.csv", 21}}) {
        EXPECT_EQ(CountLines(dir / "out" / c.file), c.lines) << c.file;
    }
    // Counts whatever is in the folder, so a leftover temporary file would fail the test as well
    // as a missing CSV file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 14);  // and Manifest.csv
}

TEST(Cli, CsvAndWorkbookCarryTheSameNumbers) {
    TempDir dir;
    // One run writes both, so a difference can only come from the writing.
    const auto r = RunCli(dir, "--years 5 --csv out --output both.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    std::ifstream in(dir / "out" / "StBiom.csv");
    std::string header, line;
    std::getline(in, header);
    // Reads three rows after the header and keeps the last.
    for (int i = 0; i < 3; ++i) std::getline(in, line);  // year 3
    Workbook book(dir / "both.xlsx");
    // Row 8 is year 3 (3 + 5).
    const double soilC = book.sheet("StBiom").cell(8, 5).number();
    std::vector<std::string> fields;
    // Splits at commas: "3,1.5" gives "3" from 0, then "1.5" from 2. For the last field comma is
    // npos, substr cuts the length at the end of the line, and the break comes before start would
    // wrap round to 0. Quoted fields are not handled; this row has none.
    for (std::size_t start = 0, comma;; start = comma + 1) {
        comma = line.find(',', start);
        fields.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
    }
    // Six fields are needed before fields[4] may be read.
    ASSERT_EQ(fields.size(), 6u) << line;
    EXPECT_EQ(fields[0], "3");
    // Workbook columns count from 1 and fields from 0, so column 5 is fields[4]. Both sides are
    // rounded to float, so digits beyond that precision may differ between the two files.
    EXPECT_EQ(static_cast<float>(std::stod(fields[4])), static_cast<float>(soilC));
}

TEST(Cli, OutputIntoAnExistingWorkbookKeepsItsOtherContents) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "--years 3 --output mine.xlsx").status, 0);
    {
        Workbook book(dir / "mine.xlsx");
        // A cell of a sheet that the program itself fills, but outside what it writes there.
        book.sheet("Info").cell(30, 2).setValue(CellValue("my note"));
        book.save();
    }
    const auto r = RunCli(dir, "--years 4 --output mine.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    Workbook book(dir / "mine.xlsx");
    EXPECT_EQ(book.sheet("Info").cell(30, 2).text(), "my note");
    // Year 4 is in row 8, which the first run of 3 years did not reach, so the second run did
    // write its results.
    EXPECT_EQ(book.sheet("Growth").cell(8, 1).number(), 4.0);
}

TEST(Cli, WriteDefaultsMakesAnInputWorkbookThatRuns) {
    TempDir dir;
    // The seven codes stand for C,S,D,M,T,R,F as in the help; the climate is the first, and 4 is
    // Highland humid.
    auto r = RunCli(dir, "--site 4,3,2,1,2,3,2 --write-defaults site.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Highland humid"), std::string::npos) << r.output;
    Workbook book(dir / "site.xlsx");
    // Highland humid, clayey, high fertility: 12 % carbon in layer 1.
    EXPECT_NEAR(book.sheet("Soil").range("Layers").value().number(2, 1), 12.0, 1e-5);
    EXPECT_EQ(book.sheet("Info").range("InfoEnv").value().text(1, 1), "Highland humid");
    // The workbook just written has to be accepted as input, so the two halves of the program are
    // checked against each other.
    r = RunCli(dir, "--input site.xlsx --years 3 --output out.xlsx");
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Cli, ErosionFactorPrintsTheErosionOfOneYear) {
    TempDir dir;
    const auto one = RunCli(dir, "--erosion-factor 1");
    const auto two = RunCli(dir, "--erosion-factor 2");
    ASSERT_EQ(one.status, 0) << one.output;
    ASSERT_EQ(two.status, 0) << two.output;
    // Uses EXPECT, since ASSERT returns without a value and cannot stand in a lambda that returns
    // a number. stod stops at the first character that is not part of a number, so the unit behind
    // it does no harm.
    const auto value = [](const std::string& out) {
        const std::string prefix = "Calculated Erosion = ";
        const auto at = out.find(prefix);
        EXPECT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(" kg/ha/yr)"), std::string::npos) << out;
        return std::stod(out.substr(at + prefix.size()));
    };
    const double e1 = value(one.output), e2 = value(two.output);
    EXPECT_GT(e1, 0.0);
    // Twice the factor gives twice the erosion. e1 is read from printed text, and doubling it
    // doubles its rounding too, hence a tolerance of 1.
    EXPECT_NEAR(e2, 2.0 * e1, 1.0);
    // The factor is a question with a printed answer, not a run, so no results file appears.
    EXPECT_FALSE(fs::exists(dir / "results.xlsx"));
}

TEST(Cli, MistakesGiveOneClearLineAndNoFile) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    // Status 2 is for a command line that is wrong in itself, status 1 for one that is well formed
    // but names a file that cannot be used.
    const Case cases[] = {
        {"--bogus", 2, "unknown option '--bogus'"},
        {"--years 0", 2, "--years must be a whole number from 1 to 100"},
        {"--years 101", 2, "--years must be"},
        {"--years", 2, "needs a value"},
        {"--input a.xlsx --defaults", 2, "cannot be used together"},
        {"--site 9,2,0,0,0,2,1 --write-defaults x.xlsx", 2, "Climate"},
        {"--site 1,2,3", 2, "seven whole numbers"},
        {"--erosion-factor abc", 2, "--erosion-factor must be a number"},
        {"--input missing.xlsx", 1, "missing.xlsx"},
        {"--input notes.txt", 1, "notes.txt"},
        {"--defaults --output outdir", 1, "outdir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A new folder for each case, with a text file and a folder in it for the cases that name
        // them as workbooks.
        TempDir dir;
        { std::ofstream(dir / "notes.txt") << "not a workbook\n"; }
        fs::create_directory(dir / "outdir");
        const auto r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("pkavra-run: "), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "results.xlsx"));
        // Named by the case with the bad --site: the codes are checked before --write-defaults
        // makes its file.
        EXPECT_FALSE(fs::exists(dir / "x.xlsx"));
    }
}

TEST(Cli, HelpAndVersion) {
    TempDir dir;
    const auto help = RunCli(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("Usage: pkavra-run"), std::string::npos);
    const auto version = RunCli(dir, "--version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 tests only the start of the text, so this reads "begins with".
    EXPECT_EQ(version.output.rfind("pkavra-run ", 0), 0u) << version.output;
}

// Each command's help names every option with its value and explains it.
TEST(Cli, EveryHelpListsItsOptions) {
    struct Case {
        const char* args;
        std::vector<std::string> shows;
    };
    // The case "batch plan.toml -h" runs in a folder without a plan.toml: help comes before the
    // plan file is looked for.
    const Case cases[] = {
        {"--help",
         {"Usage: pkavra-run [OPTION]...", "--input FILE.xlsx", "--defaults", "--site C,S,D,M,T,R,F",
          "climate 1-7", "--years N", "1 to 100 (default 30)", "--output FILE.xlsx", "--csv DIR",
          "--write-defaults FILE.xlsx", "--erosion-factor X", "--parameters", "--parameter-table",
          "--parameter-table-csv", "-h, --help", "--version", "batch PLAN.toml ...", "merge PLAN.toml"}},
        {"-h", {"Usage: pkavra-run [OPTION]...", "--years N"}},
        {"batch --help",
         {"Usage: pkavra-run batch PLAN.toml [OPTION]...", "pkavra-run merge PLAN.toml", "docs/batch.md",
          "--threads N", "--shard I/N", "runs-shard-I-of-N.csv", "--out DIR", "--full", "--resume", "--quiet",
          "-h, --help", "Ctrl+C"}},
        {"batch plan.toml -h", {"Usage: pkavra-run batch PLAN.toml [OPTION]...", "--threads N"}},
        {"merge --help", {"Usage: pkavra-run merge PLAN.toml [SHARD.csv]... [--out DIR]", "--out DIR"}},
    };
    // One folder serves all cases, as help writes no files that a later case could meet.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 0) << r.output;
        for (const std::string& text : c.shows) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    }
    // Options of one command must not slip into the help of another: --threads belongs to batch.
    EXPECT_EQ(RunCli(dir, "merge --help").output.find("--threads"), std::string::npos);
}

// Every option of every command is given as "--opt value" or "--opt=value",
// its number read the same way whatever the locale; a mistake names the
// option, says what is wrong, points to the command's help and writes nothing.
TEST(Cli, OptionSpellingsAndTheirOutcomes) {
    struct Case {
        const char* args;
        int status;
        const char* says;
        // Null for the cases where no particular file is checked.
        const char* writes = nullptr;  // a file the command makes (relative to the test folder)
    };
    // Settings in front of a command hold for that command only. The space at the end separates
    // them from the program, and LC_ALL overrides the other locale variables. On a machine without
    // this locale setlocale fails and the program stays in its "C" locale, so the second pass then
    // repeats the first.
    const char* kGerman = "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 ";
    // With a decimal comma "1.5" would be read as 1 and "1,5" as 1.5; the two --erosion-factor
    // cases pin down the opposite for both locales. The --site case with semicolons is in quotes
    // because the shell would otherwise end the command at the first of them.
    const Case cases[] = {
        {"--defaults --years 2 --csv out", 0, "Pkavra: 2 years on", "out/Growth.csv"},
        {"--defaults --years=2 --csv=out", 0, "Pkavra: 2 years on", "out/Growth.csv"},
        {"--defaults --years 2 --years=3 --csv out", 0, "Pkavra: 3 years on"},  // the last one counts
        {"--years=0", 2, "--years must be a whole number from 1 to 100, not '0'"},
        {"--years 2.5", 2, "--years must be a whole number from 1 to 100, not '2.5'"},
        {"--years=+3", 2, "--years must be a whole number from 1 to 100, not '+3'"},
        {"--years=", 2, "option '--years' needs a value"},
        {"--erosion-factor=1.5", 0, "Calculated Erosion = "},
        {"--erosion-factor 1,5", 2, "--erosion-factor must be a number from 0 to 100, not '1,5'"},
        {"--erosion-factor=101", 2, "--erosion-factor must be a number from 0 to 100, not '101'"},
        {"--erosion-factor nan", 2, "--erosion-factor must be a number from 0 to 100, not 'nan'"},
        {"--site=4,3,2,1,2,3,2 --write-defaults=site.xlsx", 0, "Highland humid", "site.xlsx"},
        {"'--site=4;3;2;1;2;3;2' --write-defaults site.xlsx", 2, "--site needs seven whole numbers"},
        {"--defaults=yes", 2, "option '--defaults' takes no value"},
        {"--bogus=3", 2, "unknown option '--bogus=3'"},
        {"stray", 2, "unexpected argument 'stray'"},
        {"--years 3 batch plan.toml", 2, "--years cannot be used with batch"},
        {"batch plan.toml --threads 2", 0, "Batch done: 2 of 2 runs", "plan-results/runs.csv"},
        {"batch plan.toml --threads=2", 0, "Batch done: 2 of 2 runs", "plan-results/runs.csv"},
        {"batch --threads=2 --quiet plan.toml", 0, "Batch done: 2 of 2 runs", "plan-results/runs.csv"},
        {"batch plan.toml --threads=0", 2, "--threads must be a whole number from 1 to 1024, not '0'"},
        {"batch plan.toml --threads 1.5", 2, "--threads must be a whole number from 1 to 1024, not '1.5'"},
        {"batch plan.toml --threads", 2, "option '--threads' needs a value"},
        {"batch plan.toml --shard=2/2", 0, "Batch done: 1 of 1 runs", "plan-results/runs-shard-2-of-2.csv"},
        {"batch plan.toml --shard 2-2", 2, "--shard is written I/N, such as 2/8; not '2-2'"},
        {"batch plan.toml --shard=3/2", 2, "--shard's I must be a whole number from 1 to 2, not '3'"},
        {"batch plan.toml --out=res", 0, "Batch done: 2 of 2 runs", "res/runs.csv"},
        {"batch plan.toml --quiet=1", 2, "option '--quiet' takes no value"},
        {"batch plan.toml --years 3", 2, "unknown option '--years'"},
        {"batch plan.toml other.toml", 2, "one plan file at a time, not also 'other.toml'"},
        {"batch", 2, "name the plan file: pkavra-run batch PLAN.toml"},
        {"merge plan.toml --threads 2", 2, "unknown option '--threads'"},
        {"merge plan.toml --out", 2, "option '--out' needs a value"},
    };
    for (const bool german : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(german ? kGerman : "") + c.args);
            // A new folder for each case, so a file that c.writes names cannot come from the case
            // before.
            TempDir dir;
            // Two values in the grid make two runs, which is why the cases expect "2 of 2 runs",
            // and "1 of 1 runs" for the second of two shards.
            WritePlan(dir, std::string("[base]\nyears = 2\n[design]\ntype = \"grid\"\n[[parameter]]\n"
                                       "name = \"SoilDepth\"\nvalues = [50, 150]\n") +
                               kBatchOutput);
            // Not RunCli, because the locale settings must stand after the && and directly before
            // the program; in front of cd they would not reach it.
            const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && " + (german ? kGerman : "") +
                                      ShellQuote(kProgram.string()) + " " + c.args);
            EXPECT_EQ(r.status, c.status) << r.output;
            EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
            if (c.writes) {
                EXPECT_TRUE(fs::exists(dir / c.writes)) << c.writes;
            }
            if (c.status == 2) {
                // Judged by how the arguments begin: "--years 3 batch plan.toml" begins with an
                // option, so the message must point to the help of plain pkavra-run.
                const std::string command = std::string(c.args).starts_with("batch") ? "pkavra-run batch"
                                            : std::string(c.args).starts_with("merge") ? "pkavra-run merge"
                                                                                        : "pkavra-run";
                EXPECT_NE(r.output.find("pkavra-run: "), std::string::npos) << r.output;
                EXPECT_NE(r.output.find("Try '" + command + " --help' for more information."), std::string::npos)
                    << r.output;
                // The files that a correct command of this table would have made under these
                // names.
                EXPECT_FALSE(fs::exists(dir / "plan-results"));
                EXPECT_FALSE(fs::exists(dir / "site.xlsx"));
                EXPECT_FALSE(fs::exists(dir / "results.xlsx"));
            }
        }
    }
}

TEST(Cli, DefaultsWithoutASiteNameTheDefaultSiteClasses) {
    TempDir dir;
    auto r = RunCli(dir, "--write-defaults site.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Lowland subhumid"), std::string::npos) << r.output;
    EXPECT_EQ(Workbook(dir / "site.xlsx").sheet("Info").range("InfoEnv").value().text(1, 1), "Lowland subhumid");
    // Again into the existing workbook: its names are written, not emptied.
    r = RunCli(dir, "--write-defaults site.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    // Row 7 instead of row 1 this time, so another of the names is seen to have survived the
    // second writing.
    EXPECT_EQ(Workbook(dir / "site.xlsx").sheet("Info").range("InfoEnv").value().text(7, 1), "Intermediate");
}

TEST(Cli, AnOutputThatIsTheInputIsRefusedBeforeTheRun) {
    TempDir dir;
    ASSERT_EQ(RunCli(dir, "--write-defaults farm.xlsx").status, 0);
    // Kept to show below that the refused job left the file as it was, byte for byte.
    const std::string bytes = pkavra::test::ReadBytes(dir / "farm.xlsx");
    // The "./" makes the two names differ as text, so comparing the names alone would not find
    // that they are one file.
    const auto r = RunCli(dir, "--input farm.xlsx --output ./farm.xlsx");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("is the input file"), std::string::npos) << r.output;
    // "years on" is part of the line that a finished run prints, so its absence shows that the
    // refusal came first.
    EXPECT_EQ(r.output.find("years on"), std::string::npos) << r.output;  // nothing was run
    EXPECT_EQ(pkavra::test::ReadBytes(dir / "farm.xlsx"), bytes);
}

// Two jobs writing the same new output at once: whichever saves last wins,
// and neither ever saves into the template it started from.
TEST(Cli, ConcurrentJobsNeverWriteIntoTheTemplate) {
    TempDir dir;
    // A copy of the program with its own templates: were one written to, the build's template and
    // the other tests would not be touched.
    const fs::path program = dir / "program";
    fs::create_directory(program);
    for (const char* name : {"pkavra-run", "Input Template.xlsx", "Output Template.xlsx"})
        fs::copy_file(kProgram.parent_path() / name, program / name);
    const std::string before = pkavra::test::ReadBytes(program / "Output Template.xlsx");
    // --years 100 makes the job long, which widens the time in which the two can overlap.
    const std::string job = ShellQuote((program / "pkavra-run").string()) + " --years 100 --output out.xlsx >/dev/null";
    std::string script = "cd " + ShellQuote(dir.path().string());
    for (int i = 0; i < 12; ++i) {
        // Start the second job a little later each time, so that it creates
        // the output while the first is between opening and saving.
        script += " && rm -f out.xlsx && (" + job + " & sleep 0.0" + std::to_string(1 + i % 9) + "; " + job +
                  "; wait)";
    }
    const auto r = RunCommand(script);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(pkavra::test::ReadBytes(program / "Output Template.xlsx"), before);
    // Year 100 is in row 104, so the output is a whole, readable workbook of the last round.
    EXPECT_GT(Workbook(dir / "out.xlsx").sheet("Growth").cell(104, 1).number(), 99.0);
}

// A named pipe as input is refused at once, not waited on (the run is
// stopped after a while, so that the old fault shows as a failure, not a hang).
TEST(Cli, APipeAsInputIsRefusedAtOnce) {
    TempDir dir;
    // Opening a pipe for reading waits until somebody opens it for writing, and nobody does here.
    ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
    // timeout ends a run that hangs and returns 124, which the check for status 1 then reports.
    const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && timeout 20 " +
                              ShellQuote(kProgram.string()) + " --input pipe.xlsx --years 2 --output out.xlsx");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("\"pipe.xlsx\": cannot be read: it is a named pipe, not a file"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(dir / "out.xlsx"));
}

// An output given as a link that points to no file yet: the results go into
// the file it points to, and the link stays.
TEST(Cli, AnOutputLinkThatPointsNowhereGetsItsFile) {
    TempDir dir;
    fs::create_directory(dir / "results");
    // A relative target counts from the folder of the link, so this means results/farm.xlsx in the
    // test's folder. The folder exists, the file does not.
    fs::create_symlink("results/farm.xlsx", dir / "out.xlsx");
    const auto r = RunCli(dir, "--years 3 --output out.xlsx");
    ASSERT_EQ(r.status, 0) << r.output;
    // Moving a finished file onto the name out.xlsx would have replaced the link by a plain file.
    EXPECT_TRUE(fs::is_symlink(dir / "out.xlsx"));
    EXPECT_EQ(Workbook(dir / "results" / "farm.xlsx").sheet("Growth").cell(7, 1).number(), 3.0);
}

// --- where users' files live --------------------------------------------------------

// The documented check of a CSV set: every file that Manifest.csv names has
// its size and SHA-256 digest. Empty when it passes, else what failed.
std::string SetCheckFails(const fs::path& folder) {
    // tail drops the header, and awk turns each row into the digest (column 3), two spaces and the
    // name (column 1), the form that sha256sum -c reads. It runs inside the folder because the
    // names are relative to it. The status is that of sha256sum, the last in the pipe, so a
    // missing manifest is caught by test -f; a manifest with a header alone fails as well, as
    // sha256sum finds no lines to check.
    const auto r = RunCommand("cd " + ShellQuote(folder.string()) +
                              " && test -f Manifest.csv && tail -n +2 Manifest.csv | awk -F, '{print $3 \"  \" $1}' | "
                              "sha256sum -c --quiet");
    // The status is added so that a failure gives a text even if the command printed nothing.
    return r.status == 0 ? std::string() : r.output + " (status " + std::to_string(r.status) + ")";
}

// As an ordinary user: what the user could not write is refused before the
// run and stays as it was; root may write it, as its shell may, and the file
// keeps its mode and owner.
TEST(CliFiles, WhatTheUserCannotWriteIsRefusedBeforeTheRun) {
    using pkavra::test::OrdinaryUser;
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    // TempDir's folder belongs to the user of the test and is closed to others, so the ordinary
    // user could not work in it otherwise.
    pkavra::test::GiveToOrdinaryUser(dir.path());
    // The program and its templates where the user may run them (a build
    // folder under root's home is not theirs to enter).
    const fs::path program = dir / "program";
    fs::create_directory(program);
    for (const char* name : {"pkavra-run", "Input Template.xlsx", "Output Template.xlsx"})
        fs::copy_file(kProgram.parent_path() / name, program / name);
    const std::string user = pkavra::test::AsOrdinaryUser();
    // The user's prefix goes between cd and the program, so the program runs as the ordinary user
    // while the shell around it stays as it is.
    const auto asUser = [&](const std::string& args) {
        return RunCommand("cd " + ShellQuote(dir.path().string()) + " && " + user +
                          ShellQuote((program / "pkavra-run").string()) + " " + args);
    };
    // The files are made by the ordinary user while everything is still writable, so they are the
    // user's own; their mode is taken away afterwards.
    ASSERT_EQ(asUser("--years 2 --output ro.xlsx").status, 0);
    ASSERT_EQ(asUser("--write-defaults rosite.xlsx").status, 0);
    // Run as the user too, so that rodir belongs to the user. What stops the writing is then the
    // mode, 444 for the files and 555 for the folder, not a foreign owner.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path().string()) + " && " + user +
                         "sh -c 'chmod 444 ro.xlsx rosite.xlsx && mkdir rodir && chmod 555 rodir'")
                  .status,
              0);
    const std::string output = pkavra::test::ReadBytes(dir / "ro.xlsx");
    const std::string site = pkavra::test::ReadBytes(dir / "rosite.xlsx");
    const std::string readOnly = "cannot be written: it is read-only for you (Permission denied)";
    // The texts are strings, not literals, because they are put together here; the last one
    // contains the full path of the test's folder.
    const struct {
        const char* args;
        std::string says;
    } cases[] = {
        {"--years 3 --output ro.xlsx", "File \"ro.xlsx\": " + readOnly},
        {"--write-defaults rosite.xlsx", "File \"rosite.xlsx\": " + readOnly},
        {"--years 3 --output rodir/out.xlsx", "File \"rodir/out.xlsx\": cannot be written: its folder \"rodir\" is read-only for you"},
        {"--years 3 --csv rodir", "File \"rodir\": cannot be written: it is read-only for you"},
        {"--years 3 --csv rodir/csv", "File \"rodir/csv\": cannot be made: the folder \"" + (dir / "rodir").string() + "\" is read-only for you"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = asUser(c.args);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("pkavra-run: " + c.says), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("years on"), std::string::npos) << "the run was made first: " << r.output;
    }
    EXPECT_EQ(pkavra::test::ReadBytes(dir / "ro.xlsx"), output);
    EXPECT_EQ(pkavra::test::ReadBytes(dir / "rosite.xlsx"), site);
    // Empty also means that no temporary file was tried out in the folder and left there.
    EXPECT_TRUE(fs::is_empty(dir / "rodir"));
    // Root is not bound by the mode bits, so here the write must succeed.
    if (::geteuid() == 0) {
        const auto r = RunCli(dir, "--years 3 --output ro.xlsx");
        EXPECT_EQ(r.status, 0) << r.output;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "ro.xlsx").c_str(), &st), 0);
        // The mask leaves the permission bits and drops the file type. A new file put in the place
        // of the old one would have root as its owner unless mode and owner were carried over.
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        EXPECT_EQ(st.st_uid, pkavra::test::kNobody);
        // The file held 2 years before; year 3 in row 7 shows that it was written anew.
        EXPECT_EQ(Workbook(dir / "ro.xlsx").sheet("Growth").cell(7, 1).number(), 3.0);
    }
    ::chmod((dir / "rodir").c_str(), 0755);
}

// An output that cannot be written is found before the run, in this
// program's words; a long file name is no problem of the temporary name.
TEST(CliFiles, OutputProblemsAreFoundBeforeTheRun) {
    // 250 letters and ".xlsx" are 255 bytes, the most one name may have on the usual file systems.
    // A temporary name made by adding to it would be too long, although the output itself is
    // allowed.
    const std::string longest = std::string(250, 'n') + ".xlsx";
    const struct {
        std::string args;
        int status;
        std::string says;
    } cases[] = {
        {"--output ''", 2, "--output needs the name of a workbook, not an empty text"},
        {"--output=", 2, "option '--output' needs a value"},
        {"--csv ''", 2, "--csv needs the name of a folder, not an empty text"},
        {"--write-defaults ''", 2, "--write-defaults needs the name of a workbook, not an empty text"},
        {"--input '' --years 2", 2, "--input needs the name of a workbook, not an empty text"},
        {"--output missing/out.xlsx", 1, "File \"missing/out.xlsx\": cannot be written: the folder \"missing\" does not exist"},
        {"--output folder", 1, "File \"folder\": cannot be written: it is a folder, not a file"},
        {"--output /dev/null", 1, "File \"/dev/null\": cannot be written: it is a device, not a file"},
        {"--output pipe.xlsx", 1, "File \"pipe.xlsx\": cannot be written: it is a named pipe, not a file"},
        {"--csv notes.txt", 1, "File \"notes.txt\": cannot be written: it is not a folder"},
        {"--output notes.txt/out.xlsx", 1, "cannot be written: a part of its path is not a folder"},
        {"--output " + std::string(300, 'x') + ".xlsx", 1, "cannot be written: its name is too long (at most 255 bytes a name)"},
        {"--years 2 --output " + longest, 0, "Results written to"},
        {"--years 2 --write-defaults " + longest, 0, "Wrote the defaults"},
        {"--defaults --years 2 --csv " + std::string(255, 'c'), 0, "Wrote 14 CSV files"},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters to keep the names of up to 305 bytes out of the messages.
        SCOPED_TRACE(c.args.substr(0, 80));
        TempDir dir;
        // The obstacles that the cases name: a folder, a pipe and a text file, made new for each
        // case.
        fs::create_directory(dir / "folder");
        ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
        { std::ofstream(dir / "notes.txt") << "mine\n"; }
        const auto r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // "filesystem error" is how the standard library begins the text of such an exception; it
        // would mean that the exception reached the user unworded.
        EXPECT_EQ(r.output.find("filesystem error"), std::string::npos) << r.output;
        if (c.status != 0) {
            EXPECT_EQ(r.output.find("years on"), std::string::npos) << "the run was made first";
        }
        // Checked for the cases that succeed as well as for those that fail.
        EXPECT_TRUE(pkavra::test::TemporariesIn(dir.path()).empty());
    }
}

// As containers mount an output folder (docker -v out:/out): the folder is
// a file system of its own, and the set is written into it.
TEST(CliFiles, CsvIntoAMountPoint) {
    TempDir dir;
    // 1 MiB. Declared after dir, so it is destroyed first, before TempDir removes the tree in
    // which it is mounted; keep this order.
    pkavra::test::MountedTmpfs disk(dir / "out", 1 << 20);
    // Mounting needs rights that not every test machine gives; the reason is shown with the
    // skipped test.
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    // The first run finds an empty folder, the second one a complete set. A mount point cannot be
    // renamed or swapped for another folder, so the second set has to go in among the files of the
    // first.
    for (const char* years : {"3", "4"}) {
        const auto r = RunCli(dir, std::string("--defaults --years ") + years + " --csv out");
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(SetCheckFails(dir / "out"), "");
    }
    // The header and 4 years: the files are those of the second run.
    EXPECT_EQ(CountLines(dir / "out" / "Growth.csv"), 5);
    EXPECT_TRUE(pkavra::test::TemporariesIn(dir / "out").empty());
}

// A run stopped while it writes its CSV set (kill -9, Ctrl+C, a scheduler's
// SIGTERM, a closed terminal's SIGHUP): a folder of its own holds a whole
// set, the earlier or the new one; a mount point holds a whole set or one
// whose manifest shows that it is not. The next run clears what was left.
TEST(CliFiles, AStoppedRunLeavesASetThatCanBeTrusted) {
    // A fixed seed gives the same delays each time; where a signal meets the run still depends on
    // the machine.
    std::mt19937 random(7);
    for (const bool mounted : {false, true}) {
        SCOPED_TRACE(mounted ? "a mount point" : "a folder");
        TempDir dir;
        // Filled in the second pass only. It comes after dir so that it is destroyed before it.
        std::optional<pkavra::test::MountedTmpfs> disk;
        if (mounted) {
            disk.emplace(dir / "out", 4 << 20);
            if (!disk->Problem().empty()) GTEST_SKIP() << disk->Problem();
        }
        // The earlier set: from here on the plain folder must hold a complete one after each stop.
        ASSERT_EQ(RunCli(dir, "--defaults --years 50 --csv out").status, 0);
        int trusted = 0, shown = 0;
        for (const char* signal : {"KILL", "INT", "TERM", "HUP"}) {
            for (int attempt = 0; attempt < 8; ++attempt) {
                // 20 to 119 ms, so signals come both during the run and after its end.
                const int delay = 20 + static_cast<int>(random() % 100);  // ms; a run takes about 60
                // 60 to 67 years, a different length from one attempt to the next, so that files
                // of two runs differ in their number of rows.
                const std::string command = ShellQuote(kProgram.string()) + " --defaults --years " +
                                            std::to_string(60 + attempt) + " --csv out >/dev/null 2>&1";
                // The delay is written as decimals of a second: 57 becomes 0.057 and 119 becomes
                // 0.119; without the added zero 57 would mean 0.57 s. kill may find the run
                // already finished, so its message is dropped, and wait lets the run end
                // completely before the folder is looked at.
                RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + command + " & pid=$!; sleep 0." +
                           (delay < 100 ? "0" : "") + std::to_string(delay) + "; kill -" + signal +
                           " $pid 2>/dev/null; wait $pid)");
                const std::string fails = SetCheckFails(dir / "out");
                if (fails.empty()) {
                    ++trusted;
                    const int growth = CountLines(dir / "out" / "Growth.csv");
                    // SoilC has one row more than Growth in a set of one run. A passing manifest
                    // and this count together rule out a mixture.
                    EXPECT_EQ(CountLines(dir / "out" / "SoilC.csv"), growth + 1) << "files of two runs";
                } else {
                    // In a plain folder a failed check is an error after any of the signals; on a
                    // mount point it is allowed, since there the manifest has done its work by
                    // showing it.
                    EXPECT_TRUE(mounted) << signal << ": " << fails;
                    ++shown;
                }
            }
        }
        ASSERT_EQ(RunCli(dir, "--defaults --years 5 --csv out").status, 0);
        EXPECT_EQ(SetCheckFails(dir / "out"), "");
        // Leftovers may lie in the folder or beside it, so both places are looked at.
        EXPECT_TRUE(pkavra::test::TemporariesIn(dir / "out").empty());
        EXPECT_TRUE(pkavra::test::TemporariesIn(dir.path()).empty());
        // The two numbers depend on timing, so they are printed and not checked.
        std::cout << (mounted ? "a mount point: " : "a folder: ") << trusted << " whole sets, " << shown
                  << " shown to be incomplete\n";
    }
}

// Two runs into one folder at once both succeed, and the folder holds the
// whole set of one of them.
TEST(CliFiles, TwoRunsIntoOneFolderAtOnce) {
    TempDir dir;
    // Ends with "--years ", so that each of the two runs below adds its own number.
    const std::string run = ShellQuote(kProgram.string()) + " --defaults --csv out --years ";
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // wait %1 and wait %2 return the status of each job, unlike a plain wait, so "both done"
        // is printed only if both runs succeeded.
        const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + run + "30 >/dev/null & " + run +
                                  "31 >/dev/null & wait %1 && wait %2) && echo both done");
        EXPECT_NE(r.output.find("both done"), std::string::npos) << r.output;
        EXPECT_EQ(SetCheckFails(dir / "out"), "");
        const int growth = CountLines(dir / "out" / "Growth.csv");
        // The header and 30 or 31 rows, depending on which run came last.
        EXPECT_TRUE(growth == 31 || growth == 32) << growth;
        // These sheets have one row more than Growth and those of the next line as many, so the
        // files must all come from the same run.
        for (const char* file : {"SoilC.csv", "MinP.csv", "OrgN.csv"}) EXPECT_EQ(CountLines(dir / "out" / file), growth + 1) << file;
        for (const char* file : {"Resid.csv", "MinN.csv", "Erosion.csv"}) EXPECT_EQ(CountLines(dir / "out" / file), growth) << file;
    }
}

// --- batches ---------------------------------------------------------------------------

TEST(CliBatch, BadPlansExitWithStatus2AndWriteNothing) {
    const std::string mc = "[design]\ntype = \"monte-carlo\"\nsamples = 5\n";
    // The first three lines of the first plan are the design, so "plan.toml:4" is the line
    // [[parameter]] that opens the faulty entry, not the line with its name.
    const std::pair<std::string, std::string> cases[] = {
        {mc + "[[parameter]]\nname = \"Nothing[1]\"\ndistribution = \"uniform\"\nmin = 0\nmax = 1\n" + kBatchOutput,
         "plan.toml:4: \"Nothing\" is not a parameter range"},
        {"[design]\ntype = \"monte-carlo\"\nsamples = 0\n" + std::string(kBatchOutput), "at least 1"},
        {"[design]\ntype = \"runs\"\nfile = \"gone.csv\"\n" + std::string(kBatchOutput), "the runs file cannot be read"},
    };
    for (const auto& [plan, message] : cases) {
        TempDir dir;
        WritePlan(dir, plan);
        const auto r = RunCli(dir, "batch plan.toml");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        // One line end means one line of message, with no second message or usage text after it.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_FALSE(fs::exists(dir / "plan-results"));
    }
    // The folder is empty, so these two mistakes end with status 2 without a plan being there.
    TempDir dir;
    EXPECT_EQ(RunCli(dir, "batch").status, 2);
    EXPECT_EQ(RunCli(dir, "batch plan.toml --shard 4/3").status, 2);
}

TEST(CliBatch, RunsAPlanIntoItsResultsFolder) {
    TempDir dir;
    // Three values of one parameter make three runs, so runs.csv below has the header and 3 rows,
    // 4 lines.
    WritePlan(dir, std::string("[base]\nyears = 20\n[design]\ntype = \"grid\"\n[[parameter]]\nname = \"SoilDepth\"\n"
                               "values = [50, 100, 150]\n") + kBatchOutput);
    const auto r = RunCli(dir, "batch plan.toml --threads 2");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Batch done: 3 of 3 runs"), std::string::npos) << r.output;
    EXPECT_EQ(CountLines(dir / "plan-results" / "runs.csv"), 4);
    EXPECT_TRUE(fs::exists(dir / "plan-results" / "summary.xlsx"));
}

TEST(CliBatch, CtrlCTermOrHangUpStopsABatchAndKeepsTheRunsDone) {
    // timeout sends its signal to the program and to its group: a request
    // that arrives twice must still stop the batch cleanly. SIGHUP is what a
    // closed terminal or a dropped ssh connection sends.
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        TempDir dir;
        // 100 000 000 samples cannot be finished in 4 s, so the signal finds the batch running.
        WritePlan(dir, std::string("[design]\ntype = \"monte-carlo\"\nsamples = 100000000\n[[parameter]]\n"
                                   "name = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\nmax = 150\n") +
                           kBatchOutput);
        // --preserve-status passes on the program's own status instead of timeout's 124, and echo
        // puts it into the output, as the status of the whole line is that of echo. The
        // redirection that RunCommand adds also belongs to echo, so "Batch stopped" has to come on
        // standard output.
        const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && timeout --preserve-status -s " + signal +
                                  " 4 " + ShellQuote(kProgram.string()) + " batch plan.toml --quiet; echo status $?");
        EXPECT_NE(r.output.find("Batch stopped"), std::string::npos) << signal << ": " << r.output;
        // 130 for all three signals. A program that was simply ended by TERM or HUP would show 143
        // or 129, so this also proves that it stopped by itself.
        EXPECT_NE(r.output.find("status 130"), std::string::npos) << signal << ": " << r.output;
        // More than the header, so runs were kept, and fewer than the 100000001 lines of a full
        // batch.
        const int lines = CountLines(dir / "plan-results" / "runs-partial.csv");
        EXPECT_GT(lines, 1) << signal;
        EXPECT_LT(lines, 100000001) << signal;
        EXPECT_TRUE(fs::exists(dir / "plan-results" / "summary-partial.xlsx")) << signal;
        // The name runs.csv is kept for complete results; a stopped batch uses the -partial names.
        EXPECT_FALSE(fs::exists(dir / "plan-results" / "runs.csv")) << signal;
        EXPECT_EQ(SetCheckFails(dir / "plan-results"), "") << signal;
    }
}

// The plans of the tests below: a small one that is done at once, and one
// that runs until it is stopped.
const std::string kQuickPlan = std::string("[base]\nyears = 5\n[design]\ntype = \"grid\"\n[[parameter]]\nname = \"SoilDepth\"\n"
                                           "values = [50, 100, 150]\n") + kBatchOutput;
// Used with a signal after a few seconds; the number of samples is far more than that time allows.
const std::string kLongPlan = std::string("[design]\ntype = \"monte-carlo\"\nsamples = 100000000\n[[parameter]]\n"
                                          "name = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\nmax = 150\n") +
                              kBatchOutput;

// Complete results stay unless the new ones are complete: a rerun stopped by
// Ctrl+C keeps them, and so does one killed with kill -9, whose leftovers the
// next batch removes.
TEST(CliBatch, AStoppedOrKilledRerunKeepsTheCompleteResults) {
    TempDir dir;
    WritePlan(dir, kQuickPlan);
    ASSERT_EQ(RunCli(dir, "batch plan.toml --quiet").status, 0);
    const fs::path results = dir / "plan-results";
    // Both files are kept as bytes, so even a rewrite with other contents of the same length would
    // be noticed.
    const std::string runs = pkavra::test::ReadBytes(results / "runs.csv");
    const std::string summary = pkavra::test::ReadBytes(results / "summary.xlsx");
    // Same file name, so the long plan writes into the same plan-results folder.
    WritePlan(dir, kLongPlan);
    for (const char* signal : {"INT", "KILL"}) {
        SCOPED_TRACE(signal);
        const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && timeout --preserve-status -s " + signal + " 2 " +
                                  ShellQuote(kProgram.string()) + " batch plan.toml --quiet; echo status $?");
        // The program answers INT with 130 itself. KILL cannot be caught, so that status is 128 +
        // 9 = 137. The std::string makes the comparison one of texts, not of pointers.
        EXPECT_NE(r.output.find(std::string("status ") + (signal == std::string("INT") ? "130" : "137")), std::string::npos)
            << r.output;
        EXPECT_EQ(pkavra::test::ReadBytes(results / "runs.csv"), runs);
        EXPECT_EQ(pkavra::test::ReadBytes(results / "summary.xlsx"), summary);
        EXPECT_EQ(SetCheckFails(results), "");
    }
    // INT comes first in the loop, so these partial files have also outlived the rerun that was
    // killed after it.
    EXPECT_GT(CountLines(results / "runs-partial.csv"), 1);  // of the rerun stopped by Ctrl+C
    // Proves that there is something to clean up; otherwise the checks after the next batch would
    // show nothing.
    EXPECT_FALSE(pkavra::test::TemporariesIn(dir.path()).empty());  // what kill -9 left
    WritePlan(dir, kQuickPlan);
    ASSERT_EQ(RunCli(dir, "batch plan.toml --quiet").status, 0);
    EXPECT_TRUE(pkavra::test::TemporariesIn(dir.path()).empty());
    EXPECT_TRUE(pkavra::test::TemporariesIn(results).empty());
    EXPECT_FALSE(fs::exists(results / "runs-partial.csv"));
    // The same grid gives the same bytes again, so the complete results can be compared directly
    // with the first ones.
    EXPECT_EQ(pkavra::test::ReadBytes(results / "runs.csv"), runs);
    EXPECT_EQ(SetCheckFails(results), "");
}

// --resume goes on from the runs a stopped batch kept, once its plan is the
// same: a changed plan is refused (status 2) and the partial files stay.
TEST(CliBatch, AStoppedBatchIsResumedWithItsOwnPlanOnly) {
    TempDir dir;
    // Long enough (about 2 s on an idle machine) that the signal after 0.5 s
    // finds it running: 300 000 runs of one year were done in 0.55 s.
    const std::string plan = std::string("[base]\nyears = 3\n[design]\ntype = \"monte-carlo\"\nsamples = 1000000\n"
                                         "[[parameter]]\nname = \"SoilDepth\"\ndistribution = \"uniform\"\nmin = 50\n"
                                         "max = 150\n") +
                             kBatchOutput;
    WritePlan(dir, plan);
    const auto stopped = RunCommand("cd " + ShellQuote(dir.path().string()) + " && timeout --preserve-status -s INT 0.5 " +
                                    ShellQuote(kProgram.string()) + " batch plan.toml --quiet; echo status $?");
    // If the batch had finished before the signal, the rest of the test would have nothing to
    // resume, so it ends here.
    ASSERT_NE(stopped.output.find("status 130"), std::string::npos) << stopped.output;
    const fs::path results = dir / "plan-results";
    // Without the header: the number of runs that the resumed batch must report.
    const int kept = CountLines(results / "runs-partial.csv") - 1;
    ASSERT_GT(kept, 0);

    // Only a comment is added, which changes no run. It is refused all the same, so the text of
    // the plan counts, not its meaning.
    WritePlan(dir, plan + "# changed\n");
    const auto refused = RunCli(dir, "batch plan.toml --quiet --resume");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("cannot resume the batch stopped in plan-results: since then the plan"), std::string::npos)
        << refused.output;
    // The refusal left the kept runs alone, so the right plan can still go on from them.
    EXPECT_EQ(CountLines(results / "runs-partial.csv"), kept + 1);

    // The first text again, byte for byte.
    WritePlan(dir, plan);
    const auto resumed = RunCli(dir, "batch plan.toml --quiet --resume");
    EXPECT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("Resumed after " + std::to_string(kept) + " runs kept from the stopped batch."),
              std::string::npos)
        << resumed.output;
    // The header and 1 000 000 runs: none is missing or doubled where the two parts meet.
    EXPECT_EQ(CountLines(results / "runs.csv"), 1000001);
    EXPECT_FALSE(fs::exists(results / "runs-partial.csv"));
    EXPECT_EQ(SetCheckFails(results), "");
}

// A disk that fills up while the summary is written: neither runs.csv nor
// summary.xlsx is replaced, so the two never disagree, and the user reads one
// line that names the file and the cause.
TEST(CliBatch, AFullDiskWhileWritingTheSummaryKeepsTheEarlierResults) {
    TempDir dir;
    // A small disk of 1 MiB, which one file can fill almost completely. It is declared after dir
    // so that it is destroyed first.
    pkavra::test::MountedTmpfs disk(dir / "disk", 1 << 20);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    WritePlan(dir, kQuickPlan);
    ASSERT_EQ(RunCli(dir, "batch plan.toml --quiet --out disk/res").status, 0);
    const fs::path results = dir / "disk" / "res";
    const std::string runs = pkavra::test::ReadBytes(results / "runs.csv");
    const std::string summary = pkavra::test::ReadBytes(results / "summary.xlsx");
    // The later steps rest on this: a summary of more than 4096 bytes takes at least two pages.
    ASSERT_GT(summary.size(), 4096u);  // more than a page
    // Room for the new rows (a page of the file system), not for the summary.
    struct statvfs room {};
    ASSERT_EQ(::statvfs(results.c_str(), &room), 0);
    // Free blocks times their size gives the bytes that can still be written.
    const std::uintmax_t free = room.f_bavail * room.f_frsize;
    // Leaves 8192 bytes, two pages of 4096. The new rows take one, and the summary needs at least
    // two more, so the disk fills up while the summary is written and not before.
    pkavra::test::WriteBytes(dir / "disk" / "filler", std::string(free - 8192, 'x'));
    const auto r = RunCli(dir, "batch plan.toml --quiet --out disk/res");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("pkavra-run: File \"disk/res/summary.xlsx\": cannot be written: No space left on device"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;  // no [ERROR] lines of a library
    EXPECT_EQ(pkavra::test::ReadBytes(results / "runs.csv"), runs);
    EXPECT_EQ(pkavra::test::ReadBytes(results / "summary.xlsx"), summary);
    EXPECT_TRUE(pkavra::test::TemporariesIn(dir / "disk").empty());
    EXPECT_TRUE(pkavra::test::TemporariesIn(results).empty());
    // With room again the same command succeeds, so the failure left nothing behind that blocks
    // the next batch.
    fs::remove(dir / "disk" / "filler");
    EXPECT_EQ(RunCli(dir, "batch plan.toml --quiet --out disk/res").status, 0);
}

// Two batches into one folder at once: both finish, and the folder holds
// the runs.csv and summary.xlsx of one of them, which agree.
TEST(CliBatch, TwoBatchesIntoOneFolderAtOnce) {
    TempDir dir;
    std::ofstream(dir / "three.toml") << kQuickPlan;
    std::string five = kQuickPlan;
    // 14 is the length of "[50, 100, 150]". If kQuickPlan lists other values, find gives npos and
    // replace throws, so change both together.
    five.replace(five.find("[50, 100, 150]"), 14, "[50, 75, 100, 125, 150]");
    std::ofstream(dir / "five.toml") << five;
    // Ends with a space; each batch adds the name of its plan.
    const std::string run = ShellQuote(kProgram.string()) + " batch --quiet --threads 1 --out res ";
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // As each job is waited for by its number, a failure of either one keeps "both done" from
        // being printed.
        const auto r = RunCommand("cd " + ShellQuote(dir.path().string()) + " && (" + run + "three.toml >/dev/null & " +
                                  run + "five.toml >/dev/null & wait %1 && wait %2) && echo both done");
        EXPECT_NE(r.output.find("both done"), std::string::npos) << r.output;
        EXPECT_EQ(SetCheckFails(dir / "res"), "");
        const int lines = CountLines(dir / "res" / "runs.csv");
        // The header and 3 runs, or the header and 5.
        EXPECT_TRUE(lines == 4 || lines == 6) << lines;
        // The first cell of the sheet Batch names the plan, so the summary can be matched with the
        // number of rows in runs.csv.
        const std::string plan = Workbook(dir / "res" / "summary.xlsx").sheet("Batch").cell(1, 1).text();
        EXPECT_NE(plan.find(lines == 4 ? "three.toml" : "five.toml"), std::string::npos) << plan;
    }
}

// A grid too large to count is refused as a bad plan, not run as 0 runs.
TEST(CliBatch, AGridTooLargeIsRefused) {
    TempDir dir;
    std::string plan = "[design]\ntype = \"grid\"\n";
    std::string values;
    // 256 values for each of 8 parameters are 2^8 to the power of 8, that is 2^64 runs. A 64-bit
    // count wraps to exactly 0 there, so a plain product would look like an empty grid.
    for (int v = 0; v < 256; ++v) {
        if (v) values += ", ";
        // to_string writes six decimals, from 0.100000 to 0.355000, so the 256 values all differ.
        values += std::to_string(0.1 + v * 0.001);
    }
    for (const char* cell : {"1,1", "1,2", "1,3", "1,4", "1,5", "1,6", "2,1", "2,2"})
        plan += "[[parameter]]\nname = \"Harvest[" + std::string(cell) + "]\"\nvalues = [" + values + "]\n";
    WritePlan(dir, plan + kBatchOutput);
    const auto r = RunCli(dir, "batch plan.toml --quiet");
    EXPECT_EQ(r.status, 2) << r.output;
    // Five of the parameters make exactly 2^40, which is still allowed; the sixth goes beyond the
    // limit, long before the product could wrap.
    EXPECT_NE(r.output.find("more than 1099511627776 (2^40), the most a plan may make"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Batch done"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "plan-results"));
}
