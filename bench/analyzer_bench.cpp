// The analyzer's scan alone, over 16 MiB printer-like and random captures.
#include "analyzer/Analyzer.h"
#include "simulator/BoardModel.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// A sink that only counts, so that the time measured is the scan's and not that of storing blocks.
struct CountBlocks : analyzer::BlockSink {
    std::size_t blocks = 0;
    void Add(const analyzer::Block&) override { ++blocks; }
};

void Scan(benchmark::State& state, const std::vector<std::uint8_t>& capture) {
    std::size_t blocks = 0;
    for (auto _ : state) {
        // A new sink for each pass keeps the counter at one pass's blocks instead of their sum.
        CountBlocks sink;
        analyzer::AnalyzeCapture(capture, sink);
        blocks = sink.blocks;
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * capture.size()));
}

void BM_ScanPrinterLike16MiB(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles on an
    // iteration count. The size is one byte short of 16 MiB (16777216).
    static const auto capture = simulator::BoardModel(1).Take(16777215);
    Scan(state, capture);
}
BENCHMARK(BM_ScanPrinterLike16MiB)->Unit(benchmark::kMillisecond);

void BM_ScanRandom16MiB(benchmark::State& state) {
    static const auto capture = [] {
        std::vector<std::uint8_t> v(16777215);
        std::mt19937 gen(1);
        for (auto& b : v)
            b = static_cast<std::uint8_t>(gen());
        return v;
    }();
    Scan(state, capture);
}
BENCHMARK(BM_ScanRandom16MiB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
