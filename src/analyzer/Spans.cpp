/*
 * Scans a capture of one-byte samples in spans of 64, turning spans into masks whose bit k stands
 * for sample k and finding runs of spans that need no closer look. Each scan has a plain version,
 * and some have SSE2 or AVX2 ones; a table of atomic function pointers, filled on first use with
 * the last path the processor runs, leads the public functions to one of them. Scans that compare
 * neighbouring samples read p[-1], so that an edge at a span's start shows. The spans with rises
 * that StepSpans writes have the form that CountRises and SpansWithin take.
 */
#include "analyzer/Spans.h"

#include "board/Board.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
// Set where the SSE2 and AVX2 versions are built; elsewhere Runs admits the plain path alone.
#define PB_X86_64 1
#endif

namespace analyzer {

// The scans have these places written into their shifts: the vector ones move bit 0 up by 7 and
// bit 1 up by 6 to reach a byte's top bit, and take bit 7 as it stands. With other values in board
// the masks would quietly show the wrong lines, so the build stops instead.
static_assert(board::kStep == 0x01 && board::kDirection == 0x02 &&
                  board::kSensorPower == 0x80 && board::kSensorLines == 0xF0,
              "the masks take the lines from these bits");

// Sample k goes to bit k of each mask, so n may be at most 64: a shift by 64 or more is undefined.
// With before 0x00 and the samples 0x01, 0x00, 0x03, rises becomes binary 101 and backward 100,
// which makes forward and back 1 each.
SpanMasks PlainMasks(const std::uint8_t* p, std::size_t n, std::uint8_t before) {
    SpanMasks m;
    std::uint8_t prev = before;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t x = p[k];
        // High now and low one sample earlier: a step line that stays high gives one rise, however
        // long it stays.
        m.rises |= static_cast<std::uint64_t>(x & ~prev & board::kStep) << k;
        m.backward |= static_cast<std::uint64_t>((x >> 1) & 1) << k;
        m.changes |= static_cast<std::uint64_t>(((x ^ prev) & board::kSensorLines) != 0) << k;
        m.powered |= static_cast<std::uint64_t>(x >> 7) << k;
        prev = x;
    }
    // The direction bit is noted for samples without a rise too, so it means a step only where it
    // is combined with rises.
    m.back = CountBits(m.rises & m.backward);
    m.forward = CountBits(m.rises & ~m.backward);
    return m;
}

namespace {

using MasksFunction = void (*)(const std::uint8_t*, std::size_t, SpanMasks*);
using QuietFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint64_t*,
                                      std::uint64_t*);
using IdleFunction = std::size_t (*)(const std::uint8_t*, std::size_t);
using CountFunction = void (*)(const StepSpan*, std::size_t, std::uint64_t*, std::uint64_t*);
using WithinFunction = std::size_t (*)(const StepSpan*, std::size_t, IntervalBounds);
using OrAndFunction = void (*)(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint8_t*);
using StepsFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint64_t, StepSpan*,
                                      std::size_t, std::size_t*, std::uint64_t*, std::uint64_t*);

void PlainSpans(const std::uint8_t* p, std::size_t spans, SpanMasks* out) {
    for (std::size_t s = 0; s < spans; ++s, p += kSpanSamples) {
        // The sample before a span is the last one of the span before it. For the first span the
        // caller must have a readable sample ahead of p.
        out[s] = PlainMasks(p, kSpanSamples, p[-1]);
    }
}

std::size_t PlainQuiet(const std::uint8_t* p, std::size_t spans, std::uint64_t* forward,
                       std::uint64_t* back) {
    // The counts are added to what *forward and *back already hold. The span that ends the run is
    // left out of them, so a caller can go on from the returned span without counting a step
    // twice.
    std::size_t s = 0;
    for (; s < spans; ++s, p += kSpanSamples) {
        const SpanMasks m = PlainMasks(p, kSpanSamples, p[-1]);
        if (m.changes != 0) {
            break;
        }
        *forward += m.forward;
        *back += m.back;
    }
    return s;
}

std::size_t PlainSteps(const std::uint8_t* p, std::size_t spans, std::uint64_t base,
                       StepSpan* out, std::size_t room, std::size_t* written,
                       std::uint64_t* forward, std::uint64_t* back) {
    // The counts kept here while the spans go to out, which could lie over *forward or *back.
    std::uint64_t forth = 0;
    std::uint64_t backs = 0;
    std::size_t w = 0;
    std::size_t s = 0;
    // Ends at a change on the sensor lines or as soon as out is full. Spans without a rise are
    // passed over and take no room, so s can run well ahead of w.
    for (; s < spans && w < room; ++s) {
        const std::uint8_t* q = p + kSpanSamples * s;
        const SpanMasks m = PlainMasks(q, kSpanSamples, q[-1]);
        if (m.changes != 0) {
            break;
        }
        forth += m.forward;
        backs += m.back;
        if (m.rises != 0) {
            // base is the number of the sample at p: with base 1000, the span for s = 2 is written
            // with 1128.
            out[w++] = {base + kSpanSamples * s, m.rises, m.backward, m.powered};
        }
    }
    *forward += forth;
    *back += backs;
    *written = w;
    return s;
}


