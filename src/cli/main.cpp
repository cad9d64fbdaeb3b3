#include "cmdline/Main.h"
#include "cli/Cli.h"

int main(int argc, char** argv) {
    return cmdline::Main(argc, argv, cli::Run);
}
