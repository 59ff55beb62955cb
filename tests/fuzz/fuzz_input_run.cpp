// The whole input path from the fuzz input's bytes: open the input workbook,
// read its five sheets into the parameter store, check the parameters and run
// 100 years. Refusals (a workbook or cell error, a parameter problem) are
// fine; a crash, an escaping exception or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "app/FarmSession.h"

namespace pf = pkavra::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pf::fs::path file = pf::Scratch() / "input.xlsx";
    pf::WriteFile(file, std::string_view(reinterpret_cast<const char*>(data), size));
    try {
        pkavra::FarmSession session(pkavra::ProgramFiles(pf::Scratch().path()));
        if (!session.OpenInput(file).empty()) return 0;  // a sheet is missing
        session.RunYears(pkavra::MaxYears);
    } catch (const pkavra::FileError&) {
    } catch (const pkavra::CommandError&) {
    }
    return 0;
}
