// The analyzer against the sample-by-sample scan the report defines, along every path this
// processor runs (the plain loop, SSE2, AVX2, each chosen as the scans choose one): the fast path
// over the whole capture, and the streaming scanner fed the same samples in pieces split
// anywhere, with and without a step sink, give exactly its blocks, and the step sink every rise.
#include "analyzer/Analyzer.h"

#include "Check.h"
#include "support/ReferenceScan.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using fuzz::Check;

namespace {

struct Collect : analyzer::BlockSink, analyzer::StepSink {
    std::vector<analyzer::Block> blocks;
    std::vector<testsupport::Rise> rises;
    void Add(const analyzer::Block& b) override { blocks.push_back(b); }
    void Steps(std::span<const analyzer::StepSpan> spans) override {
        testsupport::AppendRises(spans, rises);
    }
};

// The paths, and the one the scans took at start (the last, the fastest).
const std::vector<analyzer::ScanPath>& Paths() {
    static const std::vector<analyzer::ScanPath> paths = [] {
        auto p = analyzer::ScanPaths();
        Check(!p.empty() && analyzer::CurrentScanPath() == p.back(), __LINE__);
        return p;
    }();
    return paths;
}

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
    const auto rises = testsupport::RisesOf(samples);
    for (const analyzer::ScanPath path : Paths()) {
        Check(analyzer::UseScanPath(path) && analyzer::CurrentScanPath() == path, __LINE__);
        Collect whole;
        analyzer::AnalyzeCapture(samples, whole);
        Check(whole.blocks == reference, __LINE__);
        // Empty pieces too: a read that gave nothing changes nothing.
        Collect streamed;
        Collect stepped;
        analyzer::Scanner scan(streamed);
        analyzer::Scanner steps(stepped, &stepped);
        std::size_t at = 0;
        for (std::size_t k = 0; at < samples.size(); ++k) {
            const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
            scan.Feed(std::span(samples).subspan(at, n));
            steps.Feed(std::span(samples).subspan(at, n));
            at += n;
        }
        Check(scan.Samples() == samples.size(), __LINE__);
        Check(streamed.blocks == reference, __LINE__);
        Check(stepped.blocks == reference, __LINE__);
        Check(stepped.rises == rises, __LINE__);
        Check(scan.StepsForward() == steps.StepsForward() &&
                  scan.StepsBackward() == steps.StepsBackward() &&
                  scan.StepsForward() + scan.StepsBackward() == rises.size(),
              __LINE__);
    }
    analyzer::UseScanPath(Paths().back());
    return 0;
}
