// The analyzer's report: the worked example to the letter, the small captures' blocks, and a
// cross-check of the step counts with sigrok's stepper-motor decoder.
#include "analyzer/Analyzer.h"
#include "analyzer/Columns.h"
#include "analyzer/ReportRun.h"
#include "platform/Cp1251.h"
#include "simulator/BoardModel.h"

#include "support/ReferenceScan.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using analyzer::Block;

namespace {

struct Collect : analyzer::LineSink {
    std::vector<Block> blocks;
    std::vector<std::string> lines;
    void Add(const Block& b) override {
        blocks.push_back(b);
        LineSink::Add(b);
    }
    void Line(std::string_view l) override { lines.emplace_back(l); }
};

Collect Analyze(const std::vector<std::uint8_t>& samples) {
    Collect c;
    analyzer::AnalyzeCapture(samples, c);
    return c;
}

} // namespace

TEST(Analyzer, WorkedExampleGivesExactlyItsFortySixLines) {
    const auto c = Analyze({0xD0, 0xD1, 0xD0, 0xD1, 0x91, 0x92, 0x93, 0x83, 0x03, 0x23, 0xA3});
    const std::vector<std::string> expected = {
        "--------------------",
        "1",
        "Двигатель на месте",
        "0",
        "Датчики сработали",
        "5 Бумаги нет (исходное)",
        "6 Подача открыта (исходное)",
        "7 Каретка на парковке (исходное)",
        "8 Питание датчиков включено",
        ">>Исходное состояние принтера!",
        "--------------------",
        "4",
        "Двигатель провернулся",
        "2",
        "Датчики сработали",
        "5 Бумаги нет (исходное)",
        "6 Подача открыта (исходное)",
        "*** 7 Каретка в движении",
        "8 Питание датчиков включено",
        "--------------------",
        "7",
        "Двигатель провернулся",
        "-1",
        "Датчики сработали",
        "*** 5 Бумага есть",
        "6 Подача открыта (исходное)",
        "7 Каретка в движении",
        "8 Питание датчиков включено",
        "--------------------",
        "8",
        "Двигатель на месте",
        "0",
        "Датчики сработали",
        "5 Бумага есть",
        "6 Подача открыта (исходное)",
        "7 Каретка в движении",
        "*** 8 Питание датчиков выключено",
        "--------------------",
        "10",
        "Двигатель на месте",
        "0",
        "Датчики сработали",
        "5 Бумага есть",
        "6 Подача закрыта",
        "7 Каретка в движении",
        "*** 8 Питание датчиков включено",
    };
    EXPECT_EQ(c.lines, expected);
}

struct BlockCase {
    const char* name;
    std::vector<std::uint8_t> samples;
    // index, step difference, marks of each block
    std::vector<std::tuple<std::uint32_t, std::int32_t, std::uint8_t>> blocks;
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class SmallCaptures : public ::testing::TestWithParam<BlockCase> {};

TEST_P(SmallCaptures, GiveTheirBlocks) {
    const auto& c = GetParam();
    const auto got = Analyze(c.samples);
    ASSERT_EQ(got.blocks.size(), c.blocks.size());
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
        const auto [index, diff, marks] = c.blocks[i];
        EXPECT_EQ(got.blocks[i].index, index) << "block " << i;
        EXPECT_EQ(got.blocks[i].stepDifference, diff) << "block " << i;
        EXPECT_EQ(got.blocks[i].marks, marks) << "block " << i;
        EXPECT_EQ(got.blocks[i].sample, c.samples[index]) << "block " << i;
    }
}

using analyzer::kCarriageChanged;
using analyzer::kFeedChanged;
using analyzer::kPaperChanged;
using analyzer::kPowerChanged;

