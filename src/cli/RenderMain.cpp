// printer-bench-render: the companion's "render" command, in a program of its own so that the
// other commands start without loading Qt.
#include "cli/Commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return cli::Render(args, stdout, stderr);
}
