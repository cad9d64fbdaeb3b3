// The VCD writer: any samples at any rate and timescale it accepts, written whole and streamed
// in any pieces, give the same file, and reading that file back gives the samples again, at
// times that strictly increase.
#include "exporter/Export.h"

#include "Check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using fuzz::Check;

namespace {

std::string Write(const std::vector<std::uint8_t>& samples, double rate,
                  const exporter::Timescale& scale, const std::vector<std::size_t>* pieces,
                  bool* ok, bool counted = true) {
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    if (pieces == nullptr) {
        *ok = exporter::WriteVcd(samples, rate, scale, f);
    } else {
        std::size_t at = 0;
        std::size_t k = 0;
        *ok = exporter::WriteVcd(
            [&]() -> std::span<const std::uint8_t> {
                const std::size_t n =
                    std::min((*pieces)[k++ % pieces->size()] + 1, samples.size() - at);
                const std::span<const std::uint8_t> piece(samples.data() + at, n);
                at += n;
                return piece;
            },
            counted ? std::optional<std::uint64_t>(samples.size()) : std::nullopt, rate, scale, f);
    }
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// The samples a VCD of WriteVcd describes, found by the time of each of them.
std::vector<std::uint8_t> ReadBack(const std::string& text, const exporter::Timescale& scale,
                                   std::size_t count) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line) && line != "$enddefinitions $end") {
    }
    std::vector<std::uint8_t> samples;
    if (count == 0) {
        Check(!std::getline(in, line), __LINE__);
        return samples;
    }
    Check(std::getline(in, line) && line == "#0", __LINE__);
    Check(std::getline(in, line) && line == "$dumpvars", __LINE__);
    std::uint8_t state = 0;
    std::uint64_t sample = 0; // the sample the last timestamp named
    bool ended = false;
    while (std::getline(in, line)) {
        Check(!ended, __LINE__);
        if (line == "$end") {
            continue;
        }
        if (line[0] == '#') {
            const std::uint64_t t = std::stoull(line.substr(1));
            std::uint64_t next = sample + 1;
            while (next <= count && scale.TimeOf(next) < t) {
                ++next;
            }
            Check(next <= count && scale.TimeOf(next) == t, __LINE__); // a sample's own time, later
            samples.resize(next, state);
            sample = next;
            ended = next == count;
            continue;
        }
        Check(line.size() == 2 && (line[0] == '0' || line[0] == '1') && line[1] >= '!' &&
                  line[1] <= '(',
              __LINE__);
        const int b = line[1] - '!';
        state = static_cast<std::uint8_t>(line[0] == '1' ? state | (1 << b) : state & ~(1 << b));
    }
    Check(ended, __LINE__); // the final timestamp, one sample after the last
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const double rate = in.ConsumeFloatingPointInRange<double>(1e-3, exporter::kMaxRate);
    const bool ownUnit = in.ConsumeBool();
    const int exponent =
        in.ConsumeIntegralInRange<int>(exporter::kFinestExponent, exporter::kCoarsestExponent);
    std::vector<std::size_t> pieces;
    for (int i = 0; i < 3; ++i) {
        pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 300));
    }
    const std::vector<std::uint8_t> samples = in.ConsumeRemainingBytes<std::uint8_t>();
    exporter::Timescale scale;
    Check(exporter::TimescaleFor(rate, &scale), __LINE__);
    if (ownUnit) {
        Check(exporter::TimescaleAt(rate, exponent, &scale), __LINE__);
    }
    bool whole = false;
    const std::string text = Write(samples, rate, scale, nullptr, &whole);
    bool streamed = false;
    Check(Write(samples, rate, scale, &pieces, &streamed) == text, __LINE__);
    Check(whole == streamed, __LINE__);
    // A stream of unknown length gives the same file but for the count in its header.
    bool uncounted = false;
    const std::string stream = Write(samples, rate, scale, &pieces, &uncounted, false);
    Check(uncounted == whole, __LINE__);
    if (whole) {
        const std::string count = "$comment " + std::to_string(samples.size()) + " samples";
        const auto at = text.find(count);
        Check(at != std::string::npos, __LINE__);
        Check(stream == text.substr(0, at) + "$comment streamed samples" +
                            text.substr(at + count.size()),
              __LINE__);
    }
    // A timescale refused for these samples writes nothing at all.
    if (!exporter::TimescaleProblem(scale, samples.size()).empty()) {
        Check(!whole && text.empty(), __LINE__);
        return 0;
    }
    Check(whole, __LINE__);
    Check(text.find("$timescale " + scale.text + " $end\n") != std::string::npos, __LINE__);
    Check(ReadBack(text, scale, samples.size()) == samples, __LINE__);
    return 0;
}
