#include "capture/Capture.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/SerialPort.h"
#include "serial/Recording.h"

#include <cstring>

namespace capture {

namespace {

void CloseCaptureFile() {
    if (AppState.captureFile != platform::kNoHandle &&
        AppState.captureFile != platform::kInvalidHandle) {
        platform::CloseHandle(AppState.captureFile);
    }
    AppState.captureFile = platform::kNoHandle;
}

// A failure that would pass in silence, said once a recording: the line and the system's text.
void ShowOnce(Window& window, std::uint8_t& shown, std::string_view line, std::uint32_t code) {
    if (shown != 0) {
        return;
    }
    shown = 1;
    std::string text = platform::ErrorText(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    window.AddJournalPaneLine(std::string(line) + text);
}

void ShowWriteFailure(Window& window, std::uint32_t code) {
    ShowOnce(window, AppState.writeFailureShown, kWriteFailure, code);
}

} // namespace

void ClearBufferStart() {
    for (std::uint32_t i = 0; i < 100000; ++i) {
        AppState.CaptureBuffer[i] = 0;
    }
}

void Start(Window& window) {
    AppState.receivedTotal = 0;
    AppState.captureFill = 0;
    AppState.dumpPos = 0;
    AppState.writeFailureShown = 0;
    AppState.readFailureShown = 0;
    // A capture file still held (an unstopped recording, a loaded "8.dat") is closed first, so
    // that the new "8.dat" can be created instead of being lost to the held one.
    CloseCaptureFile();
    AppState.captureFile = platform::CreateFile(kCaptureFileName, platform::Access::Write,
                                                platform::Disposition::CreateAlways);
    if (AppState.captureFile == platform::kInvalidHandle) {
        ShowWriteFailure(window, platform::GetLastError());
    }
    platform::PurgeComm(AppState.portHandle, platform::kPurgeAll);
    window.SetTimer(true);
}

void Tick(Window& window) {
    // The tick never waits on the line: it takes only what already waits.
    std::uint8_t block[serial::kBlockSize];
    // After a failed write nothing more goes into the file: what it holds stays the stream's
    // first bytes, never the stream with a hole, also when the disk has room again.
    const platform::Handle file =
        AppState.writeFailureShown != 0 ? platform::kNoHandle : AppState.captureFile;
    const serial::TickResult r = serial::TakeTick(AppState.portHandle, file, block);
    if (r.readError != 0) {
        ShowOnce(window, AppState.readFailureShown, kReadFailure, r.readError);
    }
    if (r.count != 0) {
        if (r.writeError != 0) {
            ShowWriteFailure(window, r.writeError);
        }
        if (AppState.captureFill + r.count >= board::kRecordingBound) {
            window.SetTimer(false);
            window.AddJournalPaneLine(kOverflowNotice);
        } else {
            std::memcpy(AppState.CaptureBuffer + AppState.captureFill, block, r.count);
            AppState.captureFill += r.count;
        }
    }
    if (AppState.dumpPos + 1 < AppState.captureFill) {
        const std::uint32_t bytes = (AppState.captureFill - AppState.dumpPos) & ~1u;
        window.ListPairs(std::span(AppState.CaptureBuffer).subspan(AppState.dumpPos, bytes));
        AppState.dumpPos += bytes;
    }
    AppState.receivedTotal += r.count;
    window.ShowTotal(AppState.receivedTotal);
}

void Stop(Window& window) {
    window.SetTimer(false);
    CloseCaptureFile();
}

} // namespace capture
