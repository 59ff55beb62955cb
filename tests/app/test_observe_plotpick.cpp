// A data set digitised in Plotpick and exported by Plotpick's own code (the
// capture window's "Export as CSV" and "Export Data File as CSV") comes back
// from pkavra-run observe's logic as the same observations.
#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <string>
#include <vector>

#include "../digitiser/FakePrompts.h"
#include "../io/WorkbookTestSupport.h"
#include "Convert.h"
#include "DataExport.h"
#include "app/AddObservations.h"
#include "io/Observations.h"

namespace pkavra {
namespace {

namespace fs = std::filesystem;

const fs::path kInputTemplate = fs::path(PKAVRA_BINARY_DIR) / "bin" / "Input Template.xlsx";

// A chart of soil carbon: 20 pixels a year from year 0 at pixel 0, and 50
// kg C/ha a pixel from 40000 at pixel row 400 up.
plotpick::TConvert Digitised() {
    plotpick::TConvert c;
    c.SetOrigin({0, 400, 0.0, 40000.0});
    c.SetTop({0, 0, 0.0, 60000.0});
    c.SetRight({400, 400, 20.0, 40000.0});
    EXPECT_TRUE(c.Calibrate());
    c.Ready = true;
    c.DataName = "Smith, 2004 \"Fig. 2\"";  // quoted in the CSV
    plotpick::ValuePair v;
    for (plotpick::IntPair pixel : {plotpick::IntPair{100, 200}, {199, 150}, {300, 393}, {0, 17}})
        EXPECT_EQ(c.AddPoint(pixel, v), plotpick::PointStored);
    return c;
}

void ExpectSameAsPoints(const std::vector<Observation>& seen, const std::vector<plotpick::ValuePair>& points,
                        const std::string& name) {
    ASSERT_EQ(seen.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].Year, static_cast<int>(std::lround(points[i].X)));
        EXPECT_EQ(seen[i].Value, points[i].Y);  // every bit
        EXPECT_EQ(seen[i].Quantity, "SoilC.Total");
        EXPECT_EQ(seen[i].Source, name);
    }
}

TEST(ObservePlotpickExport, BothCsvExportsRoundTripToTheDigitisedPoints) {
    test::TempDir dir;
    const plotpick::TConvert c = Digitised();
    ASSERT_NEAR(c.Points()[1].X, 9.95, 1e-9);  // read as year 10

    plotpick::TFakePrompts prompts;
    const QString set = QString::fromStdString((dir / "set.csv").string());
    prompts.saveNames = {set};
    plotpick::ExportCsv(prompts, nullptr, {plotpick::DataSet{c.DataName, c.Points()}});

    const std::string data = (dir / "soil.DAT").string();
    c.SaveToFile(data, false);
    const QString file = QString::fromStdString((dir / "file.csv").string());
    prompts.openNames = {QString::fromStdString(data)};
    prompts.saveNames = {file};
    plotpick::ExportDataFileAsCsv(prompts, nullptr);
    ASSERT_TRUE(prompts.shown.empty()) << prompts.Texts().join('\n').toStdString();

    // The data file holds 15 significant digits: its points as Plotpick reads them back.
    const plotpick::TDataFileRead read = plotpick::ReadDataFile(QString::fromStdString(data));
    ASSERT_EQ(read.Sets.size(), 1u);
    const std::pair<const char*, std::vector<plotpick::ValuePair>> exports[] = {{"set.csv", c.Points()},
                                                                               {"file.csv", read.Sets[0].Points}};
    for (const auto& [csv, points] : exports) {
        SCOPED_TRACE(csv);
        const fs::path farm = dir / (std::string(csv) + ".xlsx");
        fs::copy_file(kInputTemplate, farm);
        EXPECT_EQ(AddObservations(dir / csv, "SoilC.Total", farm).Added, 4);
        ExpectSameAsPoints(ReadObservations(farm), points, c.DataName);
        ExpectSameAsPoints(ReadObservationCsv(dir / csv, "SoilC.Total"), points, c.DataName);
    }
}

}  // namespace
}  // namespace pkavra
