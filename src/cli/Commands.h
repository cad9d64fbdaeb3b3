#pragma once

#include "cmdline/Options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Each command: its command line, and its work once the line is parsed.
cmdline::Spec SimulateSpec();
int Simulate(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec RecordSpec();
int Record(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec ProbeSpec();
int Probe(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec AnalyzeSpec();
int Analyze(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec ExportVcdSpec();
int ExportVcd(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec ExportSrSpec();
int ExportSr(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec ReportSpec();
int Report(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Spec CheckSpec();
int Check(const cmdline::Options& options, std::FILE* out, std::FILE* err);
// Runs "render" in printer-bench-render, the one part of the companion that needs Qt; returns
// only when that fails.
int RenderInHelper(const std::vector<std::string>& args, std::FILE* err);

} // namespace cli
