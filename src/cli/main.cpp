#include "cli/Cli.h"
#include "files/StandardStreams.h"

int main(int argc, char** argv) {
    files::GuardStandardDescriptors();
    std::FILE* out = files::CheckedStandardOutput();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = cli::Run(args, out, stderr);
    return files::FinishStandardOutput(out, stderr) ? code : cli::kIoError;
}
