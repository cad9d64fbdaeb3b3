#include "journal/Journal.h"

#include "app/AppState.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/LastError.h"

#include <cstdio>

namespace journal {

namespace {
PaneSink* g_pane = nullptr;
} // namespace

void SetPane(PaneSink* pane) {
    g_pane = pane;
}

PaneSink* Pane() {
    return g_pane;
}

std::string FormatTimestamp(const platform::LocalTime& t) {
    char buf[28];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%d  %02d:%02d.%02d-%02d:", t.day, t.month, t.year,
                  t.hour, t.minute, t.second, t.milliseconds);
    return buf;
}

std::string FormatLine(const platform::LocalTime& time, std::string_view text,
                       std::uint32_t errorCode) {
    std::string body(text);
    if (errorCode != 0) {
        std::string message = platform::ErrorText(errorCode);
        body += " err:";
        if (message.size() > 1) {
            body.append(message, 0, message.size() - 1);
        }
    }
    return FormatTimestamp(time) + body;
}

} // namespace journal

void JournalOpen() {
    AppState.journalFile = platform::CreateFile(journal::kFileName, platform::Access::Write,
                                                platform::Disposition::CreateAlways);
}

void JournalWrite(std::string text) {
    // The code comes first: it is what the operation before this call left.
    const std::uint32_t code = platform::GetLastError();
    const std::string line = journal::FormatLine(platform::GetLocalTime(), text, code);
    const std::string bytes = platform::Utf8ToCp1251(line);
    static const char kTerminator = '\r';
    std::uint32_t written = 0;
    platform::WriteFile(AppState.journalFile, bytes.data(),
                        static_cast<std::uint32_t>(bytes.size()), &written);
    platform::WriteFile(AppState.journalFile, &kTerminator, 1, &written);
    if (AppState.journalToPane == 1 && journal::Pane() != nullptr) {
        journal::Pane()->AddJournalPaneLine(line);
    }
}

void JournalClose() {
    platform::CloseHandle(AppState.journalFile);
}
