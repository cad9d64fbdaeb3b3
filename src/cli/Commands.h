#pragma once

#include <cstdio>
#include <string>
#include <vector>

class QCommandLineParser;

namespace cli {

// Each command takes its own arguments (after the command's name).
int Simulate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Parses a command's options; on failure prints the message and the command's help to err.
// Returns false when the command should end with `code` (0 after --help, 2 after bad options).
bool ParseOptions(QCommandLineParser& parser, const std::string& command,
                  const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                  int* code);

// Whether the stream is a terminal, for progress display.
bool IsTerminal(std::FILE* f);

} // namespace cli
