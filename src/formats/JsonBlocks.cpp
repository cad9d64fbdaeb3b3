// JSON Lines: one object a block; the summary as one object. ASCII.
#include "formats/BlockFormat.h"
#include "formats/Fields.h"

namespace formats {

namespace {

// Builds each object by hand with no spaces and no line break inside, so that one line stays one
// object. The fields follow the order of BlockFields in Fields.h, where the CSV header's words
// are.
class JsonBlocks : public BlockWriter {
public:
    void Add(const BlockRow& row, std::string& text) override {
        const analyzer::Block& b = row.block;
        // Writes what comes before a value: the opening brace for the first field, a comma for a
        // later one. The name goes in unescaped.
        auto field = [&](const char* name, bool first = false) {
            text += first ? "{\"" : ",\"";
            text += name;
            text += "\":";
        };
        field("index", true);
        AppendNumber(text, b.index);
        field("seconds");
        AppendSeconds(text, b.index, row.sampleRate);
        field("steps");
        AppendNumber(text, b.stepDifference);
        field("position");
        AppendNumber(text, row.position);
        for (const board::Line& s : board::kSensors) {
            field(s.name);
            // The masked bits are tested for nonzero, so the output is 1 whichever bit the mask
            // holds.
            text += (b.sample & s.mask) ? '1' : '0';
        }
        field("changed");
        text += '[';
        AppendChanged(text, b.marks, ',', "\"");
        text += ']';
        field("initial_state");
        text += board::IsInitialState(b.sample) ? '1' : '0';
        text += "}\n";
    }
    // Values go in as they stand, without quotes, so each must already be JSON text: the pair
    // blocks and 12 gives "blocks":12.
    void Finish(const SummaryFields& summary, std::string& text) override {
        for (std::size_t i = 0; i < summary.size(); ++i) {
            text += (i ? ",\"" : "{\"") + summary[i].first + "\":" + summary[i].second;
        }
        text += "}\n";
    }
};

} // namespace

extern const BlockFormat kJsonBlocks = {"json", {"json", "jsonl"}, "JSON Lines, one object a block",
                                        false,
                                        [] { return std::unique_ptr<BlockWriter>(new JsonBlocks); }};

} // namespace formats
