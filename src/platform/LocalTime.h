#pragma once

#include <cstdint>

namespace platform {

// The local date and time down to the millisecond, field by field as the journal's timestamp
// takes them.
struct LocalTime {
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0; // 0 to 999
};

LocalTime GetLocalTime();

} // namespace platform
