// printer-bench-cli render: the overview of a whole capture, the image formats, and the checks
// of positions and sizes. The pictures are read back as a user's viewer would read them.
#include "analyzer/Analyzer.h"
#include "viewer/Overview.h"

#include "support/TestSupport.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

namespace {

// Runs the command with the test's folder as its working directory, so a bare name such as "c.bin"
// in args resolves there. Standard output and standard error are joined into output, letting a
// test search for a message without knowing the stream it came on.
int Render(const TempDir& dir, const std::vector<std::string>& args,
           std::string* output = nullptr) {
    std::vector<std::string> argv{PRINTER_BENCH_CLI, "render"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto ran = testsupport::RunTool(argv, {.cwd = dir.Path()});
    if (output != nullptr)
        *output = ran.out + ran.err;
    return ran.exit;
}

// What a line shows in one pixel column of an overview.
enum class Shows { Low, High, Bar, Other };

// Counts the trace-coloured pixels from the high level's row down to the low level's, both
// included. A level must be exactly one pixel on its own row and a bar must fill the whole height.
// Anything else, such as a line two pixels thick or a bar with a gap, comes out as Other, which no
// case expects.
Shows LineAt(const QImage& image, const viewer::OverviewLayout& l, int column, int bit) {
    const int x = l.left + column;
    int black = 0;
    for (int y = l.HighY(bit); y <= l.LowY(bit); ++y) {
        black += image.pixel(x, y) == viewer::kOverviewTrace;
    }
    const int height = l.LowY(bit) - l.HighY(bit) + 1;
    if (black == height)
        return Shows::Bar;
    if (black == 1 && image.pixel(x, l.LowY(bit)) == viewer::kOverviewTrace)
        return Shows::Low;
    if (black == 1 && image.pixel(x, l.HighY(bit)) == viewer::kOverviewTrace)
        return Shows::High;
    return Shows::Other;
}

// A column counts as marked when the marker colour fills it from markerTop up to but not including
// markerBottom. A mark drawn over part of that height is left out, so the comparison of the sets
// fails on it.
std::set<int> MarkedColumns(const QImage& image, const viewer::OverviewLayout& l) {
    std::set<int> marked;
    for (int c = 0; c < l.Columns(); ++c) {
        bool all = true;
        for (int y = l.markerTop; y < l.markerBottom; ++y)
            all = all && image.pixel(l.left + c, y) == viewer::kOverviewMarker;
        if (all)
            marked.insert(c);
    }
    return marked;
}

// Asks the viewer's own division of [from, to) which column holds the sample. Spans are half open.
// Where several columns show the same sample, the leftmost is returned; -1 means that no column
// holds it.
int ColumnOf(std::uint32_t sample, std::uint32_t from, std::uint32_t to, int columns) {
    for (int c = 0; c < columns; ++c) {
        const auto span = viewer::OverviewColumn(from, to, columns, c);
        if (sample >= span.first && sample < span.end)
            return c;
    }
    return -1;
}

// Keeps the start index of each block the analyzer hands over; that is all the marker test needs.
class Blocks : public analyzer::BlockSink {
public:
    void Add(const analyzer::Block& b) override { indices.push_back(b.index); }
    std::vector<std::uint32_t> indices;
};

} // namespace

// One capture with the options added to the command, and what the picture must then show. expect
// is asked for each of the 8 bits in each column.
struct OverviewCase {
    const char* what;
    std::string capture;
    std::vector<std::string> options;
    // What each bit shows in each column: a function of the column.
    std::function<Shows(int column, int bit, int columns)> expect;
};

TEST(Overview, EachLineAtItsLevelOrABarWhereItChanges) {
    // The edge columns below are worked out before a picture exists, from the default size. They
    // hold because each picture is asserted to have that size before it is read.
    const int columns = viewer::LayoutOverview(viewer::kOverviewSize).Columns();
    std::string toggling;
    // The samples alternate 0x50 and 0x51: bit 0 changes at each sample, bits 4 and 6 stay high
    // and the rest stay low.
    for (int i = 0; i < 20000; ++i)
        toggling.push_back(static_cast<char>(0x50 | (i & 1)));
    std::string oneEdge(20000, '\x00');
    // Samples 0 to 12344 are 0x00 and those from 12345 on are 0x20, so bit 5 rises once and the
    // other bits stay low.
    for (int i = 12345; i < 20000; ++i)
        oneEdge[static_cast<std::size_t>(i)] = '\x20';
    const int edgeColumn = ColumnOf(12345, 0, 20000, columns);
    // Ten samples over all the columns: sample 5 (the change) starts in one column only.
    const std::string tenSamples("\x00\x00\x00\x00\x00\x80\x80\x80\x80\x80", 10);
    // Sample 5 is the first 0x80, so bit 7 is low left of this column, a bar in it and high to its
    // right, also where further columns repeat sample 5.
    const int tenEdge = ColumnOf(5, 0, 10, columns);
    const OverviewCase cases[] = {
        {"constant low", std::string(5000, '\x00'), {}, [](int, int, int) { return Shows::Low; }},
        {"constant high", std::string(5000, '\xFF'), {}, [](int, int, int) { return Shows::High; }},
        {"step toggling every sample",
         toggling,
         {},
         [](int, int b, int) {
             // Bit 0 changes within each column. The others follow 0x50: for bit 4, 0x50 >> 4 is
             // 5, whose lowest bit is 1, so High; for bit 5 it is 2, so Low.
             return b == 0 ? Shows::Bar : (0x50 >> b) & 1 ? Shows::High : Shows::Low;
         }},
        {"one edge of feed",
         oneEdge,
         {},
         [=](int c, int b, int) {
             if (b != 5)
                 return Shows::Low;
             return c < edgeColumn ? Shows::Low : c == edgeColumn ? Shows::Bar : Shows::High;
         }},
        {"fewer samples than columns",
         tenSamples,
         {},
         [=](int c, int b, int) {
             if (b != 7)
                 return Shows::Low;
             return c < tenEdge ? Shows::Low : c == tenEdge ? Shows::Bar : Shows::High;
         }},
        // A stretch after the edge: the change before --from is not drawn.
        {"a stretch from the edge on",
         oneEdge,
         {"--from", "12345", "--to", "16000"},
         [](int, int b, int) { return b == 5 ? Shows::High : Shows::Low; }},
        {"a stretch before the edge",
         oneEdge,
         {"--from", "100", "--to", "12345"},
         [](int, int, int) { return Shows::Low; }},
    };
    for (const auto& c : cases) {
        // A new folder for each case, so a picture left by the case before cannot be read in place
        // of one that was not written.
        TempDir dir;
        WriteAll(dir.File("c.bin"), c.capture);
        std::vector<std::string> args{dir.File("c.bin"), "--overview", "-o", dir.File("o.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string out;
        ASSERT_EQ(Render(dir, args, &out), 0) << c.what << "\n" << out;
        // One fixed pixel format, so the colours compare alike whatever depth or palette the PNG
        // was stored with.
        const QImage image =
            QImage(QString::fromStdString(dir.File("o.png"))).convertToFormat(QImage::Format_RGB32);
        // A file that could not be read gives a null image of size 0x0 and stops here, before any
        // pixel is asked for.
        ASSERT_EQ(image.size(), viewer::kOverviewSize) << c.what;
        const auto l = viewer::LayoutOverview(image.size());
        for (int col = 0; col < l.Columns(); ++col) {
            for (int b = 0; b < 8; ++b) {
                // Compared as integers, so a failure prints 0 for Low, 1 for High, 2 for Bar and 3
                // for Other.
                ASSERT_EQ(static_cast<int>(LineAt(image, l, col, b)),
                          static_cast<int>(c.expect(col, b, l.Columns())))
                    << c.what << ": column " << col << ", bit " << b;
            }
        }
    }
}

// Runs the analyzer in the test on the same bytes the command reads, turns the block starts into
// columns and expects exactly those columns marked: a missing mark fails as much as an extra one.
TEST(Overview, TheAnalyzersBlocksAreMarkedAboveTheTopLine) {
    TempDir dir;
    const std::string capture = ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
    WriteAll(dir.File("c.bin"), capture);
    Blocks blocks;
    analyzer::AnalyzeCapture(
        std::span(reinterpret_cast<const std::uint8_t*>(capture.data()), capture.size()), blocks);
    ASSERT_GT(blocks.indices.size(), 10u);
    // The whole capture, then a stretch from its middle, where the analysis still covers the whole
    // capture but the columns divide the stretch alone.
    for (const auto& [from, to] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, static_cast<std::uint32_t>(capture.size())}, {20000, 30000}}) {
        ASSERT_EQ(Render(dir, {dir.File("c.bin"), "--overview", "--from", std::to_string(from),
                               "--to", std::to_string(to), "-o", dir.File("o.png")}),
                  0);
        const QImage image =
            QImage(QString::fromStdString(dir.File("o.png"))).convertToFormat(QImage::Format_RGB32);
        const auto l = viewer::LayoutOverview(image.size());
        std::set<int> expected;
        for (const std::uint32_t i : blocks.indices) {
            // The stretch is half open: for 20000 to 30000 a block starting at 20000 is marked and
            // one at 30000 is not. Blocks that fall in one column become one entry of the set.
            if (i >= from && i < to)
                expected.insert(ColumnOf(i, from, to, l.Columns()));
        }
        // Without a block in the stretch, a picture with no marks at all would pass the comparison
        // below.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(MarkedColumns(image, l), expected) << from << " to " << to;
    }
}

TEST(RenderCommand, FormatsPositionsAndSizes) {
    TempDir dir;
    // With 1000 samples the last valid position is 999, while --to may be 1000 because it is
    // exclusive.
    WriteAll(dir.File("c.bin"), std::string(1000, '\x55'));
    WriteAll(dir.File("empty.bin"), "");
    // The refused cases that check positions, stretches, sizes and option combinations name this
    // file as their output, so its unchanged text at the end shows that a refusal leaves an
    // existing file alone.
    WriteAll(dir.File("keep.png"), "mine");
    // Several cases stand on either side of a limit: position 999 is drawn and 1000 refused, an
    // overview of 200x160 is drawn and one 199 wide refused, and 16385 is refused as a width and
    // as a height. Bad arguments exit with 2.
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* shows;
    } cases[] = {
        {{"c.bin", "--position", "0", "-o", "a.jpg"}, 0, ""},
        {{"c.bin", "--position", "0", "-o", "a.JPEG"}, 0, ""},
        {{"c.bin", "--position", "0", "-o", "a.bmp"}, 0, ""},
        {{"c.bin", "--position", "0", "-o", "a.ppm"}, 0, ""},
        {{"c.bin", "--overview", "-o", "o.png"}, 0, ""},
        {{"c.bin", "--overview", "--size", "200x160", "-o", "small.png"}, 0, ""},
        {{"c.bin", "--overview", "--sample-rate", "1000", "-o", "r.png"}, 0, ""},
        {{"c.bin", "--position", "999", "-o", "last.png"}, 0, ""},
        {{"c.bin", "--position", "0", "-o", "a.gif"}, 2, "name it .png, .jpg"},
        {{"c.bin", "--position", "0", "-o", "noextension"}, 2, "name it .png"},
        {{"c.bin", "--position", "1000", "-o", "keep.png"}, 2, "holds 1000 samples"},
        {{"empty.bin", "--position", "0", "-o", "keep.png"}, 2, "holds 0 samples"},
        {{"empty.bin", "--overview", "-o", "keep.png"}, 2, "the capture is empty"},
        {{"c.bin", "--overview", "--from", "1000", "-o", "keep.png"}, 2, "holds 1000 samples"},
        {{"c.bin", "--overview", "--to", "1001", "-o", "keep.png"}, 2, "holds 1000 samples"},
        {{"c.bin", "--overview", "--from", "50", "--to", "50", "-o", "keep.png"}, 2, "--to"},
        {{"c.bin", "--position", "0", "--size", "16385x600", "-o", "keep.png"}, 2, "16384"},
        {{"c.bin", "--position", "0", "--size", "100x16385", "-o", "keep.png"}, 2, "16384"},
        {{"c.bin", "--overview", "--size", "199x480", "-o", "keep.png"}, 2, "at least 200x160"},
        {{"c.bin", "--overview", "--position", "0", "-o", "keep.png"}, 2, "one of --position"},
        {{"c.bin", "-o", "keep.png"}, 2, "one of --position"},
        {{"c.bin", "--position", "0", "--from", "3", "-o", "keep.png"}, 2, "go with --overview"},
        {{"c.bin", "--overview", "--sample-rate", "0", "-o", "keep.png"}, 2, "--sample-rate"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(Render(dir, c.args, &out), c.exit) << c.args[c.args.size() - 1] << "\n" << out;
        EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    }
    // These files were written by the accepted cases above, so this must come after that loop. The
    // upper-case ending must give a JPEG as well.
    for (const auto& [file, format] : std::vector<std::pair<std::string, const char*>>{
             {"a.jpg", "jpeg"}, {"a.JPEG", "jpeg"}, {"a.bmp", "bmp"}, {"a.ppm", "ppm"}}) {
        QImageReader reader(QString::fromStdString(dir.File(file)));
        EXPECT_EQ(reader.format().toStdString(), format) << file;
        // The size of a --position picture when no --size is given.
        EXPECT_EQ(reader.size(), QSize(1024, 600)) << file;
    }
    EXPECT_EQ(QImage(QString::fromStdString(dir.File("small.png"))).size(), QSize(200, 160));
    EXPECT_EQ(ReadAll(dir.File("keep.png")), "mine");
}

TEST(RenderCommand, DashWritesPngToStandardOutput) {
    TempDir dir;
    WriteAll(dir.File("c.bin"), std::string(3000, '\x81'));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"c.bin", "--overview", "-o", "-"},
          std::vector<std::string>{"c.bin", "--position", "7", "-o", "-"}}) {
        // Not through Render: the picture's bytes go from standard output straight into a file,
        // and standard error stays apart for the failure message.
        std::vector<std::string> argv{PRINTER_BENCH_CLI, "render"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto ran =
            testsupport::RunTool(argv, {.stdoutTo = testsupport::RunOptions::Stdout::kFile,
                                        .stdoutPath = dir.File("out.png"),
                                        .cwd = dir.Path()});
        ASSERT_EQ(ran.exit, 0) << ran.err;
        QImageReader reader(QString::fromStdString(dir.File("out.png")));
        EXPECT_EQ(reader.format().toStdString(), "png");
        // The dash must mean standard output, not a file of that name in the working directory.
        EXPECT_FALSE(testsupport::Exists(dir.File("-")));
    }
}

