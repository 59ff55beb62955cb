// Batch plans from the fuzz input's text: a plan is accepted, or refused with
// a PlanError whose message is one line naming the plan file; any other
// exception, a crash or a sanitizer report is a finding. Accepted plans are
// checked for what the runner relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "app/batch/BatchPlan.h"

namespace pf = pkavra::fuzz;
using namespace pkavra;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    BatchPlan plan;
    try {
        plan = ParseBatchPlan(text, pf::Scratch() / "plan.toml");
    } catch (const PlanError& e) {
        const std::string what = e.what();
        if (what.find("plan.toml") == std::string::npos) pf::Fail("a refusal that does not name the plan: " + what);
        return 0;
    }
    if (plan.Outputs.empty()) pf::Fail("a plan without outputs was accepted");
    if (plan.Years < 1 || plan.Years > MaxYears) pf::Fail("a plan with years out of range was accepted");
    for (const VariedParam& p : plan.Params) {
        if (p.Address.Entry == nullptr) pf::Fail("a parameter without its entry: " + p.Address.Name());
        if (plan.Design == DesignKind::Morris && !(p.Lo < p.Hi)) pf::Fail("a Morris range that is empty");
        if (plan.Design == DesignKind::Grid && p.Values.empty()) pf::Fail("a grid parameter without values");
    }
    if (plan.Design == DesignKind::MonteCarlo && plan.Samples < 1) pf::Fail("a Monte Carlo plan without samples");
    return 0;
}
