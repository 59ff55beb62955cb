#include "ChartRanges.h"

#include <algorithm>

#include <pugixml.hpp>

#include "WorkbookXml.h"
#include "WorkbookZip.h"

namespace pkavra {

namespace {

using detail::FoldCase;
using detail::Is;

constexpr const char* kChartContentType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// The chart parts, as the content types declare them (every part of a package
// has its content type there, charts by an override of their own name).
std::vector<std::string> ChartParts(const Workbook& book) {
    const std::string name = "[Content_Types].xml";
    pugi::xml_document types;
    detail::ParseXml(types, book.part(name), book.path(), name);
    std::vector<std::string> parts;
    for (pugi::xml_node node = types.document_element().first_child(); node; node = node.next_sibling()) {
        if (!Is(node, "Override") || std::string_view(node.attribute("ContentType").value()) != kChartContentType)
            continue;
        std::string_view partName = node.attribute("PartName").value();
        if (partName.starts_with('/')) partName.remove_prefix(1);
        parts.emplace_back(partName);
    }
    return parts;
}

std::string AbsoluteCell(int row, int column) { return "$" + ColumnName(column) + "$" + std::to_string(row); }

// The reference fitted to the written area it starts in, or "" when it starts
// in none (or already ends where its area ends).
std::string FittedReference(const std::string& reference, const std::vector<WrittenArea>& written) {
    const auto ref = ParseSheetArea(reference);
    if (!ref) return {};
    const CellArea& r = ref->area;
    for (const WrittenArea& w : written) {
        const CellArea& a = w.Area;
        if (FoldCase(w.Sheet) != FoldCase(ref->sheet) || r.firstRow != a.firstRow ||
            r.firstColumn < a.firstColumn || r.lastColumn > a.lastColumn)
            continue;
        if (r.lastRow == a.lastRow) return {};
        // Keep the sheet as the chart spells it; only the corners change.
        return reference.substr(0, reference.rfind('!') + 1) + AbsoluteCell(r.firstRow, r.firstColumn) + ":" +
               AbsoluteCell(a.lastRow, r.lastColumn);
    }
    return {};
}

void CollectFormulas(const pugi::xml_node& node, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (Is(child, "f"))
            out.push_back(child);
        else
            CollectFormulas(child, out);
    }
}

// The cached points beside a reference (c:numCache, c:strCache,
// c:multiLvlStrCache) describe the old rows.
void DropCaches(pugi::xml_node ref) {
    for (pugi::xml_node child = ref.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element && detail::LocalName(child).ends_with("Cache")) ref.remove_child(child);
        child = next;
    }
}

}  // namespace

int FitChartsToData(Workbook& Book, const std::vector<WrittenArea>& Written) {
    if (Written.empty()) return 0;
    int changed = 0;
    for (const std::string& part : ChartParts(Book)) {
        pugi::xml_document chart;
        detail::ParseXml(chart, Book.part(part), Book.path(), part);
        std::vector<pugi::xml_node> formulas;
        CollectFormulas(chart, formulas);
        int changedHere = 0;
        for (pugi::xml_node f : formulas) {
            const std::string fitted = FittedReference(f.text().get(), Written);
            if (fitted.empty()) continue;
            f.text().set(fitted.c_str());
            DropCaches(f.parent());
            ++changedHere;
        }
        // An unchanged chart stays byte for byte as it was.
        if (changedHere > 0) Book.replacePart(part, detail::SerializeXml(chart));
        changed += changedHere;
    }
    return changed;
}

std::vector<WrittenArea> WrittenAreas(Workbook& Book, std::span<const OutputSheet> Sheets) {
    std::vector<WrittenArea> areas;
    for (const OutputSheet& sheet : Sheets) {
        Worksheet& ws = Book.sheet(sheet.Name);
        for (const OutputBlock& block : sheet.Blocks) {
            const OutputTable& t = block.Table;
            if (t.Rows() == 0 || t.Columns() == 0) continue;
            const Range target = block.AnchorIsRangeName ? ws.range(block.Anchor)
                                                         : ws.range(block.Anchor).resized(t.Rows(), t.Columns());
            areas.push_back({ws.name(), target.area()});
        }
    }
    return areas;
}

}  // namespace pkavra
