#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class QCommandLineParser;

namespace cli {

// Each command takes its own arguments (after the command's name).
int Simulate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// Reads the first 16,777,215 bytes of a capture into the program's buffer, as a load does; a
// note on err for a longer file. False, with a message, when it cannot be read.
bool ReadCapture(const std::string& path, std::uint32_t* length, std::FILE* err,
                 const char* command);

// Parses a command's options; on failure prints the message and the command's help to err.
// Returns false when the command should end with `code` (0 after --help, 2 after bad options).
bool ParseOptions(QCommandLineParser& parser, const std::string& command,
                  const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                  int* code);

// Whether the stream is a terminal, for progress display.
bool IsTerminal(std::FILE* f);

} // namespace cli
