// "Output Template.xlsx": the thirteen sheets that Pkavra fills after a run.
// The program writes values only, from a fixed first data row of each sheet
// down (one row per year), and cell A2 of every data sheet (the input
// workbook's path); everything above the data (titles, group headings,
// column headings, units) and the charts come from here.
//
// The charts cover 101 data rows, the longest run (100 years with a year-0
// row); after a run the program fits their ranges to the rows it wrote. They
// stand right of the columns that the program clears, so they never hide
// written cells. Each data column has a number format fitting its quantity,
// which the cells the program writes take from the column.
#include "TemplateWriter.h"
#include "Templates.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace pkavra::templates {

namespace {

constexpr int kChartRows = 101;
constexpr int kFirstHeadingRow = 3;  // rows 1 and 2: title and input path

struct Span {
    int first;  // columns, 1-based
    int last;
    std::string text;
};

struct Series {
    int col;
    std::string name;
};

struct Chart {
    std::string title;
    std::string yAxis;
    std::vector<Series> series;
};

// One data sheet. Columns are listed from A; `firstRow` is the first row the
// program writes and `clearLastCol` the last column of the area it clears.
struct DataSheet {
    std::string name;
    std::string title;
    int firstRow;
    int clearLastCol;
    std::vector<std::pair<int, std::vector<Span>>> groups;  // row → headings over columns
    int headingRow;
    std::vector<std::string> headings;  // one per column from A
    int detailRow = 0;
    std::vector<std::string> details;
    int unitRow = 0;
    std::vector<std::string> units;
    std::vector<Chart> charts;
    std::vector<std::string> formats = {};  // number format of each column from A

