/*
 * Draws the report's two pictures as SVG text from the columns of a finished run: the levels of
 * the eight lines, and the motor's step rate with its position. Both place columns through one
 * Scale and end with the same Axis, so a sample lies at the same x in either picture. Paths are
 * gathered in strings, a path a curve, and joined in painting order: what is appended later covers
 * what came before. Numbers pass through Number or Coordinate, and labels through Text, which
 * escapes them.
 */
#include "report/Svg.h"

#include "board/Board.h"
#include "report/Text.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

using analyzer::kOverviewAxisHeight;
using analyzer::kOverviewMarkerHeight;
using analyzer::kOverviewMarkerTop;
using analyzer::kOverviewTickSpacing;

constexpr int kOverviewHeight = 480;
constexpr int kChartHeight = 300;
constexpr int kChartTop = 24;
// The chart keeps the axis height free below its plot, for the ticks and the two rows of labels
// that Axis writes under the y it is given.
constexpr int kChartBottom = kChartHeight - kOverviewAxisHeight;

// Maps a column's index to the x of its left edge. X also takes the index one past the last
// column, which gives the plot's right edge; the drawing loops use X(c + 1) as the right edge of
// column c.
struct Scale {
    double columnWidth;
    double X(std::size_t c) const { return kPlotLeft + static_cast<double>(c) * columnWidth; }
};

// The columns share the whole plot width, however few they are: half of kPlotWidth columns would
// be 2 units wide each. The lower bound of 1 keeps the division defined for a run without columns.
Scale ScaleOf(const RunColumns& run) {
    const auto n = std::max<std::size_t>(run.Columns().size(), 1);
    return {static_cast<double>(kPlotWidth) / static_cast<double>(n)};
}

// Starts a picture; the caller appends the closing tag. id and label go in unescaped, so they must
// be plain literals.
std::string Open(int height, const char* id, const char* label) {
    return "<svg id=\"" + std::string(id) + "\" viewBox=\"0 0 " + Number(kPictureWidth) + " " +
           Number(height) + "\" role=\"img\" aria-label=\"" + label +
           "\" xmlns=\"http://www.w3.org/2000/svg\">";
}

// y is the baseline of the text, hence the small offsets callers add to centre a label on a line.
// cls is not escaped.
std::string Text(double x, double y, const std::string& text, const char* cls) {
    return "<text x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" class=\"" + cls + "\">" +
           Html(text) + "</text>";
}

// Ticks at round sample indices along the bottom, each with its index and its time.
std::string Axis(const RunColumns& run, double rate, int y) {
    std::string out = "<path class=\"axis\" d=\"M" + Number(kPlotLeft) + " " + Number(y + 2) + "H" +
                      Number(kPlotLeft + kPlotWidth) + "\"/>";
    const std::uint64_t n = run.Samples();
    // Without samples there is no scale to divide by, so the axis stays a bare line.
    if (n == 0) {
        return out;
    }
    // The argument is the number of samples that kOverviewTickSpacing units of the plot cover;
    // NiceStep turns it into the distance between ticks.
    const std::uint64_t step =
        analyzer::NiceStep(static_cast<double>(n) * kOverviewTickSpacing / kPlotWidth);
    // Ticks start at sample 0 and stay below n, so the right end of the plot, which stands for n
    // itself, gets none.
    for (std::uint64_t t = 0; t < n; t += step) {
        const double x = kPlotLeft + static_cast<double>(t) * kPlotWidth / static_cast<double>(n);
        out += "<path class=\"axis\" d=\"M" + Coordinate(x) + " " + Number(y + 2) + "v4\"/>";
        out += Text(x, y + 18, Number(t), "tick");
        out += Text(x, y + 32, analyzer::AxisTimeText(static_cast<double>(t) / rate), "tick");
    }
    return out;
}

} // namespace

