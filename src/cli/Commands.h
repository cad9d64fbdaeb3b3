#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Each command takes its own arguments (after the command's name).
int Simulate(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Record(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Probe(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Analyze(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Report(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int ExportVcd(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int ExportSr(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
int Check(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
// Runs "render" in printer-bench-render, the one part of the companion that needs Qt; returns
// only when that fails.
int RenderInHelper(const std::vector<std::string>& args, std::FILE* err);

} // namespace cli
