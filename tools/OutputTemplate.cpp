// "Output Template.xlsx": the thirteen sheets that Pkavra fills after a run.
// The program writes values only, from a fixed first data row of each sheet
// down (one row per year), and cell A2 of every data sheet (the input
// workbook's path); everything above the data (titles, group headings,
// column headings, units) and the charts come from here.
//
// Where each table goes, and every column's heading, unit and number format,
// come from the output column table (io/OutputColumns.h), which the CSV
// files, the results window and batch plans read too. Here are only what the
// template adds: titles, group headings over the columns, notes under the
// headings and the charts. A sheet without room for a row of units (data
// from row 5) shows them in its group headings.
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
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/OutputColumns.h"

namespace pkavra::templates {

namespace {

constexpr int kChartRows = 101;
constexpr int kFirstHeadingRow = 3;  // rows 1 and 2: title and input path

struct Span {
    int first;  // columns, 1-based
    int last;
    std::string text;
};

// A line chart of some columns against the year; the series take their
// columns' headings and the value axis their unit.
struct Chart {
    std::string title;
    std::vector<int> columns;
};

// What the template adds to a sheet's columns.
struct DataSheet {
    OutputSheetId id;
    std::string title;
    std::vector<std::pair<int, std::vector<Span>>> groups;  // row → headings over columns
    int headingRow;
    bool notes = false;  // a row of notes under the headings
    std::vector<Chart> charts;
};

std::vector<DataSheet> DataSheets() {
    using S = OutputSheetId;
    std::vector<DataSheet> sheets;
    sheets.push_back({S::Growth,
                      "Growth: actual yearly growth of the plant parts (weighted by the areas' fractions)",
                      {{3, {{2, 7, "Tree"}, {8, 13, "Crop"}, {14, 16, "Farm"}}}},
                      4,
                      false,
                      {{"Plant growth", {7, 13, 16}}}});
    sheets.push_back({S::Resid,
                      "Residues: litter, prunings and cut residues of the plant parts",
                      {{3, {{2, 5, "Tree"}, {6, 9, "Crop"}, {10, 12, "Totals"}}}},
                      4,
                      false,
                      {{"Residues", {10, 11, 12}}}});
    sheets.push_back({S::Harvest,
                      "Harvest: harvested dry matter of the above-ground parts (cuts included)",
                      {{3, {{2, 4, "Tree"}, {5, 7, "Crop"}}}},
                      4,
                      false,
                      {{"Harvest", {2, 3, 4, 5, 6, 7}}}});
    sheets.push_back({S::StBiom,
                      "Standing biomass and organic carbon of the farm",
                      {{3, {{2, 3, "Standing biomass"}, {4, 6, "Organic carbon"}}}},
                      4,
                      false,
                      {{"Standing biomass", {2, 3}}, {"Organic carbon", {4, 5, 6}}}});

    // Soil organic carbon, nitrogen and phosphorus share one layout; nitrogen
    // has two more columns (the yearly gain and the C:N ratio).
    const auto organic = [](S id, const std::string& element, bool nitrogen) {
        std::vector<Span> groups{{2, 4, "Soil organic " + element}, {5, nitrogen ? 11 : 10, "Flows of the year"}};
        if (nitrogen) groups.push_back({12, 12, "Ratio"});
        return DataSheet{id,
                         "Soil organic " + element + " of the farm (first row: the start of the run, year 0)",
                         {{3, groups}},
                         4,
                         false,
                         {{"Soil organic " + element, {2, 3, 4}}}};
    };
    sheets.push_back(organic(S::SoilC, "carbon", false));
    sheets.push_back(organic(S::OrgN, "nitrogen", true));
    sheets.push_back(organic(S::OrgP, "phosphorus", false));

    const std::vector<std::pair<int, std::vector<Span>>> mineralGroups{
        {3, {{2, 6, "Inputs to the mineral pool"}, {7, 9, "Removals from the mineral pool"}, {11, 12, "Sums"}}}};
    DataSheet minN{S::MinN, "Mineral nitrogen of the farm: yearly flows", mineralGroups, 4, true,
                   {{"Mineral nitrogen flows", {11, 12, 9, 7}}}};
    minN.groups[0].second.push_back({10, 10, "Fixation"});
    DataSheet minP{S::MinP, "Mineral phosphorus of the farm (first row: the start of the run, year 0)",
                   mineralGroups, 4, true,
                   {{"Mineral phosphorus", {10}}, {"Mineral phosphorus flows", {11, 12, 9}}}};
    minP.groups[0].second.push_back({10, 10, "Pool"});
    sheets.push_back(minN);
    sheets.push_back(minP);

    sheets.push_back({S::NutBal,
                      "Nutrient balance: demand of the plants' potential growth and supply",
                      {{3, {{2, 7, "Nitrogen"}, {8, 13, "Phosphorus"}}},
                       {4,
                        {{2, 3, "Tree"}, {4, 5, "Crop"}, {6, 7, "Farm"}, {8, 9, "Tree"}, {10, 11, "Crop"},
                         {12, 13, "Farm"}}}},
                      5,
                      false,
                      {{"Nitrogen demand and supply", {6, 7}}, {"Phosphorus demand and supply", {12, 13}}}});
    sheets.push_back({S::Erosion,
                      "Erosion of the farm",
                      {{3, {{2, 8, "Erosion factors"}, {9, 9, "Farm"}, {10, 13, "Tree area (per ha of tree area)"}}}},
                      4,
                      false,
                      {{"Soil erosion", {9}}}});
    sheets.push_back({S::SoilProp,
                      "Soil properties of the farm",
                      {{3, {{2, 2, "Soil"}, {3, 5, "Topsoil organic content"}, {6, 6, "Mineral"}}}},
                      4,
                      false,
                      {{"Soil depth", {2}}, {"Topsoil organic carbon", {3}}}});
    return sheets;
}

const OutputColumn& ColumnOf(const DataSheet& layout, int col) {
    const std::span<const OutputColumn> columns = OutputColumnsOf(layout.id);
    if (col < 1 || col > static_cast<int>(columns.size()))
        throw std::logic_error("sheet " + std::string(OutputSheetLayoutOf(layout.id).Name) + " has no column " +
                               std::to_string(col));
    return columns[static_cast<std::size_t>(col - 1)];
}

std::string SheetName(const DataSheet& layout) { return std::string(OutputSheetLayoutOf(layout.id).Name); }

// The one unit of the columns first..last; std::logic_error when they differ.
std::string UnitOf(const DataSheet& layout, const std::vector<int>& columns) {
    const std::string unit(ColumnOf(layout, columns.front()).Unit);
    for (int col : columns)
        if (ColumnOf(layout, col).Unit != unit)
            throw std::logic_error("sheet " + SheetName(layout) + ": columns of different units share a heading or chart");
    return unit;
}

std::vector<int> Columns(int first, int last) {
    std::vector<int> out;
    for (int col = first; col <= last; ++col) out.push_back(col);
    return out;
}

// The last column of the area the program clears.
int ClearLastCol(const DataSheet& layout) {
    const std::string_view range = OutputSheetLayoutOf(layout.id).ClearRange;
    const std::string_view last = range.substr(range.find(':') + 1);
    int col = 0;
    for (char c : last) {
        if (c < 'A' || c > 'Z') break;
        col = col * 26 + (c - 'A' + 1);
    }
    return col;
}

void AddChart(Workbook& book, Sheet& sheet, const DataSheet& layout, const Chart& chart, int row, int col) {
    lxw_chart* c = book.AddLineChart();
    chart_title_set_name(c, chart.title.c_str());
    const std::string name = SheetName(layout);
    const int firstRow = OutputSheetLayoutOf(layout.id).FirstRow;
    const int last = firstRow + kChartRows - 1;
    const std::string categories = '=' + AreaReference(name, firstRow, 1, last, 1);
    for (int column : chart.columns) {
        const std::string values = '=' + AreaReference(name, firstRow, column, last, column);
        lxw_chart_series* series = chart_add_series(c, categories.c_str(), values.c_str());
        chart_series_set_name(series, std::string(ColumnOf(layout, column).Heading).c_str());
    }
    chart_axis_set_name(c->x_axis, "Year");
    chart_axis_set_name(c->y_axis, UnitOf(layout, chart.columns).c_str());
    chart_legend_set_position(c, LXW_CHART_LEGEND_BOTTOM);
    chart_show_blanks_as(c, LXW_CHART_BLANKS_AS_GAP);
    sheet.InsertChart(row, col, c, 1.3, 1.1);
}

// Under the headings: the column's note, or how a sum is made ("B + C + D").
std::string NoteOf(const OutputColumn& column) {
    if (!column.Note.empty()) return std::string(column.Note);
    return column.Source == ValueSource::Sum ? ValueText(column) : std::string();
}

void WriteDataSheet(Workbook& book, const DataSheet& layout) {
    const std::string name = SheetName(layout);
    const int firstRow = OutputSheetLayoutOf(layout.id).FirstRow;
    const int lastCol = static_cast<int>(OutputColumnsOf(layout.id).size());
    // Units have a row of their own just above the data where there is room
    // for it under the headings (and notes); else they ride on the groups.
    const int unitRow = firstRow - 1 > layout.headingRow + (layout.notes ? 1 : 0) ? firstRow - 1 : 0;

    Sheet sheet = book.AddSheet(name);
    for (int col = 1; col <= lastCol; ++col) {
        sheet.ColumnFormat(col, col, col == 1 ? 7 : 13, std::string(ColumnOf(layout, col).Format));
    }
    sheet.Title(1, layout.title);
    // The program replaces this with the input workbook's path.
    sheet.Note(2, 1, "Input workbook: written here by Pkavra");

    for (const auto& [row, spans] : layout.groups) {
        for (const Span& span : spans) {
            const bool unitHere = unitRow == 0 && row == layout.headingRow - 1;
            const std::string text =
                unitHere ? span.text + " (" + UnitOf(layout, Columns(span.first, span.last)) + ")" : span.text;
            sheet.GroupHeading(row, span.first, span.last, text);
        }
    }
    size_t longest = 0;
    for (int col = 1; col <= lastCol; ++col) {
        const std::string heading(ColumnOf(layout, col).Heading);
        sheet.Heading(layout.headingRow, col, heading);
        longest = std::max(longest, heading.size());
    }
    if (longest > 26) sheet.RowHeight(layout.headingRow, 45);  // three lines
    if (layout.notes) {
        for (int col = 2; col <= lastCol; ++col) sheet.ColumnUnit(layout.headingRow + 1, col, NoteOf(ColumnOf(layout, col)));
        sheet.RowHeight(layout.headingRow + 1, 45);
    }
    if (unitRow != 0) {
        for (int col = 2; col <= lastCol; ++col) sheet.ColumnUnit(unitRow, col, std::string(ColumnOf(layout, col).Unit));
    }
    sheet.FreezeAt(firstRow, 2);
    sheet.PrintOnePageWide(true);

    // One empty column between the cleared area and the charts.
    const int chartCol = std::max(lastCol, ClearLastCol(layout)) + 2;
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
