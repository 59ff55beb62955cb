// Build tool: writes "Input Template.xlsx" and "Output Template.xlsx" into the
// folder given on the command line (the programs' folder) and makes the
// "Data" folder beside them, where the programs put new workbooks.
#include "Templates.h"

#include <exception>
#include <filesystem>
#include <iostream>

// libxlsxwriter 1.1.4 keeps the copy it makes of a list validation's
// formula (the Observed sheet's list of quantity names) and never frees it:
// 12 bytes, once. A sanitizer build reads this hook so that the library's
// leak does not fail the build; no leak of the generator's own is hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:lxw_strdup\n"; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_templates <folder of the programs>\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder / "Data");
        pkavra::templates::WriteInputTemplate(folder / "Input Template.xlsx");
        pkavra::templates::WriteOutputTemplate(folder / "Output Template.xlsx");
    } catch (const std::exception& error) {
        std::cerr << "make_templates: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
