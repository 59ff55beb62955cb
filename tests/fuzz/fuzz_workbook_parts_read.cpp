// As fuzz_workbook_read, with the workbook given as a list of parts that the
// target zips itself (see FuzzSupport.h), so that mutations reach the XML.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace pf = pkavra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::Parts parts = pf::SplitParts(std::string_view(reinterpret_cast<const char*>(data), size));
    const pf::fs::path file = pf::Scratch() / "in.xlsx";
    if (!pf::WriteZip(file, parts)) return 0;
    pf::ReadWorkbook(file, pf::ScanParts(parts));
    return 0;
}
