#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Each command takes its own arguments (after the command's name).
int Simulate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Analyze(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Render(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// Runs "render" in printer-bench-render, the one part of the companion that needs Qt; returns
// only when that fails.
int RenderInHelper(const std::vector<std::string>& args, std::FILE* err);

// Reads the first 16,777,215 bytes of a capture into the program's buffer, as a load does; a
// note on err for a longer file. False, with a message, when it cannot be read.
bool ReadCapture(const std::string& path, std::uint32_t* length, std::FILE* err,
                 const char* command);

} // namespace cli
