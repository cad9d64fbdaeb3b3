#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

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

// What a line's state is in the printer's initial state: set, clear, or not part of it.
enum class Initially : std::uint8_t { Any, Set, Clear };

// One of the eight lines, the one row every part of the program takes it from: the analyzer's
// report, the checker and its profiles, the report formats, the exports, the run page and the
// simulated board.
struct Line {
    unsigned bit;
    std::uint8_t mask;
    const char* name; // as exported files, reports and profiles name it
    // Its changes count only while sensor power is on.
    bool gatedBySensorPower;
    Initially initially;
    // A sensor line's two states (empty for the motor's lines): as a profile and a verdict name
    // them ("absent"), and as the window's report says them ("Бумаги нет").
    const char* whenSet;
    const char* whenClear;
    const char* saysSet;
    const char* saysClear;

    // Whether the line is one of the sensors (its states have words).
    constexpr bool IsSensor() const { return *whenSet != '\0'; }
    // The state's words for the bit set or clear.
    constexpr const char* When(bool bitSet) const { return bitSet ? whenSet : whenClear; }
    constexpr const char* Says(bool bitSet) const { return bitSet ? saysSet : saysClear; }
    // Whether a state (the bit set or clear) is the line's state in the initial state.
    constexpr bool IsInitially(bool bitSet) const {
        return initially == (bitSet ? Initially::Set : Initially::Clear);
    }
};

// Bit i of a sample is line i. A new meaning for a line is a change of its row: every name, mask,
// word and rule below, and every part that shows a line, is made from these rows.
inline constexpr Line kLines[8] = {
    {0, 0x01, "step", false, Initially::Any, "", "", "", ""},
    {1, 0x02, "dir", false, Initially::Any, "", "", "", ""},
    {2, 0x04, "bit2", false, Initially::Any, "", "", "", ""},
    {3, 0x08, "bit3", false, Initially::Any, "", "", "", ""},
    {4, 0x10, "paper", true, Initially::Set, "absent", "present", "Бумаги нет", "Бумага есть"},
    {5, 0x20, "feed", true, Initially::Clear, "closed", "open", "Подача закрыта", "Подача открыта"},
    {6, 0x40, "carriage", false, Initially::Set, "parked", "moving", "Каретка на парковке",
     "Каретка в движении"},
    {7, 0x80, "sensor_power", false, Initially::Any, "on", "off", "Питание датчиков включено",
     "Питание датчиков выключено"},
};

// The sensor lines, in the report's order (by bit): the lines a profile names and whose changes
// make the report's blocks.
inline constexpr unsigned kFirstSensor = 4;
inline constexpr std::span<const Line> kSensors = std::span(kLines).subspan(kFirstSensor);

// The sensor line of a name, or none.
inline constexpr const Line* SensorNamed(std::string_view name) {
    for (const Line& line : kSensors) {
        if (name == line.name) {
            return &line;
        }
    }
    return nullptr;
}

namespace detail {
template <typename Pick> constexpr std::uint8_t MaskOf(Pick pick) {
    std::uint8_t mask = 0;
    for (const Line& line : kLines) {
        if (pick(line)) {
            mask = static_cast<std::uint8_t>(mask | line.mask);
        }
    }
    return mask;
}
} // namespace detail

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
// The lines whose changes count only while sensor power is on.
inline constexpr std::uint8_t kGatedBySensorPower =
    detail::MaskOf([](const Line& l) { return l.gatedBySensorPower; });
// The printer's initial state: the lines it fixes, and their bits in it.
inline constexpr std::uint8_t kInitialLines =
    detail::MaskOf([](const Line& l) { return l.initially != Initially::Any; });
inline constexpr std::uint8_t kInitialState =
    detail::MaskOf([](const Line& l) { return l.initially == Initially::Set; });
inline constexpr bool IsInitialState(std::uint8_t sample) {
    return (sample & kInitialLines) == kInitialState;
}
// The motor's half of a sample (step, direction and the two lines nothing interprets) and the
// sensors' half.
inline constexpr std::uint8_t kSensorLines =
    detail::MaskOf([](const Line& l) { return l.IsSensor(); });
inline constexpr std::uint8_t kMotorLines = static_cast<std::uint8_t>(~kSensorLines);

static_assert(
    [] {
        for (unsigned b = 0; b < 8; ++b) {
            const Line& l = kLines[b];
            if (l.bit != b || l.mask != 1u << b || l.IsSensor() != (b >= kFirstSensor) ||
                (!l.IsSensor() && (l.gatedBySensorPower || l.initially != Initially::Any))) {
                return false;
            }
        }
        return true;
    }(),
    "line i is bit i; the sensors are the upper half, and only they are gated or initial");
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