INSTANTIATE_TEST_SUITE_P(
    Analyzer, SmallCaptures,
    ::testing::Values(
        BlockCase{"Empty", {}, {}}, BlockCase{"OneSample", {0xFF}, {}},
        BlockCase{"TwoSamples", {0x00, 0x01}, {{1, 0, 0}}},
        BlockCase{"DirectionReadAtTheRise",
                  {0x80, 0x80, 0x83, 0x00},
                  {{1, 0, 0}, {3, -1, kPowerChanged}}},
        BlockCase{"DirectionLowAtTheRise",
                  {0x80, 0x80, 0x82, 0x81, 0x00},
                  {{1, 0, 0}, {4, 1, kPowerChanged}}},
        BlockCase{"BitZeroHighFromTheStart",
                  {0xD1, 0xD1, 0xD0, 0x90},
                  {{1, 0, 0}, {3, 1, kCarriageChanged}}},
        BlockCase{"PaperChangeCountsWithPowerInTheSameSample",
                  {0x00, 0x00, 0x90},
                  {{1, 0, 0}, {2, 0, kPaperChanged | kPowerChanged}}},
        BlockCase{"PaperChangeIgnoredWhenPowerGoesOff",
                  {0x90, 0x90, 0x00},
                  {{1, 0, 0}, {2, 0, kPowerChanged}}},
        BlockCase{"FeedChangeWithoutPowerIsNeverMarked",
                  {0x00, 0x00, 0x20, 0xA0},
                  {{1, 0, 0}, {3, 0, kPowerChanged}}},
        BlockCase{"SeveralLinesAtOnce",
                  {0x80, 0x80, 0xF0},
                  {{1, 0, 0}, {2, 0, kPaperChanged | kFeedChanged | kCarriageChanged}}},
        BlockCase{"NetStepsBothWays",
                  {0x80, 0x80, 0x81, 0x80, 0x83, 0x00},
                  {{1, 0, 0}, {5, 0, kPowerChanged}}},
        BlockCase{"TwoUpOneDown",
                  {0x80, 0x80, 0x81, 0x80, 0x81, 0x80, 0x83, 0x00},
                  {{1, 0, 0}, {7, 1, kPowerChanged}}},
        BlockCase{"StepAtABlocksOwnSampleCountsInTheNext",
                  {0x00, 0x00, 0x41, 0x41, 0x00},
                  {{1, 0, 0}, {2, 0, kCarriageChanged}, {4, 1, kCarriageChanged}}},
        BlockCase{
            "SteadySensorsGiveOneBlock", {0x90, 0x91, 0x90, 0x91, 0x90, 0x91, 0x90}, {{1, 0, 0}}},
        BlockCase{"FirstBlockMarksLinesThatDifferFromSampleZero",
                  {0x00, 0xC0},
                  {{1, 0, kCarriageChanged | kPowerChanged}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Analyzer, InitialStateLineForItsSamplesOnly) {
    for (std::uint8_t s : {0x50, 0x5F, 0xD0, 0xDF, 0x70, 0x40, 0x10, 0x00}) {
        const auto c = Analyze({s, s});
        const bool initial = s == 0x50 || s == 0x5F || s == 0xD0 || s == 0xDF;
        ASSERT_EQ(c.lines.size(), initial ? 10u : 9u) << int(s);
        EXPECT_EQ(c.lines.back() == ">>Исходное состояние принтера!", initial) << int(s);
    }
}

TEST(Analyzer, LargeIndicesArePlainDecimal) {
    std::vector<std::uint8_t> s(16777215, 0);
    s[16777214] = 0x40;
    const auto c = Analyze(s);
    ASSERT_EQ(c.blocks.size(), 2u);
    EXPECT_EQ(c.lines[9 + 1], "16777214");
}

TEST(Analyzer, QuietSpansGiveWhatASampleBySampleScanGives) {
    std::vector<std::vector<std::uint8_t>> captures;
    captures.push_back(simulator::BoardModel(7).Take(300000));
    std::mt19937 gen(8);
    for (int k = 0; k < 20; ++k) {
        // Sensor changes at gaps of every length around the span size.
        captures.push_back(
            testsupport::SensorChangesAtGaps(gen, 1, 5000, 1 + static_cast<unsigned>(k) * 7));
    }
    for (const auto& v : captures) {
        const auto fast = Analyze(v).blocks;
        const auto slow = testsupport::SampleBySample(v);
        ASSERT_EQ(fast.size(), slow.size());
        for (std::size_t i = 0; i < fast.size(); ++i) {
            ASSERT_EQ(fast[i].index, slow[i].index);
            ASSERT_EQ(fast[i].stepDifference, slow[i].stepDifference)
                << "block at " << fast[i].index;
            ASSERT_EQ(fast[i].sample, slow[i].sample);
            ASSERT_EQ(fast[i].marks, slow[i].marks);
        }
    }
}

namespace {

// Blocks and steps of one scan, with the order they came in: a span's steps never before the
// blocks of its samples.
struct ScanRecord : analyzer::BlockSink, analyzer::StepSink {
    explicit ScanRecord(const std::vector<Block>& want) : want(want) {}
    const std::vector<Block>& want;
    std::vector<Block> blocks;
    std::vector<testsupport::Rise> rises;
    bool stepsBeforeTheirBlocks = false;
    void Add(const Block& b) override { blocks.push_back(b); }
    void Steps(std::span<const analyzer::StepSpan> spans) override {
        for (const auto& s : spans) {
            const std::uint64_t last = s.base + 63 - static_cast<unsigned>(__builtin_clzll(s.rises));
            const auto due = std::count_if(want.begin(), want.end(),
                                           [&](const Block& b) { return b.index <= last; });
            stepsBeforeTheirBlocks |= static_cast<std::size_t>(due) > blocks.size();
        }
        testsupport::AppendRises(spans, rises);
    }
};

// Makes every scan take one path while it lives, then the one before.
class ScanPathScope {
public:
    explicit ScanPathScope(analyzer::ScanPath path) : m_before(analyzer::CurrentScanPath()) {
        EXPECT_TRUE(analyzer::UseScanPath(path));
    }
    ~ScanPathScope() { analyzer::UseScanPath(m_before); }

private:
    analyzer::ScanPath m_before;
};

} // namespace

// Every path this processor runs (the plain loop, SSE2, AVX2), over whole captures and pieces
// cut anywhere, gives the sample-by-sample scan's blocks and every rise with its direction and
// sensor power; the scan with a step sink and the one without give the same blocks and counts.
TEST(Analyzer, EveryScanPathGivesTheSampleBySampleBlocksAndSteps) {
    const auto paths = analyzer::ScanPaths();
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), analyzer::ScanPath::kPlain);
#if defined(__x86_64__)
    EXPECT_NE(std::find(paths.begin(), paths.end(), analyzer::ScanPath::kSse2), paths.end());
    EXPECT_EQ(std::find(paths.begin(), paths.end(), analyzer::ScanPath::kAvx2) != paths.end(),
              __builtin_cpu_supports("avx2") != 0);
#endif
    std::vector<std::vector<std::uint8_t>> captures;
    captures.push_back(simulator::BoardModel(11).Take(200000));
    std::mt19937 gen(12);
    for (int k = 0; k < 12; ++k) {
        captures.push_back(
            testsupport::SensorChangesAtGaps(gen, 1, 3000, 1 + static_cast<unsigned>(k) * 11));
    }
    std::vector<std::uint8_t> noise(20000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(gen());
    captures.push_back(noise);
    // Every line high at once, then low: each byte's bits apart from its neighbours'.
    captures.push_back(std::vector<std::uint8_t>(300, 0xFF));
    captures.back().insert(captures.back().end(), 300, 0x00);
    for (const analyzer::ScanPath path : paths) {
        SCOPED_TRACE(analyzer::ScanPathName(path));
        ScanPathScope scope(path);
        EXPECT_EQ(analyzer::CurrentScanPath(), path);
        for (std::size_t c = 0; c < captures.size(); ++c) {
            SCOPED_TRACE("capture " + std::to_string(c));
            const auto& v = captures[c];
            const auto blocks = testsupport::SampleBySample(v);
            const auto rises = testsupport::RisesOf(v);
            std::uint64_t forward = 0;
            for (const auto& r : rises)
                forward += !r.backward;
            for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                            std::size_t{65}, std::size_t{4096}, v.size() + 1}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                ScanRecord withSteps(blocks);
                analyzer::Scanner stepping(withSteps, &withSteps);
                ScanRecord counting(blocks);
                analyzer::Scanner plain(counting);
                for (std::size_t at = 0; at < v.size(); at += piece) {
                    const auto part = std::span(v).subspan(at, std::min(piece, v.size() - at));
                    stepping.Feed(part);
                    plain.Feed(part);
                }
                EXPECT_TRUE(withSteps.blocks == blocks);
                EXPECT_TRUE(counting.blocks == blocks);
                EXPECT_TRUE(withSteps.rises == rises);
                EXPECT_FALSE(withSteps.stepsBeforeTheirBlocks);
                EXPECT_TRUE(counting.rises.empty());
                EXPECT_EQ(stepping.StepsForward(), forward);
                EXPECT_EQ(plain.StepsForward(), forward);
                EXPECT_EQ(stepping.StepsBackward(), rises.size() - forward);
                EXPECT_EQ(plain.StepsBackward(), rises.size() - forward);
                EXPECT_EQ(plain.FinalSensors(), v.empty() ? 0 : v.back() & 0xF0);
            }
        }
    }
    EXPECT_FALSE(analyzer::UseScanPath(static_cast<analyzer::ScanPath>(99)));
}