// One span against the last step before it: its first interval and those inside it.
inline bool Within(const StepSpan& s, std::uint64_t last, IntervalBounds b) {
    // The span must hold a rise, since counting the trailing zeros of 0 is undefined. The lowest
    // set bit is the first step: base 640 with lowest bit 5 and last = 630 gives an interval of
    // 15.
    const std::uint64_t rises = s.rises;
    const std::uint64_t interval =
        s.base + static_cast<unsigned>(__builtin_ctzll(rises)) - last;
    // Two rises are at least 2 samples apart, because the line has to be low between them, so a
    // bound of 2 or less needs no test inside the span. For below = 10 near is 9: rises 9 apart
    // fail, rises 10 apart pass.
    const std::uint64_t near = b.below <= 2 ? 0 : std::min<std::uint64_t>(b.below - 1, kSpanSamples);
    // Four things must hold: every rise has the sensor power on, the interval from the last step
    // keeps both bounds, no rise follows another within near samples, and each rise but the first
    // has another at most longest samples before it. rises & (rises - 1) drops the lowest bit, the
    // first rise, whose interval was measured above.
    return (rises & ~s.powered) == 0 && interval >= b.below && interval <= b.longest &&
           (near == 0 || (rises & WideCover(rises, near)) == 0) &&
           (rises & (rises - 1) & ~WideCover(rises, std::min<std::uint64_t>(b.longest, kSpanSamples))) == 0;
}

inline std::uint64_t LastRise(const StepSpan& s) {
    // The highest set bit is the last step: rises of binary 101 have 61 leading zeros, which gives
    // base + 2. As with Within, rises must not be 0.
    return s.base + 63 - static_cast<unsigned>(__builtin_clzll(s.rises));
}

std::size_t PlainWithin(const StepSpan* spans, std::size_t n, IntervalBounds b) {
    // spans[0] only supplies the step before spans[1] and is not tested itself. The result counts
    // the spans after it that pass before the first that does not, and is 0 when n is 0 or 1.
    std::size_t k = 1;
    for (; k < n && Within(spans[k], LastRise(spans[k - 1]), b); ++k) {
    }
    return k - 1;
}

// A plain loop, which the compiler makes SSE2's where it can.
void PlainOrAnd(const std::uint8_t* p, std::size_t n, std::uint8_t* any, std::uint8_t* all) {
    std::uint8_t a = *any;
    std::uint8_t b = *all;
    for (std::size_t i = 0; i < n; ++i) {
        a |= p[i];
        b &= p[i];
    }
    *any = a;
    *all = b;
}

// Without a count instruction (SSE2 alone does not bring one).
void PlainCount(const StepSpan* spans, std::size_t n, std::uint64_t* forward,
                std::uint64_t* back) {
    // Backward rises are a part of all rises, so the forward ones are what a subtraction leaves.
    std::uint64_t all = 0;
    std::uint64_t backward = 0;
    for (std::size_t s = 0; s < n; ++s) {
        all += CountBits(spans[s].rises);
        backward += CountBits(spans[s].rises & spans[s].backward);
    }
    *forward += all - backward;
    *back += backward;
}

// Idle spans hold p[-1] in every sample: compared eight samples at a time.
std::size_t PlainIdle(const std::uint8_t* p, std::size_t spans) {
    // The product repeats the byte in all eight places: 0x85 becomes 0x8585858585858585. It is
    // worked out just once, since every span passed over ends in this same value.
    const std::uint64_t held = 0x0101010101010101ULL * p[-1];
    std::size_t s = 0;
    for (; s < spans; ++s, p += kSpanSamples) {
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < kSpanSamples; k += 8) {
            std::uint64_t x = 0;
            // Copied through memcpy because p need not be aligned for a 64-bit read. The byte
            // order does not matter, as all bytes of held are alike.
            std::memcpy(&x, p + k, 8);
            differ |= x ^ held;
        }
        if (differ != 0) {
            break;
        }
    }
    return s;
}

#if PB_X86_64

// The top bit of each byte, in bits from 0 up.
inline std::uint64_t Bits(__m128i v) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(v)) & 0xFFFFu;
}
__attribute__((target("avx2"))) inline std::uint64_t Bits(__m256i v) {
    // Through 32 bits unsigned first: the intrinsic returns an int, and with sample 31's bit set a
    // direct widening would fill the upper 32 bits with ones.
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
}

// A span's 64 samples (x) and the 64 samples one before each (y), four vectors each; what it
// gives is every bit that differs between them, gathered into one vector.
inline __m128i Sse2Span(const std::uint8_t* q, __m128i* x, __m128i* y) {
    for (unsigned v = 0; v < 4; ++v) {
        x[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * v));
        // Loaded from one byte earlier, so each byte of y is the sample before the same byte of x.
        // For v = 0 this reads q[-1].
        y[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * v - 1));
    }
    return _mm_or_si128(_mm_or_si128(_mm_xor_si128(x[0], y[0]), _mm_xor_si128(x[1], y[1])),
                        _mm_or_si128(_mm_xor_si128(x[2], y[2]), _mm_xor_si128(x[3], y[3])));
}

