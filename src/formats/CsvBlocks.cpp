// One CSV row a block under a header; the summary as a header and one row. ASCII.
#include "formats/BlockFormat.h"
#include "formats/Fields.h"

namespace formats {

namespace {

class CsvBlocks : public BlockWriter {
public:
    void Begin(std::string& text) override {
        text += BlockFields();
        text += '\n';
    }
    // The values must keep the order of the column names that Begin takes from BlockFields(); a
    // column added in one place needs its match in the other.
    void Add(const BlockRow& row, std::string& text) override {
        const analyzer::Block& b = row.block;
        AppendNumber(text, b.index);
        text += ',';
        AppendSeconds(text, b.index, row.sampleRate);
        text += ',';
        AppendNumber(text, b.stepDifference);
        text += ',';
        AppendNumber(text, row.position);
        for (const board::Line& s : board::kSensors) {
            text += ',';
            text += (b.sample & s.mask) ? '1' : '0';
        }
        text += ',';
        AppendChanged(text, b.marks, '+', "");
        text += ',';
        text += board::IsInitialState(b.sample) ? '1' : '0';
        text += '\n';
    }
    void Finish(const SummaryFields& summary, std::string& text) override {
        // Names on one line and values on the next, with a comma before each but the first: a=1
        // and b=2 give "a,b" and "1,2". Nothing is quoted, so no name or value may hold a comma.
        for (std::size_t i = 0; i < summary.size(); ++i) {
            text += (i ? "," : "") + summary[i].first;
        }
        text += "\n";
        for (std::size_t i = 0; i < summary.size(); ++i) {
            text += (i ? "," : "") + summary[i].second;
        }
        text += "\n";
    }
};

} // namespace

// A const object is local to its file by default; extern lets the table in BlockFormats.cpp link
// to it.
extern const BlockFormat kCsvBlocks = {
    "csv", {"csv"}, nullptr, false, [] { return std::unique_ptr<BlockWriter>(new CsvBlocks); }};

} // namespace formats