// The masks of whole spans are the plain loop's on every path, for every byte against every
// byte before it.
TEST(Analyzer, EveryScanPathMakesThePlainMasks) {
    std::vector<std::uint8_t> v;
    v.push_back(0);
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
            v.push_back(static_cast<std::uint8_t>(a));
            v.push_back(static_cast<std::uint8_t>(b));
        }
    }
    const std::size_t spans = (v.size() - 1) / analyzer::kSpanSamples;
    std::vector<analyzer::SpanMasks> want(spans);
    for (std::size_t s = 0; s < spans; ++s) {
        const std::uint8_t* p = v.data() + 1 + s * analyzer::kSpanSamples;
        want[s] = analyzer::PlainMasks(p, analyzer::kSpanSamples, p[-1]);
    }
    for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
        SCOPED_TRACE(analyzer::ScanPathName(path));
        ScanPathScope scope(path);
        std::vector<analyzer::SpanMasks> got(spans);
        analyzer::WholeSpanMasks(v.data() + 1, spans, got.data());
        for (std::size_t s = 0; s < spans; ++s) {
            ASSERT_EQ(got[s], want[s]) << "span " << s;
        }
        // Quiet spans: none here (the sensor lines change all through), all of a steady run.
        std::uint64_t forward = 0, back = 0;
        EXPECT_EQ(analyzer::QuietSpans(v.data() + 1, spans, &forward, &back), 0u);
        std::vector<std::uint8_t> steady(1 + 300 * 64);
        for (std::size_t i = 0; i < steady.size(); ++i)
            steady[i] = static_cast<std::uint8_t>(0xA0 | (i % 3 == 0 ? 1 : 0) | (i % 7 < 3 ? 2 : 0));
        std::uint64_t wantForward = 0, wantBack = 0;
        for (std::size_t i = 1; i < steady.size(); ++i) {
            if ((steady[i] & 1) && !(steady[i - 1] & 1))
                ++((steady[i] & 2) ? wantBack : wantForward);
        }
        EXPECT_EQ(analyzer::QuietSpans(steady.data() + 1, 300, &forward, &back), 300u);
        EXPECT_EQ(forward, wantForward);
        EXPECT_EQ(back, wantBack);
        // A change in span 200 stops the run there.
        steady[1 + 200 * 64 + 17] ^= 0x40;
        forward = back = 0;
        EXPECT_EQ(analyzer::QuietSpans(steady.data() + 1, 300, &forward, &back), 200u);
        // Idle spans: none where any line moves, all of a line standing still, up to the span
        // of the first sample that differs, wherever it lies in its span (also any bit of it).
        EXPECT_EQ(analyzer::IdleSpans(v.data() + 1, spans), 0u);
        std::vector<std::uint8_t> still(1 + 300 * 64, 0x5A);
        EXPECT_EQ(analyzer::IdleSpans(still.data() + 1, 300), 300u);
        for (const std::size_t k : {0, 1, 15, 16, 31, 32, 47, 63}) {
            for (unsigned bit = 0; bit < 8; ++bit) {
                still[1 + 120 * 64 + k] ^= static_cast<std::uint8_t>(1u << bit);
                EXPECT_EQ(analyzer::IdleSpans(still.data() + 1, 300), 120u) << k << " " << bit;
                still[1 + 120 * 64 + k] ^= static_cast<std::uint8_t>(1u << bit);
            }
        }
        still[0] = 0x5B; // the sample before differs from all of them
        EXPECT_EQ(analyzer::IdleSpans(still.data() + 1, 300), 0u);
    }
}