// Each byte's bit 0 (the step line of a rise) and bit 1 (direction) moved to its bit 7, which
// the byte mask takes; a 16-bit shift carries nothing across a byte's bit 7 that is kept.
void Sse2Spans(const std::uint8_t* p, std::size_t spans, SpanMasks* out) {
    const __m128i sensors = _mm_set1_epi8(static_cast<char>(board::kSensorLines));
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    for (std::size_t s = 0; s < spans; ++s, p += kSpanSamples) {
        SpanMasks m;
        std::uint64_t same = 0;
        // The rises each way, counted in the bytes' lanes (at most 4 a lane), then added up.
        __m128i forward = zero;
        __m128i back = zero;
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k - 1));
            const unsigned at = 16 * k;
            // Holds every line that went up, not just the step line; the AND with ones and the
            // shift by 7 pick out bit 0.
            const __m128i rise = _mm_andnot_si128(y, x);
            // Brings the direction to bit 0 of its byte. The bit that crosses over from the
            // neighbouring byte lands in bit 7, which the AND with ones drops.
            const __m128i direction = _mm_srli_epi16(x, 1);
            forward = _mm_add_epi8(forward, _mm_and_si128(_mm_andnot_si128(direction, rise), ones));
            back = _mm_add_epi8(back, _mm_and_si128(_mm_and_si128(direction, rise), ones));
            m.rises |= Bits(_mm_slli_epi16(rise, 7)) << at;
            m.backward |= Bits(_mm_slli_epi16(x, 6)) << at;
            m.powered |= Bits(x) << at;
            same |= Bits(_mm_cmpeq_epi8(_mm_and_si128(_mm_xor_si128(x, y), sensors), zero)) << at;
        }
        // The compare marks the samples whose sensor lines stayed the same, so its bits are turned
        // over to mark the changes.
        m.changes = ~same;
        // The sum of absolute differences from zero adds up eight lanes into each 64-bit half. The
        // low half is read directly and the high one through its lowest 16 bits, which is enough
        // for a sum of at most 32.
        const __m128i f = _mm_sad_epu8(forward, zero);
        const __m128i b = _mm_sad_epu8(back, zero);
        m.forward = static_cast<std::uint32_t>(_mm_cvtsi128_si32(f) + _mm_extract_epi16(f, 4));
        m.back = static_cast<std::uint32_t>(_mm_cvtsi128_si32(b) + _mm_extract_epi16(b, 4));
        out[s] = m;
    }
}

__attribute__((target("avx2,popcnt"))) void Avx2Spans(const std::uint8_t* p, std::size_t spans,
                                               SpanMasks* out) {
    const __m256i sensors = _mm256_set1_epi8(static_cast<char>(board::kSensorLines));
    const __m256i zero = _mm256_setzero_si256();
    for (std::size_t s = 0; s < spans; ++s, p += kSpanSamples) {
        SpanMasks m;
        // Same masks as Sse2Spans in two loads of 32 samples instead of four of 16. Bits returns
        // 64 bits, so the second half can be shifted up by 32 without loss.
        std::uint64_t same = 0;
        for (unsigned k = 0; k < 2; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
            const __m256i y =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k - 1));
            const unsigned at = 32 * k;
            m.rises |= Bits(_mm256_slli_epi16(_mm256_andnot_si256(y, x), 7)) << at;
            m.backward |= Bits(_mm256_slli_epi16(x, 6)) << at;
            m.powered |= Bits(x) << at;
            same |= Bits(_mm256_cmpeq_epi8(_mm256_and_si256(_mm256_xor_si256(x, y), sensors),
                                           zero))
                    << at;
        }
        m.changes = ~same;
        // With the count instruction at hand the finished masks are counted, and no byte lanes are
        // needed.
        m.back = static_cast<std::uint32_t>(__builtin_popcountll(m.rises & m.backward));
        m.forward = static_cast<std::uint32_t>(__builtin_popcountll(m.rises & ~m.backward));
        out[s] = m;
    }
}

// Quiet spans: the sensor lines of each sample against those of the sample before, and the
// rises (bit 0 of x and not of the sample before) and backward rises (bit 1 of x too) counted
// in the bytes' lanes, added up before a lane could overflow.
std::size_t Sse2Quiet(const std::uint8_t* p, std::size_t spans, std::uint64_t* forward,
                      std::uint64_t* back) {
    const __m128i sensors = _mm_set1_epi8(static_cast<char>(board::kSensorLines));
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i zero = _mm_setzero_si128();
    // Adds the 16 lanes together. Each half of the vector sums eight lanes of at most 252, which
    // is 2016 and fits the 16 bits read from the upper half.
    const auto sum = [&](__m128i lanes) {
        const __m128i s = _mm_sad_epu8(lanes, zero);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
    };
    std::size_t s = 0;
    // Works in chunks of up to 63 spans, after which a lane holds at most 63 * 4 = 252. One more
    // span could bring it to 256, which a byte would keep as 0.
    while (s < spans) {
        // A span adds at most 4 to a lane.
        const std::size_t chunk = std::min<std::size_t>(spans - s, 63);
        __m128i rises = zero;
        __m128i backward = zero;
        std::size_t k = 0;
        for (; k < chunk; ++k) {
            __m128i x[4];
            __m128i y[4];
            const __m128i changed =
                _mm_and_si128(Sse2Span(p + kSpanSamples * (s + k), x, y), sensors);
            // Tested before the lanes are touched, so the span with the change adds nothing to the
            // counts.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(changed, zero)) != 0xFFFF) {
                break;
            }
            for (unsigned v = 0; v < 4; ++v) {
                const __m128i rise = _mm_and_si128(_mm_andnot_si128(y[v], x[v]), ones);
                rises = _mm_add_epi8(rises, rise);
                // rise has only bit 0 left in each byte, so the AND also removes whatever the
                // 16-bit shift carried in from the neighbouring byte.
                backward = _mm_add_epi8(backward, _mm_and_si128(rise, _mm_srli_epi16(x[v], 1)));
            }
        }
        // The lanes are emptied into the totals after a chunk that broke off as well: its first k
        // spans were quiet and their steps count.
        const std::uint64_t b = sum(backward);
        *back += b;
        *forward += sum(rises) - b;
        s += k;
        // A chunk cut short met a sensor change; a full one only means that the lanes had to be
        // emptied.
        if (k < chunk) {
            break;
        }
    }
    return s;
}

