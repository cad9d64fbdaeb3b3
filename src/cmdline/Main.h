#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace cmdline {

// A program's main: standard descriptors that are closed at start guarded, standard output
// checked, run given the arguments after the program's name; a failed write to standard output
// is reported once, at the end, and ends the program with the running command's status for it
// (OutputFailureStatus: kIoError, or check's 3), unless run ended with kept (a code of its own
// that already says the run failed).
int Main(int argc, char** argv,
         int (*run)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err),
         int kept = -1);

} // namespace cmdline
