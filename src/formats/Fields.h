#pragma once

#include "analyzer/Analyzer.h"
#include "board/Board.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace formats {

// The fields of a block's record, in their order (the CSV header's words): the sensor lines by
// their names in the board's table, between the block's numbers and what changed.
inline const std::string& BlockFields() {
    static const std::string fields = [] {
        std::string f = "index,seconds,steps,position";
        for (const board::Line& line : board::kSensors) {
            f += std::string(",") + line.name;
        }
        return f + ",changed,initial_state";
    }();
    return fields;
}

// The names of the sensor lines whose change the block's marks show, in the report's order,
// each in quotes and separated as the format writes them.
inline void AppendChanged(std::string& text, std::uint8_t marks, char separator,
                          const char* quote) {
    bool first = true;
    for (const board::Line& line : board::kSensors) {
        if (marks & analyzer::MarkOf(line)) {
            if (!first) {
                text += separator;
            }
            text += quote;
            text += line.name;
            text += quote;
            first = false;
        }
    }
}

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
