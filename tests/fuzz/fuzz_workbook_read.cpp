// Opens a workbook from the fuzz input's bytes and reads every sheet's cells
// and every defined name. Reading must never change the file.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace pf = pkavra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const pf::fs::path file = pf::Scratch() / "in.xlsx";
    pf::WriteFile(file, bytes);
    pf::ReadWorkbook(file, pf::ScanParts(pf::ReadZipParts(bytes)));
    return 0;
}
