// The run report over any capture: the page made from the samples fed in pieces split anywhere
// is the page made from them at once, for a length known up front and for one that is not, and
// its columns always cover every sample once, in order.
#include "report/Page.h"

#include "Check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

using fuzz::Check;

namespace {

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
    const std::vector<std::uint8_t> samples = in.ConsumeRemainingBytes<std::uint8_t>();
    const std::vector<std::size_t> whole{std::max<std::size_t>(samples.size(), 1)};
    for (const bool known : {true, false}) {
        const std::string page = Page(samples, whole, known);
        Check(Page(samples, pieces, known) == page, __LINE__);
        Check(page.size() >= 8 && page.compare(page.size() - 8, 8, "</html>\n") == 0, __LINE__);
        // A few columns, so that an unknown length folds them many times over.
        report::RunColumns run(columns, known ? std::optional<std::uint64_t>(samples.size())
                                              : std::nullopt);
        std::size_t at = 0;
        for (std::size_t k = 0; at < samples.size(); ++k) {
            const std::size_t n = std::min(pieces[k % pieces.size()], samples.size() - at);
            run.Feed(std::span(samples).subspan(at, n));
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
        std::uint64_t rises = 0;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            rises += (samples[i] & 1) && (i == 1 || !(samples[i - 1] & 1));
        }
        Check(steps == rises, __LINE__);
    }
    return 0;
}
