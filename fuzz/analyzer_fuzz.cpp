// The analyzer against the sample-by-sample scan the report defines: the quiet-span fast path
// over the whole capture, and the streaming scanner fed the same samples in pieces split
// anywhere, give exactly its blocks.
#include "analyzer/Analyzer.h"

#include "Check.h"
#include "support/ReferenceScan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using fuzz::Check;

namespace {

struct Collect : analyzer::BlockSink {
    std::vector<analyzer::Block> blocks;
    void Add(const analyzer::Block& b) override { blocks.push_back(b); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Piece sizes taken in turn; the last is never empty, so that the feeding ends.
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(i == 3 ? 1 : 0, 200));
    }
    const std::vector<std::uint8_t> samples = in.ConsumeRemainingBytes<std::uint8_t>();
    const auto reference = testsupport::SampleBySample(samples);
    Collect whole;
    analyzer::AnalyzeCapture(samples, whole);
    Check(whole.blocks == reference, __LINE__);
    // Empty pieces too: a read that gave nothing changes nothing.
    Collect streamed;
    analyzer::Scanner scan(streamed);
    std::size_t at = 0;
    for (std::size_t k = 0; at < samples.size(); ++k) {
        const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
        scan.Feed(std::span(samples).subspan(at, n));
        at += n;
    }
    Check(scan.Samples() == samples.size(), __LINE__);
    Check(streamed.blocks == reference, __LINE__);
    return 0;
}
