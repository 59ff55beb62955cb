// A run whose input workbook holds observations: the output workbook's sheet
// "Observed", the CSV files and the printed statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SessionFixture.h"
#include "app/FarmSession.h"
#include "app/ObservedResults.h"
#include "io/CsvTable.h"
#include "io/Observations.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;
using test::ProgramFolder;

// Writes six observations into an input workbook, runs a FarmSession on it and checks what comes
// out: the sheet "Observed" with its chart, two CSV files, the printed fit summary, and the error
// for a bad row. ObservedInput saves kObservations into the file that OpenInput then reads; the
// years must be run before anything is written. Expected values are read back from the output's
// own data sheets or computed by FitStatisticsOf, so no simulated figure is fixed here. Rows are
// checked in the order of kObservations, so moving or adding an entry also means changing the
// ranges, row numbers and counts in the tests.
Observation Seen(int year, const char* quantity, double value, double sd = NAN, const char* source = "") {
    Observation o;
    o.Year = year;
    o.Quantity = quantity;
    o.Value = value;
    o.Sd = sd;
    o.Source = source;
    return o;
}

// The example input workbook with a few observations of soil carbon (one of
// the initial state) and of the grain harvest.
const std::vector<Observation> kObservations = {
    Seen(0, "SoilC.Total", 56000, NAN, "start"), Seen(4, "SoilC.Total", 54000, 900, "core A"),
    Seen(8, "SoilC.Total", 53500, 900, "core A"), Seen(3, "Harvest.CropGrain", 1100),
    Seen(6, "Harvest.CropGrain", 1000),          Seen(12, "Harvest.CropGrain", 950),  // after a run of 10 years
};

fs::path ObservedInput(const ProgramFolder& program) {
    const fs::path input = program.ExampleInput("observed.xlsx");
    Workbook book(input);
    // The session sees the observations only through the file, so they must be saved before the
    // path is returned.
    AppendObservations(book, kObservations);
    book.save();
    return input;
}

// Column A of a data sheet holds the year; the value of `quantity` in its year, as the sheet shows it.
double SheetValue(Workbook& book, const std::string& quantity, int year) {
    // The quantity must be one the column table knows, because the pointer is used without a test
    // for null.
    const OutputColumn* column = FindQuantity(quantity);
    const OutputSheetLayout& layout = OutputSheetLayoutOf(column->Sheet);
    // FirstRow holds year 0 where the sheet has such a row, and year 1 elsewhere. With FirstRow 5,
    // year 4 is in row 9 on the first kind of sheet and in row 8 on the second.
    const int row = layout.FirstRow + year - (layout.YearZeroRow ? 0 : 1);
    return book.sheet(layout.Name).cell(row, column->Column).number();
}

