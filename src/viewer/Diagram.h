#pragma once

#include <cstdint>
#include <span>

namespace viewer {

class Surface;

// The most samples one drawing takes.
inline constexpr std::uint32_t ViewSamples = 470;

// How many samples the window's change of scroll position asks to draw: (W - 80) / 3 truncated
// toward zero, at most ViewSamples. A window too narrow for one sample gives 0, or a negative
// count that, taken as unsigned, DrawTrace refuses.
std::uint32_t SamplesPerDrawing(int outerWidth);

// The scroll maximum for a loaded length: room for ViewSamples behind the last position.
inline std::uint32_t ScrollMaximum(std::uint32_t loadedLength) {
    return loadedLength > ViewSamples ? loadedLength - ViewSamples : 1;
}

// Draws the first count of the samples as an eight-line timing diagram onto the surface's client
// canvas, 3 pixels a sample, bit 0 lowest. A count of 0, above ViewSamples or beyond the samples
// given leaves only the cleared area. Every drawing starts its pen afresh at x 0 after a sample of
// zeros, and gives where it left it.
struct Pen {
    std::int32_t x = 0;        // the next sample's offset; 0 again once the right limit stopped it
    std::uint8_t previous = 0; // the last sample drawn
};
Pen DrawTrace(std::span<const std::uint8_t> samples, std::uint32_t count, Surface& surface);

} // namespace viewer
