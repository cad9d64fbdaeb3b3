// One recording tick that takes a full 65,536-byte block: read, file write, copy, 32,768 pairs.
#include "app/AppState.h"
#include "journal/Journal.h"
#include "platform/SerialPort.h"
#include "ui/Unit1.h"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Asks the port how many received bytes wait to be read; the benchmark polls this so that a tick
// starts with its whole block there.
std::uint32_t Waiting() {
    platform::ComStat st;
    platform::ClearCommError(AppState.portHandle, nullptr, &st);
    return st.cbInQue;
}

void BM_TickFullBlock(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "pb-tick-bench";
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    // A pseudo-terminal stands in for the board: the benchmark writes to the master, and the
    // slave's path is passed on as the port. The slave can be opened only after unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    ::setenv("PRINTER_BENCH_COM1", ptsname(master), 1);
    JournalOpen();
    std::unique_ptr<TForm1> form;
    ui::CreateForm(form);
    form->Button1Click();
    // From here ticks come only from the direct call in the loop.
    form->Timer1->stop();
    std::string block(65536, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 7);
    for (auto _ : state) {
        state.PauseTiming();
        // Starts over when another block would pass 16777214: from zero, at 65536 a tick, after
        // 255 ticks.
        if (AppState.captureFill > 16777214 - 65536) {
            AppState.captureFill = AppState.dumpPos = 0;
        }
        // A write may take only part of the block, so the next goes on from there.
        for (std::size_t done = 0; done < block.size();) {
            ssize_t n = ::write(master, block.data() + done, block.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
        }
        while (Waiting() < 65536)
            std::this_thread::yield();
        state.ResumeTiming();
        form->Timer1Timer();
    }
    state.counters["bytes_per_tick"] = 65536;
    form->Button2Click();
    Form1 = nullptr;
    form.reset();
    JournalClose();
    ::close(master);
    // Leaves the working directory before deleting it.
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TickFullBlock)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace
