// The analysis of a capture streamed in pieces, and the report's formats for scripts: the
// pieces never show, the three formats tell the same blocks, and analyze reads any size.
#include "analyzer/Analyzer.h"
#include "simulator/BoardModel.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

using analyzer::Block;

namespace {

struct Blocks : analyzer::BlockSink {
    std::vector<Block> all;
    void Add(const Block& b) override { all.push_back(b); }
};

// Captures where every path of the scan is taken: a board run (long quiet spans), random bytes
// (a block almost every sample), and sensor changes at gaps around the span size.
std::vector<std::vector<std::uint8_t>> Captures() {
    std::vector<std::vector<std::uint8_t>> captures;
    captures.push_back(simulator::BoardModel(5).Take(400000));
    std::mt19937 gen(12);
    std::vector<std::uint8_t> random(20000);
    for (auto& b : random)
        b = static_cast<std::uint8_t>(gen());
    captures.push_back(random);
    for (int k = 0; k < 6; ++k) {
        std::vector<std::uint8_t> v;
        std::uint8_t sensors = static_cast<std::uint8_t>(gen() & 0xF0);
        const std::size_t n = 2 + gen() % 20000;
        for (std::size_t i = 0; i < n; ++i) {
            if (gen() % (1 + static_cast<unsigned>(k) * 23) == 0)
                sensors ^= static_cast<std::uint8_t>(0x10 << (gen() % 4));
            v.push_back(static_cast<std::uint8_t>(sensors | (gen() & 0x0F)));
        }
        captures.push_back(std::move(v));
    }
    captures.push_back({0xD1});
    captures.push_back({0xD1, 0xD1});
    captures.push_back({});
    return captures;
}

} // namespace

TEST(Scanner, PiecesSplitAnywhereGiveTheBlocksOfTheWholeCapture) {
    std::mt19937 gen(33);
    for (const auto& v : Captures()) {
        Blocks whole;
        analyzer::Scanner once(whole);
        once.Feed(v.data(), v.size());
        // The window's entry point is the same scan.
        Blocks window;
        analyzer::AnalyzeCapture(v.data(), static_cast<std::uint32_t>(v.size()), window);
        ASSERT_TRUE(window.all == whole.all);
        // Pieces of one byte, of random sizes around the span size, and of random large sizes.
        for (std::size_t most : {std::size_t{1}, std::size_t{130}, std::size_t{70000}}) {
            Blocks pieces;
            analyzer::Scanner scan(pieces);
            for (std::size_t at = 0; at < v.size();) {
                const std::size_t n = std::min(v.size() - at, 1 + gen() % most);
                scan.Feed(v.data() + at, n);
                scan.Feed(v.data() + at + n, 0);
                at += n;
            }
            ASSERT_EQ(pieces.all.size(), whole.all.size()) << v.size() << " bytes, " << most;
            ASSERT_TRUE(pieces.all == whole.all) << v.size() << " bytes, pieces up to " << most;
            EXPECT_EQ(scan.Samples(), v.size());
            EXPECT_EQ(scan.StepsForward(), once.StepsForward());
            EXPECT_EQ(scan.StepsBackward(), once.StepsBackward());
        }
    }
}
