// File copying and replacement that never leave a half-written file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "io/FileOps.h"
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

}  // namespace
}  // namespace pkavra
