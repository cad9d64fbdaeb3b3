// printer-bench-render: the companion's "render" command, in a program of its own so that the
// other commands start without loading Qt.
#include "cli/Cli.h"
#include "cli/Commands.h"
#include "cli/Output.h"

int main(int argc, char** argv) {
    cli::GuardStandardDescriptors();
    std::FILE* out = cli::CheckedStandardOutput();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = cli::Render(args, out, stderr);
    return cli::FinishStandardOutput(out, stderr) ? code : cli::kIoError;
}
