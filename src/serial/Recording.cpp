/*
 * Moves one tick's bytes from the port to the file and reports the count and both kinds of error
 * in one result.
 */
#include "serial/Recording.h"

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/SerialPort.h"

namespace serial {

TickResult TakeTick(platform::Handle port, platform::Handle file,
                    std::uint8_t (&block)[kBlockSize]) {
    TickResult r;
    platform::ComStat status;
    std::uint32_t waiting = 0;
    if (platform::ClearCommError(port, nullptr, &status)) {
        waiting = status.cbInQue;
    } else if (port != platform::kNoHandle && port != platform::kInvalidHandle) {
        r.readError = platform::GetLastError();
    }
    // With 70000 bytes waiting, this tick takes 65536 and leaves 4464.
    if (waiting > kBlockSize) {
        waiting = kBlockSize; // the rest waits for the following ticks
    }
    // Returning before ReadFile keeps a tick on a quiet line from waiting for bytes.
    if (waiting == 0) {
        return r;
    }
    platform::ReadFile(port, block, waiting, &r.count);
    if (r.count == 0 || file == platform::kNoHandle) {
        return r;
    }
    std::uint32_t written = 0;
    // A failed write leaves r.count as it is, since those bytes have already left the port.
    if (!platform::WriteFile(file, block, r.count, &written)) {
        r.writeError = platform::GetLastError();
    }
    return r;
}

} // namespace serial