TEST(ObservedResults, TheOutputWorkbookShowsEachObservationBesideTheSheetsValueAndTheStatistics) {
    ProgramFolder program;
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(ObservedInput(program)), "");
    EXPECT_EQ(s.Observations().size(), kObservations.size());
    s.RunYears(10);
    const fs::path output = program.dir / "out.xlsx";
    s.WriteOutputTo(output);

    Workbook book(output);
    ASSERT_TRUE(book.hasSheet("Observed"));
    // Six rows for the six observations. The array counts from 1, so its row r is sheet row r + 4
    // and entry r - 1 of kObservations.
    const CellArray points = book.sheet("Observed").range("A5:I10").value();
    // Observed and simulated values are gathered in pairs, one pair of vectors for each quantity,
    // as input for the expected statistics further down.
    std::vector<double> soilO, soilP, grainO, grainP;
    for (int r = 1; r <= 6; ++r) {
        const Observation& o = kObservations[static_cast<std::size_t>(r - 1)];
        SCOPED_TRACE(o.Quantity + " " + std::to_string(o.Year));
        EXPECT_EQ(points.number(r, 1), o.Year);
        EXPECT_EQ(points.text(r, 2), o.Quantity);
        EXPECT_EQ(points.number(r, 4), o.Value);
        if (o.Year > 10) {  // the run has no such year
            // Simulated value and residual must both be blank, not zero. The continue also keeps
            // this observation out of the vectors, so the expected statistics leave it out too.
            EXPECT_TRUE(points(r, 5).isEmpty());
            EXPECT_TRUE(points(r, 6).isEmpty());
            continue;
        }
        // Taken from the quantity's own data sheet, which makes the exact comparison possible:
        // both sheets must show the same number.
        const double simulated = SheetValue(book, o.Quantity, o.Year);
        EXPECT_EQ(points.number(r, 5), simulated);
        // The residual is simulated minus observed, so 53000 simulated against 54000 observed
        // gives -1000.
        EXPECT_EQ(points.number(r, 6), simulated - o.Value);
        (o.Quantity == "SoilC.Total" ? soilO : grainO).push_back(o.Value);
        (o.Quantity == "SoilC.Total" ? soilP : grainP).push_back(simulated);
    }
    // Row 2 is the soil carbon of year 4, an entry that has both a standard deviation and a
    // source.
    EXPECT_EQ(points.text(2, 3), "kg C/ha");
    EXPECT_EQ(points.number(2, 7), 900);
    EXPECT_EQ(points.text(2, 9), "core A");

    // One row for each quantity, with column 1 of the array being sheet column K. Because the
    // expected figures come from FitStatisticsOf, this checks which pairs are used and where the
    // results are put, not the formulas.
    const CellArray stats = book.sheet("Observed").range("K5:S6").value();
    const FitStatistics soil = FitStatisticsOf("SoilC.Total", soilO, soilP);
    const FitStatistics grain = FitStatisticsOf("Harvest.CropGrain", grainO, grainP);
    EXPECT_EQ(stats.text(1, 1), "SoilC.Total");
    // Years 0, 4 and 8: the observation of the initial state counts like the others.
    EXPECT_EQ(stats.number(1, 3), 3);
    EXPECT_EQ(stats.number(1, 5), soil.Rmse);
    EXPECT_EQ(stats.number(1, 7), soil.Nse);
    EXPECT_EQ(stats.text(2, 1), "Harvest.CropGrain");
    EXPECT_EQ(stats.number(2, 3), 2);  // year 12 is not counted
    EXPECT_EQ(stats.number(2, 4), grain.Bias);
    EXPECT_EQ(stats.number(2, 9), grain.D);

    const std::string printed = FitSummaryText(s.Fit());
    EXPECT_NE(printed.find("SoilC.Total"), std::string::npos) << printed;
    // The blanks are part of the match, so a different column width in the printed table fails
    // here.
    EXPECT_NE(printed.find("Harvest.CropGrain           2"), std::string::npos) << printed;
}

// The chart's parts that name the sheet "Observed".
int ChartsOfObservedSheet(const fs::path& file) {
    Workbook book(file);
    // A count, not a yes or no, lets the caller tell a chart that was kept from one that was added
    // a second time.
    int found = 0;
    // A chart part is recognised by its reference to the observed values in column D. Rows 5 to
    // 10004 are a fixed span of 10000 rows, whatever the number of observations.
    for (const std::string& part : book.partNames())
        if (part.starts_with("xl/charts/") && book.part(part).find("'Observed'!$D$5:$D$10004") != std::string::npos)
            ++found;
    return found;
}

