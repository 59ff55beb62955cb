// Observations from an input workbook's sheet "Observed" and from CSV files:
// what is taken, and a message naming the line for each kind of bad line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "WorkbookTestSupport.h"
#include "io/Observations.h"
#include "io/OutputColumns.h"
#include "io/Workbook.h"

namespace pkavra {
namespace {

using test::Message;
using test::TempDir;
namespace fs = std::filesystem;

// The text keeps the line ends the test wrote, so a case chooses "\r\n" or "\n" itself. The
// returned path lets a test write and read in one expression.
fs::path WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
    const fs::path file = dir / name;
    test::WriteBytes(file, text);
    return file;
}

// ---------------------------------------------------------------- CSV files

TEST(ObservationCsv, PlotpickExportTakesXAsYearYAsValueAndTheSetAsSource) {
    TempDir dir;
    // The headings name, x and y hold no quantity column, so the caller's "SoilC.Total" goes into
    // each observation. The quoted name contains a comma and must stay one field. 4.98 lies 0.02
    // from 5 and becomes year 5; 10.05 lies at the edge of the 0.05 tolerance. In doubles 10.05 -
    // 10 comes out slightly above 0.05, so a bare comparison of that difference with 0.05 would
    // refuse the row.
    const auto file = WriteText(dir, "soilc.csv",
                                "name,x,y\r\n"
                                "\"Smith, 2004\",4.98,52000.5\r\n"
                                "\"Smith, 2004\",10.05,49000\r\n"
                                "plot B,0,51000\r\n");
    const auto seen = ReadObservationCsv(file, "SoilC.Total");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].Year, 5);
    EXPECT_EQ(seen[0].Quantity, "SoilC.Total");
    EXPECT_EQ(seen[0].Value, 52000.5);
    EXPECT_EQ(seen[0].Source, "Smith, 2004");
    EXPECT_EQ(seen[0].Line, 2);
    // NaN stands for an Sd or Weight that was not given. It is unequal to itself, so EXPECT_EQ
    // could not test for it.
    EXPECT_TRUE(std::isnan(seen[0].Sd));
    EXPECT_TRUE(std::isnan(seen[0].Weight));
    EXPECT_EQ(seen[1].Year, 10);
    EXPECT_EQ(seen[2].Year, 0);  // the SoilC pools have a year 0
    EXPECT_EQ(seen[2].Source, "plot B");
    EXPECT_EQ(seen[2].Line, 4);
}

TEST(ObservationCsv, PlainRowsWithQuantitySdWeightAndSourceInAnyOrder) {
    TempDir dir;
    // Fields are assigned by heading, not by position, and the capitals here are taken like the
    // lower-case headings of the other files. The last row leaves sd, source and weight empty,
    // which is allowed and gives NaN for the two numbers.
    const auto file = WriteText(dir, "obs.csv",
                                "Quantity,Year,Value,sd,source,weight\n"
                                "SoilC.Total,3,50000,1500,core 1,2\n"
                                "Harvest.CropGrain,3,2500.5,,,\n");
    const auto seen = ReadObservationCsv(file, std::nullopt);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Quantity, "SoilC.Total");
    EXPECT_EQ(seen[0].Sd, 1500);
    EXPECT_EQ(seen[0].Weight, 2);
    EXPECT_EQ(seen[0].Source, "core 1");
    EXPECT_EQ(seen[1].Quantity, "Harvest.CropGrain");
    EXPECT_EQ(seen[1].Value, 2500.5);
    EXPECT_TRUE(std::isnan(seen[1].Sd));
    EXPECT_TRUE(std::isnan(seen[1].Weight));
    // The same quantity in the file and the command: taken.
    EXPECT_EQ(ReadObservationCsv(WriteText(dir, "one.csv", "year,quantity,value\n2,SoilC.Total,1\n"), "SoilC.Total")
                  .size(),
              1u);
    // Without a quantity column the named quantity is used.
    const auto named = ReadObservationCsv(WriteText(dir, "two.csv", "year,value,sd\n2,7.5,0.5\n"), "OrgN.CNRatio");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].Quantity, "OrgN.CNRatio");
    EXPECT_EQ(named[0].Sd, 0.5);
}

// The quantity is the one the caller asks for, empty when it asks for none. The parts in says are
// searched for one by one, so their order in the message is not checked.
struct BadCsv {
    const char* what;
    std::string text;
    std::optional<std::string> quantity;
    std::vector<std::string> says;  // parts of the message
};

