// The VCD's timescales: the unit each rate gets, and the time of every sample in it, exact
// integer arithmetic on the rate's ratio.
#include "board/Board.h"
#include "exporter/Export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

struct ScaleCase {
    double rate;
    const char* text;
    bool exact;
    std::uint64_t sample;
    std::uint64_t time;
};

TEST(Vcd, DefaultTimescaleIsTheCoarsestUnitThatKeepsEverySampleApart) {
    const ScaleCase cases[] = {
        {1, "1 s", true, 7, 7},
        {10, "100 ms", true, 7, 7},
        {1000, "1 ms", true, 7, 7},
        {10000, "100 us", true, 7, 7},
        {1e6, "1 us", true, 7, 7},
        {1e9, "1 ns", true, 7, 7},
        {1e11, "10 ps", true, 7, 7},
        {0.001, "100 s", true, 7, 70},
        {2500, "100 us", true, 3, 12},
        {2.5e8, "1 ns", true, 3, 12},
        // 95.486 us a sample: 9.5486 units of 10 us, rounded to the nearest.
        {board::kLinePace, "10 us", false, 3, 29},
        {board::kLinePace, "10 us", false, 16777215, 160199102},
        {3, "100 ms", false, 1, 3},
        {3, "100 ms", false, 2, 7},
        {7e10, "10 ps", false, 1, 1},
    };
    for (const auto& c : cases) {
        exporter::Timescale s;
        ASSERT_TRUE(exporter::TimescaleFor(c.rate, &s)) << c.rate;
        EXPECT_EQ(s.text, c.text) << c.rate;
        EXPECT_EQ(s.exact, c.exact) << c.rate;
        EXPECT_EQ(s.TimeOf(c.sample), c.time) << c.rate;
        EXPECT_TRUE(exporter::TimescaleProblem(s, 16777215).empty()) << c.rate;
    }
    exporter::Timescale s;
    EXPECT_FALSE(exporter::TimescaleFor(0, &s));
    EXPECT_FALSE(exporter::TimescaleFor(-5, &s));
    EXPECT_FALSE(exporter::TimescaleFor(1e12, &s));
}

TEST(Vcd, EveryRateGivesEachSampleItsOwnTimeAndAtMostTenUnits) {
    // Rates from 0.01 Hz to 100 GHz, many of them just off a power of ten.
    std::mt19937 gen(9);
    std::vector<double> rates{board::kLinePace, 9999.999, 10000.001, 1e5 * 0.9999999, 0.0123};
    for (int i = 0; i < 400; ++i) {
        rates.push_back(std::pow(10.0, std::uniform_real_distribution<double>(-2, 11)(gen)));
    }
    for (const double rate : rates) {
        exporter::Timescale s;
        ASSERT_TRUE(exporter::TimescaleFor(rate, &s)) << rate;
        EXPECT_GE(s.perSample, 1) << rate;
        EXPECT_LT(s.perSample, 10.000001L) << rate;
        for (const std::uint64_t i : {0ull, 1ull, 2ull, 1000ull, 16777213ull, 16777214ull}) {
            ASSERT_LT(s.TimeOf(i), s.TimeOf(i + 1)) << rate << " at " << i;
            // Within half a unit of the sample's own time.
            const long double own = static_cast<long double>(i) * std::pow(10.0L, -s.exponent) /
                                    static_cast<long double>(rate);
            EXPECT_LE(std::fabs(static_cast<long double>(s.TimeOf(i)) - own), 0.5000001L)
                << rate << " at " << i;
        }
        // The export's times without the wide division: the same, at the samples where the
        // narrow product ends too.
        const exporter::SampleTimes times(s);
        std::vector<std::uint64_t> samples{0, 1, 2, 1000, 16777215, UINT64_MAX};
        if (s.rem != 0) {
            const std::uint64_t edge = UINT64_MAX / s.rem;
            samples.insert(samples.end(), {edge - 1, edge, edge + 1});
        }
        for (int k = 0; k < 50; ++k) {
            samples.push_back(std::uniform_int_distribution<std::uint64_t>(0, 1ull << 40)(gen));
        }
        for (const std::uint64_t i : samples) {
            ASSERT_EQ(times.Of(i), s.TimeOf(i)) << rate << " at " << i;
        }
        // The next coarser unit would put two samples at one time.
        exporter::Timescale coarser;
        if (exporter::TimescaleAt(rate, s.exponent + 1, &coarser)) {
            EXPECT_FALSE(exporter::TimescaleProblem(coarser, 2).empty()) << rate;
        }
    }
}