__attribute__((target("avx2"))) std::size_t Avx2Quiet(const std::uint8_t* p, std::size_t spans,
                                                      std::uint64_t* forward,
                                                      std::uint64_t* back) {
    const __m256i sensors = _mm256_set1_epi8(static_cast<char>(board::kSensorLines));
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i zero = _mm256_setzero_si256();
    // The same plan as Sse2Quiet with two vectors a span instead of four, so a chunk can be 127
    // spans long: 127 * 2 = 254 still fits a byte.
    std::size_t s = 0;
    while (s < spans) {
        // A span adds at most 2 to a lane.
        const std::size_t chunk = std::min<std::size_t>(spans - s, 127);
        __m256i rises = zero;
        __m256i backward = zero;
        std::size_t k = 0;
        for (; k < chunk; ++k) {
            const std::uint8_t* q = p + kSpanSamples * (s + k);
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
            const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
            const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 31));
            const __m256i changed =
                _mm256_or_si256(_mm256_xor_si256(x0, y0), _mm256_xor_si256(x1, y1));
            // testz gives 1 when no bit is set in both operands, so it masks out the motor's lines
            // and tests the rest in one go.
            if (!_mm256_testz_si256(changed, sensors)) {
                break;
            }
            const __m256i rise0 = _mm256_and_si256(_mm256_andnot_si256(y0, x0), ones);
            const __m256i rise1 = _mm256_and_si256(_mm256_andnot_si256(y1, x1), ones);
            rises = _mm256_add_epi8(rises, _mm256_add_epi8(rise0, rise1));
            backward = _mm256_add_epi8(
                backward, _mm256_add_epi8(_mm256_and_si256(rise0, _mm256_srli_epi16(x0, 1)),
                                          _mm256_and_si256(rise1, _mm256_srli_epi16(x1, 1))));
        }
        // Here the sums come in four 64-bit parts, one for every eight lanes. They are stored and
        // added in plain code, and the aligned store needs the alignas(32) of the arrays.
        const __m256i r = _mm256_sad_epu8(rises, zero);
        const __m256i b = _mm256_sad_epu8(backward, zero);
        // Four 64-bit sums each.
        alignas(32) std::uint64_t rs[4];
        alignas(32) std::uint64_t bs[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(rs), r);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bs), b);
        const std::uint64_t backs = bs[0] + bs[1] + bs[2] + bs[3];
        *back += backs;
        *forward += rs[0] + rs[1] + rs[2] + rs[3] - backs;
        s += k;
        if (k < chunk) {
            break;
        }
    }
    return s;
}

// Step spans: a span where no sample differs from the one before is passed over on that test
// alone; one where only the motor's lines change gets its masks, the step line's rises moved to
// each byte's bit 7 as in Sse2Spans.
std::size_t Sse2Steps(const std::uint8_t* p, std::size_t spans, std::uint64_t base,
                      StepSpan* out, std::size_t room, std::size_t* written,
                      std::uint64_t* forward, std::uint64_t* back) {
    const __m128i sensors = _mm_set1_epi8(static_cast<char>(board::kSensorLines));
    const __m128i zero = _mm_setzero_si128();
    // The counts kept here while the spans go to out, which could lie over *forward or *back.
    std::uint64_t forth = 0;
    std::uint64_t backs = 0;
    std::size_t w = 0;
    std::size_t s = 0;
    for (; s < spans && w < room; ++s) {
        __m128i x[4];
        __m128i y[4];
        const __m128i differ = Sse2Span(p + kSpanSamples * s, x, y);
        // Every byte of differ is 0 only if no line changed in any of the 64 samples. Such a span
        // holds no rise, so it counts as passed without any masks being made.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, zero)) == 0xFFFF) {
            continue; // idle
        }
        // A sensor line changed, so the run ends in front of this span: s is not advanced, and the
        // span is neither counted nor written.
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(differ, sensors), zero)) != 0xFFFF) {
            break;
        }
        std::uint64_t rises = 0;
        for (unsigned v = 0; v < 4; ++v) {
            rises |= Bits(_mm_slli_epi16(_mm_andnot_si128(y[v], x[v]), 7)) << (16 * v);
        }
        // Something changed but the step line did not rise, as when it only falls or the direction
        // switches. Leaving such spans out keeps rises nonzero in all that is written, which
        // Within and LastRise rely on.
        if (rises == 0) {
            continue;
        }
        std::uint64_t backward = 0;
        std::uint64_t powered = 0;
        for (unsigned v = 0; v < 4; ++v) {
            backward |= Bits(_mm_slli_epi16(x[v], 6)) << (16 * v);
            // Sensor power is one of the sensor lines, and those did not change here, so powered
            // comes out as all ones or all zeros for the whole span.
            powered |= Bits(x[v]) << (16 * v);
        }
        const unsigned b = CountBits(rises & backward);
        backs += b;
        forth += CountBits(rises) - b;
        out[w++] = {base + kSpanSamples * s, rises, backward, powered};
    }
    *forward += forth;
    *back += backs;
    *written = w;
    return s;
}

