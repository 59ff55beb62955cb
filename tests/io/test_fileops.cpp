// File copying and replacement that never leave a half-written file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "io/FileOps.h"
#include "io/UCsvExport.h"
#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::size_t EntriesIn(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(CopyFile, ReplacesTheTargetCompletely) {
    TempDir dir;
    const std::string source("short\0binary\xff", 13);
    WriteBytes(dir / "template.xlsx", source);
    WriteBytes(dir / "copy.xlsx", std::string(10000, 'x'));
    CopyFile(dir / "template.xlsx", dir / "copy.xlsx");
    EXPECT_EQ(ReadBytes(dir / "copy.xlsx"), source);
    CopyFile(dir / "template.xlsx", dir / "new.xlsx");
    EXPECT_EQ(ReadBytes(dir / "new.xlsx"), source);
    EXPECT_EQ(ReadBytes(dir / "template.xlsx"), source);
    EXPECT_EQ(EntriesIn(dir.path()), 3u);
}

TEST(CopyFile, KeepsTheTargetsPermissionsAndLinks) {
    TempDir dir;
    WriteBytes(dir / "template.xlsx", "new");
    WriteBytes(dir / "real.xlsx", "old");
    ::chmod((dir / "real.xlsx").c_str(), 0640);
    fs::create_symlink(dir / "real.xlsx", dir / "link.xlsx");
    CopyFile(dir / "template.xlsx", dir / "link.xlsx");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
    EXPECT_EQ(ReadBytes(dir / "real.xlsx"), "new");
    struct stat st {};
    ::stat((dir / "real.xlsx").c_str(), &st);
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
            EXPECT_EQ(std::string(e.what()).rfind("File \"" + c.named.string() + "\": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
        }
        EXPECT_EQ(ReadBytes(dir / "target.xlsx"), "old");
        EXPECT_EQ(EntriesIn(dir.path()), 3u);
    }
}

TEST(ReplacementFile, WithoutCommitTheTargetStays) {
    TempDir dir;
    WriteBytes(dir / "out.xlsx", "old");
    {
        ReplacementFile file(dir / "out.xlsx");
        file.write("half of the new");
        EXPECT_TRUE(fs::exists(file.temporaryPath()));
        EXPECT_EQ(file.temporaryPath().parent_path(), dir.path());
    }
    EXPECT_EQ(ReadBytes(dir / "out.xlsx"), "old");
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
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
    WriteFileReplacing(dir / "link2.xlsx", "new");
    EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
    EXPECT_TRUE(fs::is_symlink(dir / "link2.xlsx"));
    EXPECT_EQ(ReadBytes(dir / "data" / "results.xlsx"), "new");
    EXPECT_EQ(EntriesIn(dir / "data"), 1u);
}

TEST(ReplacementFile, LinksThatCannotBeFollowedAreRefusedAndKept) {
    TempDir dir;
    fs::create_symlink(dir / "missing" / "results.xlsx", dir / "lost.xlsx");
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
            EXPECT_EQ(e.file(), dir / c.link);
            EXPECT_NE(e.problem().find(c.problem), std::string::npos) << e.what();
        }
        EXPECT_TRUE(fs::is_symlink(dir / c.link));
    }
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
                  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                  if (fd >= 0) {
                      ::close(fd);
                      unblocked_ = true;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~PipeUnblocker() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> unblocked_{false};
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
    EXPECT_FALSE(fs::exists(dir / "copy.xlsx"));
    WriteBytes(dir / "real.xlsx", "bytes");
    fs::create_symlink(dir / "real.xlsx", dir / "link.xlsx");
    EXPECT_EQ(ReadWholeFile(dir / "link.xlsx", 1000), "bytes");  // a link to a regular file is one
}

// --- CSV sets --------------------------------------------------------------------

std::vector<OutputSheet> CsvSheets(double value, int rows) {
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
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = fs::is_regular_file(e.path()) ? ReadBytes(e.path()) : "(folder)";
    return files;
}

// Lets writes beyond `bytes` in one file fail as on a full disk (EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the program
        rlimit limit = old_;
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

TEST(CsvExport, AFailurePartWayLeavesTheEarlierSetWhole) {
    TempDir dir;
    WriteCsvFiles(CsvSheets(1.5, 3), dir / "out");
    WriteBytes(dir / "out" / "notes.txt", "mine");
    const auto earlier = FolderContents(dir / "out");
    ASSERT_EQ(earlier.size(), 6u);  // the four files, their manifest and notes.txt

    // Growth.csv fits, Resid.csv (many more rows) does not.
    std::vector<OutputSheet> sheets = CsvSheets(2.5, 3);
    sheets[1] = CsvSheets(2.5, 400)[1];
    try {
        FileSizeLimit limit(2000);
        WriteCsvFiles(sheets, dir / "out");
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.file(), dir / "out" / "Resid.csv");
    }
    EXPECT_EQ(FolderContents(dir / "out"), earlier);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);  // no temporary folder left beside it

    // A file of the set that cannot be replaced stops the export before any file is.
    fs::remove(dir / "out" / "StBiom.csv");
    fs::create_directory(dir / "out" / "StBiom.csv");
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
    EXPECT_EQ(made[0], dir / "new" / "out/" / "Growth.csv");
    EXPECT_EQ(ReadBytes(made[0]), "Year,Value\n1,1.5\n2,1.5\n3,1.5\n");
    WriteBytes(dir / "new" / "out" / "notes.txt", "mine");
    fs::create_symlink(dir / "new" / "out", dir / "linked");
    WriteCsvFiles(CsvSheets(2.5, 1), dir / "linked");  // through a link to the folder
    EXPECT_EQ(ReadBytes(dir / "new" / "out" / "Growth.csv"), "Year,Value\n1,2.5\n");
    EXPECT_EQ(ReadBytes(dir / "new" / "out" / "notes.txt"), "mine");
    EXPECT_EQ(EntriesIn(dir / "new" / "out"), 6u);
    EXPECT_EQ(EntriesIn(dir / "new"), 1u);
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
}

}  // namespace
}  // namespace pkavra
