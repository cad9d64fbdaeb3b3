#include "exporter/Timescale.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace exporter {

namespace {

constexpr const char* kUnits[] = {"s", "ms", "us", "ns", "ps", "fs"};
using U128 = unsigned __int128;
constexpr U128 kLongest = U128{1} << 63;

U128 Gcd(U128 a, U128 b) {
    while (b != 0) {
        const U128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

U128 Pow10(int n) {
    U128 p = 1;
    while (n-- > 0) {
        p *= 10;
    }
    return p;
}

} // namespace

namespace {

// A decimal; with signed, its exponent may also be negative.
bool ParseDecimal(const std::string& text, bool signed_, Rate* rate) {
    U128 digits = 0;
    int significant = 0;
    int scale = 0; // the value is digits * 10^scale
    bool point = false;
    bool any = false;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        any = true;
        if (significant < 18 && (digits != 0 || c != '0')) {
            digits = digits * 10 + static_cast<unsigned>(c - '0');
            ++significant;
            scale -= point ? 1 : 0;
        } else if (significant == 0) {
            scale -= point ? 1 : 0; // a leading zero after the point
        } else {
            scale += point ? 0 : 1; // a dropped digit before the point still counts
        }
    }
    if (!any) {
        return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        // A positive exponent only, as the rate options have always been written.
        int e = 0;
        const char* first = text.data() + at + 1;
        if (first < text.data() + text.size() && *first == '+') {
            ++first;
        }
        const auto [end, ec] = std::from_chars(first, text.data() + text.size(), e);
        if (ec != std::errc() || end == first || (*first == '-' && !signed_) || e > 40 ||
            e < -400) {
            return false;
        }
        at = static_cast<std::size_t>(end - text.data());
        scale += e;
    }
    if (at != text.size() || digits == 0 || scale > 20) {
        return false;
    }
    // A rate this slow fits no VCD and no sigrok session: kept as the slowest the ratio holds,
    // which every export refuses as it would the rate itself.
    scale = std::max(scale, -38);
    U128 num = digits;
    U128 den = 1;
    if (scale >= 0) {
        num *= Pow10(scale);
    } else {
        den = Pow10(-scale);
    }
    const U128 g = Gcd(num, den);
    *rate = Rate(num / g, den / g);
    return true;
}

} // namespace

bool ParseRate(const std::string& text, Rate* rate) {
    return ParseDecimal(text, false, rate);
}

Rate::Rate(double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    Rate parsed(0, 1);
    if (ec == std::errc() && value > 0 && ParseDecimal(std::string(text, end), true, &parsed)) {
        *this = parsed;
    } else {
        num = 0; // refused by every timescale
        den = 1;
    }
}

bool ParseTimescale(const std::string& text, int* exponent) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    const std::string number = text.substr(0, digits);
    std::size_t at = digits;
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    const std::string unit = text.substr(at);
    const int mult = number == "1" ? 0 : number == "10" ? 1 : number == "100" ? 2 : -1;
    for (int u = 0; u < 6 && mult >= 0; ++u) {
        if (unit == kUnits[u]) {
            *exponent = mult - 3 * u;
            return true;
        }
    }
    return false;
}

bool TimescaleAt(const Rate& rate, int exponent, Timescale* scale) {
    if (rate.num == 0 || rate.den == 0 || !(rate.Value() <= kMaxRate) ||
        exponent > kCoarsestExponent || exponent < kFinestExponent) {
        return false;
    }
    const int unit = UnitThousands(exponent);
    const int mult = exponent - 3 * unit;
    // A sample lasts den / (num * 10^e) units: p / q.
    U128 p = rate.den * Pow10(exponent < 0 ? -exponent : 0);
    U128 q = rate.num * Pow10(exponent > 0 ? exponent : 0);
    const U128 g = Gcd(p, q);
    p /= g;
    q /= g;
    if (q > UINT64_MAX) {
        return false; // a rate of more digits than any caller gives
    }
    scale->exponent = exponent;
    scale->text = std::string(mult == 0 ? "1" : mult == 1 ? "10" : "100") + " " + kUnits[-unit];
    scale->den = static_cast<std::uint64_t>(q);
    const U128 whole = p / q;
    scale->whole = static_cast<std::uint64_t>(whole < kLongest ? whole : kLongest);
    scale->rem = whole < kLongest ? static_cast<std::uint64_t>(p % q) : 0;
    scale->exact = scale->rem == 0 && scale->whole != 0;
    scale->perSample = static_cast<long double>(scale->whole) +
                       static_cast<long double>(scale->rem) / static_cast<long double>(scale->den);
    return true;
}

bool TimescaleFor(const Rate& rate, Timescale* scale) {
    for (int e = kCoarsestExponent; e >= kFinestExponent; --e) {
        if (!TimescaleAt(rate, e, scale)) {
            return false;
        }
        if (scale->whole >= 1) {
            return true;
        }
    }
    return false; // not reached: at most 1e11 samples a second is at least 10,000 fs a sample
}

std::string TimescaleProblem(const Timescale& scale, std::uint64_t count) {
    if (scale.whole == 0) {
        return "a unit of " + scale.text + " is longer than a sample; samples would share times";
    }
    if (scale.whole >= kLongest || scale.WideTimeOf(count) > static_cast<U128>(INT64_MAX) - 1) {
        return "at " + scale.text + " the last sample's time passes the 64-bit times of VCD";
    }
    return {};
}

} // namespace exporter
