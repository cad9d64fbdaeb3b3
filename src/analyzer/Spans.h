#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What the scan looks for, 64 samples at a time, as bit masks: bit k stands for sample k of the
// span. The same masks come from vector instructions where the processor has them, and from a
// plain loop elsewhere.
namespace analyzer {

inline constexpr std::size_t kSpanSamples = 64;

struct SpanMasks {
    std::uint64_t rises = 0;    // the step line rises: high here, low in the sample before
    std::uint64_t backward = 0; // the direction line is set: a step here counts backward
    std::uint64_t changes = 0;  // some sensor line differs from the sample before
    std::uint64_t powered = 0;  // sensor power is on
    // The rises counted forward and backward.
    std::uint32_t forward = 0;
    std::uint32_t back = 0;
    bool operator==(const SpanMasks&) const = default;
};

// The samples from 1 to width after each rise of the mask, width below kSpanSamples - 1:
// doubled while it fits, then the rest (no loop: the width is below 64). For the watch's and
// the scan's limits alike.
inline std::uint64_t Cover(std::uint64_t rises, std::uint64_t width) {
    if (width == 0) {
        return 0;
    }
    std::uint64_t cover = rises << 1;
    std::uint64_t w = 1;
    for (const std::uint64_t next : {2, 4, 8, 16, 32}) {
        if (width >= next) {
            cover |= cover << w;
            w = next;
        }
    }
    return cover | cover << (width - w);
}

// The same for any width: from kSpanSamples - 1 on, every sample after the first rise.
inline std::uint64_t WideCover(std::uint64_t rises, std::uint64_t width) {
    if (width < kSpanSamples - 1) {
        return Cover(rises, width);
    }
    const std::uint64_t first = rises & (0 - rises);
    return ~(first | (first - 1));
}

// The masks of the n samples from p (n at most 64), before being the sample ahead of p[0]; the
// bits from n up are clear.
SpanMasks PlainMasks(const std::uint8_t* p, std::size_t n, std::uint8_t before);

// The steps of up to 64 samples from base: bit k stands for sample base + k. Spans come in
// order, only those with a rise.
struct StepSpan {
    std::uint64_t base = 0;
    std::uint64_t rises = 0;    // the step line rises
    std::uint64_t backward = 0; // the direction line is set (a rise there counts backward)
    std::uint64_t powered = 0;  // sensor power is on
    bool operator==(const StepSpan&) const = default;
};

// The bits set in x, on any processor (without a count instruction, by adding bit fields).
inline unsigned CountBits(std::uint64_t x) {
#if defined(__POPCNT__) || !defined(__x86_64__)
    return static_cast<unsigned>(__builtin_popcountll(x));
#else
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// The ways of making the masks of whole spans: a plain loop on any processor, SSE2 on every
// x86-64, AVX2 where the processor has it.
enum class ScanPath { kPlain, kSse2, kAvx2 };
const char* ScanPathName(ScanPath path);
// The paths this processor runs, plainest first; the last is the one the scans take at start.
std::vector<ScanPath> ScanPaths();
ScanPath CurrentScanPath();
// Every scan takes path from now on (so that the tests and the fuzzer try each); false,
// changing nothing, when this processor cannot run it.
bool UseScanPath(ScanPath path);

// The masks of spans whole spans from p, p[-1] being readable (the sample before), into out,
// along the current path.
void WholeSpanMasks(const std::uint8_t* p, std::size_t spans, SpanMasks* out);

// How many of up to spans whole spans from p (p[-1] readable) are quiet, from the first on:
// no sensor line changes in them. Their rises are added to *forward and *back.
std::size_t QuietSpans(const std::uint8_t* p, std::size_t spans, std::uint64_t* forward,
                       std::uint64_t* back);

// The step spans of up to spans whole spans from p (p[-1] readable), the first at sample base,
// from the first on up to the first that holds a change of a sensor line (not taken): those
// with a rise go to out, at most room of them (then the walk ends after the last), their rises
// are added to *forward and *back. How many spans were walked; *written, how many went to out.
std::size_t StepSpans(const std::uint8_t* p, std::size_t spans, std::uint64_t base,
                      StepSpan* out, std::size_t room, std::size_t* written,
                      std::uint64_t* forward, std::uint64_t* back);

// The rises of n step spans added to *forward and *back, each way.
void CountRises(const StepSpan* spans, std::size_t n, std::uint64_t* forward,
                std::uint64_t* back);

// The bounds a run of step spans keeps to when it moves none of the figures of its steps'
// intervals: every interval at least below samples (below 2 or less: any, since two rises are
// never next to each other) and at most longest, and every step with sensor power.
struct IntervalBounds {
    std::uint64_t below = 0;
    std::uint64_t longest = 0;
};

// How many of the spans after spans[0], up to spans[n - 1], keep to the bounds from the first on,
// each interval counted from the step before it, wherever that is (the first span's, from
// spans[0]'s last step). The spans lie in order, no change of a sensor line among them.
std::size_t SpansWithin(const StepSpan* spans, std::size_t n, IntervalBounds bounds);

// The OR of n samples from p into *any and their AND into *all.
void OrAndOf(const std::uint8_t* p, std::size_t n, std::uint8_t* any, std::uint8_t* all);

// How many of up to spans whole spans from p (p[-1] readable) are idle, from the first on: every
// sample in them equals the one before it, so that they hold no rise and no change.
std::size_t IdleSpans(const std::uint8_t* p, std::size_t spans);

} // namespace analyzer
