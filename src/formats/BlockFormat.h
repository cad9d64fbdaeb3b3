#pragma once

#include "analyzer/Analyzer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace formats {

// The analyzer's report as scripts take it, one module a format (TextBlocks.cpp,
// CsvBlocks.cpp, JsonBlocks.cpp): its name, the extensions that ask for it, a word for the
// help, and its writer. The table (BlockFormats()) is all that the commands, their help, the
// completion and the checking of --format and --report read.

// One block as a format writes it.
struct BlockRow {
    const analyzer::Block& block;
    std::int64_t position; // the net steps up to and with this block
    double sampleRate;     // samples a second, for its time
};

// The whole capture's record: its fields in their order, each with its value as text.
using SummaryFields = std::vector<std::pair<std::string, std::string>>;

// What one format writes. Each call appends to text, which the caller hands on to its stream.
class BlockWriter {
public:
    virtual ~BlockWriter() = default;
    // What goes before the first block (a CSV header), written even when no block comes.
    virtual void Begin(std::string& text) { (void)text; }
    virtual void Add(const BlockRow& row, std::string& text) = 0;
    // The whole capture in one record, written in place of the blocks (analyze --summary).
    virtual void Finish(const SummaryFields& summary, std::string& text) = 0;
};

struct BlockFormat {
    const char* name;
    const char* extensions[3]; // lower case, without the dot; unused ones nullptr
    const char* note;          // the help's words after the name, in parentheses; or nullptr
    bool words;                // Russian words: written in Windows-1251 when asked
    std::unique_ptr<BlockWriter> (*make)();
};

// The formats, in the order the help names them; the first is the default.
std::span<const BlockFormat* const> BlockFormats();

// The format of that name, or nullptr.
const BlockFormat* BlockFormatNamed(const std::string& name);

} // namespace formats
