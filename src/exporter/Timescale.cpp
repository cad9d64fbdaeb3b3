#include "exporter/Timescale.h"

#include <cmath>
#include <cstdint>

namespace exporter {

namespace {

constexpr const char* kUnits[] = {"s", "ms", "us", "ns", "ps", "fs"};
// A sample that lasts within this fraction of a whole number of units lasts that number: the
// rate is a double, and 1e5 samples a second at 10 us is one unit, not 0.99999999999.
constexpr long double kWhole = 1e-9L;

} // namespace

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

bool TimescaleAt(double rate, int exponent, Timescale* scale) {
    if (!(rate > 0) || !(rate <= kMaxRate) || exponent > kCoarsestExponent ||
        exponent < kFinestExponent) {
        return false;
    }
    // floor(e / 3) names the unit, the rest of e the 1, 10 or 100 before it.
    const int unit = exponent >= 0 ? exponent / 3 : -((-exponent + 2) / 3);
    const int mult = exponent - 3 * unit;
    scale->exponent = exponent;
    scale->text = std::string(mult == 0 ? "1" : mult == 1 ? "10" : "100") + " " + kUnits[-unit];
    scale->perSample = std::pow(10.0L, -exponent) / static_cast<long double>(rate);
    const long double whole = std::round(scale->perSample);
    scale->exact = whole >= 1 && std::fabs(scale->perSample - whole) <= kWhole * whole;
    if (scale->exact) {
        scale->perSample = whole;
    }
    // Beyond 2^63 units a sample no capture fits anyway (TimescaleProblem refuses it).
    const long double limit = 9.2e18L;
    const long double per = scale->perSample < limit ? scale->perSample : limit;
    scale->fixed = static_cast<unsigned __int128>(std::floor(per)) << 64;
    const long double fraction = per - std::floor(per);
    scale->fixed += static_cast<unsigned __int128>(std::ldexp(fraction, 64));
    return true;
}

bool TimescaleFor(double rate, Timescale* scale) {
    if (!(rate > 0) || !(rate <= kMaxRate)) {
        return false;
    }
    for (int e = kCoarsestExponent; e >= kFinestExponent; --e) {
        if (TimescaleAt(rate, e, scale) && (scale->exact || scale->perSample >= 1)) {
            return true;
        }
    }
    return false; // not reached: at most 1e11 samples a second is at least 10,000 fs a sample
}

std::string TimescaleProblem(const Timescale& scale, std::uint64_t count) {
    if (!scale.exact && scale.perSample < 1) {
        return "a unit of " + scale.text + " is longer than a sample; samples would share times";
    }
    if (static_cast<long double>(count) * scale.perSample >
        static_cast<long double>(INT64_MAX) - 1) {
        return "at " + scale.text + " the last sample's time passes the 64-bit times of VCD";
    }
    return {};
}

} // namespace exporter