std::string OverviewSvg(const RunColumns& run, double rate,
                        const std::vector<std::uint64_t>& failed) {
    const auto& cols = run.Columns();
    const Scale sc = ScaleOf(run);
    const analyzer::OverviewLayout layout =
        analyzer::LayOutOverview(kPlotLeft, kPlotLeft + kPlotWidth, kOverviewHeight);
    const int axisY = layout.axisY;
    std::string out = Open(kOverviewHeight, "overview", "Обзор записи");
    out += "<rect class=\"plot\" x=\"" + Number(kPlotLeft) + "\" y=\"0\" width=\"" +
           Number(kPlotWidth) + "\" height=\"" + Number(axisY) + "\"/>";
    // The path of one line is built from left to right. Columns high, high, changing, low give a
    // stroke at high over two columns, a bar in the middle of the third, and a new stroke at low
    // over the fourth.
    for (int b = 0; b < 8; ++b) {
        const std::uint8_t mask = board::kLines[b].mask;
        const int high = layout.HighY(b);
        const int low = layout.LowY(b);
        out += Text(kPlotLeft - 8, (high + low) / 2.0 + 4, board::kLines[b].name, "name");
        // A level holds as one stroke across its columns; a change is a bar over its column.
        std::string d;
        // -1 means that no stroke is under way, so the next steady column has to begin one with a
        // move.
        int level = -1;
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const analyzer::Levels& l = cols[c].levels;
            if (l.Changes(mask)) {
                const double x = sc.X(c) + sc.columnWidth / 2;
                d += "M" + Coordinate(x) + " " + Number(high) + "V" + Number(low);
                // The bar left the pen in the middle of this column; forgetting the level makes
                // the next steady column move to its own left edge, even if the level is the one
                // from before the bar.
                level = -1;
                continue;
            }
            // The line does not change within this column, so its bit in all is its level for the
            // whole column.
            const int now = (l.all & mask) ? 1 : 0;
            if (now != level) {
                d += "M" + Coordinate(sc.X(c)) + " " + Number(now ? high : low);
                level = now;
            }
            d += "H" + Coordinate(sc.X(c + 1));
        }
        out += "<path class=\"trace\" d=\"" + d + "\"/>";
    }
    out += Text(kPlotLeft - 8, kOverviewMarkerTop + kOverviewMarkerHeight - 1, "блоки",
                "name marker-name");
    std::string marks;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (cols[c].blocks == 0) {
            continue;
        }
        // Neighbouring columns with blocks merge into one rectangle: blocks in columns 3, 4 and 5
        // give one from X(3) to X(6).
        std::size_t end = c;
        while (end + 1 < cols.size() && cols[end + 1].blocks != 0) {
            ++end;
        }
        // A mark is at least 1 unit wide, so a single narrow column stays visible.
        marks += "M" + Coordinate(sc.X(c)) + " " + Number(kOverviewMarkerTop) + "H" +
                 Coordinate(std::max(sc.X(end + 1), sc.X(c) + 1)) + "v" +
                 Number(kOverviewMarkerHeight) + "H" + Coordinate(sc.X(c)) + "Z";
        // The loop's own increment then goes on behind the merged columns.
        c = end;
    }
    out += "<path class=\"marker\" d=\"" + marks + "\"/>";
    // Each failing place: a line down its column, from the block marks to the axis, and a
    // triangle above them.
    for (const std::uint64_t sample : failed) {
        // A sample at or past the end of the run has no column to point at.
        if (cols.empty() || sample >= run.Samples()) {
            continue;
        }
        // Finds the first column that starts after the sample; the one before it holds the sample.
        // With columns starting at 0, 100 and 200, sample 150 finds the third and yields index 1,
        // and so does sample 100. This needs columns in ascending order of first, with the first
        // one starting at 0, or the subtraction below would wrap.
        const auto after = std::upper_bound(cols.begin(), cols.end(), sample,
                                            [](std::uint64_t s, const Column& c) {
                                                return s < c.first;
                                            });
        const auto c = static_cast<std::size_t>(after - cols.begin()) - 1;
        const double x = sc.X(c) + sc.columnWidth / 2;
        // The triangle has its base on the top edge, 10 units wide, and its tip at the marker's
        // top, where the vertical line starts.
        out += "<path class=\"failure\" data-sample=\"" + Number(sample) + "\" d=\"M" +
               Coordinate(x) + " " + Number(kOverviewMarkerTop) + "V" + Number(axisY) + "M" +
               Coordinate(x - 5) + " 0h10l-5 " + Number(kOverviewMarkerTop) + "Z\"/>";
    }
    out += Axis(run, rate, axisY);
    return out + "</svg>";
}

