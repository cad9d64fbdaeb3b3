#include "capture/Capture.h"

#include "app/AppState.h"
#include "board/Board.h"
#include "journal/Journal.h"
#include "platform/File.h"

namespace capture {

std::uint32_t Load(const std::string& path) {
    AppState.captureFile =
        platform::CreateFile(path, platform::Access::Read, platform::Disposition::OpenExisting);
    JournalWrite("Открыл файл");
    const bool opened = AppState.captureFile != platform::kInvalidHandle;
    // The full 64-bit size: a file of 4 GiB or more is not taken by the low half of its size.
    const std::uint64_t size = platform::GetFileSize(AppState.captureFile);
    JournalWrite(std::to_string(size));
    // A failed open loads nothing: the failure value is no length.
    AppState.loadedLength = !opened                  ? 0
                            : size > board::kLoadMax ? board::kLoadMax
                                                     : static_cast<std::uint32_t>(size);
    platform::ReadFile(AppState.captureFile, AppState.CaptureBuffer, AppState.loadedLength,
                       &AppState.loadedBytesRead);
    JournalWrite(std::to_string(AppState.loadedBytesRead));
    return AppState.loadedLength;
}

} // namespace capture
