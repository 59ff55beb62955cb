// Writing the results of a run into a copy of the output template.
#include <gtest/gtest.h>

#include "io/FileOps.h"
#include "model/UFarmMgr.h"
#include "io/UOutputWriter.h"
#include "WorkbookTestSupport.h"

using namespace pkavra;
using pkavra::test::TempDir;

namespace {

const std::filesystem::path kTemplate = std::filesystem::path(PKAVRA_BINARY_DIR) / "bin" / "Output Template.xlsx";

struct Results {
    TParameterStore store;
    TDataCollector collector;
    TFarmMgr farm{store, collector};

    explicit Results(int years) {
        period_rec& p = store.Periods[1];
        p.LandUse1 = 30;
        p.BaseNPP = {10000.0f, 9000.0f};
        p.Prunings[0][0] = 0.8f;
        p.Harvest[1][1] = 0.9f;
        p.AddFrac[1] = 1000.0f;
        Run(years);
        collector.SetInputFileName("/data/my input.xlsx");
    }
    void Run(int years) {
        farm.PrepareRun();
        farm.Run(years);
    }
    void WriteInto(Workbook& book) {
        TOutputWriter writer(collector, store.SiteInfo);
        writer.SetWorkbook(book);
        std::string failed;
        ASSERT_TRUE(writer.WriteAll(failed)) << failed;
        EXPECT_TRUE(failed.empty());
    }
};

// The first and last rows of a sheet's column that hold a value, within the
// sheet's cleared area.
std::pair<int, int> FilledRows(Worksheet& sheet, int column, int firstRow, int lastRow) {
    int first = 0, last = 0;
    for (int r = firstRow; r <= lastRow; ++r) {
        if (!sheet.cell(r, column).cellValue().isEmpty()) {
            if (!first) first = r;
            last = r;
        }
    }
    return {first, last};
}

}  // namespace

TEST(OutputWriter, ThirtyYearsFillExactlyTheirRows) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Results results(30);
    {
        Workbook book(file);
        results.WriteInto(book);
        book.save();
    }
    Workbook book(file);
    struct Case {
        const char* sheet;
        int column, first, last, clearStart, clearEnd;
    };
    const Case cases[] = {
        {"Growth", 2, 5, 34, 5, 104},   {"StBiom", 2, 6, 35, 6, 105},  {"SoilC", 2, 6, 36, 6, 106},
        {"MinN", 2, 7, 36, 7, 107},     {"MinP", 1, 7, 37, 7, 107},    {"Erosion", 9, 6, 35, 6, 105},
        {"SoilProp", 2, 6, 35, 6, 105}, {"NutBal", 2, 7, 36, 7, 106},  {"OrgN", 12, 7, 36, 6, 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        const auto [first, last] = FilledRows(book.sheet(c.sheet), c.column, c.clearStart, c.clearEnd);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(book.sheet(c.sheet).cell(2, 1).text(), "/data/my input.xlsx");
    }
    // The year-0 row of "SoilC" has no year; that of "MinP" has year 0.
    EXPECT_TRUE(book.sheet("SoilC").cell(6, 1).cellValue().isEmpty());
    EXPECT_EQ(book.sheet("SoilC").cell(7, 1).number(), 1.0);
    EXPECT_EQ(book.sheet("MinP").cell(7, 1).number(), 0.0);
    EXPECT_EQ(book.sheet("MinP").cell(37, 1).number(), 30.0);
    // Numbers are the doubles of the stored single-precision values.
    const float soilC = results.collector.Standing(10).SoilC();
    EXPECT_EQ(book.sheet("StBiom").cell(15, 5).number(), static_cast<double>(soilC));
    // "Growth": N = E + K and P = N + O in every row.
    Worksheet& g = book.sheet("Growth");
    for (int r = 5; r <= 34; ++r) {
        EXPECT_FLOAT_EQ(g.cell(r, 14).number(), g.cell(r, 5).number() + g.cell(r, 11).number()) << r;
        EXPECT_FLOAT_EQ(g.cell(r, 16).number(), g.cell(r, 14).number() + g.cell(r, 15).number()) << r;
    }
    // "Info" holds the site texts and keeps its own A2.
    Worksheet& info = book.sheet("Info");
    EXPECT_EQ(info.cell(5, 4).text(), results.store.SiteInfo.Gral[1]);
    EXPECT_EQ(info.range("InfoEnv").value().text(1, 1), results.store.SiteInfo.Env[1]);
    EXPECT_NE(info.cell(2, 1).cellValue().isEmpty() ? std::string() : info.cell(2, 1).text(), "/data/my input.xlsx");
}

TEST(OutputWriter, AShorterRunLeavesNoTraceOfALongerOne) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    CopyFile(kTemplate, file);
    Results results(100);
    Workbook book(file);
    results.WriteInto(book);
    EXPECT_FALSE(book.sheet("Growth").cell(104, 1).cellValue().isEmpty());
    EXPECT_FALSE(book.sheet("SoilC").cell(106, 2).cellValue().isEmpty());
    EXPECT_EQ(FilledRows(book.sheet("MinN"), 1, 7, 107).second, 106);
    results.Run(30);
    results.WriteInto(book);
    for (const char* sheet : {"Growth", "Resid", "Harvest", "StBiom", "SoilC", "OrgN", "OrgP", "MinN", "MinP",
                              "NutBal", "Erosion", "SoilProp"}) {
        SCOPED_TRACE(sheet);
        Worksheet& s = book.sheet(sheet);
        // Every data sheet starts at row 5, 6 or 7; 30 years end by row 37.
        const auto [first, last] = FilledRows(s, 2, 7, 107);
        EXPECT_EQ(first, 7);
        EXPECT_LE(last, 37);
    }
}

TEST(OutputWriter, AMissingSheetStopsTheWritingAndIsNamed) {
    TempDir dir;
    const auto file = dir / "out.xlsx";
    // A workbook with the first sheets of the template only.
    CopyFile(kTemplate, file);
    Results results(5);
    // Remove "NutBal" by writing a workbook without it with openpyxl, when available.
    const auto python = pkavra::test::FindPythonWithOpenpyxl();
    if (!python) GTEST_SKIP() << "python3 with openpyxl is needed to remove a sheet";
    const std::string script = "import openpyxl,sys; b=openpyxl.load_workbook(sys.argv[1]); "
                               "del b['NutBal']; b.save(sys.argv[1])";
    ASSERT_EQ(pkavra::test::RunCommand(*python + " -c " + pkavra::test::ShellQuote(script) + " " +
                                       pkavra::test::ShellQuote(file.string()))
                  .status,
              0);
    Workbook book(file);
    TOutputWriter writer(results.collector, results.store.SiteInfo);
    writer.SetWorkbook(book);
    std::string failed;
    EXPECT_FALSE(writer.WriteAll(failed));
    EXPECT_EQ(failed, "NutBal");
    EXPECT_FALSE(book.sheet("MinP").cell(7, 2).cellValue().isEmpty());
    EXPECT_TRUE(book.sheet("Erosion").cell(6, 1).cellValue().isEmpty());
}

TEST(OutputWriter, WithoutAWorkbookTheFirstSheetIsReported) {
    Results results(1);
    TOutputWriter writer(results.collector, results.store.SiteInfo);
    std::string failed;
    EXPECT_FALSE(writer.WriteAll(failed));
    EXPECT_EQ(failed, "Info");
}
