#pragma once

#include "cmdline/Options.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

// Each command: its command line, and its work once the line is parsed.
cmdline::Definition SimulateDefinition();
int Simulate(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition RecordDefinition();
int Record(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition ProbeDefinition();
int Probe(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition AnalyzeDefinition();
int Analyze(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition ExportVcdDefinition();
int ExportVcd(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition ExportSrDefinition();
int ExportSr(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition ReportDefinition();
int Report(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition ResultsDefinition();
int Results(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition CheckDefinition();
int Check(const cmdline::Options& options, std::FILE* out, std::FILE* err);
cmdline::Definition StationDefinition();
int StationRun(const cmdline::Options& options, std::FILE* out, std::FILE* err);
// Runs "render" in printer-bench-render, the one part of the companion that needs Qt; returns
// only when that fails.
int RenderInHelper(const std::vector<std::string>& args, std::FILE* err);

} // namespace cli