// The walk over step spans on every path against the plain masks: it takes the spans up to the
// first with a sensor change (wherever the change lies in its span), writes those with a rise
// and no more than its room (a rise at a span's first sample against the span before too), and
// counts their rises each way; idle spans write nothing.
TEST(Analyzer, EveryScanPathWalksStepSpansAsThePlainMasksGiveThem) {
    const std::size_t kSpans = 300;
    const auto steady = [] {
        std::vector<std::uint8_t> v(1 + kSpans * 64);
        for (std::size_t i = 0; i < v.size(); ++i)
            v[i] = static_cast<std::uint8_t>(0xA0 | (i % 5 == 0 ? 1 : 0) | (i % 11 < 4 ? 2 : 0));
        return v;
    };
    struct WalkCase {
        const char* what;
        std::vector<std::uint8_t> samples; // the sample before the spans, then the spans
        std::size_t room;
        std::size_t walked; // spans walked
    };
    std::vector<WalkCase> cases;
    cases.push_back({"steps all through", steady(), kSpans, kSpans});
    cases.push_back({"steps all through, the room full first", steady(), 64, 64});
    cases.push_back({"room for one", steady(), 1, 1});
    for (const std::size_t k : {0, 1, 31, 32, 63}) {
        auto v = steady();
        v[1 + 200 * 64 + k] ^= 0x40;
        cases.push_back({"a change in span 200", v, kSpans, 200});
    }
    {
        // Idle stretches between steps, a rise at a span's first sample and at its last.
        std::vector<std::uint8_t> v(1 + kSpans * 64, 0x80);
        for (std::size_t s = 0; s < kSpans; s += 7) {
            v[1 + s * 64] |= 1;
            v[1 + s * 64 + 63] |= 3;
        }
        for (std::size_t i = 1 + 100 * 64; i < 1 + 110 * 64; ++i)
            v[i] = 0x82; // the direction line set, no step: not idle, no rise
        cases.push_back({"idle stretches and rises at the spans' edges", v, kSpans, kSpans});
        auto changed = v;
        changed[1 + 290 * 64] = 0x92;
        cases.push_back({"a change after them", changed, kSpans, 290});
    }
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", room " + std::to_string(c.room));
        const std::uint8_t* p = c.samples.data() + 1;
        std::vector<analyzer::StepSpan> want;
        std::uint64_t wantForward = 0, wantBack = 0;
        for (std::size_t s = 0; s < c.walked; ++s) {
            const analyzer::SpanMasks m = analyzer::PlainMasks(p + 64 * s, 64, p[64 * s - 1]);
            ASSERT_EQ(m.changes, 0u);
            wantForward += m.forward;
            wantBack += m.back;
            if (m.rises != 0)
                want.push_back({1000 + 64 * s, m.rises, m.backward, m.powered});
        }
        for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
            SCOPED_TRACE(analyzer::ScanPathName(path));
            ScanPathScope scope(path);
            std::vector<analyzer::StepSpan> got(kSpans);
            std::size_t written = 0;
            std::uint64_t forward = 7, back = 9; // added to
            EXPECT_EQ(analyzer::StepSpans(p, kSpans, 1000, got.data(), c.room, &written, &forward,
                                          &back),
                      c.walked);
            got.resize(written);
            EXPECT_EQ(got, want);
            EXPECT_EQ(forward, 7 + wantForward);
            EXPECT_EQ(back, 9 + wantBack);
        }
    }
}

