#include "cli/Cli.h"
#include "cli/Verdicts.h"
#include "files/StandardStreams.h"

int main(int argc, char** argv) {
    files::GuardStandardDescriptors();
    std::FILE* out = files::CheckedStandardOutput();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = cli::Run(args, out, stderr);
    // A check that lost its output says so with its own status: its 1 means a bad board.
    const bool written = files::FinishStandardOutput(out, stderr);
    return written || code == cli::kCheckNotRun ? code : cli::kIoError;
}
