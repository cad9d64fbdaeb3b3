#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// What the controller board sends: the serial line it sends on, its eight digital lines (one
// byte a sample, one bit a line) and the bounds of the buffer that holds a capture.
namespace board {

// The line: 115200 baud, 8 data bits, no parity, two stop bits.
inline constexpr std::uint32_t kBaud = 115200;
inline constexpr std::uint8_t kDataBits = 8;
inline constexpr std::uint8_t kStopBits = 2;
// A byte takes a start bit, its data bits and the stop bits on the line: 11 bit times.
inline constexpr std::uint32_t kBitsPerByte = 1 + kDataBits + kStopBits;
// Bytes (samples) a second at full pace: 10,472.7272...
inline constexpr double kLinePace = static_cast<double>(kBaud) / kBitsPerByte;

// The pace as help texts give it: "10472.7".
inline std::string LinePaceText() {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", kLinePace);
    return text;
}

struct Line {
    unsigned bit;
    std::uint8_t mask;
    const char* name; // as exported files name it
    // Its changes count only while sensor power is on.
    bool gatedBySensorPower;
};

inline constexpr Line kLines[8] = {
    {0, 0x01, "step", false},     {1, 0x02, "dir", false},          {2, 0x04, "bit2", false},
    {3, 0x08, "bit3", false},     {4, 0x10, "paper", true},         {5, 0x20, "feed", true},
    {6, 0x40, "carriage", false}, {7, 0x80, "sensor_power", false},
};

// Motor step pulse: a step is its rising edge.
inline constexpr std::uint8_t kStep = kLines[0].mask;
// Motor direction: set, a step counts backwards.
inline constexpr std::uint8_t kDirection = kLines[1].mask;
// Set: no paper.
inline constexpr std::uint8_t kPaper = kLines[4].mask;
// Set: the feed is closed.
inline constexpr std::uint8_t kFeed = kLines[5].mask;
// Set: the carriage is parked.
inline constexpr std::uint8_t kCarriage = kLines[6].mask;
// Set: the sensors are powered.
inline constexpr std::uint8_t kSensorPower = kLines[7].mask;
// The printer's initial state: no paper, the feed open, the carriage parked.
inline constexpr std::uint8_t kInitialState = kPaper | kCarriage;
inline constexpr bool IsInitialState(std::uint8_t sample) {
    return (sample & (kPaper | kFeed | kCarriage)) == kInitialState;
}
// The motor's half of a sample (step, direction and the two lines nothing interprets) and the
// sensors' half.
inline constexpr std::uint8_t kMotorLines = 0x0F;
inline constexpr std::uint8_t kSensorLines = 0xF0;

// The buffer a capture is held in; byte i is sample i.
inline constexpr std::uint32_t kBufferSize = 16777216;
// A recording's bytes are appended only while the fill stays below this bound, so the buffer
// never takes its last two bytes from a recording.
inline constexpr std::uint32_t kRecordingBound = 16777215;
inline constexpr std::uint32_t kRecordingMax = kRecordingBound - 1;
// A load takes at most this many bytes: the buffer's last byte is never loaded.
inline constexpr std::uint32_t kLoadMax = kBufferSize - 1;

static_assert(kRecordingMax == 16777214 && kLoadMax == 16777215);

} // namespace board
