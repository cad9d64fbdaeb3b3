/*
 * Reads byte counts and durations by splitting the text into a number and a unit, parsing the
 * number with the strict parsers of Options and scaling it by a table of units. The result is
 * written only on success.
 */
#include "cmdline/Quantities.h"

#include "cmdline/Options.h"

#include <cstddef>
#include <utility>

namespace cmdline {

namespace {

// Splits "10k" into "10" and "k": the number is what comes before the first letter.
std::pair<std::string, std::string> NumberAndUnit(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
        ++i;
    }
    return {text.substr(0, i), text.substr(i)};
}

} // namespace

bool ParseByteCount(const std::string& text, std::uint64_t* value) {
    const auto [number, unit] = NumberAndUnit(text);
    struct Unit {
        const char* name;
        std::uint64_t factor;
    };
    static constexpr Unit kUnits[] = {
        {"", 1},           {"k", 1000},          {"M", 1000000},       {"G", 1000000000},
        {"Ki", 1u << 10}, {"Mi", 1u << 20},     {"Gi", 1u << 30},
    };
    std::uint64_t n = 0;
    // Takes digits only, so "1.5k" is refused, as is a unit without a number.
    if (!ParseUnsigned(number, &n)) {
        return false;
    }
    for (const Unit& u : kUnits) {
        if (unit == u.name) {
            // Dividing first avoids the overflow it looks for: with k the largest n is
            // 18446744073709551.
            if (n > UINT64_MAX / u.factor) {
                return false;
            }
            *value = n * u.factor;
            return true;
        }
    }
    return false;
}

bool ParseDuration(const std::string& text, double* seconds) {
    const auto [number, unit] = NumberAndUnit(text);
    struct Unit {
        const char* name;
        double factor;
    };
    static constexpr Unit kUnits[] = {
        {"", 1}, {"ms", 0.001}, {"s", 1}, {"m", 60}, {"min", 60}, {"h", 3600}, {"d", 86400},
    };
    double v = 0;
    // The plain form keeps taking exponents ("1e3"), as before units were known.
    if (unit.empty() || unit.find_first_not_of("eE+0123456789") == std::string::npos) {
        // The whole text is parsed, because "1e3" was split into "1" and "e3". An exponent with a
        // unit ("1e3s") fails below, as no unit has that name.
        return ParsePositiveNumber(text, seconds);
    }
    // Fractions are fine here: "1.5h" gives 5400.
    if (!ParsePositiveNumber(number, &v)) {
        return false;
    }
    for (const Unit& u : kUnits) {
        if (unit == u.name) {
            *seconds = v * u.factor;
            return true;
        }
    }
    return false;
}

} // namespace cmdline
