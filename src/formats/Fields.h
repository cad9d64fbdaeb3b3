#pragma once

#include "analyzer/Analyzer.h"
#include "board/Board.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace formats {

// The sensor lines in the report's order, with the mark their change sets on a block.
struct SensorField {
    std::uint8_t mask;
    analyzer::Mark mark;
    const char* name;
};
inline constexpr SensorField kSensors[] = {
    {board::kPaper, analyzer::kPaperChanged, board::kLines[4].name},
    {board::kFeed, analyzer::kFeedChanged, board::kLines[5].name},
    {board::kCarriage, analyzer::kCarriageChanged, board::kLines[6].name},
    {board::kSensorPower, analyzer::kPowerChanged, board::kLines[7].name},
};

// The fields of a block's record, in their order (the CSV header's words).
inline constexpr const char* kBlockFields =
    "index,seconds,steps,position,paper,feed,carriage,sensor_power,changed,initial_state";

template <typename T> void AppendNumber(std::string& out, T value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

// Seconds to the microsecond: a sample at the line's pace lasts 95.5 of them.
inline void AppendSeconds(std::string& out, std::uint64_t index, double sampleRate) {
    char digits[48];
    const auto r =
        std::to_chars(digits, digits + sizeof digits, static_cast<double>(index) / sampleRate,
                      std::chars_format::fixed, 6);
    out.append(digits, r.ptr);
}

} // namespace formats