// The chain a spreadsheet follows from the sheet "Observed" (the last
// worksheet part) to its chart: its <drawing r:id>, the sheet's
// relationship of that id to a drawing, the drawing's relationship to a
// chart, and the content types of both. Empty when whole, else what breaks.
std::string ChartChainProblem(const fs::path& file) {
    const test::Parts parts = test::ReadZip(file);
    std::string sheet;
    // A worksheet qualifies only with both the drawing element and a relationships part. Cutting
    // 14 characters removes "xl/worksheets/", so sheet3.xml leads to
    // xl/worksheets/_rels/sheet3.xml.rels.
    for (const auto& [name, bytes] : parts)
        if (name.starts_with("xl/worksheets/sheet") && bytes.find("<drawing r:id=\"rId1\"/>") != std::string::npos &&
            test::FindPart(parts, "xl/worksheets/_rels/" + name.substr(14) + ".rels"))
            sheet = name;  // the last such: an added sheet's parts follow the others
    if (sheet.empty()) return "no sheet with a drawing element";
    const std::string rels = *test::FindPart(parts, "xl/worksheets/_rels/" + sheet.substr(14) + ".rels");
    const std::size_t at = rels.find("Target=\"../drawings/");
    if (at == std::string::npos || rels.find("Id=\"rId1\"") == std::string::npos) return "no drawing relationship rId1";
    // The 20 characters skipped are the searched text itself, and the name runs up to the closing
    // quote: Target="../drawings/drawing2.xml" gives xl/drawings/drawing2.xml.
    const std::string drawing = "xl/drawings/" + rels.substr(at + 20, rels.find('"', at + 20) - at - 20);
    const auto drawingRels = test::FindPart(parts, "xl/drawings/_rels/" + drawing.substr(12) + ".rels");
    if (!test::FindPart(parts, drawing) || !drawingRels) return "no drawing part " + drawing;
    const std::size_t c = drawingRels->find("Target=\"../charts/");
    if (c == std::string::npos) return "no chart relationship";
    // Same cut as for the drawing, with 18 characters for the shorter folder name.
    const std::string chart = "xl/charts/" + drawingRels->substr(c + 18, drawingRels->find('"', c + 18) - c - 18);
    const auto chartXml = test::FindPart(parts, chart);
    // This looks for the simulated values in column E, while ChartsOfObservedSheet looks for the
    // observed ones in column D.
    if (!chartXml || chartXml->find("'Observed'!$E$5:$E$10004") == std::string::npos) return "no chart part " + chart;
    const std::string types = *test::FindPart(parts, "[Content_Types].xml");
    for (const auto& [part, type] : {std::pair{drawing, "drawing+xml"}, std::pair{chart, "drawingml.chart+xml"}}) {
        // The type has to stand before the "/>" that ends this part's element, otherwise it
        // belongs to a later one. A type that is not found gives npos, the largest value, and so
        // fails the same test.
        const std::size_t o = types.find("PartName=\"/" + part + "\"");
        if (o == std::string::npos || types.find(type, o) > types.find("/>", o)) return "no content type of " + part;
    }
    return {};
}

TEST(ObservedResults, TheSheetHasAChartOfSimulatedAgainstObservedThatALaterRunKeeps) {
    ProgramFolder program;
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(ObservedInput(program)), "");
    const fs::path output = program.dir / "out.xlsx";
    s.RunYears(10);
    s.WriteOutputTo(output);
    EXPECT_EQ(ChartsOfObservedSheet(output), 1);
    EXPECT_EQ(ChartChainProblem(output), "");
    // The second, longer run goes to the same file, and the count must stay at 1: the chart is
    // neither lost nor doubled.
    s.RunYears(20);
    s.WriteOutputTo(output);
    EXPECT_EQ(ChartsOfObservedSheet(output), 1);

    // openpyxl, written independently of this code, finds the chart on the sheet.
    const auto python = test::FindPythonWithOpenpyxl();
    // The checks above have already run at this point; only the reading by openpyxl is skipped.
    if (!python) GTEST_SKIP() << "python3 with openpyxl is not installed";
    const auto result = test::RunCommand(
        *python + " -c \"import openpyxl, sys; c = openpyxl.load_workbook(sys.argv[1])['Observed']._charts; "
                  "print(len(c), *[(s.xVal.numRef.f, s.yVal.numRef.f) for s in c[0].series])\" " +
        test::ShellQuote(output.string()));
    EXPECT_EQ(result.status, 0) << result.output;
    // Two series are expected: the observations, and one of two points in columns U and V. Python
    // prints the references in double quotes because they contain single ones.
    EXPECT_EQ(result.output,
              "1 (\"'Observed'!$D$5:$D$10004\", \"'Observed'!$E$5:$E$10004\") (\"'Observed'!$U$5:$U$6\", "
              "\"'Observed'!$V$5:$V$6\")\n");
}

