#pragma once

#include "cmdline/ExitCodes.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

using cmdline::kIoError;
using cmdline::kOk;
using cmdline::kUsage;

// Ctrl+C, SIGTERM and SIGHUP call handler (which only notes the stop for the command's loop to
// see), except those the caller set to be ignored (nohup ignores SIGHUP), which stay ignored; a
// broken pipe becomes a failed write instead of ending the process.
void CatchStopSignals(void (*handler)(int));

// Runs one command line of printer-bench-cli (args without the program name).
int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

} // namespace cli
