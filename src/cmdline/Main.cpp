/*
 * Runs a command between guarding the standard descriptors and finishing standard output, so that
 * even a write failing at the very end reaches the exit status.
 */
#include "cmdline/Main.h"

#include "cmdline/ExitCodes.h"
#include "cmdline/Options.h"
#include "files/StandardStreams.h"

namespace cmdline {

int Main(int argc, char** argv,
         int (*run)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err),
         int kept) {
    files::GuardStandardDescriptors();
    std::FILE* out = files::CheckedStandardOutput();
    const int code = run(std::vector<std::string>(argv + 1, argv + argc), out, stderr);
    if (const std::string failed = files::FinishStandardOutput(out); !failed.empty()) {
        std::fprintf(stderr, "printer-bench-cli: %s\n", failed.c_str());
        // Asked only after run, since RunCommand sets this status.
        return code == kept ? code : OutputFailureStatus();
    }
    return code;
}

} // namespace cmdline