TEST(ObservationCsv, EachBadLineIsRefusedNamingTheFileAndLine) {
    const std::string plain = "year,quantity,value,sd\n1,SoilC.Total,50000,\n";
    const std::vector<BadCsv> cases = {
        {"a year between whole years", plain + "3.2,SoilC.Total,50000,\n", {},
         {"bad.csv, line 3: ", "the year 3.2 is not within 0.05 of a whole year"}},
        {"a year just beyond the tolerance", plain + "2.94,SoilC.Total,50000,\n", {}, {"line 3", "2.94"}},
        {"a calendar year", plain + "2004,SoilC.Total,50000,\n", {}, {"line 3", "not a year of a run (0 to 100)"}},
        {"a negative year", "name,x,y\nA,-1,50000\n", "SoilC.Total", {"line 2", "not a year of a run"}},
        {"year 0 of a flow", plain + "0,Harvest.CropGrain,2000,\n", {},
         {"line 3", "year 0 has no value of Harvest.CropGrain"}},
        {"a year that is no number", plain + "three,SoilC.Total,50000,\n", {}, {"line 3", "the year \"three\""}},
        {"an unknown quantity", plain + "2,SoilC.Totl,50000,\n", {},
         {"line 3", "there is no quantity \"SoilC.Totl\"", "e.g. \"SoilC.Total\""}},
        {"a quantity in the wrong case", plain + "2,soilc.total,50000,\n", {},
         {"line 3", "did you mean \"SoilC.Total\"?"}},
        {"the year column", plain + "2,SoilC.Year,2,\n", {}, {"line 3", "is the year column"}},
        {"an unknown quantity asked for", "name,x,y\nA,1,2\n", "Soil.Carbon",
         {"bad.csv: there is no quantity \"Soil.Carbon\""}},
        {"a quantity other than the one asked for", plain, "OrgN.Total",
         {"line 2", "the quantity \"SoilC.Total\" is not OrgN.Total"}},
        {"a Plotpick export without a quantity", "name,x,y\nA,1,2\n", {}, {"line 2", "name it (--quantity)"}},
        {"a value in g/m2 where kg/ha is meant... 1000 times too large", plain + "2,SoilC.Total,5e7,\n", {},
         {"line 3", "far outside the usual range of SoilC.Total (0 to 10000000 kg C/ha): is it given in kg C/ha?"}},
        {"a negative amount", plain + "2,Harvest.CropGrain,-5,\n", {}, {"line 3", "far outside", "-5"}},
        {"a percentage given as per mille", plain + "2,SoilProp.TopsoilC,150,\n", {}, {"line 3", "0 to 100 % of soil"}},
        {"a value that is no number", plain + "2,SoilC.Total,n/a,\n", {}, {"line 3", "the value \"n/a\" is not a number"}},
        {"a missing value", plain + "2,SoilC.Total,,\n", {}, {"line 3", "the value \"\""}},
        {"a negative sd", plain + "2,SoilC.Total,50000,-3\n", {}, {"line 3", "the sd -3 is not a positive number"}},
        {"a zero sd", plain + "2,SoilC.Total,50000,0\n", {}, {"line 3", "the sd 0"}},
        {"a negative weight", "year,value,weight\n2,50000,-1\n", "SoilC.Total", {"line 2", "the weight -1"}},
        {"a duplicate", plain + "\n5,SoilC.Total,1,\n1.02,SoilC.Total,51000,\n", {},
         {"line 5: a second observation of SoilC.Total in year 1 (the first is on line 2)"}},
        {"a duplicate in a Plotpick export", "name,x,y\nA,2,1\nB,2.01,3\n", "SoilC.Total",
         {"line 3", "a second observation", "line 2"}},
        {"an unknown heading", "year,quantity,value,stdev\n", {}, {"bad.csv, line 1", "\"stdev\""}},
        {"a heading twice", "year,value,value\n", "SoilC.Total", {"line 1", "comes twice"}},
        {"no value heading", "year,quantity\n", {}, {"line 1", "neither name,x,y"}},
        {"a row of another length", plain + "2,SoilC.Total\n", {}, {"line 3"}},
        {"headings only", "name,x,y\r\n", "SoilC.Total", {"bad.csv: the file holds no observations"}},
    };
    TempDir dir;
    for (const BadCsv& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = WriteText(dir, "bad.csv", c.text);
        // The starting text matches none of the expected parts, so a case that throws nothing
        // fails and prints "(no error)".
        std::string message = "(no error)";
        // Only ObservationError is caught: an exception of another type leaves the loop and fails
        // the test, so the type is checked along with the text.
        try {
            ReadObservationCsv(file, c.quantity);
        } catch (const ObservationError& e) {
            message = e.what();
        }
        for (const std::string& part : c.says) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
}

TEST(ObservationCsv, AMissingFileIsAnObservationErrorNamingIt) {
    TempDir dir;
    EXPECT_THROW(ReadObservationCsv(dir / "none.csv", "SoilC.Total"), ObservationError);
    EXPECT_NE(Message([&] { ReadObservationCsv(dir / "none.csv", "SoilC.Total"); }).find("none.csv"),
              std::string::npos);
}

// Every unit of the output columns has a range, and every range takes the
// values that farms show and refuses a factor of 1000 above them.
TEST(PlausibleRange, EveryColumnHasOneThatTakesZeroAndRefusesAThousandfoldOfItsTypicalSize) {
    struct Typical {
        const char* quantity;
        double value;  // a value a farm shows
    };
    // Each value must lie within its range and its thousandfold must not. For SoilC.Total, whose
    // range ends at 10000000, 60000 fits and 60000000 does not; for SoilProp.TopsoilC, which ends
    // at 100, 2.5 fits and 2500 does not. A new entry needs a value above a thousandth of its
    // maximum.
    const Typical typical[] = {{"SoilC.Total", 60000},     {"Growth.TreeTotal", 20000}, {"StBiom.TreeStanding", 300000},
                               {"OrgN.Total", 6000},       {"MinN.Leached", 50},        {"OrgP.Total", 600},
                               {"MinP.Uptake", 20},        {"OrgN.CNRatio", 12},        {"SoilProp.TopsoilC", 2.5},
                               {"SoilProp.Depth", 30},     {"Erosion.CropCover", 0.4},  {"Erosion.Factor1", 500}};
    for (const Typical& t : typical) {
        SCOPED_TRACE(t.quantity);
        const OutputColumn* column = FindQuantity(t.quantity);
        ASSERT_NE(column, nullptr);
        const PlausibleRange range = PlausibleRangeOf(*column);
        EXPECT_EQ(range.Min, 0);
        EXPECT_LE(t.value, range.Max);
        EXPECT_GT(1000 * t.value, range.Max);
    }
    // The list above is a choice of columns; this walk takes in the whole table, so a column added
    // later is tested without an entry here.
    for (const OutputColumn& c : OutputColumns()) {
        if (c.Source == ValueSource::Year) continue;
        EXPECT_NO_THROW(PlausibleRangeOf(c)) << c.Quantity;
    }
}

// ---------------------------------------------------------------- the sheet

std::string InlineCell(int row, int column, const std::string& text) {
    // An inline string keeps the text in the cell itself, so the book needs no shared string
    // table. The text goes into the XML as it stands, so it must not contain & or <.
    return "<c r=\"" + CellName(row, column) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
std::string NumberCell(int row, int column, double value) {
    return "<c r=\"" + CellName(row, column) + "\"><v>" + FormatStoredNumber(value) + "</v></c>";
}

// A workbook with a sheet "Soil" and a sheet "Observed" of these rows.
fs::path BookWithObserved(const TempDir& dir, const std::string& rows) {
    // "Soil" comes first, so the reader has to look for "Observed" by its name and cannot pass by
    // taking the first sheet. The rows must already be complete row elements.
    test::BookLayout layout;
    layout.sheets = {{"Soil", "<row r=\"1\">" + NumberCell(1, 1, 7) + "</row>"}, {"Observed", rows}};
    return test::WriteBook(dir / "farm.xlsx", layout);
}

std::string Row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

std::string Headings() {
    return Row(1, InlineCell(1, 1, "year") + InlineCell(1, 2, "quantity") + InlineCell(1, 3, "value") +
                      InlineCell(1, 4, "sd") + InlineCell(1, 5, "weight") + InlineCell(1, 6, "source"));
}

TEST(ObservedSheet, RowsAreReadInOrderSkippingBlankRowsWithEmptySdAndWeightAsNotGiven) {
    TempDir dir;
    // Row 3 holds a single space and counts as blank, while rows 4 to 1499 are absent from the
    // XML. The reader must neither stop at the gap nor make an observation of the space.
    const std::string rows =
        Headings() +
        Row(2, NumberCell(2, 1, 1) + InlineCell(2, 2, "SoilC.Total") + NumberCell(2, 3, 50000) +
                   NumberCell(2, 4, 900) + NumberCell(2, 5, 2) + InlineCell(2, 6, "Fig. 3")) +
        Row(3, InlineCell(3, 1, " ")) +
        // A year typed as text, far below: the reader goes on past blank rows.
        Row(1500, InlineCell(1500, 1, "4") + InlineCell(1500, 2, "Harvest.CropGrain") + NumberCell(1500, 3, 2100));
    const auto file = BookWithObserved(dir, rows);
    const auto seen = ReadObservations(file);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Year, 1);
    EXPECT_EQ(seen[0].Quantity, "SoilC.Total");
    EXPECT_EQ(seen[0].Value, 50000);
    EXPECT_EQ(seen[0].Sd, 900);
    EXPECT_EQ(seen[0].Weight, 2);
    EXPECT_EQ(seen[0].Source, "Fig. 3");
    EXPECT_EQ(seen[0].Line, 2);
    EXPECT_EQ(seen[1].Year, 4);
    EXPECT_EQ(seen[1].Quantity, "Harvest.CropGrain");
    // Line is the sheet's own row number, not a count of the rows read: the second observation is
    // on row 1500.
    EXPECT_EQ(seen[1].Line, 1500);
    EXPECT_TRUE(std::isnan(seen[1].Sd));
    EXPECT_TRUE(std::isnan(seen[1].Weight));
    EXPECT_EQ(seen[1].Source, "");
}

TEST(ObservedSheet, ColumnsAreFoundByTheirHeadings) {
    TempDir dir;
    // The order differs from that of Headings. The heading "note" is passed over here, whereas a
    // CSV file with an unknown heading is refused.
    const std::string rows =
        Row(1, InlineCell(1, 1, "Value") + InlineCell(1, 2, "note") + InlineCell(1, 3, "Quantity") +
                   InlineCell(1, 4, "Year")) +
        Row(2, NumberCell(2, 1, 12) + InlineCell(2, 2, "x") + InlineCell(2, 3, "OrgN.CNRatio") + NumberCell(2, 4, 7));
    const auto seen = ReadObservations(BookWithObserved(dir, rows));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Year, 7);
    EXPECT_EQ(seen[0].Quantity, "OrgN.CNRatio");
    EXPECT_EQ(seen[0].Value, 12);
}

