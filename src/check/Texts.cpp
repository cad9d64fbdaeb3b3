/*
 * Formats numbers with fixed decimals and units, so that the same quantity reads alike wherever it
 * appears. SecondsText also words the one-sided windows of WindowText.
 */
#include "check/Texts.h"

#include <cstdio>

namespace check {

std::string SecondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string RateText(double stepsPerSecond) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f steps/s", stepsPerSecond);
    return text;
}

// The singular needs exactly 1 and no tolerance: (1, 0) gives "1 step", (1, 2) gives "1 ± 2
// steps".
std::string StepsText(std::int64_t steps, std::int64_t tolerance) {
    std::string text = std::to_string(steps);
    if (tolerance > 0) {
        text += " ± " + std::to_string(tolerance);
    }
    return text + (steps == 1 && tolerance == 0 ? " step" : " steps");
}

std::string WindowText(const std::optional<double>& min, const std::optional<double>& max) {
    char text[96];
    if (min && max) {
        std::snprintf(text, sizeof text, "%.3f to %.3f s", *min, *max);
        return text;
    }
    return min ? "at least " + SecondsText(*min) : "at most " + SecondsText(max.value_or(0));
}

} // namespace check
