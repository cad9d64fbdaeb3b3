// The timing diagram's pixels, drawn by DrawTrace into an off-screen window of a given size.
#include "viewer/Canvas.h"
#include "viewer/Diagram.h"
#include "viewer/OffscreenWindow.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using viewer::OffscreenWindow;

namespace {

// Pixel checks compare exact colours. kOutside differs from both black and the button face, so a
// pixel still holding it was not touched by the drawing at all.
const QRgb kBlack = viewer::clBlack.rgb();
const QRgb kFace = viewer::clBtnFace.rgb();
const QRgb kOutside = qRgb(10, 200, 30); // what the canvas held before the drawing

// One drawing with its canvas and the pen that came out of it. The constructor fills the canvas
// with kOutside before anything is drawn; filling later would wipe the picture.
struct Drawn {
    explicit Drawn(QSize size) : window(size) {
        window.ClientCanvas().Resize(size, QColor(kOutside));
    }
    OffscreenWindow window;
    viewer::Pen pen;
    QRgb At(int x, int y) const {
        return const_cast<OffscreenWindow&>(window).ClientCanvas().Pixel(x, y);
    }
    bool Black(int x, int y) const { return At(x, y) == kBlack; }
    int W() const { return window.OuterWidth(); }
    int H() const { return window.OuterHeight(); }
    // The baseline row of a bit's line. Bit 0 is lowest and higher bits go up by 40 pixels: at
    // height 600, bit 0 is at 500 and bit 7 at 220.
    int Base(int bit) const { return H() - 100 - 40 * bit; }
};

// The count goes to DrawTrace as given, so tests can ask for counts that do not suit the width.
// The returned pen is kept for tests of the final drawing state.
Drawn Draw(QSize size, const std::vector<std::uint8_t>& samples, std::uint32_t count) {
    Drawn d(size);
    d.pen = viewer::DrawTrace(samples, count, d.window);
    return d;
}

Drawn DrawAsScrollDoes(QSize size, const std::vector<std::uint8_t>& samples) {
    return Draw(size, samples, viewer::SamplesPerDrawing(size.width()));
}

// The buffer holds 470 bytes more than asked for, all of the same value, so a count somewhat above
// n still stays inside it.
std::vector<std::uint8_t> Samples(std::size_t n, std::uint8_t value = 0) {
    return std::vector<std::uint8_t>(n + 470, value);
}

} // namespace

// Sample i starts at x = 20 + 3 * i and its tick stands at its right end, so the last of 314 is at
// 20 + 942 = 962. The tick covers the baseline and four pixels above it. The pen's x leaves out
// the offset of 20.
TEST(Diagram, AtDefaultSizeTakes314SamplesWithTheLastTickAt962) {
    EXPECT_EQ(viewer::SamplesPerDrawing(1024), 314u);
    auto d = DrawAsScrollDoes({1024, 600}, Samples(314));
    for (int b = 0; b < 8; ++b) {
        EXPECT_TRUE(d.Black(959, d.Base(b)));
        EXPECT_TRUE(d.Black(961, d.Base(b)));
        EXPECT_TRUE(d.Black(962, d.Base(b)));
        EXPECT_TRUE(d.Black(962, d.Base(b) - 4));
        EXPECT_FALSE(d.Black(962, d.Base(b) - 5));
        EXPECT_FALSE(d.Black(963, d.Base(b)));
    }
    EXPECT_EQ(d.pen.x, 3 * 314);
}

TEST(Diagram, AllZeroBufferGivesFlatLowLinesWithTicksAndNoEdges) {
    auto d = DrawAsScrollDoes({1024, 600}, Samples(314));
    const int rows[8] = {500, 460, 420, 380, 340, 300, 260, 220};
    for (int b = 0; b < 8; ++b) {
        ASSERT_EQ(d.Base(b), rows[b]);
        for (int x = 20; x <= 962; ++x) {
            EXPECT_TRUE(d.Black(x, rows[b])) << "bit " << b << " x " << x;
            // The first tick is at x = 23, the end of sample 0; the left end at 20 has none.
            const bool tick = (x - 20) % 3 == 0 && x > 20;
            for (int y = rows[b] - 1; y >= rows[b] - 4; --y) {
                EXPECT_EQ(d.Black(x, y), tick) << "bit " << b << " x " << x << " y " << y;
            }
            EXPECT_FALSE(d.Black(x, rows[b] - 5));
            EXPECT_FALSE(d.Black(x, rows[b] - 19)); // no edge reaches the high level
        }
        EXPECT_FALSE(d.Black(19, rows[b]));
    }
}

TEST(Diagram, RisingAndFallingEdgesAtSampleBoundariesOnEveryLine) {
    std::vector<std::uint8_t> s = Samples(3);
    // Only the middle sample is high. It spans x = 23 to 26, which puts one rising and one falling
    // edge on each line.
    s[1] = 0xFF;
    auto d = Draw({1024, 600}, s, 3);
    for (int b = 0; b < 8; ++b) {
        const int base = d.Base(b);
        // Rising at x = 23, from the baseline up to 19 pixels above it.
        for (int y = base - 19; y <= base; ++y)
            EXPECT_TRUE(d.Black(23, y)) << b << " " << y;
        // High across the second sample, then falling at x = 26 from the high level down.
        EXPECT_TRUE(d.Black(24, base - 20));
        EXPECT_TRUE(d.Black(25, base - 20));
        // The row at the baseline is left out here, just as the rising check leaves out the high
        // level at base - 20.
        for (int y = base - 20; y <= base - 1; ++y)
            EXPECT_TRUE(d.Black(26, y)) << b << " " << y;
        EXPECT_TRUE(d.Black(27, base));
        // The first sample's left end has no edge.
        EXPECT_FALSE(d.Black(20, base - 10));
    }
}

