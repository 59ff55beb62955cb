// pkavra-run: the command-line front end of the farm model.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "UGlobalDef.h"

namespace {

constexpr const char* kUsage =
    "Usage: pkavra-run [OPTION]...\n"
    "Run the Pkavra farm model.\n"
    "\n"
    "  -h, --help      show this help and exit\n"
    "      --version   show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "pkavra-run " << PKAVRA_VERSION << "\n";
            return 0;
        }
        std::cerr << "pkavra-run: unknown option '" << arg << "'\n"
                  << "Try 'pkavra-run --help' for more information.\n";
        return 2;
    }
    pkavra::TParameterStore store;
    std::cout << "Site: " << store.SiteInfo.Gral[2] << "\n";
    return 0;
}