TEST(ObservedResults, TheCsvExportHoldsBothTablesAndListsThemInTheManifest) {
    ProgramFolder program;
    FarmSession s(program.Files());
    ASSERT_EQ(s.OpenInput(ObservedInput(program)), "");
    s.RunYears(10);
    const fs::path folder = program.dir / "csv";
    s.WriteCsvTo(folder);
    const CsvTable points = ReadCsvTable(folder / "Observed.csv");
    EXPECT_EQ(points.Header, (std::vector<std::string>{"year", "quantity", "unit", "observed", "simulated", "residual",
                                                       "sd", "weight", "source"}));
    ASSERT_EQ(points.Rows.size(), kObservations.size());
    // Rows leaves out the header and counts from 0, so this is the sixth observation and its fifth
    // field, "simulated".
    EXPECT_EQ(points.Rows[5][4], "");  // year 12: not simulated
    const CsvTable fit = ReadCsvTable(folder / "ObservedFit.csv");
    EXPECT_EQ(fit.Header,
              (std::vector<std::string>{"quantity", "unit", "n", "bias", "rmse", "rrmse", "nse", "r2", "d"}));
    ASSERT_EQ(fit.Rows.size(), 2u);
    const CsvTable manifest = ReadCsvTable(folder / "Manifest.csv");
    int listed = 0;
    // Each row adds 0 or 1, since || binds tighter than +=.
    for (const auto& row : manifest.Rows) listed += row[0] == "Observed.csv" || row[0] == "ObservedFit.csv";
    EXPECT_EQ(listed, 2);
}

TEST(ObservedResults, WithoutObservationsThereIsNoSheetAndAnEarlierOneIsCleared) {
    ProgramFolder program;
    FarmSession s(program.Files());
    const fs::path output = program.dir / "out.xlsx";
    ASSERT_EQ(s.OpenInput(program.ExampleInput()), "");
    s.RunYears(5);
    s.WriteOutputTo(output);
    EXPECT_FALSE(Workbook(output).hasSheet("Observed"));
    s.WriteCsvTo(program.dir / "csv");
    EXPECT_FALSE(fs::exists(program.dir / "csv" / "Observed.csv"));

    // The same output file is used throughout, so the next run adds the sheet to a workbook that
    // had none, and the last one meets a filled sheet.
    s.CloseInput();
    ASSERT_EQ(s.OpenInput(ObservedInput(program)), "");
    s.RunYears(5);
    s.WriteOutputTo(output);
    EXPECT_EQ(Workbook(output).sheet("Observed").cell(5, 2).text(), "SoilC.Total");

    s.CloseInput();
    // Closing the input must drop the observations by itself, before another workbook is opened.
    EXPECT_TRUE(s.Observations().empty());
    ASSERT_EQ(s.OpenInput(program.ExampleInput("plain.xlsx")), "");
    EXPECT_TRUE(s.Observations().empty());
    s.RunYears(5);
    s.WriteOutputTo(output);
    Workbook book(output);
    // The sheet stays in the workbook, but its first data row is blank and A4 says why.
    EXPECT_TRUE(book.sheet("Observed").cell(5, 2).cellValue().isEmpty());
    EXPECT_NE(book.sheet("Observed").cell(4, 1).text().find("holds no observations"), std::string::npos);
}

TEST(ObservedResults, ABadRowOfTheInputsSheetIsACommandErrorNamingIt) {
    ProgramFolder program;
    const fs::path input = ObservedInput(program);
    {
        // The inner block ends the workbook object before the session opens the same file.
        Workbook book(input);
        book.sheet("Observed").cell(3, 1).setValue(CellValue(4.5));
        book.save();
    }
    FarmSession s(program.Files());
    std::string message;
    // OpenInput reports success as an empty string, but this error arrives as an exception. If
    // nothing is thrown, message stays empty and the search below fails.
    try {
        s.OpenInput(input);
    } catch (const CommandError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("sheet \"Observed\", row 3: the year 4.5"), std::string::npos) << message;
}

}  // namespace
}  // namespace pkavra