TEST(RenderCommand, AStreamWithNowhereToBeKeptIsSaidOnce) {
    TempDir dir;
    // The capture comes on standard input and TMPDIR names a folder that was never made, so the
    // temporary file for the stream cannot be created.
    const auto ran =
        testsupport::RunTool({PRINTER_BENCH_CLI, "render", "-", "--overview", "-o", "run.png"},
                             {.cwd = dir.Path(),
                              .env = {{"TMPDIR", dir.File("none")}},
                              .input = std::string(3000, '\x81')});
    EXPECT_EQ(ran.exit, 1);
    // The whole of standard error is compared, so a second message or a repeated one fails. The
    // exit status is 1, where the refused arguments above give 2.
    EXPECT_EQ(ran.err, "printer-bench-cli render: cannot make a temporary file for the stream: "
                       "No such file or directory\n");
    EXPECT_FALSE(testsupport::Exists(dir.File("run.png")));
}

// A picture there is no memory for is refused with its size, for the overview as for a
// position, and no image is left: the address space is held under what 16384x16384 needs.
TEST(RenderCommand, AnImageWithNoMemoryForItIsSaidNotDrawn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not start under a bound address space";
#else
    TempDir dir;
    WriteAll(dir.File("c.bin"), std::string(5000, '\x81'));
    for (const char* what : {"--overview", "--position 0"}) {
        // ulimit -v counts KiB, so the bound is about 683 MiB, while 16384 x 16384 pixels at 4
        // bytes each take 1 GiB. The limit survives exec, which also makes the tool's exit status
        // the one seen here. The shell splits "--position 0" into two arguments because it is
        // added unquoted.
        const auto ran = testsupport::RunTool(
            {"/bin/sh", "-c",
             std::string("ulimit -v 700000; exec '" PRINTER_BENCH_CLI "' render c.bin ") + what +
                 " --size 16384x16384 -o big.png"},
            {.cwd = dir.Path()});
        EXPECT_EQ(ran.exit, 1) << what << "\n" << ran.err;
        EXPECT_EQ(ran.err, "printer-bench-cli render: not enough memory for a 16384x16384 image\n")
            << what;
        EXPECT_FALSE(testsupport::Exists(dir.File("big.png"))) << what;
    }
#endif
}