std::size_t Sse2Idle(const std::uint8_t* p, std::size_t spans) {
    // One comparison value serves for all spans, as in PlainIdle: a span is passed only if all its
    // samples equal p[-1], so the sample before the next span is that value again.
    const __m128i held = _mm_set1_epi8(static_cast<char>(p[-1]));
    std::size_t s = 0;
    for (; s < spans; ++s, p += kSpanSamples) {
        __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), held);
        for (unsigned v = 1; v < 4; ++v) {
            same = _mm_and_si128(
                same,
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * v)), held));
        }
        // same keeps a byte at 0xFF only if it matched in all four vectors, so anything but 0xFFFF
        // means that some sample differs.
        if (_mm_movemask_epi8(same) != 0xFFFF) {
            break;
        }
    }
    return s;
}

__attribute__((target("avx2"))) std::size_t Avx2Idle(const std::uint8_t* p, std::size_t spans) {
    const __m256i held = _mm256_set1_epi8(static_cast<char>(p[-1]));
    std::size_t s = 0;
    for (; s < spans; ++s, p += kSpanSamples) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i differ =
            _mm256_or_si256(_mm256_xor_si256(x0, held), _mm256_xor_si256(x1, held));
        // Tested against itself, the vector gives 1 only when it is zero throughout.
        if (!_mm256_testz_si256(differ, differ)) {
            break;
        }
    }
    return s;
}

__attribute__((target("avx2,popcnt"))) std::size_t Avx2Steps(
    const std::uint8_t* p, std::size_t spans, std::uint64_t base, StepSpan* out,
    std::size_t room, std::size_t* written, std::uint64_t* forward, std::uint64_t* back) {
    const __m256i sensors = _mm256_set1_epi8(static_cast<char>(board::kSensorLines));
    // The counts kept here while the spans go to out, which could lie over *forward or *back.
    std::uint64_t forth = 0;
    std::uint64_t backs = 0;
    std::size_t w = 0;
    std::size_t s = 0;
    // Takes the same decisions in the same order as Sse2Steps: idle, sensor change, no rise, then
    // the masks. A change to the rules of one has to be made in the other and in PlainSteps, or
    // the result would depend on the processor.
    for (; s < spans && w < room; ++s) {
        const std::uint8_t* q = p + kSpanSamples * s;
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 31));
        const __m256i differ = _mm256_or_si256(_mm256_xor_si256(x0, y0), _mm256_xor_si256(x1, y1));
        if (_mm256_testz_si256(differ, differ)) {
            continue; // idle
        }
        if (!_mm256_testz_si256(differ, sensors)) {
            break;
        }
        // Samples 0 to 31 fill the low half and 32 to 63 the high half; the shift binds more
        // tightly than the OR.
        const std::uint64_t rises = Bits(_mm256_slli_epi16(_mm256_andnot_si256(y0, x0), 7)) |
                                    Bits(_mm256_slli_epi16(_mm256_andnot_si256(y1, x1), 7)) << 32;
        if (rises == 0) {
            continue;
        }
        const std::uint64_t backward =
            Bits(_mm256_slli_epi16(x0, 6)) | Bits(_mm256_slli_epi16(x1, 6)) << 32;
        const std::uint64_t powered = Bits(x0) | Bits(x1) << 32;
        const auto b = static_cast<unsigned>(__builtin_popcountll(rises & backward));
        backs += b;
        forth += static_cast<unsigned>(__builtin_popcountll(rises)) - b;
        out[w++] = {base + kSpanSamples * s, rises, backward, powered};
    }
    *forward += forth;
    *back += backs;
    *written = w;
    return s;
}

__attribute__((target("popcnt"))) void PopcntCount(const StepSpan* spans, std::size_t n,
                                                    std::uint64_t* forward, std::uint64_t* back) {
    // PlainCount's sums with the processor's own count instruction, which is why this version goes
    // with the AVX2 path, for which Runs asks for popcnt.
    std::uint64_t all = 0;
    std::uint64_t backward = 0;
    for (std::size_t s = 0; s < n; ++s) {
        all += static_cast<unsigned>(__builtin_popcountll(spans[s].rises));
        backward += static_cast<unsigned>(__builtin_popcountll(spans[s].rises & spans[s].backward));
    }
    *forward += all - backward;
    *back += backward;
}

