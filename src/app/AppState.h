#pragma once

#include "board/Board.h"
#include "platform/Handle.h"

#include <cstdint>

// Everything that outlives one event handler. One object in static storage, zero at start;
// only the GUI thread touches it.
struct TAppState {
    platform::Handle journalFile;
    platform::Handle portHandle;
    platform::Handle captureFile;

    std::uint8_t journalToPane;

    // Recording: unsigned, compared unsigned.
    std::uint32_t receivedTotal;
    std::uint32_t captureFill;
    std::uint32_t dumpPos;
    // A recording shows the loss of its "8.dat" once (and writes nothing more after it), and a
    // port that failed or hung up once.
    std::uint8_t writeFailureShown;
    std::uint8_t readFailureShown;

    // Loading.
    std::uint32_t loadedLength;
    std::uint32_t loadedBytesRead;

    // Sample i of a capture is byte i. On a page boundary: the kernel copies a file's pages
    // into it several times slower when it starts a few bytes past one (each store then lands
    // just ahead of the page it reads, which the processor takes for a possible overlap).
    alignas(4096) std::uint8_t CaptureBuffer[board::kBufferSize];
};

extern TAppState AppState;
