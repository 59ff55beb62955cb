/*
 * Builds two pieces of chart XML by joining strings: the chart part and the drawing that places it
 * on a sheet. ScatterChartXml writes the title, then one Series block per series, then two Axis
 * blocks. Titles, series names and cell references pass through Escaped on the way. Nothing is
 * kept between calls, and no cell is read: the references go in as text, and the spreadsheet
 * program fetches the numbers when it opens the chart.
 */
#include "ScatterChart.h"

namespace pkavra {

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Works character by character, so an ampersand is replaced once and the entities it writes are
// not escaped again: "N & P <1" becomes "N &amp; P &lt;1". Apostrophes stay as they are, which
// keeps the quotes round a sheet name in a reference.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Gives only the c:tx element; the caller wraps it in c:title and adds c:overlay after it, in the
// order the chart schema asks for.
std::string RichText(const std::string& text) {
    return "<c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>" + Escaped(text) + "</a:t></a:r></a:p></c:rich></c:tx>";
}

// The index serves as both identity and drawing order, so it must differ between the series of one
// chart. The child elements follow the schema's fixed sequence: name, line, marker, x, y, smooth.
std::string Series(const ScatterSeries& s, int index) {
    const std::string i = std::to_string(index);
    std::string xml = "<c:ser><c:idx val=\"" + i + "\"/><c:order val=\"" + i + "\"/><c:tx><c:v>" + Escaped(s.Name) +
                      "</c:v></c:tx>";
    // Line widths are in EMU, 12700 to the point, so 19050 is 1.5 pt. The other branch needs the
    // explicit noFill, because the chart's lineMarker style would otherwise join the points.
    if (s.Line)
        xml += "<c:spPr><a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"808080\"/></a:solidFill>"
               "<a:prstDash val=\"dash\"/></a:ln></c:spPr><c:marker><c:symbol val=\"none\"/></c:marker>";
    else
        xml += "<c:spPr><a:ln w=\"28575\"><a:noFill/></a:ln></c:spPr>"
               "<c:marker><c:symbol val=\"circle\"/><c:size val=\"7\"/></c:marker>";
    return xml + "<c:xVal><c:numRef><c:f>" + Escaped(s.X) + "</c:f></c:numRef></c:xVal><c:yVal><c:numRef><c:f>" +
           Escaped(s.Y) + "</c:f></c:numRef></c:yVal><c:smooth val=\"0\"/></c:ser>";
}

// The two axes must name each other: `cross` is the id of the other one. No minimum or maximum is
// written, so the program scales the axis to the data.
std::string Axis(int id, int cross, const char* position, const std::string& title) {
    return "<c:valAx><c:axId val=\"" + std::to_string(id) +
           "\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/><c:axPos val=\"" +
           position + "\"/><c:majorGridlines/><c:title>" + RichText(title) +
           "<c:overlay val=\"0\"/></c:title><c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>"
           "<c:majorTickMark val=\"out\"/><c:minorTickMark val=\"none\"/><c:tickLblPos val=\"nextTo\"/>"
           "<c:crossAx val=\"" +
           std::to_string(cross) + "\"/><c:crosses val=\"autoZero\"/><c:crossBetween val=\"midCat\"/></c:valAx>";
}

}  // namespace

std::string ScatterChartXml(const std::string& title, const std::string& xTitle, const std::string& yTitle,
                            const std::vector<ScatterSeries>& series) {
    std::string xml = std::string(kDeclaration) +
                      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                      "<c:chart><c:title>" +
                      RichText(title) +
                      "<c:overlay val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/>"
                      "<c:scatterChart><c:scatterStyle val=\"lineMarker\"/><c:varyColors val=\"0\"/>";
    for (std::size_t i = 0; i < series.size(); ++i) xml += Series(series[i], static_cast<int>(i));
    // These ids must match those passed to Axis below, the x axis first.
    xml += "<c:axId val=\"1001\"/><c:axId val=\"1002\"/></c:scatterChart>";
    xml += Axis(1001, 1002, "b", xTitle) + Axis(1002, 1001, "l", yTitle);
    return xml + "</c:plotArea><c:legend><c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"
                 "<c:plotVisOnly val=\"1\"/><c:dispBlanksAs val=\"gap\"/></c:chart></c:chartSpace>";
}

std::string ChartDrawingXml(const CellArea& place) {
    // Drawings count rows and columns from 0.
    const auto corner = [](const char* tag, int row, int column) {
        // A cell in row 4, column 24 becomes row 3, col 23. The tag both opens and closes the
        // element.
        return std::string("<xdr:") + tag + "><xdr:col>" + std::to_string(column - 1) +
               "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row - 1) +
               "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + tag + ">";
    };
    // The frame's own offset and extent are zero, as the two-cell anchor decides position and
    // size.
    return std::string(kDeclaration) +
           "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><xdr:twoCellAnchor>" +
           corner("from", place.firstRow, place.firstColumn) + corner("to", place.lastRow, place.lastColumn) +
           "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
           "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
           "cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId1\"/>"
           "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
}

}  // namespace pkavra