// 64 samples a round in two lanes of each, then the lanes folded and the rest the plain way.
__attribute__((target("avx2"))) void Avx2OrAnd(const std::uint8_t* p, std::size_t n,
                                               std::uint8_t* any, std::uint8_t* all) {
    std::size_t i = 0;
    if (n >= 64) {
        // The OR starts from all zeros and the AND from all ones, so neither start value affects
        // the result. What the caller already had in *any and *all joins when the lanes are
        // folded.
        __m256i a0 = _mm256_setzero_si256();
        __m256i a1 = a0;
        __m256i b0 = _mm256_set1_epi8(-1);
        __m256i b1 = b0;
        for (; i + 64 <= n; i += 64) {
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
            a0 = _mm256_or_si256(a0, x0);
            a1 = _mm256_or_si256(a1, x1);
            b0 = _mm256_and_si256(b0, x0);
            b1 = _mm256_and_si256(b1, x1);
        }
        // The first 32 bytes take the OR lanes and the last 32 the AND lanes.
        alignas(32) std::uint8_t lanes[64];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_or_si256(a0, a1));
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes + 32), _mm256_and_si256(b0, b1));
        std::uint8_t a = *any;
        std::uint8_t b = *all;
        for (unsigned k = 0; k < 32; ++k) {
            a |= lanes[k];
            b &= lanes[32 + k];
        }
        *any = a;
        *all = b;
    }
    // Takes what is left after the whole rounds: for n = 150 two rounds cover 128 samples and 22
    // remain. Below 64 it does all the work, and for n = 0 it leaves both values as they were.
    PlainOrAnd(p + i, n - i, any, all);
}

// The shifts of the doubling in Cover for a width: by 1 first, then doubled while they fit,
// then the rest; 0 where the width needs no more.
void CoverShifts(std::uint64_t width, __m128i* out) {
    // Fills six shifts. Width 9 gives 1, 2, 4, 0, 0 and a rest of 1: the cover grows from 1 place
    // to 2, 4, 8 and then 9. The rest is never more than w for widths 1 to 63, so the last shift
    // leaves no gap.
    std::uint64_t w = 1;
    unsigned k = 0;
    for (const std::uint64_t next : {2, 4, 8, 16, 32}) {
        out[k++] = _mm_cvtsi64_si128(static_cast<long long>(width >= next ? w : 0));
        if (width >= next) {
            w = next;
        }
    }
    out[k] = _mm_cvtsi64_si128(static_cast<long long>(width - w));
}

__attribute__((target("avx2"))) inline __m256i CoverOf(__m256i rises, const __m128i* by) {
    // Marks the places 1 to width above each rise, but not the rise itself unless another covers
    // it. Bits pushed past bit 63 are lost; steps that reach into the next span are the part of
    // ReachOf.
    __m256i c = _mm256_slli_epi64(rises, 1);
    for (unsigned k = 0; k < 6; ++k) {
        c = _mm256_or_si256(c, _mm256_sll_epi64(c, by[k]));
    }
    return c;
}

// The steps of the span before within width samples of its end (width 1 to 63), as low bits of
// the span after it: its top width bits moved down and filled below the highest.
__attribute__((target("avx2"))) inline __m256i ReachOf(__m256i before, __m128i down) {
    // For width 10 the shift down is 54: a last step at bit 60 moves to bit 6 and fills bits 0 to
    // 6. A step at bit 6 of the next span is 64 + 6 - 60 = 10 samples later and is met, one at bit
    // 7 is not.
    __m256i t = _mm256_srl_epi64(before, down);
    t = _mm256_or_si256(t, _mm256_srli_epi64(t, 1));
    t = _mm256_or_si256(t, _mm256_srli_epi64(t, 2));
    t = _mm256_or_si256(t, _mm256_srli_epi64(t, 4));
    t = _mm256_or_si256(t, _mm256_srli_epi64(t, 8));
    t = _mm256_or_si256(t, _mm256_srli_epi64(t, 16));
    return _mm256_or_si256(t, _mm256_srli_epi64(t, 32));
}

// Four spans' bases, rises and sensor power, one a lane.
__attribute__((target("avx2"))) inline void LoadSpans(const StepSpan* s, __m256i* base,
                                                      __m256i* rises, __m256i* powered) {
    static_assert(sizeof(StepSpan) == 32, "a span is four 64-bit fields");
    // A span's fields lie in memory as base, rises, backward, powered. Pairing spans by 64-bit
    // halves and then joining the 128-bit halves brings each field into one vector, with the spans
    // still in order. Backward is dropped, as the interval test has no use for it.
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2));
    const __m256i v3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3));
    const __m256i lo01 = _mm256_unpacklo_epi64(v0, v1); // bases | backward
    const __m256i hi01 = _mm256_unpackhi_epi64(v0, v1); // rises | powered
    const __m256i lo23 = _mm256_unpacklo_epi64(v2, v3);
    const __m256i hi23 = _mm256_unpackhi_epi64(v2, v3);
    *base = _mm256_permute2x128_si256(lo01, lo23, 0x20);
    *rises = _mm256_permute2x128_si256(hi01, hi23, 0x20);
    *powered = _mm256_permute2x128_si256(hi01, hi23, 0x31);
}

