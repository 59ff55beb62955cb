/*
 * Gives plan readers typed access to a parsed TOML tree and ends with a PlanError at the first
 * thing that does not fit. The getters share one pattern: a missing key yields null or nullopt, so
 * the caller can apply its default, while a value of the wrong type goes to Fail. ReadBase builds
 * on them to read the [base] table, with Site checking the classification. Warn alone lets reading
 * go on, by adding to the caller's list.
 */
#include "PlanToml.h"

#include <algorithm>
#include <cmath>

namespace pkavra {

namespace fs = std::filesystem;

void PlanToml::Fail(const toml::node* at, const std::string& what) const {
    std::string where = file_.string();
    if (at != nullptr && at->source().begin.line > 0) where += ":" + std::to_string(at->source().begin.line);
    throw PlanError(where + ": " + what);
}

void PlanToml::Warn(const toml::node* at, const std::string& what) {
    std::string where = file_.string();
    if (at != nullptr && at->source().begin.line > 0) where += ":" + std::to_string(at->source().begin.line);
    warnings_.push_back(where + ": " + what);
}

// Stops at the first unknown key it meets, so a plan with several is corrected one message at a
// time. `what` names the table in the message, such as "[base]".
void PlanToml::Keys(const toml::table& t, std::initializer_list<std::string_view> allowed, const std::string& what) const {
    for (const auto& [key, node] : t)
        if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
            std::string list;
            for (std::string_view a : allowed) {
                if (!list.empty()) list.append(", ");
                list.append(a);
            }
            Fail(&node, "unknown key \"" + std::string(key.str()) + "\" in " + what + " (known: " + list + ")");
        }
}

const toml::table* PlanToml::Table(const toml::table& t, std::string_view key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return nullptr;
    if (!n->is_table()) Fail(n, "\"" + std::string(key) + "\" must be a table ([" + std::string(key) + "])");
    return n->as_table();
}

// Looks at the top level of the plan only, unlike Table, which takes the table to search.
const toml::array* PlanToml::Tables(std::string_view key) const {
    const toml::node* n = root_.get(key);
    if (n == nullptr) return nullptr;
    if (!n->is_array_of_tables()) Fail(n, "\"" + std::string(key) + "\" must be tables ([[" + std::string(key) + "]])");
    return n->as_array();
}

std::optional<std::string> PlanToml::Text(const toml::table& t, std::string_view key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    if (!n->is_string()) Fail(n, "\"" + std::string(key) + "\" must be a text in quotes");
    return n->value<std::string>();
}

// Integers are accepted as well, so 5 is read as 5.0.
std::optional<double> PlanToml::Number(const toml::table& t, std::string_view key) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    if (!n->is_number()) Fail(n, "\"" + std::string(key) + "\" must be a number");
    const double v = *n->value<double>();
    // TOML has literals for inf and nan, which count as numbers and would otherwise get through.
    if (!std::isfinite(v)) Fail(n, "\"" + std::string(key) + "\" must be a finite number");
    return v;
}

// Both bounds are allowed values. A float is refused even when it is whole, such as 5.0.
std::optional<std::int64_t> PlanToml::Whole(const toml::table& t, std::string_view key, std::int64_t lo,
                                            std::int64_t hi) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return std::nullopt;
    if (!n->is_integer()) Fail(n, "\"" + std::string(key) + "\" must be a whole number");
    const std::int64_t v = *n->value<std::int64_t>();
    if (v < lo || v > hi)
        Fail(n, "\"" + std::string(key) + "\" must lie between " + std::to_string(lo) + " and " + std::to_string(hi) +
                    ", not " + std::to_string(v));
    return v;
}

// For a plan /runs/plan.toml, "in.xlsx" becomes /runs/in.xlsx, whatever the working directory.
// Whether the file exists is not checked here.
fs::path PlanToml::PathFrom(const std::string& text) const {
    const fs::path p(text);
    return p.is_absolute() ? p : file_.parent_path() / p;
}

ParamAddress PlanToml::Address(const toml::node* at, std::string_view name) const {
    try {
        return ParseParamAddress(name);
    } catch (const std::invalid_argument& e) {
        // Turns the parser's complaint into a PlanError with the plan's line. Fail does not
        // return, so no value is needed after it.
        Fail(at, e.what());
    }
}

PlanBase PlanToml::ReadBase() const {
    PlanBase b;
    const toml::table* base = Table(root_, "base");
    if (base == nullptr) return b;
    Keys(*base, {"input", "site", "years"}, "[base]");
    if (auto input = Text(*base, "input")) {
        b.Input = PathFrom(*input);
        // The key is known to exist, since Text has just returned its value. The line is kept for
        // messages about the workbook once the TOML node is out of reach.
        b.InputLine = static_cast<int>(base->get("input")->source().begin.line);
    }
    if (const toml::node* site = base->get("site")) b.Site = Site(site);
    // Checked after both are read, so a malformed site list is reported before the conflict is.
    if (b.Input && b.Site) Fail(base->get("site"), "[base] takes an input workbook or a site classification, not both");
    if (auto years = Whole(*base, "years", 1, MaxYears)) b.Years = static_cast<int>(*years);
    return b;
}

SiteChoice PlanToml::Site(const toml::node* n) const {
    const toml::array* a = n->as_array();
    int v[7] = {};
    // as_array gives null for any other type, so this one test covers both a wrong type and a
    // wrong length.
    if (a == nullptr || a->size() != 7)
        Fail(n, "\"site\" must list seven whole numbers: climate, slope, drainage, parent material, texture, "
                "reaction, fertility, such as [2, 2, 0, 0, 0, 2, 1]");
    for (std::size_t i = 0; i < 7; ++i) {
        const auto x = (*a)[i].value<std::int64_t>();
        // The type is tested as well because value() also converts, for instance 2.0 to 2.
        if (!(*a)[i].is_integer() || !x) Fail(n, "\"site\" must list seven whole numbers");
        v[i] = static_cast<int>(*x);
    }
    // The order of the list in the plan is the order of SiteChoice's fields.
    const SiteChoice c{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    // An empty text means that the values are in range; otherwise it says what is wrong and
    // becomes part of the message.
    if (const std::string problem = SiteChoiceRangeError(c); !problem.empty()) Fail(n, "\"site\": " + problem);
    return c;
}

}  // namespace pkavra
