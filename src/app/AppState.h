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
    // A recording shows the loss of its "8.dat" once.
    std::uint8_t writeFailureShown;

    // Loading.
    std::uint32_t loadedLength;
    std::uint32_t loadedBytesRead;

    // Sample i of a capture is byte i.
    std::uint8_t CaptureBuffer[board::kBufferSize];
};

extern TAppState AppState;
