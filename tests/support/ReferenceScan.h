#pragma once

// The analyzer's scan as the report defines it, one sample at a time: the reference that the
// analyzer's quiet-span fast path is checked against, in the tests and by the fuzzer.
#include "analyzer/Analyzer.h"

#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace testsupport {

inline std::vector<analyzer::Block> SampleBySample(std::span<const std::uint8_t> v) {
    std::vector<analyzer::Block> blocks;
    if (v.size() < 2)
        return blocks;
    std::uint8_t power = v[0] & 0x80, paper = v[0] & 0x10, feed = v[0] & 0x20,
                 carriage = v[0] & 0x40;
    std::uint8_t nibble = 0;
    std::int32_t position = 0, reported = 0;
    bool due = true;
    for (std::uint32_t i = 1; i < v.size(); ++i) {
        const std::uint8_t x = v[i];
        std::uint8_t marks = 0;
        if ((x & 0x80) != power) {
            power = x & 0x80;
            due = true;
            marks |= analyzer::kPowerChanged;
        }
        if ((x & 0x10) != paper) {
            paper = x & 0x10;
            if (x & 0x80) {
                due = true;
                marks |= analyzer::kPaperChanged;
            }
        }
        if ((x & 0x20) != feed) {
            feed = x & 0x20;
            if (x & 0x80) {
                due = true;
                marks |= analyzer::kFeedChanged;
            }
        }
        if ((x & 0x40) != carriage) {
            carriage = x & 0x40;
            due = true;
            marks |= analyzer::kCarriageChanged;
        }
        if (due) {
            blocks.push_back(analyzer::Block{i, position - reported, x, marks});
            reported = position;
        }
        due = false;
        const std::uint8_t n = x & 0x0F;
        if (((nibble ^ n) & n) & 1)
            position += (n & 2) ? -1 : 1;
        nibble = n;
    }
    return blocks;
}

// A rise of the step line as the report counts it: from sample 1 on, sample 1's step line rising
// from low whatever sample 0 holds.
struct Rise {
    std::uint64_t index;
    bool backward;
    bool powered;
    bool operator==(const Rise&) const = default;
};

inline std::vector<Rise> RisesOf(std::span<const std::uint8_t> v) {
    std::vector<Rise> rises;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if ((v[i] & 1) && (i == 1 || !(v[i - 1] & 1)))
            rises.push_back({i, (v[i] & 2) != 0, (v[i] & 0x80) != 0});
    }
    return rises;
}

// The rises a scanner's step spans tell, one by one.
inline void AppendRises(std::span<const analyzer::StepSpan> spans, std::vector<Rise>& out) {
    for (const analyzer::StepSpan& s : spans) {
        for (std::uint64_t r = s.rises; r != 0; r &= r - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(r));
            out.push_back({s.base + k, ((s.backward >> k) & 1) != 0, ((s.powered >> k) & 1) != 0});
        }
    }
}

// A capture of steps throughout and sensor changes at gaps of every length: minLength plus up
// to spread - 1 samples, a sensor line toggling at one sample in every (on average).
inline std::vector<std::uint8_t> SensorChangesAtGaps(std::mt19937& gen, std::size_t minLength,
                                                     std::size_t spread, unsigned every) {
    std::vector<std::uint8_t> v;
    std::uint8_t sensors = static_cast<std::uint8_t>(gen() & 0xF0);
    const std::size_t n = minLength + gen() % spread;
    for (std::size_t i = 0; i < n; ++i) {
        if (gen() % every == 0)
            sensors ^= static_cast<std::uint8_t>(0x10 << (gen() % 4));
        v.push_back(static_cast<std::uint8_t>(sensors | (gen() & 0x0F)));
    }
    return v;
}

} // namespace testsupport
