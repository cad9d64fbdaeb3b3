#pragma once

#include <cstdint>

namespace app {
class MainWindow;
}

namespace viewer {

// The most samples one drawing takes.
inline constexpr std::uint32_t ViewSamples = 470;

// How many samples the window's change of scroll position asks to draw: (W - 80) / 3 truncated
// toward zero, at most ViewSamples. A window too narrow for one sample gives 0, or a negative
// count that, taken as unsigned, DrawTrace refuses.
std::uint32_t SamplesPerDrawing(int outerWidth);

// Draws count samples as an eight-line timing diagram onto the window's client canvas, 3 pixels
// a sample, bit 0 lowest. A count of 0 or above ViewSamples leaves only the cleared area.
void DrawTrace(app::MainWindow& window, std::uint32_t count, const std::uint8_t* samples);

} // namespace viewer

// The same drawing onto the main window.
void DrawTrace(std::uint32_t count, const std::uint8_t* samples);