TEST(ObservedSheet, AWorkbookWithoutTheSheetHasNone) {
    TempDir dir;
    test::BookLayout layout;
    // Observations are optional in a workbook: a missing sheet gives an empty list and no error,
    // unlike a CSV file that holds only headings.
    layout.sheets = {{"Soil", ""}};
    EXPECT_TRUE(ReadObservations(test::WriteBook(dir / "plain.xlsx", layout)).empty());
}

TEST(ObservedSheet, ABadRowIsRefusedNamingTheWorkbookSheetAndRow) {
    struct Case {
        const char* what;
        std::string row3;
        std::string says;
    };
    // These cells go into row 3, below a good row 2 with SoilC.Total in year 1, which gives the
    // duplicate case something to clash with.
    const std::vector<Case> cases = {
        {"a year between years", NumberCell(3, 1, 2.5) + InlineCell(3, 2, "SoilC.Total") + NumberCell(3, 3, 1),
         "row 3: the year 2.5 is not within 0.05"},
        {"a text value", NumberCell(3, 1, 2) + InlineCell(3, 2, "SoilC.Total") + InlineCell(3, 3, "many"),
         "row 3: expected a number, found the text \"many\" in cell C3"},
        {"no value", NumberCell(3, 1, 2) + InlineCell(3, 2, "SoilC.Total"), "row 3: the value is missing"},
        {"an unknown quantity", NumberCell(3, 1, 2) + InlineCell(3, 2, "Soil") + NumberCell(3, 3, 1),
         "row 3: there is no quantity \"Soil\""},
        {"a duplicate", NumberCell(3, 1, 1) + InlineCell(3, 2, "SoilC.Total") + NumberCell(3, 3, 1),
         "row 3: a second observation of SoilC.Total in year 1 (the first is on row 2)"},
        {"a value far out of range", NumberCell(3, 1, 2) + InlineCell(3, 2, "SoilC.Total") + NumberCell(3, 3, -1),
         "row 3: the value -1 lies far outside"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rows = Headings() +
                                 Row(2, NumberCell(2, 1, 1) + InlineCell(2, 2, "SoilC.Total") + NumberCell(2, 3, 5)) +
                                 Row(3, c.row3);
        const auto file = BookWithObserved(dir, rows);
        const std::string message = Message([&] { ReadObservations(file); });
        // The expected text is one unbroken piece from the workbook's full path to the fault, so
        // the punctuation between its parts is checked too.
        EXPECT_NE(message.find("Workbook \"" + file.string() + "\", sheet \"Observed\", " + c.says), std::string::npos)
            << message;
    }
}

TEST(ObservedSheet, MissingHeadingsAreNamed) {
    TempDir dir;
    const auto file = BookWithObserved(dir, Row(1, InlineCell(1, 1, "year") + InlineCell(1, 2, "value")));
    EXPECT_NE(Message([&] { ReadObservations(file); }).find("sheet \"Observed\": row 1 has no heading \"quantity\""),
              std::string::npos);
}

}  // namespace
}  // namespace pkavra
