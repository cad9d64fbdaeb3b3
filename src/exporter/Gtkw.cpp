#include "exporter/Export.h"

#include <cmath>
#include <string>

namespace exporter {

namespace {

// GTKWave shows 2^-zoom of its time units in a frame of 200 pixels; the window draws a sample
// 3 pixels wide.
constexpr double kPixelsPerSample = 3;
constexpr double kPixelsPerFrame = 200;

// GTKWave counts time in the timescale's unit without its 1, 10 or 100 ("10 us" in us).
double GtkwaveUnitsPerSample(const Timescale& scale) {
    const int unit = UnitThousands(scale.exponent);
    return static_cast<double>(scale.perSample) * std::pow(10.0, scale.exponent - 3 * unit);
}

} // namespace

bool WriteGtkwSave(std::FILE* out, const std::string& dumpfile, const Timescale& scale) {
    std::string text = "[*] printer-bench-cli " PRINTER_BENCH_VERSION "\n";
    if (!dumpfile.empty()) {
        text += "[dumpfile] \"" + dumpfile + "\"\n";
    }
    char zoom[64];
    std::snprintf(zoom, sizeof zoom, "*%.6f -1",
                  -std::log2(kPixelsPerFrame * GtkwaveUnitsPerSample(scale) / kPixelsPerSample));
    text += "[timestart] 0\n[size] 1200 600\n[pos] -1 -1\n";
    text += std::string(zoom) + "\n";
    text += "[treeopen] printer.\n[sst_expanded] 1\n[signals_width] 150\n";
    // 0x28: a one-bit trace, right-justified, in binary.
    text += "@28\n";
    for (const int bit : kWindowOrder) {
        text += std::string("printer.") + board::kLines[bit].name + "\n";
    }
    return std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
}

} // namespace exporter
