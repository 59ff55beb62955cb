// Helpers for the input reader and writer tests: input workbooks made from
// the template that the build writes, changed through the workbook layer or,
// for what the layer cannot change (sheets and names), by editing the
// package's xl/workbook.xml.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>

#include "io/Workbook.h"
#include "WorkbookTestSupport.h"

namespace pkavra::test {

inline fs::path InputTemplatePath() { return fs::path(PKAVRA_BINARY_DIR) / "bin" / "Input Template.xlsx"; }

// A copy of the input template at `target`, changed by `edit` first.
inline fs::path MakeInput(const fs::path& target, const std::function<void(Workbook&)>& edit = {}) {
    Workbook book(InputTemplatePath());
    if (edit) edit(book);
    book.saveAs(target);
    return target;
}

// Rewrites xl/workbook.xml of the package with `edit`.
inline void EditWorkbookPart(const fs::path& file, const std::function<std::string(const std::string&)>& edit) {
    Parts parts = ReadZip(file);
    bool found = false;
    for (auto& [name, content] : parts) {
        if (name != "xl/workbook.xml") continue;
        const std::string changed = edit(content);
        if (changed == content) throw std::runtime_error("the edit changed nothing in xl/workbook.xml");
        content = changed;
        found = true;
    }
    if (!found) throw std::runtime_error("no xl/workbook.xml in " + file.string());
    WriteZip(file, parts);
}

// Takes a sheet out of the workbook's list of sheets; its part stays in the package.
inline void RemoveSheet(const fs::path& file, const std::string& sheet) {
    EditWorkbookPart(file, [&](const std::string& xml) {
        return std::regex_replace(xml, std::regex("<sheet name=\"" + sheet + "\"[^>]*/>"), "");
    });
}

// Removes a defined name.
inline void RemoveName(const fs::path& file, const std::string& name) {
    EditWorkbookPart(file, [&](const std::string& xml) {
        return std::regex_replace(xml, std::regex("<definedName name=\"" + name + "\">[^<]*</definedName>"), "");
    });
}

// Points a defined name at another reference, such as "'LandUse'!$C$4:$C$5".
inline void RedefineName(const fs::path& file, const std::string& name, const std::string& reference) {
    std::string literal;  // a "$" of the reference must not start a group reference
    for (char c : reference) literal += c == '$' ? std::string("$$") : std::string(1, c);
    EditWorkbookPart(file, [&](const std::string& xml) {
        return std::regex_replace(xml, std::regex("(<definedName name=\"" + name + "\">)[^<]*(</definedName>)"),
                                  "$1" + literal + "$2");
    });
}

// The number in a cell ("Soil", "C10"); empty cells give nullopt.
inline std::optional<double> CellNumberAt(Workbook& book, const std::string& sheet, const std::string& cell) {
    const CellValue v = book.sheet(sheet).range(cell).cellValue();
    if (v.isEmpty()) return std::nullopt;
    return v.number();
}

}  // namespace pkavra::test
