#pragma once

#include <cstdio>

namespace program {

// The window takes no command line beyond --help and --version (-h, -V): it prints the help or
// the version on out and returns 0, says "unknown option" (or "unexpected argument") on err and
// returns 2 for anything else, and returns -1 when there are no arguments: start the window.
int HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace program