// With no sample before the first, the trace starts from the low level, so a bit set at once still
// gets its rising edge at x = 20.
TEST(Diagram, BitSetInEverySampleRisesAtTheLeftEnd) {
    auto d = DrawAsScrollDoes({1024, 600}, Samples(314, 0x04));
    const int base = d.Base(2);
    for (int y = base - 19; y <= base; ++y)
        EXPECT_TRUE(d.Black(20, y));
    for (int x = 20; x <= 961; ++x)
        EXPECT_TRUE(d.Black(x, base - 20));
    // x = 40 lies between tick columns (20 is not a multiple of 3), so black here could only be a
    // low level.
    EXPECT_FALSE(d.Black(40, base));
    EXPECT_FALSE(d.Black(20, d.Base(3) - 10));
}

// A count of 0 leaves just the cleared rectangle. Its right and bottom are exclusive: the last
// cleared pixel is (1013, 519).
TEST(Diagram, ClearedAreaHasExactEdges) {
    auto d = Draw({1024, 600}, Samples(1), 0);
    const int left = 3, top = 190, right = 1014, bottom = 520;
    EXPECT_EQ(d.At(left, top), kFace);
    EXPECT_EQ(d.At(right - 1, bottom - 1), kFace);
    EXPECT_EQ(d.At(left - 1, top), kOutside);
    EXPECT_EQ(d.At(left, top - 1), kOutside);
    EXPECT_EQ(d.At(right, top), kOutside);
    EXPECT_EQ(d.At(left, bottom), kOutside);
}

struct NothingDrawnCase {
    int width;
    std::uint32_t count;
};

// A count of 471 is one past the limit of 470. Samples are all 0xFF, so anything drawn would show
// up as edges and high lines.
TEST(Diagram, ZeroOrTooLargeCountsAndNarrowWindowsLeaveOnlyTheClearedArea) {
    const NothingDrawnCase cases[] = {
        {1024, 0},
        {1024, 471},
        {1024, 0xFFFFFFFFu},
        {82, viewer::SamplesPerDrawing(82)},
        {78, viewer::SamplesPerDrawing(78)},
        {77, viewer::SamplesPerDrawing(77)},
        {40, viewer::SamplesPerDrawing(40)},
    };
    for (const auto& c : cases) {
        auto d = Draw({c.width, 600}, Samples(470, 0xFF), c.count);
        for (int y = 190; y < 520; ++y) {
            for (int x = 3; x < c.width - 10; ++x) {
                ASSERT_EQ(d.At(x, y), kFace)
                    << c.width << "/" << c.count << " at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(viewer::SamplesPerDrawing(82), 0u);
    // A negative result wraps to a huge unsigned number, which then falls under the same refusal
    // as 471.
    EXPECT_GT(viewer::SamplesPerDrawing(77), 470u); // negative, taken as unsigned
}

// Both widths get the same count because it is capped at 470. The last tick is at 20 + 3 * 470 =
// 1430, however much room is left.
TEST(Diagram, WideWindowDrawsTheFirst470Samples) {
    for (int width : {1493, 2000}) {
        EXPECT_EQ(viewer::SamplesPerDrawing(width), 470u);
        auto d = DrawAsScrollDoes({width, 600}, Samples(470));
        EXPECT_TRUE(d.Black(1430, d.Base(0))); // the tick of sample 469
        EXPECT_FALSE(d.Black(1431, d.Base(0)));
        EXPECT_EQ(d.pen.x, 3 * 470);
    }
}

TEST(Diagram, RightLimitStopsTheDrawingAndResetsTheCursor) {
    // 100 samples asked of a window that fits 10 (W - 40 = 30 pixels).
    auto d = Draw({70, 600}, Samples(100), 100);
    // Had the drawing finished, x would be 300; zero shows that it was cut off by the width.
    EXPECT_EQ(d.pen.x, 0);
    EXPECT_TRUE(d.Black(20 + 3 * 9 + 2, d.Base(0)));
    EXPECT_FALSE(d.Black(20 + 3 * 10 + 1, d.Base(0)));
}

// The pen keeps the last sample's whole byte as the previous levels, and x has advanced 3 pixels
// for each of the 5 samples.
TEST(Diagram, PenStateEndsAtTheLastSample) {
    std::vector<std::uint8_t> s = Samples(5);
    s[4] = 0x81;
    auto d = Draw({1024, 600}, s, 5);
    EXPECT_EQ(d.pen.previous, 0x81);
    EXPECT_EQ(d.pen.x, 15);
}

TEST(Diagram, SmallWindowIsClippedByTheCanvas) {
    auto d = Draw({300, 200}, Samples(10, 0xFF), 10);
    EXPECT_TRUE(d.Black(20, 200 - 120)); // line 0's high level lies inside
}
