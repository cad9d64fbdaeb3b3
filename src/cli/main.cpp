#include "cli/Cli.h"
#include "cli/Output.h"

int main(int argc, char** argv) {
    cli::GuardStandardDescriptors();
    std::FILE* out = cli::CheckedStandardOutput();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = cli::Run(args, out, stderr);
    return cli::FinishStandardOutput(out, stderr) ? code : cli::kIoError;
}