std::string StepRateSvg(const RunColumns& run, double rate) {
    const auto& cols = run.Columns();
    const Scale sc = ScaleOf(run);
    double top = 0;
    // Both bounds start at 0, so the starting position is within the scale even when the motor
    // moves one way throughout.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    std::vector<double> mean(cols.size());
    std::vector<double> fastest(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) {
        // A column ends where the next begins, the last one at the end of the run, so the columns
        // may differ in length.
        const std::uint64_t end = c + 1 < cols.size() ? cols[c + 1].first : run.Samples();
        const double seconds = static_cast<double>(end - cols[c].first) / rate;
        // Steps of both directions count towards the rate: 3 forward and 2 backward in 1000
        // samples at 1 MHz are 5 steps in 0.001 s, or 5000 a second.
        mean[c] = static_cast<double>(cols[c].forward + cols[c].backward) / seconds;
        // A shortestStep of 0 stands for no interval in this column and gives 0, which the drawing
        // loop below leaves out. An interval of 200 samples at 1 MHz gives 5000 steps a second.
        fastest[c] = cols[c].shortestStep ? rate / static_cast<double>(cols[c].shortestStep) : 0;
        top = std::max({top, mean[c], fastest[c]});
        lowest = std::min(lowest, cols[c].position);
        highest = std::max(highest, cols[c].position);
    }
    // Without steps the scale runs to 1, since rateY divides by top.
    top = top > 0 ? static_cast<double>(analyzer::NiceStep(top)) : 1;
    // A motor that never moved would give a span of 0; with 1 its position is a flat line at the
    // bottom.
    const double span = std::max<double>(1, static_cast<double>(highest - lowest));
    // SVG's y grows downwards, so both mappings subtract from the bottom: 0 lands on kChartBottom,
    // top on kChartTop.
    auto rateY = [&](double v) { return kChartBottom - v / top * (kChartBottom - kChartTop); };
    auto posY = [&](std::int64_t p) {
        return kChartBottom - static_cast<double>(p - lowest) / span * (kChartBottom - kChartTop);
    };
    std::string out = Open(kChartHeight, "steprate", "Скорость шагов и позиция");
    out += "<rect class=\"plot\" x=\"" + Number(kPlotLeft) + "\" y=\"" + Number(kChartTop) +
           "\" width=\"" + Number(kPlotWidth) + "\" height=\"" + Number(kChartBottom - kChartTop) +
           "\"/>";
    for (int k = 0; k <= 4; ++k) {
        const double v = top * k / 4;
        out += "<path class=\"grid\" d=\"M" + Number(kPlotLeft) + " " + Coordinate(rateY(v)) + "h" +
               Number(kPlotWidth) + "\"/>";
        out += Text(kPlotLeft - 8, rateY(v) + 4, Coordinate(v), "name");
    }
    out += Text(kPlotLeft - 8, kChartTop - 10, "шагов/с", "name");
    out += Text(kPlotLeft + kPlotWidth, kChartTop - 10,
                "позиция, шагов: " + Number(lowest) + " внизу, " + Number(highest) + " вверху",
                "name");
    // The mean rate is a filled staircase: up or down at a column's left edge, level to its right
    // edge, and after the last column down to the bottom and closed.
    std::string area = "M" + Number(kPlotLeft) + " " + Number(kChartBottom);
    std::string peak;
    std::string position;
    for (std::size_t c = 0; c < cols.size(); ++c) {
        area += "V" + Coordinate(rateY(mean[c])) + "H" + Coordinate(sc.X(c + 1));
        // Columns without an interval leave a gap in this line instead of pulling it down to zero.
        if (fastest[c] > 0) {
            peak += "M" + Coordinate(sc.X(c)) + " " + Coordinate(rateY(fastest[c])) + "H" +
                    Coordinate(std::max(sc.X(c + 1), sc.X(c) + 1));
        }
        position += (c ? "L" : "M") + Coordinate(sc.X(c) + sc.columnWidth / 2) + " " +
                    Coordinate(posY(cols[c].position));
    }
    area += "V" + Number(kChartBottom) + "Z";
    out += "<path class=\"rate\" d=\"" + area + "\"/>";
    out += "<path class=\"fastest\" d=\"" + peak + "\"/>";
    out += "<path class=\"position\" d=\"" + position + "\"/>";
    out += Axis(run, rate, kChartBottom);
    return out + "</svg>";
}

} // namespace report
