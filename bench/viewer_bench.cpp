// The diagram's redraw, and loading a 16 MiB capture against reading it with cat.
#include "app/AppState.h"
#include "capture/Capture.h"
#include "journal/Journal.h"
#include "platform/File.h"
#include "ui/Unit1.h"
#include "viewer/Diagram.h"
#include "viewer/OffscreenWindow.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

// The fixed seed gives the same bytes in each run, so that timings compare like with like.
void FillRandom(std::uint8_t* p, std::size_t n) {
    std::mt19937 gen(3);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(gen());
}

void BM_DrawTrace1024x600(benchmark::State& state) {
    // Fills 1048576 bytes; the start positions below stay under 500000.
    FillRandom(AppState.CaptureBuffer, 1 << 20);
    viewer::OffscreenWindow window(QSize(1024, 600));
    std::uint32_t pos = 0;
    for (auto _ : state) {
        viewer::DrawTrace(std::span(AppState.CaptureBuffer).subspan(pos),
                          viewer::SamplesPerDrawing(1024), window);
        // Moves the start for each drawing: 499247 is followed by 224. As 977 shares no factor
        // with 500000, no position repeats before all have been used.
        pos = (pos + 977) % 500000;
    }
}
BENCHMARK(BM_DrawTrace1024x600)->Unit(benchmark::kMicrosecond);

// The whole change of position in the window: the counter field, the drawing and the repaint.
void BM_WindowScrollAndRepaint(benchmark::State& state) {
    std::unique_ptr<TForm1> form;
    ::setenv("PRINTER_BENCH_COM1", "/nonexistent", 1);
    ui::CreateForm(form);
    form->show();
    QApplication::processEvents();
    // Qt clamps a scroll bar's value to its range, so without this the larger positions would not
    // be reached.
    form->ScrollBar1->setMaximum(500000);
    int pos = 0;
    for (auto _ : state) {
        pos = (pos + 977) % 500000;
        // Qt signals a value only when it changes, and each position here differs from the last.
        form->ScrollBar1->setValue(pos);
        // repaint() paints before it returns, while update() would leave the work to an event loop
        // that does not run here.
        form->centralWidget()->repaint();
    }
    Form1 = nullptr;
}
BENCHMARK(BM_WindowScrollAndRepaint)->Unit(benchmark::kMicrosecond);

// Loading a 16 MiB file (warm cache) against `cat FILE > /dev/null` in the same run.
void BM_Load16MiBAgainstCat(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "pb-load-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "capture.bin").string();
    {
        // The inner scope frees this buffer before the timing. The temporary stream closes at the
        // end of its statement, so the file is complete when cat reads it.
        std::vector<std::uint8_t> bytes(16777216);
        FillRandom(bytes.data(), bytes.size());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<char*>(bytes.data()), bytes.size());
    }
    const std::string cat = "cat '" + path + "' > /dev/null";
    [[maybe_unused]] int warm = std::system(cat.c_str());
    // Two clocks of their own, since the library's timer keeps one total and cannot split load
    // from cat.
    Clock::duration load{}, catTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        capture::Load(path);
        load += Clock::now() - t0;
        state.PauseTiming();
        platform::CloseHandle(AppState.captureFile);
        t0 = Clock::now();
        // This time includes starting a shell and the cat process, not just the reading.
        [[maybe_unused]] int rc = std::system(cat.c_str());
        catTime += Clock::now() - t0;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    const double loadMs = std::chrono::duration<double, std::milli>(load).count() / n;
    const double catMs = std::chrono::duration<double, std::milli>(catTime).count() / n;
    state.counters["load_ms"] = loadMs;
    state.counters["cat_ms"] = catMs;
    // Below 1 the load is the faster: 6 ms against 12 ms gives 0.5.
    state.counters["load_over_cat"] = loadMs / catMs;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Load16MiBAgainstCat)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
