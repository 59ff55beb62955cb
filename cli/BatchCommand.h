// pkavra-run batch PLAN.toml ... and pkavra-run merge PLAN.toml ...:
// many runs from a plan file, on all cores, with a progress bar on a terminal.
#pragma once

namespace pkavra {

// argv[1] is "batch" or "merge". Returns the exit status: 0 done, 1 failed,
// 2 a bad command line or plan (nothing written), 130 stopped by Ctrl+C.
int BatchMain(int argc, char** argv);

}  // namespace pkavra
