// As fuzz_workbook_write, with the workbook after the plan given as a list of
// parts that the target zips itself (see FuzzSupport.h).
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace pf = pkavra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest;
    const auto ops = pf::SplitPlan(std::string_view(reinterpret_cast<const char*>(data), size), rest);
    const pf::Parts parts = pf::SplitParts(rest);
    const pf::fs::path file = pf::Scratch() / "in.xlsx";
    if (!pf::WriteZip(file, parts)) return 0;
    pf::WriteSaveReopen(file, ops, pf::ScanParts(parts));
    return 0;
}