// Runs of step spans within bounds of their intervals, on every path against the counts the
// intervals give: a train at its bounds, intervals one past them across a span's edge and
// inside a span, a step without sensor power, a span missing (its neighbours then not side by
// side), and runs too short for a group of four.
TEST(Analyzer, EveryScanPathFindsTheRunOfStepSpansWithinTheirBounds) {
    constexpr std::uint64_t kBase = 1024;
    struct WithinCase {
        const char* what;
        std::vector<std::uint64_t> add, drop; // rises added to a train of period 8, and taken off
        std::vector<std::uint64_t> unpowered;
        analyzer::IntervalBounds bounds;
        std::size_t spans; // the first this many spans with a rise
        std::size_t within;
    };
    // The train: a rise at kBase + 3 + 8k, over 40 spans; span s holds kBase + 64s on.
    const auto in = [](std::uint64_t span, std::uint64_t k) { return kBase + 64 * span + k; };
    const WithinCase cases[] = {
        {"a train at its bounds", {}, {}, {}, {8, 8}, 40, 39},
        {"a train below its shortest", {}, {}, {}, {9, 8}, 40, 0},
        {"a train above its longest", {}, {}, {}, {2, 7}, 40, 0},
        {"a longer interval to a span's first step", {}, {in(21, 3)}, {}, {2, 8}, 40, 20},
        {"an interval one longer to a span's first step", {in(21, 4)}, {in(21, 3)}, {}, {2, 8},
         40, 20},
        {"a longer interval inside a span", {}, {in(22, 27)}, {}, {2, 8}, 40, 21},
        {"a longer interval at the last group's spans", {}, {in(38, 35)}, {}, {2, 8}, 40, 37},
        {"a step without sensor power", {}, {}, {in(30, 11)}, {2, 8}, 40, 29},
        {"a shorter interval inside a span", {in(17, 15)}, {}, {}, {8, 8}, 40, 16},
        {"a shorter interval at a span's last sample", {in(24, 63)}, {}, {}, {8, 8}, 40, 23},
        {"a shorter interval to a span's first sample", {in(25, 0)}, {}, {}, {6, 8}, 40, 24},
        {"a shorter interval to a span's first sample alone", {in(25, 0)}, {in(25, 3)}, {},
         {6, 11}, 40, 24},
        {"a span missing, its gap within a long bound", {},
         {in(13, 3), in(13, 11), in(13, 19), in(13, 27), in(13, 35), in(13, 43), in(13, 51),
          in(13, 59)},
         {}, {2, 100}, 39, 38},
        {"a span missing, its gap past the bound", {},
         {in(13, 3), in(13, 11), in(13, 19), in(13, 27), in(13, 35), in(13, 43), in(13, 51),
          in(13, 59)},
         {}, {2, 63}, 39, 12},
        {"a longest of 0", {}, {}, {}, {2, 0}, 40, 0},
        {"one span", {}, {}, {}, {2, 8}, 1, 0},
        {"three spans", {}, {}, {}, {2, 8}, 3, 2},
        {"six spans", {}, {}, {}, {2, 8}, 6, 5},
    };
    for (const WithinCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<analyzer::StepSpan> spans(40);
        for (std::size_t s = 0; s < spans.size(); ++s) {
            spans[s].base = kBase + 64 * s;
            spans[s].powered = ~std::uint64_t{0};
        }
        const auto bit = [&](std::uint64_t at) -> std::pair<std::size_t, std::uint64_t> {
            return {(at - kBase) / 64, std::uint64_t{1} << ((at - kBase) % 64)};
        };
        for (std::uint64_t at = kBase + 3; at < kBase + 64 * 40; at += 8) {
            const auto [s, b] = bit(at);
            spans[s].rises |= b;
        }
        for (const std::uint64_t at : c.add) {
            const auto [s, b] = bit(at);
            spans[s].rises |= b;
        }
        for (const std::uint64_t at : c.drop) {
            const auto [s, b] = bit(at);
            spans[s].rises &= ~b;
        }
        for (const std::uint64_t at : c.unpowered) {
            const auto [s, b] = bit(at);
            spans[s].powered &= ~b;
        }
        std::erase_if(spans, [](const analyzer::StepSpan& s) { return s.rises == 0; });
        spans.resize(c.spans);
        for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
            ScanPathScope scope(path);
            EXPECT_EQ(analyzer::SpansWithin(spans.data(), spans.size(), c.bounds), c.within)
                << analyzer::ScanPathName(path);
        }
    }
}