    int LastCol() const { return static_cast<int>(headings.size()); }
};

// Number formats by quantity. The cells keep every bit of their values; the
// formats only choose the digits shown, enough to tell one year from the next
// without the noise of single precision (0.100000001490116).
constexpr const char* kYear = "0";
constexpr const char* kMass = "0.0";         // kg dry matter, C or N per ha; t soil
constexpr const char* kPhosphorus = "0.00";  // kg P per ha, an order of magnitude less
constexpr const char* kPercent = "0.000";    // per cent of soil (C, N)
constexpr const char* kPercentP = "0.0000";  // per cent of soil (P, about 0.01)
constexpr const char* kFactor = "0.000";     // erosion factors, 0 to 1
constexpr const char* kDepth = "0.00";       // cm
constexpr const char* kRatio = "0.0";        // C:N

// The year column, then `runs` of (count, format).
std::vector<std::string> Formats(std::initializer_list<std::pair<int, const char*>> runs) {
    std::vector<std::string> out{kYear};
    for (const auto& [count, format] : runs) out.insert(out.end(), static_cast<size_t>(count), format);
    return out;
}

std::vector<std::string> FormatsOf(const std::string& sheet) {
    if (sheet == "Growth") return Formats({{15, kMass}});
    if (sheet == "Resid") return Formats({{11, kMass}});
    if (sheet == "Harvest") return Formats({{6, kMass}});
    if (sheet == "StBiom") return Formats({{5, kMass}});
    if (sheet == "SoilC") return Formats({{9, kMass}});
    if (sheet == "OrgN") return Formats({{10, kMass}, {1, kRatio}});
    if (sheet == "OrgP") return Formats({{9, kPhosphorus}});
    if (sheet == "MinN") return Formats({{11, kMass}});
    if (sheet == "MinP") return Formats({{11, kPhosphorus}});
    if (sheet == "NutBal") return Formats({{6, kMass}, {6, kPhosphorus}});
    if (sheet == "Erosion")
        return Formats({{1, kMass}, {6, kFactor}, {1, kMass}, {2, kMass}, {1, kPhosphorus}, {1, kDepth}});
    if (sheet == "SoilProp") return Formats({{1, kDepth}, {2, kPercent}, {1, kPercentP}, {1, kPhosphorus}});
    return {};
}

std::vector<std::string> Repeat(const std::string& first, const std::string& text, int count) {
    std::vector<std::string> out{first};
    out.insert(out.end(), static_cast<size_t>(count), text);
    return out;
}

std::vector<DataSheet> DataSheets() {
    const std::string dm = "kg dry matter/ha of farm/yr";
    std::vector<DataSheet> sheets;

    sheets.push_back(
        {"Growth",
         "Growth: actual yearly growth of the plant parts (weighted by the areas' fractions)",
         5, 16,
         {{3,
           {{2, 7, "Tree (" + dm + ")"},
            {8, 13, "Crop (" + dm + ")"},
            {14, 16, "Farm (" + dm + ")"}}}},
         4,
         {"Year", "Leaves", "Fruit", "Wood", "Above ground", "Roots", "Total", "Leaves & straw",
          "Grain", "Stems", "Above ground", "Roots", "Total", "Above ground", "Roots", "Total"},
         0, {}, 0, {},
         {{"Plant growth", "kg dry matter/ha/yr",
           {{7, "Tree"}, {13, "Crop"}, {16, "Farm"}}}}});

    sheets.push_back(
        {"Resid", "Residues: litter, prunings and cut residues of the plant parts", 5, 12,
         {{3,
           {{2, 5, "Tree (" + dm + ")"},
            {6, 9, "Crop (" + dm + ")"},
            {10, 12, "Totals (" + dm + ")"}}}},
         4,
         {"Year", "Leaves", "Fruit", "Wood", "Roots", "Leaves & straw", "Grain", "Stems", "Roots",
          "Tree", "Crop", "Farm"},
         0, {}, 0, {},
         {{"Residues", "kg dry matter/ha/yr", {{10, "Tree"}, {11, "Crop"}, {12, "Farm"}}}}});

    sheets.push_back(
        {"Harvest", "Harvest: harvested dry matter of the above-ground parts (cuts included)", 5,
         7,
         {{3, {{2, 4, "Tree (" + dm + ")"}, {5, 7, "Crop (" + dm + ")"}}}},
         4,
         {"Year", "Leaves", "Fruit", "Wood", "Leaves & straw", "Grain", "Stems"},
         0, {}, 0, {},
         {{"Harvest", "kg dry matter/ha/yr",
           {{2, "Tree leaves"},
            {3, "Tree fruit"},
            {4, "Tree wood"},
            {5, "Crop leaves & straw"},
            {6, "Crop grain"},
            {7, "Crop stems"}}}}});

    sheets.push_back(
        {"StBiom", "Standing biomass and organic carbon of the farm", 6, 6,
         {{3, {{2, 3, "Standing biomass"}, {4, 6, "Organic carbon"}}}},
         4,
         {"Year", "Tree", "Crop", "Plants", "Soil", "Plants and soil"},
         0, {}, 5,
         {"", "kg dry matter/ha of farm", "kg dry matter/ha of farm", "kg C/ha", "kg C/ha",
          "kg C/ha"},
         {{"Standing biomass", "kg dry matter/ha", {{2, "Tree"}, {3, "Crop"}}},
          {"Organic carbon", "kg C/ha", {{4, "Plants"}, {5, "Soil"}, {6, "Plants and soil"}}}}});

    // Soil organic carbon, nitrogen and phosphorus share one layout; nitrogen
    // has two more columns (the yearly gain and the C:N ratio).
    const auto organic = [](const std::string& name, const std::string& element,
                            const std::string& symbol, bool nitrogen) {
        const std::string pool = "kg " + symbol + "/ha";
        const std::string flow = "kg " + symbol + "/ha/yr";
        DataSheet sheet{name,
                        "Soil organic " + element +
                            " of the farm (first row: the start of the run, year 0)",
                        6,
                        12,
                        {},
                        4,
                        {"Year", "Labile pool", "Humus pool", "Total"},
                        0,
                        {},
                        5,
                        {"", pool, pool, pool},
                        {{"Soil organic " + element, pool,
                          {{2, "Labile pool"}, {3, "Humus pool"}, {4, "Total"}}}}};
        if (nitrogen) {
            sheet.headings.push_back("Nitrogen gain");
            sheet.units.push_back(flow);
        }
        for (const char* flowName :
             {"From residues & prunings", "From organic additions", "Humified",
              "Decomposed from the labile pool", "Decomposed from the humus pool", "Eroded"}) {
            sheet.headings.push_back(flowName);
            sheet.units.push_back(flow);
        }
        const int lastFlow = sheet.LastCol();
        std::vector<Span> groups{{2, 4, "Soil organic " + element},
                                 {5, lastFlow, "Flows of the year"}};
        if (nitrogen) {
            sheet.headings.push_back("C:N ratio");
            sheet.units.push_back("kg C/kg N");
            groups.push_back({lastFlow + 1, lastFlow + 1, "Ratio"});
        }
        sheet.groups = {{3, groups}};
        return sheet;
    };
    sheets.push_back(organic("SoilC", "carbon", "C", false));
    sheets.push_back(organic("OrgN", "nitrogen", "N", true));
    sheets.push_back(organic("OrgP", "phosphorus", "P", false));

    const auto mineral = [](bool nitrogen) {
        const std::string symbol = nitrogen ? "N" : "P";
        const std::string flow = "kg " + symbol + "/ha/yr";
        DataSheet sheet{
            nitrogen ? "MinN" : "MinP",
            nitrogen ? "Mineral nitrogen of the farm: yearly flows"
                     : "Mineral phosphorus of the farm (first row: the start of the run, year 0)",
            7,
            13,
            {{3,
              {{2, 6, "Inputs to the mineral pool"},
               {7, 9, "Removals from the mineral pool"},
               {10, 10, nitrogen ? "Fixation" : "Pool"},
               {11, 12, "Sums"}}}},
            4,
            {"Year", "Residues & prunings", "Decomposition", "Gains", "Ash", "Fertiliser",
             "Leached", "Lost", "Plant uptake", nitrogen ? "Fixed by the plants" : "Mineral phosphorus",
             "Total inputs", "Total removals"},
            5,
            {"", "released by residues and prunings", "of both organic pools",
             nitrogen ? "yearly gains and gains through the plants"
                      : "yearly gains, through the plants and from the reserve",
             "from burning", "applied", "available and fertiliser",
             nitrogen ? "loss process 1" : "fixed by the soil", "tree and crop",
             "not in the sums", "B + C + D + E + F", "G + H + I"},
            6,
            Repeat("", flow, 11),
            {}};
        if (nitrogen) {
            sheet.charts = {{"Mineral nitrogen flows", flow,
                             {{11, "Total inputs"},
                              {12, "Total removals"},
                              {9, "Plant uptake"},
                              {7, "Leached"}}}};
        } else {
            sheet.units[9] = "kg P/ha";
            sheet.charts = {{"Mineral phosphorus", "kg P/ha", {{10, "Mineral phosphorus"}}},
                            {"Mineral phosphorus flows", flow,
                             {{11, "Total inputs"}, {12, "Total removals"}, {9, "Plant uptake"}}}};
        }
        return sheet;
    };
    sheets.push_back(mineral(true));
    sheets.push_back(mineral(false));

    {
        DataSheet sheet{"NutBal",
                        "Nutrient balance: demand of the plants' potential growth and supply",
                        7,
                        13,
                        {{3, {{2, 7, "Nitrogen"}, {8, 13, "Phosphorus"}}},
                         {4,
                          {{2, 3, "Tree"},
                           {4, 5, "Crop"},
                           {6, 7, "Farm"},
                           {8, 9, "Tree"},
                           {10, 11, "Crop"},
                           {12, 13, "Farm"}}}},
                        5,
                        {"Year"},
                        0,
                        {},
                        6,
                        {""},
                        {{"Nitrogen demand and supply", "kg N/ha/yr",
                          {{6, "Demand"}, {7, "Supply"}}},
                         {"Phosphorus demand and supply", "kg P/ha/yr",
                          {{12, "Demand"}, {13, "Supply"}}}}};
        for (int i = 0; i < 12; ++i) {
            sheet.headings.push_back(i % 2 == 0 ? "Demand" : "Supply");
            sheet.units.push_back(i < 6 ? "kg N/ha of farm/yr" : "kg P/ha of farm/yr");
        }
        sheets.push_back(sheet);
    }

    sheets.push_back(
        {"Erosion", "Erosion of the farm", 6, 13,
         {{3,
           {{2, 8, "Erosion factors"},
            {9, 9, "Farm"},
            {10, 13, "Tree area (per ha of tree area)"}}}},
         4,
         {"Year", "Climate erosivity", "Erodibility, tree area", "Erodibility, crop area",
          "Slope factor", "Cover factor, tree", "Cover factor, crop", "Erosion control factor",
          "Soil eroded", "Carbon eroded", "Nitrogen eroded", "Phosphorus eroded", "Soil depth"},
         0, {}, 5,
         {"", "t soil/ha/yr", "factor", "factor", "factor", "factor", "factor", "factor",
          "kg soil/ha/yr", "kg C/ha/yr", "kg N/ha/yr", "kg P/ha/yr", "cm"},
         {{"Soil erosion", "kg soil/ha/yr", {{9, "Soil eroded"}}}}});

    sheets.push_back(
        {"SoilProp", "Soil properties of the farm", 6, 6,
         {{3, {{2, 2, "Soil"}, {3, 5, "Topsoil organic content"}, {6, 6, "Mineral"}}}},
         4,
         {"Year", "Depth", "Carbon", "Nitrogen", "Phosphorus", "Mineral phosphorus"},
         0, {}, 5,
         {"", "cm", "% of soil", "% of soil", "% of soil", "kg P/ha"},
         {{"Soil depth", "cm", {{2, "Depth"}}},
          {"Topsoil organic carbon", "% of soil", {{3, "Carbon"}}}}});
    for (DataSheet& sheet : sheets) sheet.formats = FormatsOf(sheet.name);
    return sheets;
}

void AddChart(Workbook& book, Sheet& sheet, const DataSheet& layout, const Chart& chart, int row,
              int col) {
    lxw_chart* c = book.AddLineChart();
    chart_title_set_name(c, chart.title.c_str());
    const int last = layout.firstRow + kChartRows - 1;
    const std::string categories = '=' + AreaReference(layout.name, layout.firstRow, 1, last, 1);
    for (const Series& s : chart.series) {
        const std::string values = '=' + AreaReference(layout.name, layout.firstRow, s.col, last, s.col);
        lxw_chart_series* series = chart_add_series(c, categories.c_str(), values.c_str());
        chart_series_set_name(series, s.name.c_str());
    }
    chart_axis_set_name(c->x_axis, "Year");
    chart_axis_set_name(c->y_axis, chart.yAxis.c_str());
    chart_legend_set_position(c, LXW_CHART_LEGEND_BOTTOM);
    chart_show_blanks_as(c, LXW_CHART_BLANKS_AS_GAP);
    sheet.InsertChart(row, col, c, 1.3, 1.1);
}

void WriteDataSheet(Workbook& book, const DataSheet& layout) {
    Sheet sheet = book.AddSheet(layout.name);
    const int lastCol = layout.LastCol();
    if (static_cast<int>(layout.formats.size()) != lastCol) {
        throw std::logic_error("sheet " + layout.name + " has " + std::to_string(layout.formats.size()) +
                               " number formats for " + std::to_string(lastCol) + " columns");
    }
    for (int col = 1; col <= lastCol; ++col) {
        sheet.ColumnFormat(col, col, col == 1 ? 7 : 13, layout.formats[col - 1]);
    }
    sheet.Title(1, layout.title);
    // The program replaces this with the input workbook's path.
    sheet.Note(2, 1, "Input workbook: written here by Pkavra");

    for (const auto& [row, spans] : layout.groups) {
        for (const Span& span : spans) sheet.GroupHeading(row, span.first, span.last, span.text);
    }
    size_t longest = 0;
    for (int col = 1; col <= lastCol; ++col) {
        sheet.Heading(layout.headingRow, col, layout.headings[col - 1]);
        longest = std::max(longest, layout.headings[col - 1].size());
    }
    if (longest > 26) sheet.RowHeight(layout.headingRow, 45);  // three lines
    if (layout.detailRow != 0) {
        for (int col = 2; col <= lastCol; ++col) {
            sheet.ColumnUnit(layout.detailRow, col, layout.details[col - 1]);
        }
        sheet.RowHeight(layout.detailRow, 45);
    }
    if (layout.unitRow != 0) {
        for (int col = 2; col <= lastCol; ++col) {
            sheet.ColumnUnit(layout.unitRow, col, layout.units[col - 1]);
        }
    }
    sheet.FreezeAt(layout.firstRow, 2);
    sheet.PrintOnePageWide(true);

    // One empty column between the cleared area and the charts.
    const int chartCol = std::max(lastCol, layout.clearLastCol) + 2;
    int chartRow = kFirstHeadingRow;
    for (const Chart& chart : layout.charts) {
        AddChart(book, sheet, layout, chart, chartRow, chartCol);
        chartRow += 18;
    }
}

void WriteInfo(Workbook& book) {
    Sheet sheet = book.AddSheet("Info");
    sheet.ColumnWidth(1, 1, 2);
    sheet.ColumnWidth(2, 2, 26);
    sheet.ColumnWidth(3, 3, 2);
    sheet.ColumnWidth(4, 4, 70);
    sheet.Title(1, "Site and data source of the run");
    sheet.Note(2, 1, "Copied by Pkavra from the input workbook at each run.");
    sheet.Heading(4, 2, "Item");
    sheet.Heading(4, 4, "Description");
    const std::array<const char*, 13> items = {
        "Input file",         "Title",        "Source of the data", "Country",
        "Location",           "Land-use system", "Tree species",    "Crop species",
        "Soil class",         "Compiled by",  "Date of the data",   "Date of this workbook",
        "Notes"};
    for (int i = 0; i < static_cast<int>(items.size()); ++i) sheet.Label(5 + i, 2, items[i]);

    sheet.Section(19, "Site classification");
    const std::array<const char*, 7> classes = {"Climate",      "Slope",         "Drainage",
                                                "Soil parent material", "Soil texture",
                                                "Soil reaction", "Soil fertility status"};
    for (int i = 0; i < static_cast<int>(classes.size()); ++i) sheet.Label(20 + i, 2, classes[i]);
    sheet.DefineName("InfoEnv", 20, 4, 26, 4);
    sheet.PrintOnePageWide(false);
}

}  // namespace

void WriteOutputTemplate(const std::filesystem::path& file) {
    Workbook book(file);
    WriteInfo(book);
    for (const DataSheet& layout : DataSheets()) WriteDataSheet(book, layout);
    book.Close();
}

}  // namespace pkavra::templates
