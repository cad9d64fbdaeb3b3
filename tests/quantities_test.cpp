// Counts and times as command lines take them, with the suffixes sigrok-cli's users know.
#include "cmdline/Quantities.h"

#include <gtest/gtest.h>

#include <optional>

// An empty optional marks text the parser must refuse. Range is judged after scaling:
// 18446744073709551615 just fits in 64 bits, while 18446744073709552k comes to 384 more than that
// and is refused. Suffix case counts, so 10k passes and 10K does not.
TEST(Quantities, ByteCountsTakeDecimalAndBinarySuffixes) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 0},          {"628362", 628362},   {"10k", 10000},
        {"3M", 3000000},   {"2G", 2000000000},   {"1Ki", 1024},
        {"16Mi", 16777216}, {"1Gi", 1u << 30},   {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt}, {"18446744073709552k", std::nullopt},
        {"", std::nullopt}, {"k", std::nullopt},  {"10K", std::nullopt},
        {"1.5k", std::nullopt}, {"-1", std::nullopt}, {"10 k", std::nullopt},
        {"10kB", std::nullopt},
    };
    for (const auto& c : cases) {
        // No row expects 12345, so a parser that reports success without storing a value fails the
        // comparison below.
        std::uint64_t v = 12345;
        EXPECT_EQ(cmdline::ParseByteCount(c.text, &v), c.value.has_value()) << c.text;
        if (c.value) {
            EXPECT_EQ(v, *c.value) << c.text;
        }
    }
}

// Unlike a byte count, a duration of zero is refused. A bare number is seconds, exponent allowed,
// and m means minutes: 10m gives 600, 250ms gives 0.25.
TEST(Quantities, DurationsTakeUnitsFromMillisecondsToDays) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"0.6", 0.6},     {"60", 60},        {"1e3", 1000},   {"250ms", 0.25},
        {"10s", 10},      {"10m", 600},      {"2min", 120},   {"1h", 3600},
        {"1.5h", 5400},   {"1d", 86400},     {"0", std::nullopt}, {"0ms", std::nullopt},
        {"", std::nullopt}, {"h", std::nullopt}, {"1H", std::nullopt}, {"-1s", std::nullopt},
        {"1hour", std::nullopt}, {"1e", std::nullopt},
    };
    for (const auto& c : cases) {
        double v = -1;
        EXPECT_EQ(cmdline::ParseDuration(c.text, &v), c.seconds.has_value()) << c.text;
        if (c.seconds) {
            // Compared within a few units in the last place, since scaling by a unit may round.
            EXPECT_DOUBLE_EQ(v, *c.seconds) << c.text;
        }
    }
}
