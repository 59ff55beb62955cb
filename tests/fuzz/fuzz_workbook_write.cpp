// Writes values into the sheets of a workbook given by the fuzz input, saves
// it and opens it again (see WriteSaveReopen). The input is a plan of writes
// (SplitPlan) followed by the workbook's bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace pf = pkavra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes;
    const auto ops = pf::SplitPlan(std::string_view(reinterpret_cast<const char*>(data), size), bytes);
    const pf::fs::path file = pf::Scratch() / "in.xlsx";
    pf::WriteFile(file, bytes);
    pf::WriteSaveReopen(file, ops, pf::ScanParts(pf::ReadZipParts(bytes)));
    return 0;
}
