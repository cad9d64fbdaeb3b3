// The analyzer's report of 16 MiB of random bytes (about 14 million blocks) into the report
// pane, as "Анализатор" makes it; then a jump to any block of such a report and one screen
// painted.
#include "app/AppState.h"
#include "board/Board.h"
#include "ui/TextPane.h"
#include "ui/Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <random>

namespace {

std::size_t HeapInUse() {
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// 16 MiB of random bytes loaded, as a load of such a file leaves the buffer. Each benchmark
// loads them itself, so that each also runs alone.
void LoadRandomCapture() {
    std::mt19937 gen(1);
    for (std::uint32_t i = 0; i < board::kLoadMax; ++i)
        AppState.CaptureBuffer[i] = static_cast<std::uint8_t>(gen());
    AppState.loadedLength = board::kLoadMax;
}

// The window on that capture with its report made and painted once, as after a click on
// "Анализатор".
std::unique_ptr<TForm1> WindowWithItsReport() {
    LoadRandomCapture();
    ::setenv("PRINTER_BENCH_COM1", "/nonexistent", 1);
    std::unique_ptr<TForm1> form;
    ui::CreateForm(form);
    form->show();
    form->smAn();
    QApplication::processEvents();
    return form;
}

void BM_AnalyzeRandom16MiBIntoPane(benchmark::State& state) {
    LoadRandomCapture();
    ::setenv("PRINTER_BENCH_COM1", "/nonexistent", 1);
    std::unique_ptr<TForm1> form;
    ui::CreateForm(form);
    form->show();
    QApplication::processEvents();
    double heapMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        form->Memo2->Clear();
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        form->smAn();
        QApplication::processEvents(); // the pane lays out and paints once
        state.PauseTiming();
        heapMiB = static_cast<double>(HeapInUse() - before) / (1 << 20);
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(form->Memo2->LineCount());
    state.counters["heap_MiB_beyond_buffer"] = heapMiB;
    Form1 = nullptr;
}
BENCHMARK(BM_AnalyzeRandom16MiBIntoPane)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JumpToAnyBlockOfThatReport(benchmark::State& state) {
    const std::unique_ptr<TForm1> form = WindowWithItsReport();
    const std::size_t lines = form->Memo2->LineCount();
    std::mt19937_64 gen(2);
    for (auto _ : state) {
        form->Memo2->ScrollToLine(gen() % lines);
        form->Memo2->viewport()->repaint();
    }
    state.counters["lines"] = static_cast<double>(lines);
    Form1 = nullptr;
}
BENCHMARK(BM_JumpToAnyBlockOfThatReport)->Unit(benchmark::kMicrosecond);

// Ctrl+A, Ctrl+C on that report: its text would take gigabytes, so the copy counts its size and
// is refused; the window answers again once this returns.
void BM_CopyAllOfThatReport(benchmark::State& state) {
    const std::unique_ptr<TForm1> form = WindowWithItsReport();
    form->Memo2->SelectAll();
    malloc_trim(0);
    const std::size_t before = HeapInUse();
    for (auto _ : state) {
        form->Memo2->CopySelection();
    }
    state.counters["heap_MiB_after"] = static_cast<double>(HeapInUse() - before) / (1 << 20);
    state.counters["lines"] = static_cast<double>(form->Memo2->LineCount());
    Form1 = nullptr;
}
BENCHMARK(BM_CopyAllOfThatReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