// A column's levels on every path as the plain loop makes them: the one sample that differs at
// either end, inside a round of 64 or in the rest after the last round, for lengths about 64.
TEST(Analyzer, EveryScanPathTakesTheLevelsOfSamples) {
    for (const std::size_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 200u, 1000u}) {
        for (const std::size_t odd : {std::size_t{0}, n / 2, n > 0 ? n - 1 : 0, std::size_t{64}}) {
            std::vector<std::uint8_t> v(n, 0x5A);
            if (odd < n) {
                v[odd] = 0xA5;
            }
            std::uint8_t wantAny = 0x01, wantAll = 0xFE;
            for (const std::uint8_t x : v) {
                wantAny |= x;
                wantAll &= x;
            }
            for (const analyzer::ScanPath path : analyzer::ScanPaths()) {
                ScanPathScope scope(path);
                std::uint8_t any = 0x01, all = 0xFE; // taken on from there
                analyzer::OrAndOf(v.data(), v.size(), &any, &all);
                EXPECT_EQ(any, wantAny) << analyzer::ScanPathName(path) << " " << n << " " << odd;
                EXPECT_EQ(all, wantAll) << analyzer::ScanPathName(path) << " " << n << " " << odd;
            }
        }
    }
}

// An axis's times: as before below a minute, hours, minutes and seconds from a minute on.
TEST(Analyzer, AxisTimesFromAMinuteOnAreHoursMinutesAndSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 s"},           {0.0955, "95.5 ms"},   {19.1, "19.1 s"},      {59.9, "59.9 s"},
        {60, "0:01:00"},      {125.4, "0:02:05"},    {3599.6, "1:00:00"},   {3661, "1:01:01"},
        {19100, "5:18:20"},   {100000, "27:46:40"},  {360000, "100:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analyzer::AxisTimeText(c.seconds), c.text) << c.seconds;
    }
}

