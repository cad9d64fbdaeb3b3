// The text panes at the sizes a long recording and a noisy analysis reach.
#include "serial/PairRun.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QClipboard>

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <memory>
#include <random>

namespace {

const std::string kJournalLine = "31/12/2026  04:32.20-374:Параметры порта заменены";

std::size_t HeapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

using Clock = std::chrono::steady_clock;

double MicrosecondsPerLine(Clock::duration timed, const benchmark::State& state,
                           std::size_t lines) {
    return std::chrono::duration<double, std::micro>(timed).count() /
           (static_cast<double>(state.iterations()) * static_cast<double>(lines));
}

void AppendPlain(ui::TextPane& pane, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        pane.AddLine(kJournalLine);
    }
}

void AppendPairs(ui::TextPane& pane, const std::vector<std::uint8_t>& bytes, std::size_t pairs) {
    // As a recording tick does: 105 pairs at a time onto the pane's pair run.
    for (std::size_t done = 0; done < pairs;) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(105, pairs - done));
        auto* run = pane.Lines().LastRunAs<serial::PairRun>();
        if (run == nullptr) {
            run = &pane.Lines().AppendRun<serial::PairRun>();
        }
        run->Append(std::span(bytes).subspan(2 * done, 2 * n));
        pane.LinesAppended();
        done += n;
    }
}

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::mt19937 gen(7);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(gen());
    }
    return v;
}

// Appends `lines` lines with `append` into a fresh pane per iteration; reports the time per line
// and the heap bytes per line, less `charsPerLine` for the characters themselves.
template <class Append>
void MeasureAppends(benchmark::State& state, std::size_t lines, double charsPerLine,
                    Append append) {
    double bytesPerLine = 0;
    Clock::duration timed{};
    for (auto _ : state) {
        state.PauseTiming();
        auto pane = std::make_unique<ui::TextPane>();
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        const auto t0 = Clock::now();
        append(*pane);
        timed += Clock::now() - t0;
        state.PauseTiming();
        bytesPerLine =
            static_cast<double>(HeapInUse() - before) / static_cast<double>(lines) - charsPerLine;
        pane.reset();
        state.ResumeTiming();
    }
    state.counters["us_per_line"] = MicrosecondsPerLine(timed, state, lines);
    state.counters[charsPerLine > 0 ? "bytes_per_line_beyond_chars" : "bytes_per_line"] =
        bytesPerLine;
}

void BM_AppendPlainLines(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    MeasureAppends(state, n, static_cast<double>(kJournalLine.size()),
                   [n](ui::TextPane& pane) { AppendPlain(pane, n); });
}
BENCHMARK(BM_AppendPlainLines)
    ->Arg(1000000)
    ->Arg(10000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_AppendPairLines(benchmark::State& state) {
    const std::size_t pairs = 8388607;
    const auto bytes = RandomBytes(2 * pairs);
    MeasureAppends(state, pairs, 0, [&](ui::TextPane& pane) { AppendPairs(pane, bytes, pairs); });
}
BENCHMARK(BM_AppendPairLines)->Iterations(2)->Unit(benchmark::kMillisecond);

// Jump to a line in the middle and paint one screen, with the pane holding the given content.
void JumpAndPaint(benchmark::State& state, ui::TextPane& pane) {
    pane.resize(673, 281);
    pane.show();
    QApplication::processEvents();
    const std::size_t count = pane.LineCount();
    std::size_t k = 0;
    for (auto _ : state) {
        // Alternate between two middles so every jump moves.
        pane.ScrollToLine(count / 2 + (k++ % 2) * 977);
        pane.viewport()->repaint();
    }
    state.counters["lines"] = static_cast<double>(count);
}

void BM_JumpAndPaintPlain(benchmark::State& state) {
    ui::TextPane pane;
    AppendPlain(pane, static_cast<std::size_t>(state.range(0)));
    JumpAndPaint(state, pane);
}
BENCHMARK(BM_JumpAndPaintPlain)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMicrosecond);

// Journal lines with a port's error text, wider than the pane: each wraps onto a second row.
void BM_JumpAndPaintWrapped(benchmark::State& state) {
    ui::TextPane pane;
    const std::string wide =
        kJournalLine + " err:Inappropriate ioctl for device, and more words that take it on";
    for (std::size_t i = 0; i < 1000000; ++i) {
        pane.AddLine(wide);
    }
    JumpAndPaint(state, pane);
    state.counters["rows_of_a_line"] = static_cast<double>(pane.Rows(0).size());
}
BENCHMARK(BM_JumpAndPaintWrapped)->Unit(benchmark::kMicrosecond);

void BM_JumpAndPaintPairs(benchmark::State& state) {
    ui::TextPane pane;
    AppendPairs(pane, RandomBytes(2 * 8388607), 8388607);
    JumpAndPaint(state, pane);
}
BENCHMARK(BM_JumpAndPaintPairs)->Unit(benchmark::kMicrosecond);

// A full recording's listing (8,388,607 lines, about 84 MB of text) selected, copied and
// pasted: the text is made when another program asks for it, here the clipboard's own reader.
void BM_CopyAndPasteFullListing(benchmark::State& state) {
    ui::TextPane pane;
    AppendPairs(pane, RandomBytes(2 * 8388607), 8388607);
    pane.SelectAll();
    double heldMiB = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QApplication::clipboard()->clear(); // the last copy's text goes
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        pane.CopySelection();
        const QString pasted = QApplication::clipboard()->text();
        state.PauseTiming();
        heldMiB = static_cast<double>(HeapInUse() - before) / (1 << 20);
        size = static_cast<std::size_t>(pasted.size());
        state.ResumeTiming();
    }
    state.counters["text_MB"] = static_cast<double>(size) / 1e6;
    state.counters["heap_MiB_while_pasted"] = heldMiB;
}
BENCHMARK(BM_CopyAndPasteFullListing)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