// Four spans at once, each against the one before it where that ends right where it starts
// (64 samples before): its first step is then within width samples of the last step before
// when the reach of the span before meets its rises. The intervals inside a span are the
// plain doubling's, with the same shifts in every lane. A group with anything to look at
// again, and the spans after the last whole group, go the plain way.
__attribute__((target("avx2"))) std::size_t Avx2Within(const StepSpan* spans, std::size_t n,
                                                       IntervalBounds b) {
    const std::uint64_t near = b.below <= 2 ? 0 : b.below - 1;
    // The shifts and reaches hold for widths of 1 to 63 only, so wider bounds and a longest of 0
    // go the plain way as a whole.
    if (b.longest == 0 || b.longest > kSpanSamples - 1 || near > kSpanSamples - 1) {
        return PlainWithin(spans, n, b);
    }
    __m128i far[6];
    __m128i close[6];
    CoverShifts(b.longest, far);
    // With near = 0 these shifts and nearDown have no meaning; the tests that use them are skipped
    // below.
    CoverShifts(near, close);
    const __m128i farDown = _mm_cvtsi64_si128(static_cast<long long>(kSpanSamples - b.longest));
    const __m128i nearDown = _mm_cvtsi64_si128(static_cast<long long>(kSpanSamples - near));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i span = _mm256_set1_epi64x(static_cast<long long>(kSpanSamples));
    std::size_t k = 1;
    // Needs four whole spans from k on. The one before them, spans[k - 1], exists because k starts
    // at 1.
    for (; k + 4 <= n; k += 4) {
        __m256i base, rises, powered, beforeBase, before, beforePowered;
        LoadSpans(spans + k, &base, &rises, &powered);
        // Loaded one span earlier, so each lane of before holds the span that comes just ahead of
        // the same lane of rises.
        LoadSpans(spans + k - 1, &beforeBase, &before, &beforePowered);
        // Every rise but the first of its span: binary 10100 becomes 10000. The first has its
        // interval back into the span before, which the reach tests.
        const __m256i rest = _mm256_and_si256(rises, _mm256_sub_epi64(rises, one));
        // Lanes not zero where something needs looking at again.
        __m256i again = _mm256_andnot_si256(powered, rises);
        // A later rise that the cover leaves out came more than longest samples after the one
        // before it.
        again = _mm256_or_si256(again, _mm256_andnot_si256(CoverOf(rises, far), rest));
        again = _mm256_or_si256(
            again, _mm256_cmpeq_epi64(_mm256_and_si256(rises, ReachOf(before, farDown)), zero));
        // Not zero unless the two bases are exactly 64 apart, which the reach takes for granted. A
        // lane that fails here is left to the plain loop, which measures from the real bases.
        again = _mm256_or_si256(again, _mm256_xor_si256(_mm256_sub_epi64(base, beforeBase), span));
        // The lower bound: a rise in the cover of another in its span, or in the reach of the last
        // step before it, came too soon.
        if (near != 0) {
            again = _mm256_or_si256(again, _mm256_and_si256(rises, CoverOf(rises, close)));
            again = _mm256_or_si256(again, _mm256_and_si256(rises, ReachOf(before, nearDown)));
        }
        if (!_mm256_testz_si256(again, again)) {
            break;
        }
    }
    // Picks up at the first group not passed and finds the exact span where the run ends. It does
    // not go back to groups of four, even if all spans of that group turn out to pass.
    for (; k < n && Within(spans[k], LastRise(spans[k - 1]), b); ++k) {
    }
    return k - 1;
}

bool Runs(ScanPath path) {
    switch (path) {
    case ScanPath::kPlain:
    case ScanPath::kSse2:
        // SSE2 belongs to every x86-64 processor, so there is nothing to ask.
        return true;
    case ScanPath::kAvx2:
        // Both are needed, because the AVX2 set includes functions built for popcnt. Running them
        // on a processor without it would stop the program with an illegal instruction.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    }
    return false;
}

#else

bool Runs(ScanPath path) {
    return path == ScanPath::kPlain;
}

#endif

// One path's full set of scans. FunctionsOf fills it by position, so the order of the fields must
// match its lists.
struct Functions {
    MasksFunction masks;
    QuietFunction quiet;
    IdleFunction idle;
    StepsFunction steps;
    CountFunction count;
    WithinFunction within;
    OrAndFunction orAnd;
};

Functions FunctionsOf(ScanPath path) {
    switch (path) {
#if PB_X86_64
    case ScanPath::kSse2:
        // Counting, interval tests and the OR and AND have no SSE2 version of their own and use
        // the plain ones.
        return {Sse2Spans, Sse2Quiet, Sse2Idle, Sse2Steps, PlainCount, PlainWithin, PlainOrAnd};
    case ScanPath::kAvx2:
        return {Avx2Spans, Avx2Quiet, Avx2Idle, Avx2Steps, PopcntCount, Avx2Within, Avx2OrAnd};
#endif
    default:
        // Serves kPlain, and any path whose versions are not built on this platform.
        return {PlainSpans, PlainQuiet, PlainIdle, PlainSteps, PlainCount, PlainWithin, PlainOrAnd};
    }
}

// Each pointer is atomic by itself, but the set is not: while UseScanPath is changing paths,
// another thread may take one scan from the old path and the next from the new. Each public scan
// loads a single pointer once, so no call is split between two.
struct Chosen {
    std::atomic<ScanPath> path;
    std::atomic<MasksFunction> masks;
    std::atomic<QuietFunction> quiet;
    std::atomic<IdleFunction> idle;
    std::atomic<StepsFunction> steps;
    std::atomic<CountFunction> count;
    std::atomic<WithinFunction> within;
    std::atomic<OrAndFunction> orAnd;
};

Chosen& Current() {
    static Chosen chosen = [] {
        // ScanPaths lists the plain path first and the widest vectors last, so the last entry is
        // the one wanted. The list is never empty, since the plain path always runs. The static is
        // set up once even if several threads arrive together.
        const ScanPath best = ScanPaths().back();
        const Functions f = FunctionsOf(best);
        return Chosen{best, f.masks, f.quiet, f.idle, f.steps, f.count, f.within, f.orAnd};
    }();
    return chosen;
}

} // namespace