// Hours, minutes and seconds, to the nearest second (an axis) or down (a run's length): the two
// differ only in the last half second before a whole one, and the minutes wrap either way.
TEST(Analyzer, ClockTextRoundsAsItIsAskedAndWrapsTheMinutes) {
    using analyzer::ToSecond;
    const struct {
        double seconds;
        const char* nearest;
        const char* down;
    } cases[] = {
        {0, "0:00:00", "0:00:00"},           {5.4, "0:00:05", "0:00:05"},
        {5.5, "0:00:06", "0:00:05"},         {59.5, "0:01:00", "0:00:59"},
        {3599.6, "1:00:00", "0:59:59"},      {3661, "1:01:01", "1:01:01"},
        {3661.9, "1:01:02", "1:01:01"},      {20000, "5:33:20", "5:33:20"},
        {100000, "27:46:40", "27:46:40"},    {360000, "100:00:00", "100:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analyzer::ClockText(c.seconds, ToSecond::Nearest), c.nearest) << c.seconds;
        EXPECT_EQ(analyzer::ClockText(c.seconds, ToSecond::Down), c.down) << c.seconds;
    }
}

TEST(ReportRun, RendersTheSameLinesAsTheLineSink) {
    std::mt19937 gen(4);
    std::vector<std::uint8_t> s(200000);
    for (auto& b : s)
        b = static_cast<std::uint8_t>(gen());
    Collect lines;
    analyzer::ReportRun run;
    analyzer::AnalyzeCapture(s, lines);
    analyzer::AnalyzeCapture(s, run);
    ASSERT_EQ(run.LineCount(), lines.lines.size());
    for (std::size_t i = 0; i < lines.lines.size(); i += (i % 997 == 0 ? 1 : 13)) {
        ASSERT_EQ(run.Line(i), lines.lines[i]) << i;
    }
    EXPECT_EQ(run.Line(lines.lines.size() - 1), lines.lines.back());
}

// sigrok's stepper-motor decoder, a decoder nobody here wrote, over the same samples: its
// position after each step, by the sample of the step's rising edge.
namespace {

std::map<std::uint32_t, std::int64_t> SigrokPositions(const std::string& file) {
    testsupport::Child sigrok({"/usr/bin/sigrok-cli", "-I", "binary:numchannels=8:samplerate=10000",
                               "-i", file, "-P", "stepper_motor:step=0:dir=1", "-A",
                               "stepper_motor=position", "--protocol-decoder-samplenum"},
                              "/", {}, true);
    EXPECT_EQ(sigrok.Wait(std::chrono::seconds(120)), 0);
    std::map<std::uint32_t, std::int64_t> pos;
    std::istringstream in(sigrok.Output());
    std::string line;
    const std::regex re(R"(^(\d+)-(\d+) stepper_motor-1: (-?\d+) steps$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, re)) {
            pos[static_cast<std::uint32_t>(std::stoul(m[1]))] = std::stoll(m[3]);
        }
    }
    return pos;
}

} // namespace

