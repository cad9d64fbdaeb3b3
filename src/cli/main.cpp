#include "cli/Cli.h"
#include "cmdline/ExitCodes.h"
#include "cmdline/Main.h"

int main(int argc, char** argv) {
    // A check that lost its output says so with its own status: its 1 means a bad board.
    return cmdline::Main(argc, argv, cli::Run, cmdline::kCheckNotRun);
}
