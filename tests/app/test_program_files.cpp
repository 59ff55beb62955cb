// Where a program finds its templates and makes new workbooks: beside itself
// in a build folder, in ../share/pkavra with a per-user Data folder when
// installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../io/WorkbookTestSupport.h"
#include "app/FarmSession.h"

using namespace pkavra;
namespace fs = std::filesystem;

namespace {

// Lays out small files in a temporary folder and checks which folder ProgramFiles::Locate picks
// and which paths follow from it. Touch creates a file together with its parent folders. Only
// "Input Template.xlsx" is ever created, so its presence alone separates the cases, and the other
// paths are compared without their files existing.
void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

TEST(ProgramFiles, LocateFindsTheTemplatesBesideTheProgramElseInTheSharedFolder) {
    struct Case {
        const char* what;
        bool besideProgram, inShare, hasUserFolder;
        const char* folder;  // expected, relative to the scratch root
        const char* data;
    };
    const Case cases[] = {
        {"build folder", true, false, true, "prefix/bin", "prefix/bin/Data"},
        {"installed", false, true, true, "prefix/share/pkavra", "user/Data"},
        {"installed, no home", false, true, false, "prefix/share/pkavra", "prefix/share/pkavra/Data"},
        {"both: the build wins", true, true, true, "prefix/bin", "prefix/bin/Data"},
        {"neither: reported beside", false, false, true, "prefix/bin", "prefix/bin/Data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new root for each case, so that a template from an earlier one cannot be found.
        test::TempDir root;
        const fs::path bin = root / "prefix/bin";
        fs::create_directories(bin);
        if (c.besideProgram) Touch(bin / "Input Template.xlsx");
        if (c.inShare) Touch(root / "prefix/share/pkavra/Input Template.xlsx");
        // An empty path means there is no per-user folder; the installed program then keeps Data
        // inside the shared folder.
        const ProgramFiles files = ProgramFiles::Locate(bin, c.hasUserFolder ? root / "user" : fs::path());
        EXPECT_EQ(files.Folder(), root / c.folder);
        EXPECT_EQ(files.DataFolder(), root / c.data);
        EXPECT_EQ(files.InputTemplate(), root / c.folder / "Input Template.xlsx");
        EXPECT_EQ(files.HelpPage(), root / c.folder / "index.htm");
        EXPECT_EQ(files.NewOutputFile(), root / c.data / "OutputTemp.xlsx");
    }
}