TEST(Analyzer, NetStepsAgreeWithSigroksStepperMotorDecoder) {
    if (::access("/usr/bin/sigrok-cli", X_OK) != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/setup.sh installs it)";
    }
    for (unsigned seed : {1u, 2u, 3u}) {
        testsupport::TempDir dir;
        std::mt19937 gen(seed);
        std::vector<std::uint8_t> s;
        // The step line starts low: sigrok counts no edge at its first sample, where we would.
        s.push_back(0x80);
        s.push_back(0x80);
        std::uint8_t sensors = 0x80;
        for (int i = 0; i < 20000; ++i) {
            if (gen() % 97 == 0)
                sensors ^= 0x40; // carriage: a block every so often
            const std::uint8_t dir = (gen() % 50 == 0) ? 0x02 : (s.back() & 0x02);
            const std::uint8_t step = static_cast<std::uint8_t>(gen() % 3 == 0);
            s.push_back(static_cast<std::uint8_t>(sensors | dir | step));
        }
        // A last pulse after everything: sigrok reports a step only once the next one comes.
        for (std::uint8_t tail : {0x00, 0x00, 0x01, 0x00, 0x01, 0x00})
            s.push_back(static_cast<std::uint8_t>(sensors | tail));
        testsupport::WriteAll(dir.File("c.bin"), std::string(s.begin(), s.end()));
        const auto positions = SigrokPositions(dir.File("c.bin"));
        ASSERT_FALSE(positions.empty());
        // sigrok's position after every edge before sample k.
        auto before = [&](std::uint32_t k) -> std::int64_t {
            auto it = positions.lower_bound(k);
            return it == positions.begin() ? 0 : std::prev(it)->second;
        };
        const auto c = Analyze(s);
        ASSERT_GT(c.blocks.size(), 50u);
        for (std::size_t j = 1; j < c.blocks.size(); ++j) {
            const std::int64_t theirs = before(c.blocks[j].index) - before(c.blocks[j - 1].index);
            // sigrok counts a step with the direction line high as +1; the report as -1.
            ASSERT_EQ(c.blocks[j].stepDifference, -theirs)
                << "seed " << seed << " block at " << c.blocks[j].index;
        }
    }
}

TEST(AnalyzeCommand, PrintsTheReportAndFailsClearly) {
    testsupport::TempDir dir;
    const std::string example("\xD0\xD1\xD0\xD1\x91\x92\x93\x83\x03\x23\xA3", 11);
    testsupport::WriteAll(dir.File("ex.bin"), example);
    Collect expected = Analyze(std::vector<std::uint8_t>(example.begin(), example.end()));
    std::string text;
    for (const auto& l : expected.lines)
        text += l + "\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string out;
    } cases[] = {
        {{"analyze", dir.File("ex.bin")}, 0, text},
        {{"analyze", "--encoding", "cp1251", dir.File("ex.bin")}, 0, platform::Utf8ToCp1251(text)},
        {{"analyze", dir.File("missing.bin")}, 1, ""},
        {{"analyze"}, 2, ""},
        {{"analyze", "--encoding", "koi8", dir.File("ex.bin")}, 2, ""},
        {{"analyze", "--bogus", dir.File("ex.bin")}, 2, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{PRINTER_BENCH_CLI};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto ran = testsupport::RunTool(argv);
        const std::string what = c.args.back();
        EXPECT_EQ(ran.exit, c.exit) << what << ": " << ran.err;
        if (c.exit == 0) {
            EXPECT_EQ(ran.out, c.out) << what;
        } else {
            EXPECT_FALSE(ran.err.empty()) << what;
        }
    }
}

TEST(AnalyzeCommand, WithTheWindowBoundALongerFileIsCutAtTheLoadLimitWithANote) {
    testsupport::TempDir dir;
    std::string big(16777216 + 5, '\0');
    big[16777214] = 0x40; // the last sample a load takes
    big[16777215] = 0x00; // beyond it
    testsupport::WriteAll(dir.File("big.bin"), big);
    const auto ran =
        testsupport::RunTool({PRINTER_BENCH_CLI, "analyze", "--window-bound", dir.File("big.bin")});
    ASSERT_EQ(ran.exit, 0) << ran.err;
    EXPECT_NE(ran.out.find("\n16777214\n"), std::string::npos);
    EXPECT_EQ(ran.out.find("\n16777215\n"), std::string::npos);
    EXPECT_NE(ran.err.find("16777215"), std::string::npos);
}
