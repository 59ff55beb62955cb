// Build tool: writes "Input Template.xlsx" and "Output Template.xlsx" into the
// folder given on the command line (the programs' folder) and makes the
// "Data" folder beside them, where the programs put new workbooks.
#include "Templates.h"

#include <exception>
#include <filesystem>
#include <iostream>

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
