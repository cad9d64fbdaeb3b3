// The run report over any capture: the page made from the samples fed in pieces split anywhere
// is the page made from them at once, for a length known up front and for one that is not, and
// its columns always cover every sample once, in order, each with the steps of its samples,
// along any scan path.
#include "analyzer/Analyzer.h"
#include "report/Page.h"

#include "Check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using fuzz::Check;

namespace {

struct Marks : analyzer::BlockSink {
    explicit Marks(report::RunColumns& c) : columns(c) {}
    void Add(const analyzer::Block& b) override { columns.MarkBlock(b.index); }
    report::RunColumns& columns;
};

std::string Page(const std::vector<std::uint8_t>& samples, const std::vector<std::size_t>& pieces,
                 bool known) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&text, &size);
    const std::optional<std::uint64_t> length =
        known ? std::optional<std::uint64_t>(samples.size()) : std::nullopt;
    report::PageWriter page(f, {"capture", "version", "now"}, 10472.7, length, nullptr);
    std::size_t at = 0;
    for (std::size_t k = 0; at < samples.size(); ++k) {
        const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
        page.Feed(std::span(samples).subspan(at, n));
        at += n;
    }
    Check(page.Finish({}, nullptr), __LINE__);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Piece sizes taken in turn; the last is never empty, so that the feeding ends.
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 4; ++i) {
        pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(i == 3 ? 1 : 0, 300));
    }
    const int columns = in.ConsumeIntegralInRange<int>(2, 40);
    // Any of the scan paths this processor runs, which count the rises of a column's spans.
    static const std::vector<analyzer::ScanPath> paths = analyzer::ScanPaths();
    Check(analyzer::UseScanPath(paths[in.ConsumeIntegralInRange<std::size_t>(0, paths.size() - 1)]),
          __LINE__);
    const std::vector<std::uint8_t> samples = in.ConsumeRemainingBytes<std::uint8_t>();
    const std::vector<std::size_t> whole{std::max<std::size_t>(samples.size(), 1)};
    for (const bool known : {true, false}) {
        const std::string page = Page(samples, whole, known);
        Check(Page(samples, pieces, known) == page, __LINE__);
        Check(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0, __LINE__);
        // A few columns, so that an unknown length folds them many times over.
        report::RunColumns run(columns, known ? std::optional<std::uint64_t>(samples.size())
                                              : std::nullopt);
        Marks marks(run);
        analyzer::Scanner scan(marks, &run);
        std::size_t at = 0;
        for (std::size_t k = 0; at < samples.size(); ++k) {
            const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
            run.Feed(std::span(samples).subspan(at, n));
            scan.Feed(std::span(samples).subspan(at, n));
            at += n;
        }
        const auto& cols = run.Columns();
        Check(cols.size() <= static_cast<std::size_t>(columns), __LINE__);
        Check(cols.empty() == samples.empty(), __LINE__);
        std::uint64_t steps = 0;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            Check(c == 0 ? cols[c].first == 0 : cols[c].first > cols[c - 1].first, __LINE__);
            steps += cols[c].forward + cols[c].backward;
        }
        Check(cols.empty() || cols.back().first < samples.size(), __LINE__);
        // Each column's steps, fastest step and position, as the rises one by one give them.
        std::uint64_t rises = 0;
        std::vector<report::Column> want(cols.size());
        std::int64_t position = 0;
        std::uint64_t lastRise = 0;
        std::size_t c = 0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            while (c + 1 < cols.size() && cols[c + 1].first <= i) {
                want[++c].position = position;
            }
            if (!((samples[i] & 1) && (i == 1 || !(samples[i - 1] & 1)))) {
                continue;
            }
            const bool back = (samples[i] & 2) != 0;
            ++(back ? want[c].backward : want[c].forward);
            position += back ? -1 : 1;
            want[c].position = position;
            if (rises++ > 0 && (want[c].shortestStep == 0 || i - lastRise < want[c].shortestStep)) {
                want[c].shortestStep = i - lastRise;
            }
            lastRise = i;
        }
        while (c + 1 < cols.size()) {
            want[++c].position = position;
        }
        Check(steps == rises, __LINE__);
        for (std::size_t k = 0; k < cols.size(); ++k) {
            Check(cols[k].forward == want[k].forward && cols[k].backward == want[k].backward,
                  __LINE__);
            Check(cols[k].shortestStep == want[k].shortestStep, __LINE__);
            Check(cols[k].position == want[k].position, __LINE__);
        }
    }
    return 0;
}