TEST(Vcd, ChosenTimescalesAndTheOnesThatCannotHoldACapture) {
    int e = 0;
    for (const auto& [text, exponent] : std::vector<std::pair<std::string, int>>{
             {"1 ns", -9}, {"1ns", -9}, {"10us", -5}, {"100 ms", -1}, {"100s", 2}, {"1 fs", -15}}) {
        ASSERT_TRUE(exporter::ParseTimescale(text, &e)) << text;
        EXPECT_EQ(e, exponent) << text;
    }
    for (const char* bad : {"", "ns", "5ns", "1 ks", "10 us ", "1000 ps", "-1 ns", "1 NS"}) {
        EXPECT_FALSE(exporter::ParseTimescale(bad, &e)) << bad;
    }
    exporter::Timescale s;
    // The old 1 ns scheme, still there when asked for.
    ASSERT_TRUE(exporter::TimescaleAt(board::kLinePace, -9, &s));
    EXPECT_EQ(s.text, "1 ns");
    EXPECT_EQ(s.TimeOf(3), 286458u);
    EXPECT_EQ(s.TimeOf(16777215), 1601991015625ull);
    EXPECT_TRUE(exporter::TimescaleProblem(s, 16777215).empty());
    // A unit longer than a sample.
    ASSERT_TRUE(exporter::TimescaleAt(board::kLinePace, -3, &s));
    EXPECT_NE(exporter::TimescaleProblem(s, 2).find("longer than a sample"), std::string::npos);
    // A time past 2^63 - 1: 16,777,215 seconds in femtoseconds, and a rate of 1e-19.
    ASSERT_TRUE(exporter::TimescaleAt(1, -15, &s));
    EXPECT_TRUE(exporter::TimescaleProblem(s, 9000).empty());
    EXPECT_NE(exporter::TimescaleProblem(s, 16777215).find("64-bit"), std::string::npos);
    ASSERT_TRUE(exporter::TimescaleFor(1e-19, &s));
    EXPECT_FALSE(exporter::TimescaleProblem(s, 60000).empty());
    EXPECT_FALSE(exporter::TimescaleAt(1, 3, &s));
    EXPECT_FALSE(exporter::TimescaleAt(1, -16, &s));
}

TEST(Vcd, LongTimesAreWrittenWhole) {
    // One sample a second in femtoseconds: times of 16 digits, the last 10^15 times the count.
    exporter::Timescale scale;
    ASSERT_TRUE(exporter::TimescaleAt(1, -15, &scale));
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    const std::uint8_t capture[] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_TRUE(exporter::WriteVcd(capture, 1, scale, f));
    std::fclose(f);
    const std::string text(buf, size);
    std::free(buf);
    for (const char* time :
         {"\n#1000000000000000\n1!\n", "\n#2000000000000000\n0!\n", "\n#5000000000000000\n0!\n",
          "\n#11000000000000000\n1!\n", "\n#12000000000000000\n"}) {
        EXPECT_NE(text.find(time), std::string::npos) << time;
    }
    EXPECT_EQ(text.substr(text.size() - 20), "\n#12000000000000000\n");
}

TEST(Vcd, TimesAtTheLinesPaceAreExactAtEveryUnitAfterSixteenMillionSamples) {
    // The line's pace is 115200 / 11 samples a second: sample i lies at i * 11 / 115200 s, and a
    // time is that in the unit, rounded to the nearest (a half up), with no drift from a
    // fraction that a double or a fixed point would drop.
    const exporter::Rate pace(board::kBaud, board::kBitsPerByte);
    const std::uint64_t count = 16777216;
    for (int exponent = exporter::kCoarsestExponent - 7; exponent >= exporter::kFinestExponent;
         --exponent) {
        exporter::Timescale s;
        ASSERT_TRUE(exporter::TimescaleAt(pace, exponent, &s)) << exponent;
        if (!exporter::TimescaleProblem(s, count).empty())
            continue;
        unsigned __int128 scale = 1;
        for (int i = 0; i < -exponent; ++i)
            scale *= 10;
        for (const std::uint64_t i : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{144},
                                      std::uint64_t{1000003}, count - 1, count}) {
            const unsigned __int128 twice = 2 * static_cast<unsigned __int128>(i) * 11 * scale;
            const auto want = static_cast<std::uint64_t>((twice + 115200) / (2 * 115200));
            EXPECT_EQ(s.TimeOf(i), want) << s.text << " at " << i;
        }
    }
    // The header says exact only where it is.
    for (const auto& [rate, exponent, exact] :
         std::vector<std::tuple<exporter::Rate, int, bool>>{{pace, -12, false},
                                                            {pace, -15, false},
                                                            {exporter::Rate(10000.0), -4, true},
                                                            {exporter::Rate(10000.0), -15, true},
                                                            {exporter::Rate(3.0), -15, false}}) {
        exporter::Timescale s;
        ASSERT_TRUE(exporter::TimescaleAt(rate, exponent, &s));
        EXPECT_EQ(s.exact, exact) << s.text;
    }
}

TEST(Vcd, RatesAreTakenAsTheDecimalsTheyAreWritten) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t num;
        std::uint64_t den;
    } cases[] = {
        {"10000", true, 10000, 1},
        {"1e6", true, 1000000, 1},
        {"0.5", true, 1, 2},
        {"10472.7", true, 104727, 10},
        {"1E+3", true, 1000, 1},
        {"2.5e-1", false, 0, 0},
        {"007", true, 7, 1},
        {"0.00", false, 0, 0},
        {"", false, 0, 0},
        {"1e", false, 0, 0},
        {"-1", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"12345678901234567890", true, 12345678901234567890ull / 100 * 100, 1},
    };
    for (const auto& c : cases) {
        exporter::Rate r;
        ASSERT_EQ(exporter::ParseRate(c.text, &r), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(static_cast<std::uint64_t>(r.num), c.num) << c.text;
            EXPECT_EQ(static_cast<std::uint64_t>(r.den), c.den) << c.text;
        }
    }
}

// A 20 MiB printer-like capture, past the window's 16,777,215 bytes: sigrok-cli reads every
// export back whole, the count and the checksum of every byte, from a file and from a pipe.
