#pragma once

#include "cmdline/ExitCodes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

using cmdline::kIoError;
using cmdline::kOk;
using cmdline::kUsage;

// Runs one command line of printer-bench-cli (args without the program name).
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace cli