const char* ScanPathName(ScanPath path) {
    switch (path) {
    case ScanPath::kPlain:
        return "plain";
    case ScanPath::kSse2:
        return "sse2";
    case ScanPath::kAvx2:
        return "avx2";
    }
    // Reached only by a value that is none of the named paths.
    return "?";
}

std::vector<ScanPath> ScanPaths() {
    std::vector<ScanPath> paths;
    // The order matters: Current takes the last path that runs as its default.
    for (const ScanPath p : {ScanPath::kPlain, ScanPath::kSse2, ScanPath::kAvx2}) {
        if (Runs(p)) {
            paths.push_back(p);
        }
    }
    return paths;
}

ScanPath CurrentScanPath() {
    // The first call may be the one that makes the default choice.
    return Current().path.load(std::memory_order_relaxed);
}

bool UseScanPath(ScanPath path) {
    // Refused before anything is stored, so a path that cannot run leaves the current choice in
    // force.
    if (!Runs(path)) {
        return false;
    }
    const Functions f = FunctionsOf(path);
    Current().masks.store(f.masks, std::memory_order_relaxed);
    Current().quiet.store(f.quiet, std::memory_order_relaxed);
    Current().idle.store(f.idle, std::memory_order_relaxed);
    Current().steps.store(f.steps, std::memory_order_relaxed);
    Current().count.store(f.count, std::memory_order_relaxed);
    Current().within.store(f.within, std::memory_order_relaxed);
    Current().orAnd.store(f.orAnd, std::memory_order_relaxed);
    // Relaxed stores set no order between threads: one that already reads the new path here may
    // still load an old function.
    Current().path.store(path, std::memory_order_relaxed);
    return true;
}

void WholeSpanMasks(const std::uint8_t* p, std::size_t spans, SpanMasks* out) {
    // Reads 64 * spans samples from p and the one before them, and writes as many masks as there
    // are spans.
    Current().masks.load(std::memory_order_relaxed)(p, spans, out);
}

std::size_t QuietSpans(const std::uint8_t* p, std::size_t spans, std::uint64_t* forward,
                       std::uint64_t* back) {
    // A result below spans means that the span right after the counted ones has a change on its
    // sensor lines.
    return Current().quiet.load(std::memory_order_relaxed)(p, spans, forward, back);
}

std::size_t IdleSpans(const std::uint8_t* p, std::size_t spans) {
    // With p[-1] = 0x81, two spans full of 0x81 and a third with a single 0x80 in it, the result
    // is 2.
    return Current().idle.load(std::memory_order_relaxed)(p, spans);
}

std::size_t StepSpans(const std::uint8_t* p, std::size_t spans, std::uint64_t base,
                      StepSpan* out, std::size_t room, std::size_t* written,
                      std::uint64_t* forward, std::uint64_t* back) {
    // If both the result is below spans and *written is below room, the next span has a sensor
    // change. If *written equals room, out may only have been full: call again with p moved on by
    // 64 samples for each span passed, and base by the same amount.
    return Current().steps.load(std::memory_order_relaxed)(p, spans, base, out, room, written,
                                                           forward, back);
}

void CountRises(const StepSpan* spans, std::size_t n, std::uint64_t* forward,
                std::uint64_t* back) {
    // Adds to the totals. Spans from StepSpans were already counted into its own forward and back,
    // so adding both to the same totals would count them twice.
    Current().count.load(std::memory_order_relaxed)(spans, n, forward, back);
}

std::size_t SpansWithin(const StepSpan* spans, std::size_t n, IntervalBounds bounds) {
    // n includes the leading span that only gives the step to measure from, so a run that passes
    // in full returns n - 1. Each span must hold at least one rise.
    return Current().within.load(std::memory_order_relaxed)(spans, n, bounds);
}

void OrAndOf(const std::uint8_t* p, std::size_t n, std::uint8_t* any, std::uint8_t* all) {
    // Builds on the values passed in, so a fresh start needs 0 in *any and 0xFF in *all, as Levels
    // has them; later calls then extend the same column.
    Current().orAnd.load(std::memory_order_relaxed)(p, n, any, all);
}

} // namespace analyzer
