// Reading the TOML plan files of the commands that run the model many times
// (batches, calibrations): each node's line for the messages, the checks of
// keys and of value types, and the tables they share ([base] and the names
// of parameter cells).
//
//   class MyReader : PlanToml { ... Keys(root_, {"base", ...}, "the plan"); ... };
//
// Everything here fails with a PlanError that names the plan file and the
// node's line: "plan.toml:12: \"years\" must be a whole number".
#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BatchPlan.h"

namespace pkavra {

// The plan's [base]: an input workbook, a site classification's defaults, or
// (neither given) the example input workbook; and the years to run.
struct PlanBase {
    std::optional<std::filesystem::path> Input;
    int InputLine = 0;  // the plan's line that names it
    std::optional<SiteChoice> Site;
    std::optional<int> Years;
};

class PlanToml {
public:
    // `warnings` receives what Warn reports, "plan.toml:12: ...".
    PlanToml(const toml::table& root, const std::filesystem::path& file, std::vector<std::string>& warnings)
        : root_(root), file_(file), warnings_(warnings) {}

    [[noreturn]] void Fail(const toml::node* at, const std::string& what) const;
    void Warn(const toml::node* at, const std::string& what);

    // Fails on a key of `t` that is not allowed, listing the known ones.
    void Keys(const toml::table& t, std::initializer_list<std::string_view> allowed, const std::string& what) const;
    // The value of a key, or nullopt when it is missing; fails when it has another type.
    const toml::table* Table(const toml::table& t, std::string_view key) const;
    const toml::array* Tables(std::string_view key) const;  // [[key]] of the plan
    std::optional<std::string> Text(const toml::table& t, std::string_view key) const;
    std::optional<double> Number(const toml::table& t, std::string_view key) const;
    std::optional<std::int64_t> Whole(const toml::table& t, std::string_view key, std::int64_t lo, std::int64_t hi) const;

    // A path of the plan, taken from the plan's folder unless absolute.
    std::filesystem::path PathFrom(const std::string& text) const;
    // A parameter cell by its name ("BaseNPP[1,2]"), as ParseParamAddress reads it.
    ParamAddress Address(const toml::node* at, std::string_view name) const;

    // The plan's [base] (input, site, years); nothing given: all empty.
    PlanBase ReadBase() const;
    SiteChoice Site(const toml::node* n) const;

protected:
    const toml::table& root_;
    std::filesystem::path file_;

private:
    std::vector<std::string>& warnings_;
};

}  // namespace pkavra
