#include "exporter/Export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

std::uint64_t Timescale::TimeOf(std::uint64_t sample) const {
    if (exact) {
        return sample;
    }
    return static_cast<std::uint64_t>(std::llround(static_cast<long double>(sample) * perSample));
}

bool TimescaleFor(double rate, Timescale* scale) {
    if (!(rate > 0) || rate > 1e11 || !std::isfinite(rate)) {
        return false;
    }
    static const char* kUnits[] = {"s", "ms", "us", "ns", "ps", "fs"};
    const double k = std::round(std::log10(rate));
    if (k >= 0 && k <= 15 && std::pow(10.0, k) == rate) {
        // The period 10^-k s, written as 1, 10 or 100 of a unit.
        const int e = static_cast<int>(k);
        const int unit = (e + 2) / 3;  // s, ms, us, ... as the exponent grows
        const int mult = unit * 3 - e; // 0, 1 or 2: 1, 10 or 100
        scale->text = std::string(mult == 0 ? "1" : mult == 1 ? "10" : "100") + " " + kUnits[unit];
        scale->perSample = 1;
        scale->exact = true;
        return true;
    }
    const bool pico = rate > 1e8;
    scale->text = pico ? "1 ps" : "1 ns";
    scale->perSample = (pico ? 1e12L : 1e9L) / static_cast<long double>(rate);
    scale->exact = false;
    return true;
}

bool VcdTimesFit(const Timescale& scale, std::uint64_t count, std::uint64_t* most) {
    // Below 2^63 with a margin for the rounding of a product that large.
    constexpr long double kTop = 0x1p63L - 0x1p12L;
    long double top = kTop;
    const long double p = scale.exact ? 1.0L : scale.perSample;
    if (!scale.exact) {
        // Each product sample * p is off by at most half its unit in the last place: two
        // neighbours stay at least one apart, and so round to different integers, while that
        // unit is at most p - 1.
        if (!(p >= 1.0L)) {
            top = 0;
        } else if (p > 1.0L) {
            const int digits = std::numeric_limits<long double>::digits;
            top = std::min(top, std::ldexp(1.0L, std::ilogb(p - 1.0L) + digits));
        }
    }
    // The final timestamp, one sample after the last, is TimeOf(count).
    const long double fit = std::floor(top / p);
    const std::uint64_t n =
        fit >= 0x1p63L ? std::numeric_limits<std::int64_t>::max() : static_cast<std::uint64_t>(fit);
    if (most != nullptr) {
        *most = n;
    }
    return count <= n;
}

namespace {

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
    void PutTime(std::uint64_t t) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + t % 10);
            t /= 10;
        } while (t != 0);
        char* p = m_buf.data() + m_used;
        *p++ = '#';
        while (n > 0)
            *p++ = digits[--n];
        *p++ = '\n';
        m_used = static_cast<std::size_t>(p - m_buf.data());
    }
    bool Finish() {
        Flush();
        return !m_failed && std::fflush(m_f) == 0;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kSlack = 256; // a timestamp and eight changes fit easily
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
};

} // namespace

bool WriteVcd(const std::uint8_t* samples, std::uint32_t count, double rate, std::FILE* file,
              const Progress& progress) {
    bool given = false;
    return WriteVcd(
        [&]() -> std::span<const std::uint8_t> {
            if (given) {
                return {};
            }
            given = true;
            return {samples, count};
        },
        count, rate, file, progress);
}

bool WriteVcd(const SampleSource& source, std::uint64_t count, double rate, std::FILE* file,
              const Progress& progress) {
    Timescale scale;
    if (!TimescaleFor(rate, &scale) || !VcdTimesFit(scale, count)) {
        return false;
    }
    Out out(file);
    out.Put("$version printer-bench-cli " PRINTER_BENCH_VERSION " $end\n");
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.10g", rate);
    out.Put("$comment " + std::to_string(count) + " samples at " + rateText +
            " samples a second $end\n");
    out.Put("$timescale " + scale.text + " $end\n");
    out.Put("$scope module printer $end\n");
    for (int b = 0; b < 8; ++b) {
        out.Put(std::string("$var wire 1 ") + static_cast<char>('!' + b) + " " + kLineNames[b] +
                " $end\n");
    }
    out.Put("$upscope $end\n$enddefinitions $end\n");
    if (count == 0) {
        return out.Finish();
    }
    std::span<const std::uint8_t> piece = source();
    piece = piece.first(std::min<std::uint64_t>(piece.size(), count));
    if (piece.empty()) {
        out.Finish();
        return false;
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
    const std::uint64_t step = 1u << 20;
    std::uint64_t i = 1; // the sample that piece[k] is
    std::size_t k = 1;   // within the piece
    while (i < count) {
        if (k == piece.size()) {
            piece = source();
            k = 0;
            if (piece.empty()) {
                out.Finish();
                return false;
            }
            piece = piece.first(std::min<std::uint64_t>(piece.size(), count - i));
        }
        for (; k < piece.size(); ++k, ++i) {
            const std::uint8_t x = piece[k];
            std::uint8_t changed = x ^ prev;
            if (progress && (i & (step - 1)) == 0) {
                progress(static_cast<double>(i) / static_cast<double>(count));
            }
            if (changed == 0) {
                continue;
            }
            out.Room();
            out.PutTime(scale.TimeOf(i));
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
    out.Room();
    out.PutTime(scale.TimeOf(count));
    if (progress) {
        progress(1.0);
    }
    return out.Finish();
}

} // namespace exporter
