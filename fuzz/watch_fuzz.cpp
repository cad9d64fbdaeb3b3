// The checker's watch against the sample-by-sample reference, along every scan path this
// processor runs: its shortest interval, longest pause, unpowered steps and the first broken
// fast and pause limits, whatever the limits and wherever the pieces cut the capture. The
// samples come as they are, or as runs of a sample (a byte and its count), so that steps,
// pauses and idle stretches cross spans and pieces.
#include "check/Watch.h"

#include "Check.h"
#include "support/ReferenceWatch.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

using fuzz::Check;

namespace {

struct Ignore : check::ChangeListener {
    void OnChange(const check::Change&, std::uint64_t, std::int64_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    check::WatchLimits limits;
    limits.fastBelow = in.ConsumeIntegralInRange<std::uint64_t>(0, 150);
    if (in.ConsumeBool()) {
        limits.pauseAbove = in.ConsumeIntegralInRange<std::uint64_t>(0, 300);
    }
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 3; ++i) {
        pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(i == 2 ? 1 : 0, 700));
    }
    const bool runs = in.ConsumeBool();
    std::vector<std::uint8_t> samples;
    if (runs) {
        while (in.remaining_bytes() >= 2) {
            const auto sample = in.ConsumeIntegral<std::uint8_t>();
            samples.insert(samples.end(), 1 + in.ConsumeIntegral<std::uint8_t>() % 96, sample);
        }
    } else {
        samples = in.ConsumeRemainingBytes<std::uint8_t>();
    }
    const testsupport::WatchFigures want = testsupport::ReferenceWatch(samples, limits);
    const auto paths = analyzer::ScanPaths();
    for (const analyzer::ScanPath path : paths) {
        Check(analyzer::UseScanPath(path), __LINE__);
        Ignore ignore;
        check::Watch watch(ignore, limits);
        std::size_t at = 0;
        for (std::size_t k = 0; at < samples.size(); ++k) {
            const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
            watch.Feed(std::span(samples).subspan(at, n));
            at += n;
        }
        Check(testsupport::FiguresOf(watch) == want, __LINE__);
    }
    analyzer::UseScanPath(paths.back());
    return 0;
}
