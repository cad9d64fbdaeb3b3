#include "serial/Recording.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "platform/File.h"
#include "platform/SerialPort.h"

#include <cstring>

namespace serial {

TickResult TakeTick(std::uint8_t (&block)[kBlockSize]) {
    TickResult r;
    platform::ComStat status;
    std::uint32_t waiting = 0;
    if (platform::ClearCommError(AppState.portHandle, nullptr, &status)) {
        waiting = status.cbInQue;
    }
    if (waiting > kBlockSize) {
        waiting = kBlockSize; // the rest waits for the following ticks
    }
    if (waiting == 0) {
        return r;
    }
    platform::ReadFile(AppState.portHandle, block, waiting, &r.count);
    if (r.count == 0) {
        return r;
    }
    std::uint32_t written = 0;
    platform::WriteFile(AppState.captureFile, block, r.count, &written);
    if (AppState.captureFill + r.count >= board::kRecordingBound) {
        r.overflow = true;
        return r;
    }
    std::memcpy(AppState.CaptureBuffer + AppState.captureFill, block, r.count);
    AppState.captureFill += r.count;
    return r;
}

void CloseCaptureFile() {
    if (AppState.captureFile != platform::kNoHandle &&
        AppState.captureFile != platform::kInvalidHandle) {
        platform::CloseHandle(AppState.captureFile);
    }
    AppState.captureFile = platform::kNoHandle;
}

} // namespace serial
