#pragma once

#include "platform/LocalTime.h"

#include <cstdint>
#include <string>
#include <string_view>

// The time-stamped journal: "Tovrel.log" in the working directory and, once the window exists,
// the journal pane. Texts are UTF-8 here; the file holds their Windows-1251 bytes.

void JournalOpen();
void JournalWrite(std::string text);
void JournalClose();

namespace journal {

// What the journal needs of the window: its journal pane, to which a line is appended at the end.
class PaneSink {
public:
    virtual void AddJournalPaneLine(std::string_view line) = 0;

protected:
    PaneSink() = default;
    ~PaneSink() = default;
};

// The pane that JournalWrite mirrors into while journalToPane is 1: the window's, from its
// creation until it goes; none before and after.
void SetPane(PaneSink* pane);
PaneSink* Pane();

inline constexpr const char* kFileName = "Tovrel.log";

// "dd/mm/yyyy  hh:mm.ss-ms:" with the milliseconds printed with at least two digits.
std::string FormatTimestamp(const platform::LocalTime& time);

// The line as the pane shows it: timestamp, text and, for a non-zero code, " err:" and the
// code's text without its last character.
std::string FormatLine(const platform::LocalTime& time, std::string_view text,
                       std::uint32_t errorCode);

} // namespace journal
