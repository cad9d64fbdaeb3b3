#include "exporter/Export.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

namespace {

// The numbers below 100 as two digits each.
constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324"
                          "25262728293031323334353637383940414243444546474849"
                          "50515253545556575859606162636465666768697071727374"
                          "75767778798081828384858687888990919293949596979899";

// Fills a fixed buffer and hands it to the stream in large pieces. Callers make room before a
// burst of writes, so the single-character writes need no checks of their own.
class Out {
public:
    explicit Out(std::FILE* f) : m_f(f), m_buf(kPiece + kSlack) {}
    void Put(std::string_view s) {
        for (std::size_t done = 0; done < s.size();) {
            Room();
            const std::size_t n = std::min(s.size() - done, kSlack);
            std::memcpy(m_buf.data() + m_used, s.data() + done, n);
            m_used += n;
            done += n;
        }
    }
    // At least kSlack bytes free afterwards.
    void Room() {
        if (m_used >= kPiece)
            Flush();
    }
    void PutChar(char c) { m_buf[m_used++] = c; }
    // "#t\n": most of an export's bytes are times, and each is a little after the one before,
    // so it is mostly the last one's digits with the difference added to their last two.
    void PutTime(std::uint64_t t) {
        const std::uint64_t step = t - m_time;
        if (m_timed && t >= m_time && step < 100 && m_first + 2 <= kDigits) {
            // The last two digits as a number below 200, and a carry of one on from there.
            char* last = m_digits + kDigits - 2;
            auto v = static_cast<unsigned>((last[0] - '0') * 10 + (last[1] - '0')) +
                     static_cast<unsigned>(step);
            const bool carry = v >= 100;
            std::memcpy(last, kPairs + 2 * (carry ? v - 100 : v), 2);
            for (std::size_t at = kDigits - 2; carry;) {
                if (at == m_first) {
                    m_digits[--m_first] = '1';
                    break;
                }
                --at;
                if (m_digits[at] != '9') {
                    ++m_digits[at];
                    break;
                }
                m_digits[at] = '0';
            }
        } else {
            Digits(t);
        }
        m_time = t;
        m_timed = true;
        // A copy of fixed length, the room after the digits being there to read, then the line
        // end over what it brought past them.
        const std::size_t n = kDigits - m_first;
        char* p = m_buf.data() + m_used;
        *p = '#';
        std::memcpy(p + 1, m_digits + m_first, kDigits);
        p[1 + n] = '\n';
        m_used += n + 2;
    }
    bool Finish() {
        Flush();
        return !m_failed && std::fflush(m_f) == 0;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kSlack = 256; // a timestamp and eight changes fit easily
    static constexpr std::size_t kDigits = 20;  // the most a 64-bit time has
    // A time's digits at the end of m_digits, from m_first, two at a time.
    void Digits(std::uint64_t t) {
        char* d = m_digits + kDigits; // written from the last digit back
        // Eight digits at a time as two halves of four, each two pairs: the divisions of one
        // group do not wait on each other.
        const auto pairAt = [](char* at, std::uint32_t v) { // v below 100
            std::memcpy(at, kPairs + 2 * v, 2);
        };
        while (t >= 100000000) {
            const std::uint64_t q = t / 100000000;
            const auto r = static_cast<std::uint32_t>(t - q * 100000000);
            t = q;
            const std::uint32_t hi = r / 10000;
            const std::uint32_t lo = r % 10000;
            d -= 8;
            pairAt(d, hi / 100);
            pairAt(d + 2, hi % 100);
            pairAt(d + 4, lo / 100);
            pairAt(d + 6, lo % 100);
        }
        while (t >= 100) {
            const auto pair = static_cast<std::size_t>(t % 100) * 2;
            t /= 100;
            *--d = kPairs[pair + 1];
            *--d = kPairs[pair];
        }
        if (t >= 10) {
            *--d = kPairs[t * 2 + 1];
            *--d = kPairs[t * 2];
        } else {
            *--d = static_cast<char>('0' + t);
        }
        m_first = static_cast<std::size_t>(d - m_digits);
    }
    void Flush() {
        if (m_used != 0 && std::fwrite(m_buf.data(), 1, m_used, m_f) != m_used) {
            m_failed = true;
        }
        m_used = 0;
    }
    std::FILE* m_f;
    std::vector<char> m_buf;
    std::size_t m_used = 0;
    bool m_failed = false;
    // The last time written, and its digits (the room after them read by the copy).
    std::uint64_t m_time = 0;
    bool m_timed = false;
    char m_digits[2 * kDigits] = {};
    std::size_t m_first = kDigits;
};

} // namespace

SampleSource OnePiece(std::span<const std::uint8_t> samples) {
    return [samples, given = false]() mutable -> std::span<const std::uint8_t> {
        if (given) {
            return {};
        }
        given = true;
        return samples;
    };
}

bool WriteVcd(std::span<const std::uint8_t> samples, const Rate& rate, std::FILE* file,
              const Progress& progress) {
    Timescale scale;
    return TimescaleFor(rate, &scale) && WriteVcd(samples, rate, scale, file, progress);
}

bool WriteVcd(std::span<const std::uint8_t> samples, const Rate& rate, const Timescale& scale,
              std::FILE* file, const Progress& progress) {
    return WriteVcd(OnePiece(samples), samples.size(), rate, scale, file, progress);
}

bool WriteVcd(const SampleSource& source, std::optional<std::uint64_t> count, const Rate& rate,
              const Timescale& scale, std::FILE* file, const Progress& progress) {
    // A stream's first sample must fit at least.
    if (!TimescaleProblem(scale, count.value_or(1)).empty()) {
        return false;
    }
    Out out(file);
    out.Put("$version printer-bench-cli " PRINTER_BENCH_VERSION " $end\n");
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.10g", rate.Value());
    out.Put("$comment " + (count ? std::to_string(*count) : std::string("streamed")) +
            " samples at " + rateText + " samples a second" +
            (scale.exact ? std::string() : ", times rounded to the nearest " + scale.text) +
            " $end\n");
    out.Put("$timescale " + scale.text + " $end\n");
    out.Put("$scope module printer $end\n");
    for (int b = 0; b < 8; ++b) {
        out.Put(std::string("$var wire 1 ") + static_cast<char>('!' + b) + " " +
                board::kLines[b].name + " $end\n");
    }
    out.Put("$upscope $end\n$enddefinitions $end\n");
    const std::uint64_t limit = count ? *count : UINT64_MAX;
    // A piece beyond the last time VCD readers keep ends the output as a failure.
    bool tooLong = false;
    auto next = [&](std::uint64_t at) {
        std::span<const std::uint8_t> piece = source();
        piece = piece.first(std::min<std::uint64_t>(piece.size(), limit - at));
        if (!count && !piece.empty() && !TimescaleProblem(scale, at + piece.size()).empty()) {
            tooLong = true;
            return std::span<const std::uint8_t>();
        }
        return piece;
    };
    if (limit == 0) {
        return out.Finish();
    }
    std::span<const std::uint8_t> piece = next(0);
    if (piece.empty()) {
        const bool ended = out.Finish();
        return !count && !tooLong && ended;
    }
    out.Put("#0\n$dumpvars\n");
    out.Room();
    for (int b = 0; b < 8; ++b) {
        out.PutChar((piece[0] >> b) & 1 ? '1' : '0');
        out.PutChar(static_cast<char>('!' + b));
        out.PutChar('\n');
    }
    out.Put("$end\n");
    std::uint8_t prev = piece[0];
    const SampleTimes times(scale);
    const std::uint64_t step = 1u << 20;
    std::uint64_t i = 1; // the sample that piece[k] is
    std::size_t k = 1;
    while (i < limit) {
        if (k == piece.size()) {
            piece = next(i);
            k = 0;
            if (piece.empty()) {
                if (count || tooLong) {
                    out.Finish();
                    return false;
                }
                break; // a stream's end
            }
        }
        while (k < piece.size()) {
            if (progress && count && (i & (step - 1)) == 0) {
                progress(static_cast<double>(i) / static_cast<double>(*count));
            }
            // Up to the next sample that reports progress, or the piece's end.
            const std::size_t end =
                k + static_cast<std::size_t>(std::min<std::uint64_t>(piece.size() - k,
                                                                     step - (i & (step - 1))));
            while (k < end) {
                if constexpr (std::endian::native == std::endian::little) {
                    // Samples that equal the one before them say nothing: passed over eight at
                    // a time, the sample before each inside the piece.
                    if (k > 0 && end - k >= 8) {
                        std::uint64_t x = 0;
                        std::uint64_t y = 0;
                        std::memcpy(&x, piece.data() + k, 8);
                        std::memcpy(&y, piece.data() + k - 1, 8);
                        const std::uint64_t d = x ^ y;
                        const unsigned same = d == 0 ? 8 : std::countr_zero(d) / 8;
                        k += same;
                        i += same;
                        if (same == 8) {
                            continue;
                        }
                    }
                }
                const std::uint8_t x = piece[k];
                std::uint8_t changed = x ^ prev;
                ++k;
                ++i;
                if (changed == 0) {
                    continue;
                }
                out.Room();
                out.PutTime(times.Of(i - 1));
                while (changed != 0) {
                    const int b = __builtin_ctz(changed);
                    changed &= static_cast<std::uint8_t>(changed - 1);
                    out.PutChar((x >> b) & 1 ? '1' : '0');
                    out.PutChar(static_cast<char>('!' + b));
                    out.PutChar('\n');
                }
                prev = x;
            }
        }
    }
    out.Room();
    out.PutTime(times.Of(i));
    if (progress) {
        progress(1.0);
    }
    return out.Finish();
}

} // namespace exporter
