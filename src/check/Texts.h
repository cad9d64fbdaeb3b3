#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The words for numbers that every check's expected and found texts share.
namespace check {

// "0.332 s"
std::string SecondsText(double seconds);
// "120 steps", "120 ± 2 steps"
std::string StepsText(std::int64_t steps, std::int64_t tolerance);
// "0.100 to 0.300 s", "at least 0.100 s", "at most 0.300 s"
std::string WindowText(const std::optional<double>& min, const std::optional<double>& max);
// "2618.2 steps/s"
std::string RateText(double stepsPerSecond);

} // namespace check
