// printer-bench-render: the companion's "render" command, in a program of its own so that the
// other commands start without loading Qt.
#include "render/Render.h"

#include "cmdline/ExitCodes.h"
#include "files/StandardStreams.h"

int main(int argc, char** argv) {
    files::GuardStandardDescriptors();
    std::FILE* out = files::CheckedStandardOutput();
    std::vector<std::string> args(argv + 1, argv + argc);
    const int code = render::Render(args, out, stderr);
    return files::FinishStandardOutput(out, stderr) ? code : cmdline::kIoError;
}
