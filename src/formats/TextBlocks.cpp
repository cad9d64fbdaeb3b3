// The window's "Анализатор" lines, and the summary as "name: value" lines.
#include "formats/BlockFormat.h"

namespace formats {

namespace {

class TextBlocks : public BlockWriter {
public:
    void Add(const BlockRow& row, std::string& text) override {
        analyzer::AppendBlockLines(row.block, text);
    }
    void Finish(const SummaryFields& summary, std::string& text) override {
        for (const auto& [name, value] : summary) {
            text += name + ": " + value + "\n";
        }
    }
};

} // namespace

extern const BlockFormat kTextBlocks = {
    "text", {"txt"}, nullptr, true, [] { return std::unique_ptr<BlockWriter>(new TextBlocks); }};

} // namespace formats
