// File copying and replacement that never leave a half-written file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "FileSituations.h"
#include "io/FileOps.h"
#include "io/Sha256.h"
#include "io/UCsvExport.h"
#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::GiveToOrdinaryUser;
using test::InChild;
using test::MountedTmpfs;
using test::OrdinaryUser;
using test::ReadBytes;
using test::TempDir;
using test::TemporariesIn;
using test::WriteBytes;

// Counts direct entries of any kind, hidden ones included, without going into subfolders. A
// temporary file or folder left in the folder therefore raises the count, and the tests below rely
// on that.
std::size_t EntriesIn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(CopyFile, ReplacesTheTargetCompletely) {
    TempDir dir;
    // The length must be given: built from the bare literal, the string would stop at the zero
    // byte after 5 characters. 5 + 1 + 6 + 1 makes the 13 bytes, with a zero and a byte above 127
    // to show that nothing treats the contents as text.
    const std::string source("short\0binary\xff", 13);
    WriteBytes(dir / "template.xlsx", source);
    // The old target is far longer than the 13 new bytes, so a copy that wrote over it in place
    // without truncating would leave a tail of x behind.
    WriteBytes(dir / "copy.xlsx", std::string(10000, 'x'));
    CopyFile(dir / "template.xlsx", dir / "copy.xlsx");
    EXPECT_EQ(ReadBytes(dir / "copy.xlsx"), source);
    CopyFile(dir / "template.xlsx", dir / "new.xlsx");
    EXPECT_EQ(ReadBytes(dir / "new.xlsx"), source);
    EXPECT_EQ(ReadBytes(dir / "template.xlsx"), source);
    // The template and its two copies. A fourth entry would be a temporary file that was not
    // renamed or removed.
    EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(CopyFile, KeepsTheTargetsPermissionsAndLinks) {
    TempDir dir;
    WriteBytes(dir / "template.xlsx", "new");
    WriteBytes(dir / "real.xlsx", "old");
    ::chmod((dir / "real.xlsx").c_str(), 0640);
    fs::create_symlink(dir / "real.xlsx", dir / "link.xlsx");
    // The copy is addressed to the link, so the link has to be followed first. Renaming a new file
    // onto link.xlsx itself would replace the link and leave real.xlsx with its old contents.
    CopyFile(dir / "template.xlsx", dir / "link.xlsx");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
    EXPECT_EQ(ReadBytes(dir / "real.xlsx"), "new");
    struct stat st {};
    ::stat((dir / "real.xlsx").c_str(), &st);
    // st_mode also holds the file type, so that a regular file gives 0100640 here. The mask keeps
    // only the permission bits and the setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(CopyFile, ErrorsNameTheFileAndChangeNothing) {
    TempDir dir;
    WriteBytes(dir / "template.xlsx", "content");
    WriteBytes(dir / "target.xlsx", "old");
    fs::create_directory(dir / "folder");
    const struct {
        const char* label;
        fs::path source;
        fs::path target;
        // The file that the error must name: the source when that cannot be read, the target when
        // that cannot be written. A user who gave two paths learns from it which one to mend.
        fs::path named;
        const char* problem;
    } cases[] = {
        {"missing source", dir / "none.xlsx", dir / "target.xlsx", dir / "none.xlsx",
         "cannot be opened for copying: No such file or directory"},
        {"source is a folder", dir / "folder", dir / "target.xlsx", dir / "folder", "it is a folder"},
        {"missing folder", dir / "template.xlsx", dir / "Data" / "OutputTemp.xlsx", dir / "Data" / "OutputTemp.xlsx",
         "does not exist"},
        {"target is a folder", dir / "template.xlsx", dir / "folder", dir / "folder", "it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            CopyFile(c.source, c.target);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.file(), c.named);
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // that the message starts with the quoted file name.
            EXPECT_EQ(std::string(e.what()).rfind("File \"" + c.named.string() + "\": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadBytes(dir / "target.xlsx"), "old");
        // Template, target and folder. A failed copy may leave no temporary file, and for the
        // "missing folder" case it may not create Data either.
        EXPECT_EQ(EntriesIn(dir.path()), 3u);
    }
}

TEST(ReplacementFile, WithoutCommitTheTargetStays) {
    TempDir dir;
    WriteBytes(dir / "out.xlsx", "old");
    {
        // The block ends the object's life without a commit, and its destructor has to remove the
        // temporary file. The checks after the block depend on that.
        ReplacementFile file(dir / "out.xlsx");
        file.write("half of the new");
        EXPECT_TRUE(fs::exists(file.temporaryPath()));
        // The temporary file lies in the target's own folder because a rename works only within
        // one file system, and a general temporary folder may be on another.
        EXPECT_EQ(file.temporaryPath().parent_path(), dir.path());
    }
    EXPECT_EQ(ReadBytes(dir / "out.xlsx"), "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    // The writer given up above must not stand in the way of the next one, which goes through to
    // the commit.
    WriteFileReplacing(dir / "out.xlsx", "new");
    EXPECT_EQ(ReadBytes(dir / "out.xlsx"), "new");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

// --- links ---------------------------------------------------------------------

TEST(ReplacementFile, ALinkThatPointsNowhereGetsItsFile) {
    TempDir dir;
    fs::create_directory(dir / "data");
    fs::create_symlink("data/results.xlsx", dir / "link.xlsx");  // relative, to a file not made yet
    fs::create_symlink(dir / "link.xlsx", dir / "link2.xlsx");    // a link to that link
    // The path goes from link2.xlsx over link.xlsx to data/results.xlsx. The last step is relative
    // to the folder that holds link.xlsx, not to the working directory of the process, and its end
    // does not exist, so resolving the path may not require an existing file.
    WriteFileReplacing(dir / "link2.xlsx", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.xlsx"));
    EXPECT_EQ(ReadBytes(dir / "data" / "results.xlsx"), "new");
    // Only results.xlsx: the temporary file is gone from the folder the links lead to, which is
    // where the replacement takes place.
    EXPECT_EQ(EntriesIn(dir / "data"), 1u);
}

TEST(ReplacementFile, LinksThatCannotBeFollowedAreRefusedAndKept) {
    TempDir dir;
    fs::create_symlink(dir / "missing" / "results.xlsx", dir / "lost.xlsx");
    // a.xlsx leads to b.xlsx and back. Code that follows links one by one needs a bound or a check
    // for repeats, or it would not come to an end here.
    fs::create_symlink(dir / "b.xlsx", dir / "a.xlsx");
    fs::create_symlink(dir / "a.xlsx", dir / "b.xlsx");
    const struct {
        const char* link;
        std::string problem;
    } cases[] = {
        {"lost.xlsx", "it is a symbolic link to \"" + (dir / "missing" / "results.xlsx").string() +
                          "\", whose folder \"" + (dir / "missing").string() + "\" does not exist"},
        {"a.xlsx", "its symbolic links lead round in a loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        try {
            WriteFileReplacing(dir / c.link, "new");
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            // The error names the link as the caller gave it. Where the link leads is told in the
            // problem text instead.
            EXPECT_EQ(e.file(), dir / c.link);
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
        }
        // is_symlink looks at the link itself, so it also works for links whose target is missing
        // or that form a loop, where exists would report false or an error.
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
    }
    // The three links and nothing else: the folder "missing" is not created to make the first link
    // work.
    EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

// --- files that are not regular files ------------------------------------------

// Opens a named pipe for writing whenever a reader waits on it, so that a
// reader that blocks gets an end of file instead of waiting for ever.
class PipeUnblocker {
public:
    explicit PipeUnblocker(fs::path pipe)
        : thread_([this, pipe = std::move(pipe)] {
              while (!stop_) {
                  // Without a reader, a non-blocking open of a pipe for writing fails at once with
                  // ENXIO, so the loop just tries again 20 ms later. It succeeds once a reader has
                  // the pipe open, and the close that follows gives that reader its end of file.
                  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      unblocked_ = true;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PipeUnblocker() {
        // The flag must be set before the join, since the thread leaves its loop only when it sees
        // it. The join then waits for about one sleep of 20 ms at most.
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> unblocked_{false};
    // Declared last on purpose: members are initialised in order of declaration, and the thread
    // reads stop_ as soon as it starts. Placed above the flags, it could read them before they
    // have a value.
    std::thread thread_;
};

TEST(ReadWholeFile, RefusesPipesAndDevicesWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
    const struct {
        fs::path file;
        const char* problem;
    } cases[] = {
        {dir / "pipe.xlsx", "cannot be read: it is a named pipe, not a file"},
        {"/dev/null", "cannot be read: it is a device, not a file"},
        {dir.path(), "cannot be read: it is a folder, not a file"},
    };
    // Lives through the whole loop, so that a reader which does open the pipe makes a check fail
    // rather than hang the test run.
    PipeUnblocker unblocker(dir / "pipe.xlsx");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            ReadWholeFile(c.file, 1000);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.problem(), c.problem) << e.what();
        }
        try {
            // The workbook reader has to refuse the same files. Its own error type wraps the text,
            // so the problem is searched for within the message here, while ReadWholeFile must
            // give it exactly.
            Workbook book(c.file);
            ADD_FAILURE() << "no error";
        } catch (const WorkbookError& e) {
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        try {
            CopyFile(c.file, dir / "copy.xlsx");
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_NE(e.problem().find("cannot be copied: it is a"), std::string::npos) << e.what();
        }
    }
    // The check is made on the source before a target is created, so not even an empty copy.xlsx
    // appears.
    EXPECT_FALSE(fs::exists(dir / "copy.xlsx"));
    WriteBytes(dir / "real.xlsx", "bytes");
    fs::create_symlink(dir / "real.xlsx", dir / "link.xlsx");
    EXPECT_EQ(ReadWholeFile(dir / "link.xlsx", 1000), "bytes");  // a link to a regular file is one
}

// --- CSV sets --------------------------------------------------------------------

std::vector<OutputSheet> CsvSheets(double value, int rows) {
    // Four sheets with the same table: the row numbers from 1 and one constant value. A file's
    // second column thus tells which call wrote it: CsvSheets(1.5, 2) gives
    // "Year,Value\n1,1.5\n2,1.5\n" in each of the four files.
    std::vector<OutputSheet> sheets;
    for (const char* name : {"Growth", "Resid", "Harvest", "StBiom"}) {
        OutputBlock block;
        block.Anchor = "A5";
        block.Headings = {"Year", "Value"};
        block.Table = OutputTable(rows, 2);
        for (int r = 0; r < rows; ++r) {
            block.Table.SetNumber(r, 0, r + 1);
            block.Table.SetNumber(r, 1, value);
        }
        sheets.push_back({name, "", false, {block}});
    }
    return sheets;
}

// The bytes of every file in a folder, by name.
std::map<std::string, std::string> FolderContents(const fs::path& dir) {
    // Comparing two of these maps finds files that are missing, added or changed in one step.
    // Anything that is not a regular file, after following links, is entered as "(folder)" so that
    // it is not read.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = fs::is_regular_file(e.path()) ? ReadBytes(e.path()) : "(folder)";
    return files;
}

// Lets writes beyond `bytes` in one file fail as on a full disk (EFBIG).
class FileSizeLimit {
public:
    // The limit and the signal handler hold for the whole process, test framework included, so the
    // object should live only as long as the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
        rlimit limit = old_;
        // Only the soft limit is lowered. A process without privileges may raise it again up to
        // the hard limit but may not raise a lowered hard limit, and the destructor could then not
        // restore it.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// A program that takes its user's locale (a Qt program does) must still
// write 1.5, not 1,5: a German locale is compiled for the test with
// localedef (Debian's "locales" holds its sources).
TEST(CsvExport, NumbersHaveADecimalPointWhateverTheProcessLocale) {
    TempDir dir;
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    const std::string make = "localedef -c -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(make.c_str());  // exits 1 for mere warnings: what counts is the locale made
    ASSERT_TRUE(fs::exists(locales / "de_DE.UTF-8" / "LC_NUMERIC"))
        << "no German locale could be made (localedef and the Debian package \"locales\" are needed)";
    // Copied into a string because the pointer from getenv need not survive the setenv below. An
    // unset variable becomes the empty string, which the restoring line turns back into unset.
    const std::string oldLocpath = std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "";
    // Has to come before the setlocale call, which looks in LOCPATH for the locale made above.
    setenv("LOCPATH", locales.c_str(), 1);
    // A copy again: the next setlocale call may overwrite the string that this one returns.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    std::string written;
    if (german != nullptr) {
        // Shows that the C library now really writes a comma. Without this check the test would
        // pass for nothing in a process that still had its old locale.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_EQ(std::string(probe), "1,5") << "the locale did not take";
        WriteCsvFiles(CsvSheets(1.5, 2), dir / "out");
        written = ReadBytes(dir / "out" / "Growth.csv");
    }
    // Locale and environment are restored before the ASSERT below, since a failed ASSERT leaves
    // the function at once and later tests would run with German number formats.
    std::setlocale(LC_NUMERIC, old.c_str());
    if (oldLocpath.empty()) unsetenv("LOCPATH"); else setenv("LOCPATH", oldLocpath.c_str(), 1);
    ASSERT_NE(german, nullptr) << "setlocale refused the German locale made in " << locales;
    EXPECT_EQ(written, "Year,Value\n1,1.5\n2,1.5\n");
}

TEST(CsvExport, AFailurePartWayLeavesTheEarlierSetWhole) {
    TempDir dir;
    WriteCsvFiles(CsvSheets(1.5, 3), dir / "out");
    WriteBytes(dir / "out" / "notes.txt", "mine");
    const auto earlier = FolderContents(dir / "out");
    ASSERT_EQ(earlier.size(), 6u);  // the four files, their manifest and notes.txt

    // Growth.csv fits, Resid.csv (many more rows) does not.
    std::vector<OutputSheet> sheets = CsvSheets(2.5, 3);
    // With 400 rows Resid.csv has 11 bytes of headings and 9 x 6 + 90 x 7 + 301 x 8 bytes of rows,
    // 3103 in all and above the limit of 2000. Growth.csv has 11 + 3 x 6 = 29 and is written
    // before it, so the failure comes with part of the new set already on disk.
    sheets[1] = CsvSheets(2.5, 400)[1];
    try {
        // Declared inside the try block, so unwinding lifts the limit before the handler runs and
        // the checks after it can write freely.
        FileSizeLimit limit(2000);
        WriteCsvFiles(sheets, dir / "out");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        // The error names the file of the set that the user knows, not the temporary path at which
        // the write failed.
        EXPECT_EQ(e.file(), dir / "out" / "Resid.csv");
    }
    EXPECT_EQ(FolderContents(dir / "out"), earlier);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary folder left beside it

    // A file of the set that cannot be replaced stops the export before any file is.
    fs::remove(dir / "out" / "StBiom.csv");
    fs::create_directory(dir / "out" / "StBiom.csv");
    // Taken after the swap of StBiom.csv for a folder. StBiom is the last sheet, so an export that
    // found the obstacle only on reaching it would have put 3.5 into the three files before it,
    // and the comparison below would show that.
    const auto withFolder = FolderContents(dir / "out");
    try {
        WriteCsvFiles(CsvSheets(3.5, 3), dir / "out");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.file(), dir / "out" / "StBiom.csv");
        EXPECT_EQ(e.problem(), "cannot be written: it is a folder, not a file");
    }
    EXPECT_EQ(FolderContents(dir / "out"), withFolder);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(CsvExport, ReplacesTheSetAndKeepsOtherFiles) {
    TempDir dir;
    const auto made = WriteCsvFiles(CsvSheets(1.5, 3), dir / "new" / "out/");  // folders made, "out/" is "out"
    ASSERT_EQ(made.size(), 5u);  // and the manifest
    // The paths come back in the order of the sheets with the manifest last, and they are built on
    // the folder as the caller wrote it.
    EXPECT_EQ(made[0], dir / "new" / "out/" / "Growth.csv");
    EXPECT_EQ(ReadBytes(made[0]), "Year,Value\n1,1.5\n2,1.5\n3,1.5\n");
    WriteBytes(dir / "new" / "out" / "notes.txt", "mine");
    fs::create_symlink(dir / "new" / "out", dir / "linked");
    // The set must land in new/out. Exchanging "linked" itself would turn the link into a folder
    // and leave new/out with the old set, which the checks below would notice.
    WriteCsvFiles(CsvSheets(2.5, 1), dir / "linked");  // through a link to the folder
    EXPECT_EQ(ReadBytes(dir / "new" / "out" / "Growth.csv"), "Year,Value\n1,2.5\n");
    EXPECT_EQ(ReadBytes(dir / "new" / "out" / "notes.txt"), "mine");
    // The four files, the manifest and notes.txt. The smaller count below, for the parent folder,
    // shows that no temporary folder was left beside "out".
    EXPECT_EQ(EntriesIn(dir / "new" / "out"), 6u);
    EXPECT_EQ(EntriesIn(dir / "new"), 1u);
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
}


// --- what the user may write ------------------------------------------------------

mode_t ModeOf(const fs::path& file) {
    // Zeroed at the start, so a failed stat gives mode 0, which matches none of the modes the
    // tests expect.
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// As a shell's redirection would: a file that is read-only for the user, or
// lies in a folder where the user cannot make files, is refused, whichever
// way it is written, and stays as it was.
TEST(ReplacementFile, RefusesWhatTheUserCouldNotWriteAndChangesNothing) {
    if (const std::string why = OrdinaryUser::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir dir;
    // The folder has to belong to the ordinary user before the next block, which creates the files
    // as that user.
    GiveToOrdinaryUser(dir.path());
    {
        OrdinaryUser user;
        WriteBytes(dir / "template.xlsx", "new");
        WriteBytes(dir / "ro.xlsx", "old");
        ::chmod((dir / "ro.xlsx").c_str(), 0444);
        fs::create_symlink("ro.xlsx", dir / "link.xlsx");
        fs::create_directory(dir / "locked");
        // Has to be written before the folder loses its write permission in the next step, after
        // which the user can create nothing in it.
        WriteBytes(dir / "locked" / "in.xlsx", "old");
        ::chmod((dir / "locked").c_str(), 0555);
    }
    const std::string lockedFolder = "its folder \"" + (dir / "locked").string() + "\" is read-only for you";
    const struct {
        fs::path target;
        std::string problem;
    } cases[] = {
        {dir / "ro.xlsx", "cannot be written: it is read-only for you (Permission denied)"},
        {dir / "link.xlsx", "cannot be written: it is read-only for you (Permission denied)"},
        {dir / "locked" / "in.xlsx", "cannot be written: " + lockedFolder + " (Permission denied)"},
        {dir / "locked" / "new.xlsx", "cannot be written: " + lockedFolder + " (Permission denied)"},
    };
    // Two ways that write and one that only checks. All three must refuse with the same words, so
    // that a check made early predicts what the later write will say.
    const std::function<void(const fs::path&)> writes[] = {
        [](const fs::path& t) { WriteFileReplacing(t, "new"); },
        [&](const fs::path& t) { CopyFile(dir / "template.xlsx", t); },
        [](const fs::path& t) { CheckReplaceable(t); },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        for (const auto& write : writes) {
            // Lasts for one attempt only. Once the loops are done, the checks run with the rights
            // the test was started with, which the test for root below needs.
            OrdinaryUser user;
            try {
                write(c.target);
                ADD_FAILURE() << "no error";
            } catch (const FileError& e) {
                // For link.xlsx the problem lies in ro.xlsx behind it, yet the error still names
                // the path that was asked for.
                EXPECT_EQ(e.file(), c.target);
                EXPECT_EQ(e.problem(), c.problem);
            }
        }
    }
    EXPECT_EQ(ReadBytes(dir / "ro.xlsx"), "old");
    EXPECT_EQ(ReadBytes(dir / "locked" / "in.xlsx"), "old");
    EXPECT_FALSE(fs::exists(dir / "locked" / "new.xlsx"));
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
    if (::geteuid() == 0) {  // root may write any file, as its shell may
        WriteFileReplacing(dir / "ro.xlsx", "new");
        EXPECT_EQ(ReadBytes(dir / "ro.xlsx"), "new");
        // A replacement by root takes over the mode of the old file, so the file stays read-only
        // for its user afterwards.
        EXPECT_EQ(ModeOf(dir / "ro.xlsx"), 0444u);
    }
    ::chmod((dir / "locked").c_str(), 0755);
}

TEST(ReplacementFile, KeepsTheModeOwnerAndGroupOfWhatItReplaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    TempDir dir;
    WriteBytes(dir / "template.xlsx", "new");
    struct Case {
        const char* label;
        fs::path file;
        // Called only after the file has its foreign owner and mode. Since a replacement is a new
        // file or folder made by root, it would belong to root if these were not carried over.
        std::function<void()> replace;
    };
    const Case cases[] = {
        {"a file", dir / "file.xlsx", [&] { WriteFileReplacing(dir / "file.xlsx", "new"); }},
        {"a copy", dir / "copy.xlsx", [&] { CopyFile(dir / "template.xlsx", dir / "copy.xlsx"); }},
        {"a file of a set", dir / "set" / "a.csv",
         [&] {
             ReplacementFileSet set(dir / "set");
             set.add("a.csv", "new");
             set.commit();
         }},
        {"the folder of a set", dir / "set", [&] {
             ReplacementFileSet set(dir / "set");
             set.add("b.csv", "new");
             set.commit();
         }},
    };
    // The last two cases use this folder. It must exist before the loop so that a.csv can be
    // written into it and so that its owner and mode can be set.
    fs::create_directory(dir / "set");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!fs::exists(c.file)) WriteBytes(c.file, "old");
        ASSERT_EQ(::chown(c.file.c_str(), test::kNobody, test::kNogroup), 0);
        // Modes that a newly made file or folder would hardly get by default, so that finding them
        // afterwards means they were copied from the old one.
        ASSERT_EQ(::chmod(c.file.c_str(), fs::is_directory(c.file) ? 0750 : 0604), 0);
        c.replace();
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, test::kNobody);
        EXPECT_EQ(st.st_gid, test::kNogroup);
        EXPECT_EQ(st.st_mode & 07777, fs::is_directory(c.file) ? 0750u : 0604u);
    }
    // a.csv was written by the third case, and the fourth replaced the folder with a set that
    // holds only b.csv. Files in the folder that are not part of the new set are carried over.
    EXPECT_EQ(ReadBytes(dir / "set" / "a.csv"), "new");
}

// A new file in place of one with other hard links would leave the other
// names with the old contents: it is refused, and both names keep theirs.
TEST(ReplacementFile, AHardLinkedTargetIsRefusedAndKeepsItsLinks) {
    TempDir dir;
    WriteBytes(dir / "template.xlsx", "new");
    WriteBytes(dir / "farm.xlsx", "old");
    fs::create_hard_link(dir / "farm.xlsx", dir / "backup.xlsx");
    fs::create_symlink("farm.xlsx", dir / "link.xlsx");
    // Three paths to one file: two hard links and a symbolic link to the first. The count of links
    // has to be taken from the file at the end of the path, or link.xlsx would pass as having only
    // one.
    for (const fs::path& target : {dir / "farm.xlsx", dir / "backup.xlsx", dir / "link.xlsx"}) {
        SCOPED_TRACE(target.string());
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0) WriteFileReplacing(target, "new");
                else CopyFile(dir / "template.xlsx", target);
                ADD_FAILURE() << "no error";
            } catch (const FileError& e) {
                EXPECT_EQ(e.file(), target);
                // Compares only the start, because the message goes on after the count.
                EXPECT_EQ(e.problem().rfind("cannot be replaced: it has 2 hard links", 0), 0u) << e.what();
            }
        }
    }
    EXPECT_EQ(ReadBytes(dir / "farm.xlsx"), "old");
    EXPECT_EQ(ReadBytes(dir / "backup.xlsx"), "old");
    EXPECT_EQ(fs::hard_link_count(dir / "farm.xlsx"), 2u);
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
    // Brings the count down to one, after which the same write through the symbolic link is
    // accepted. The refusal thus depends on the count at the time of the write.
    fs::remove(dir / "backup.xlsx");
    WriteFileReplacing(dir / "link.xlsx", "new");
    EXPECT_EQ(ReadBytes(dir / "farm.xlsx"), "new");
}

// A temporary name does not grow with the target's: any name the file system
// takes can be written, also as a set's folder.
TEST(ReplacementFile, NamesOfUpTo255BytesCanBeWritten) {
    TempDir dir;
    // 250 + 5 = 255 bytes, the longest name that common Linux file systems take. A temporary name
    // made by adding a suffix to this one would be too long.
    const std::string longest = std::string(250, 'n') + ".xlsx";
    WriteFileReplacing(dir / longest, "new");
    // The second write differs from the first in that it finds a target to replace. The folder
    // below is written twice for the same reason.
    WriteFileReplacing(dir / longest, "newer");
    EXPECT_EQ(ReadBytes(dir / longest), "newer");
    WriteCsvFiles(CsvSheets(1.5, 3), dir / std::string(255, 'c'));
    WriteCsvFiles(CsvSheets(2.5, 3), dir / std::string(255, 'c'));
    EXPECT_TRUE(fs::exists(dir / std::string(255, 'c') / "Growth.csv"));
    try {
        // One more byte makes 256, and the error must give the reason in plain words.
        WriteFileReplacing(dir / (longest + "x"), "new");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.problem(), "cannot be written: its name is too long (at most 255 bytes a name)");
    }
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
}

// --- temporary files that killed writers leave ------------------------------------

TEST(Temporaries, StaleOnesGoWithTheNextWriteLiveOnesStay) {
    TempDir dir;
    // Writers killed part-way, as by kill -9: one of a file, then one of a
    // set, whose start clears what the first left.
    EXPECT_EQ(InChild([&] {
                  ReplacementFile file(dir / "out.xlsx");
                  file.write("half");
                  ::kill(::getpid(), SIGKILL);
                  return 0;
              }),
              128 + SIGKILL);
    const std::vector<std::string> first = TemporariesIn(dir.path());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(InChild([&] {
                  ReplacementFileSet set(dir / "csv");
                  set.add("Growth.csv", "half");
                  ::kill(::getpid(), SIGKILL);
                  return 0;
              }),
              128 + SIGKILL);
    const std::vector<std::string> second = TemporariesIn(dir.path());
    // One entry, not two: the start of the second writer removed what the first had left. The
    // different name below confirms that this is the second one's own.
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    // A set is prepared in a temporary folder beside its target, which can then be exchanged as a
    // whole, whereas a single file has just a temporary file.
    EXPECT_TRUE(fs::is_directory(dir / second.front()));
    // A writer at work, and files of the user's that merely look alike.
    ReplacementFile live(dir / "other.xlsx");
    live.write("being written");
    WriteBytes(dir / ".pkavra-notes.tmp", "mine");
    WriteBytes(dir / ".pkavra-1234567.tmp", "mine");

    WriteFileReplacing(dir / "out.xlsx", "new");
    const std::vector<std::string> left = TemporariesIn(dir.path());
    // Compared as sets because a folder lists its entries in no fixed order. The killed set's
    // folder is missing from the expected names: writing out.xlsx cleared it, though it belonged
    // to another target.
    EXPECT_EQ(std::set<std::string>(left.begin(), left.end()),
              (std::set<std::string>{live.temporaryPath().filename().string(), ".pkavra-notes.tmp",
                                     ".pkavra-1234567.tmp"}));
    // The write in between must not have touched this object's temporary file, so its commit still
    // delivers the whole contents.
    live.commit();
    EXPECT_EQ(ReadBytes(dir / "other.xlsx"), "being written");
    EXPECT_FALSE(fs::exists(dir / "csv"));
}

// --- sets of files where users keep them ----------------------------------------------

TEST(Sha256, DigestsOfTheStandardsExamples) {
    // Besides the empty and the short text, 56 bytes are the length at which the padding and the
    // length field no longer fit into the 64-byte block and need a second one. The million bytes
    // run through many blocks.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) {
        Sha256 whole;
        whole.add(text);
        EXPECT_EQ(whole.hex(), digest) << text.size() << " bytes";
        Sha256 pieces;  // the same, given in pieces of every size up to 130 bytes
        // The pieces have 1, 2, 3 and so on up to 130 bytes, then 1 again; "abc" is given as "a"
        // and "bc". They end at many different places within the 64-byte blocks. The position must
        // advance by the old n before n changes, and substr shortens the last piece.
        for (std::size_t at = 0, n = 1; at < text.size(); at += n, n = n % 130 + 1) pieces.add(std::string_view(text).substr(at, n));
        EXPECT_EQ(pieces.hex(), digest) << text.size() << " bytes in pieces";
    }
}

// What a reader of a set finds: whether the manifest is there and every file
// matches it, and the value its files hold (CsvSheets' value; -1 when they
// disagree).
struct SetState {
    bool manifestMatches = false;
    double value = -1;
};

SetState StateOf(const fs::path& folder) {
    SetState state;
    std::set<double> values;
    for (const char* name : {"Growth.csv", "Resid.csv", "Harvest.csv", "StBiom.csv"}) {
        const std::string text = ReadBytes(folder / name);
        // Starts after the first line so as to skip the comma of the headings. In
        // "Year,Value\n1,2.5\n" the newline is at 10 and the comma found at 12, and atof reads 2.5
        // and stops at the line's end. A file without a data row counts as -2, so it cannot pass
        // for one with a value.
        const auto comma = text.find(",", text.find('\n'));
        values.insert(comma == std::string::npos ? -2 : std::atof(text.c_str() + comma + 1));
    }
    if (values.size() == 1) state.value = *values.begin();
    std::ifstream manifest(folder / kManifestName);
    std::string line;
    // The value is already set here, so a caller still learns it when the manifest is missing or
    // begins differently.
    if (!std::getline(manifest, line) || line != "file,bytes,sha256") return state;
    int files = 0;
    while (std::getline(manifest, line)) {
        // The first and the last comma part a line into name, size and digest. For
        // "Growth.csv,29,..." they are at 10 and 13, so the size is the 2 characters from 11.
        const auto a = line.find(','), b = line.rfind(',');
        const std::string bytes = ReadBytes(folder / line.substr(0, a));
        Sha256 digest;
        digest.add(bytes);
        if (line.substr(a + 1, b - a - 1) != std::to_string(bytes.size()) || line.substr(b + 1) != digest.hex())
            return state;
        ++files;
    }
    // A manifest whose lines are all right but that lists fewer or more than the four files does
    // not count as matching.
    state.manifestMatches = files == 4;
    return state;
}

// The set's folder: a folder of its own, which is exchanged as a whole; or
// one whose files are renamed in one by one: a mount point (a tmpfs mounted
// on it, as a container's output folder) or a folder that holds a subfolder.
struct SetPlace {
    const char* label;
    bool mounted;
    bool subfolder;
    // Where this holds, a reader must find a whole set at any moment. Elsewhere a set may be seen
    // half renamed, and then the manifest has to show it.
    bool Exchanged() const { return !mounted && !subfolder; }
};
constexpr SetPlace kPlaces[] = {
    {"a folder", false, false}, {"a mount point", true, false}, {"a folder with a subfolder", false, true}};

// Makes the folder of a set at `place`; empty when it is ready, else why not.
std::string MakeSetFolder(const SetPlace& place, const fs::path& out, std::optional<MountedTmpfs>& disk) {
    if (place.mounted) {
        // The mount is stored in the caller's variable so that it outlasts this function and stays
        // for the whole pass of the caller's loop.
        disk.emplace(out, 8 << 20);
        if (!disk->Problem().empty()) return disk->Problem();
    }
    fs::create_directories(out);
    // One subfolder is enough to have the files renamed in one by one instead of the folder being
    // exchanged.
    if (place.subfolder) fs::create_directories(out / "mine");
    return {};
}

TEST(CsvSet, IsWrittenIntoAMountPointWithAManifestThatTheStandardToolsCheck) {
    TempDir dir;
    MountedTmpfs disk(dir / "out", 1 << 20);
    if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
    {
        ReplacementFileSet set(dir / "out");
        // The folder above a mount point is on another file system, and nothing can be renamed
        // across that border. The set therefore has to be prepared inside the folder itself. The
        // block ends this uncommitted set before the real writes begin.
        EXPECT_FALSE(set.besideFolder());
    }
    WriteCsvFiles(CsvSheets(1.5, 3), dir / "out");
    WriteBytes(dir / "out" / "notes.txt", "mine");
    const auto files = WriteCsvFiles(CsvSheets(2.5, 3), dir / "out");
    EXPECT_EQ(files.back(), dir / "out" / "Manifest.csv");
    EXPECT_EQ(ReadBytes(dir / "out" / "Growth.csv"), "Year,Value\n1,2.5\n2,2.5\n3,2.5\n");
    EXPECT_EQ(ReadBytes(dir / "out" / "notes.txt"), "mine");
    EXPECT_EQ(StateOf(dir / "out").value, 2.5);
    // The check the guide gives.
    const auto check = test::RunCommand("cd " + test::ShellQuote((dir / "out").string()) +
                                        " && tail -n +2 Manifest.csv | awk -F, '{print $3 \"  \" $1}' | sha256sum -c");
    // tail drops the manifest's heading, and awk turns "name,size,digest" into the "digest  name"
    // lines that sha256sum -c reads. The check runs inside the folder because the manifest holds
    // bare file names.
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Growth.csv: OK"), std::string::npos) << check.output;
    // The counter-test: after one file has changed, the same command has to fail. Otherwise a
    // check that accepts everything would go unnoticed.
    WriteBytes(dir / "out" / "Resid.csv", "changed");
    EXPECT_NE(test::RunCommand("cd " + test::ShellQuote((dir / "out").string()) +
                               " && tail -n +2 Manifest.csv | awk -F, '{print $3 \"  \" $1}' | sha256sum -c --quiet")
                  .status,
              0);
    EXPECT_TRUE(TemporariesIn(dir / "out").empty());
    EXPECT_TRUE(TemporariesIn(dir.path()).empty());
}

TEST(CsvSet, LinksInsideTheFolderAreReplacedNeverFollowed) {
    for (const SetPlace& place : kPlaces) {
        SCOPED_TRACE(place.label);
        TempDir dir;
        // Declared after dir and so destroyed before it: the mount must be gone before the folder
        // it lies on can be removed.
        std::optional<MountedTmpfs> disk;
        if (const std::string why = MakeSetFolder(place, dir / "out", disk); !why.empty()) GTEST_SKIP() << why;
        fs::create_directory(dir / "victims");
        WriteBytes(dir / "victims" / "victim.txt", "precious");
        fs::create_symlink(dir / "victims" / "victim.txt", dir / "out" / "Growth.csv");
        // A link to a folder is a case of its own: a write that followed it would end up inside
        // "victims", where the count of entries below would show it.
        fs::create_symlink(dir / "victims", dir / "out" / "Resid.csv");
        fs::create_symlink(dir / "victims" / "victim.txt", dir / "out" / "notes.txt");  // not of the set
        fs::create_symlink(dir / "victims" / "made.txt", dir / "out" / "Harvest.csv");  // to no file yet
        WriteCsvFiles(CsvSheets(1.5, 3), dir / "out");
        EXPECT_EQ(ReadBytes(dir / "victims" / "victim.txt"), "precious");
        // Only victim.txt. Following the Harvest.csv link would have created made.txt here.
        EXPECT_EQ(EntriesIn(dir / "victims"), 1u);
        for (const char* name : {"Growth.csv", "Resid.csv", "Harvest.csv"}) {
            EXPECT_FALSE(fs::is_symlink(dir / "out" / name)) << name;
            EXPECT_EQ(ReadBytes(dir / "out" / name), "Year,Value\n1,1.5\n2,1.5\n3,1.5\n") << name;
        }
        // A link that is not part of the set is carried over as a link, not turned into a copy of
        // the file it points to.
        EXPECT_TRUE(fs::is_symlink(dir / "out" / "notes.txt"));
        EXPECT_EQ(ReadBytes(dir / "out" / "notes.txt"), "precious");
    }
}

TEST(CsvSet, AFullDiskLeavesTheEarlierSetWhole) {
    for (const SetPlace& place : kPlaces) {
        SCOPED_TRACE(place.label);
        TempDir dir;
        MountedTmpfs disk(dir / "disk", 64 << 10);
        if (!disk.Problem().empty()) GTEST_SKIP() << disk.Problem();
        // For the mount point the set's folder is the small disk itself. In the other cases it
        // lies one level down, so that the temporary folder beside it fills the same small disk.
        const fs::path out = place.mounted ? dir / "disk" : dir / "disk" / "out";
        if (place.subfolder) fs::create_directories(out / "mine");
        WriteCsvFiles(CsvSheets(1.5, 3), out);
        const auto earlier = FolderContents(out);
        try {
            // Each file has 11 + 54 + 630 + 7200 + 18009 = 25904 bytes. The first ones fit on the
            // disk of 65536 bytes, but all four need 103616, so the space runs out part-way
            // through the set.
            WriteCsvFiles(CsvSheets(2.5, 3000), out);  // about 4 x 30 kB
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_NE(e.problem().find("No space left on device"), std::string::npos) << e.what();
        }
        EXPECT_EQ(FolderContents(out), earlier);
        EXPECT_TRUE(TemporariesIn(out).empty());
        EXPECT_TRUE(TemporariesIn(dir / "disk").empty());
        // This also shows that the failed write gave its space back, as leftovers of the large
        // files would make even a small set fail.
        WriteCsvFiles(CsvSheets(3.5, 3), out);  // the room is free again
        EXPECT_EQ(StateOf(out).value, 3.5);
        EXPECT_TRUE(StateOf(out).manifestMatches);
    }
}

// Writers killed at random moments (kill -9, which nothing can catch): a
// folder that is exchanged as a whole holds a whole set, old or new; a
// mount point holds a whole set or one that its manifest shows is not.
TEST(CsvSet, AKilledWriterLeavesAWholeSetOrOneThatShowsItIsNot) {
    // A fixed seed repeats the same sequence of waiting times in each run, though where in its
    // work a writer is hit still depends on the machine.
    std::mt19937 random(20261215);
    for (const SetPlace& place : kPlaces) {
        SCOPED_TRACE(place.label);
        TempDir dir;
        std::optional<MountedTmpfs> disk;
        if (const std::string why = MakeSetFolder(place, dir / "out", disk); !why.empty()) GTEST_SKIP() << why;
        const fs::path out = dir / "out";
        // Puts a whole set with the value 0 in place first, so a writer killed before its first
        // commit also leaves something that can be judged.
        WriteCsvFiles(CsvSheets(0, 200), out);
        int whole = 0, shown = 0;
        for (int attempt = 0; attempt < 40; ++attempt) {
            const pid_t child = ::fork();
            if (child == 0) {
                // The child stays in this endless loop until it is killed and so never returns
                // into the test code. The number of the round is the value in its files, which
                // marks all files of one set alike.
                for (int generation = 1;; ++generation) WriteCsvFiles(CsvSheets(generation, 200), out);
            }
            // Between 2 and just under 22 ms, so that kills fall into different stages of writing
            // and committing. The child is waited for before the folder is examined, since until
            // then it could still be at work.
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            const SetState state = StateOf(out);
            if (state.manifestMatches) {
                // Files that agree hold 0 or a round number, whereas StateOf gives -1 when they
                // disagree. A negative value beside a matching manifest would mean that the
                // manifest vouches for a mixture.
                EXPECT_GE(state.value, 0) << "the manifest matches files of two sets";
                ++whole;
            } else {
                EXPECT_FALSE(place.Exchanged()) << "a folder exchanged as a whole was left part-way";
                ++shown;
            }
        }
        EXPECT_GT(whole, 0);
        // -5 differs from every round number and also from the -1 and -2 that StateOf uses as
        // marks, so finding it below means that this very set arrived.
        WriteCsvFiles(CsvSheets(-5, 3), out);  // the next write clears what the killed ones left
        EXPECT_TRUE(TemporariesIn(out).empty());
        EXPECT_TRUE(TemporariesIn(dir.path()).empty());
        EXPECT_EQ(StateOf(out).value, -5);
        std::cout << place.label << ": " << whole << " whole sets, " << shown << " shown to be incomplete\n";
    }
}

// Two writers that commit their sets into one folder at the same moment (as
// two runs started together finish together) take turns: the folder ends with
// the whole set of one of them.
TEST(CsvSet, TwoWritersAtOnceLeaveTheSetOfOne) {
    constexpr int kFiles = 24;
    // Starting at 100 keeps the names equally long, from f100.csv to f123.csv.
    const auto name = [](int i) { return "f" + std::to_string(100 + i) + ".csv"; };
    for (const SetPlace& place : kPlaces) {
        SCOPED_TRACE(place.label);
        TempDir dir;
        std::optional<MountedTmpfs> disk;
        if (const std::string why = MakeSetFolder(place, dir / "out", disk); !why.empty()) GTEST_SKIP() << why;
        const fs::path out = dir / "out";
        WriteBytes(out / "notes.txt", "mine");
        for (int round = 0; round < 20; ++round) {
            // This pipe is the starting signal: nothing is ever written to it. A read on it
            // returns only when the last copy of the write end is closed, and that releases both
            // children together.
            int go[2];
            ASSERT_EQ(::pipe(go), 0);
            std::vector<pid_t> writers;
            for (int writer = 1; writer <= 2; ++writer) {
                const pid_t child = ::fork();
                if (child == 0) {
                    ::close(go[1]);
                    // Errors must be caught here, because one that left this block would carry the
                    // child on into the parent's test code. Both ways out use _exit, which skips
                    // the destructors of dir and disk; the child has copies of them from the fork
                    // and would clean up the folder that the parent still uses.
                    try {
                        ReplacementFileSet set(out);
                        for (int i = 0; i < kFiles; ++i) set.add(name(i), std::to_string(writer) + "\n");
                        char c;
                        // Blocks until the parent closes its write end, then returns 0 for the end
                        // of file. This works only because each child has closed its own copy of
                        // go[1] first. The sets are fully prepared by now, so only the commits
                        // compete.
                        [[maybe_unused]] const ssize_t n = ::read(go[0], &c, 1);  // both commit at once
                        set.commit();
                    } catch (const std::exception& e) {
                        std::cerr << e.what() << "\n";
                        ::_exit(1);
                    }
                    ::_exit(0);
                }
                writers.push_back(child);
            }
            ::close(go[0]);
            // Gives both children time to fill their sets and reach the read. One that comes later
            // finds the pipe already closed and commits at once, which makes the race looser but
            // the checks no less valid.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::close(go[1]);
            for (const pid_t child : writers) {
                int status = 0;
                ::waitpid(child, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
            }
            // Each file holds "1\n" or "2\n" according to its writer, so more than one distinct
            // value means that the two commits ran into each other.
            std::set<std::string> values;
            for (int i = 0; i < kFiles; ++i) values.insert(ReadBytes(out / name(i)));
            EXPECT_EQ(values.size(), 1u) << "round " << round << ": the folder holds files of both writers";
            // Equal files are not enough: the manifest has to come from the same writer too, and
            // its digests would not match the other one's files.
            const auto check = test::RunCommand("cd " + test::ShellQuote(out.string()) +
                                                " && tail -n +2 Manifest.csv | awk -F, '{print $3 \"  \" $1}' | "
                                                "sha256sum -c --quiet");
            EXPECT_EQ(check.status, 0) << "round " << round << ": " << check.output;
        }
        EXPECT_EQ(ReadBytes(out / "notes.txt"), "mine");
        EXPECT_TRUE(TemporariesIn(out).empty());
        EXPECT_TRUE(TemporariesIn(dir.path()).empty());
    }
}

}  // namespace
}  // namespace pkavra
