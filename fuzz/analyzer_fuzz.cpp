// The analyzer's quiet-span fast path against the sample-by-sample scan the report defines.
#include "analyzer/Analyzer.h"

#include "support/ReferenceScan.h"

#include <cstdlib>
#include <vector>

namespace {

struct Collect : analyzer::BlockSink {
    std::vector<analyzer::Block> blocks;
    void Add(const analyzer::Block& b) override { blocks.push_back(b); }
};

bool Same(const analyzer::Block& a, const analyzer::Block& b) {
    return a.index == b.index && a.stepDifference == b.stepDifference && a.sample == b.sample &&
           a.marks == b.marks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Collect fast;
    analyzer::AnalyzeCapture({data, size}, fast);
    const auto slow = testsupport::SampleBySample({data, size});
    if (fast.blocks.size() != slow.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < slow.size(); ++i) {
        if (!Same(fast.blocks[i], slow[i])) {
            std::abort();
        }
    }
    return 0;
}
