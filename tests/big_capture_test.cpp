// A capture past 4 GiB read whole in bounded chunks (a sparse file: a few seconds of reading
// zeros, so labelled slow).
#include "files/CaptureReader.h"

#include "support/TestSupport.h"
#include "viewer/Overview.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

TEST(CaptureReader, ReadsAFileOfMoreThanFourGibibytesWhole) {
    TempDir dir;
    const std::uint64_t size = (std::uint64_t{1} << 32) + 5;
    WriteAll(dir.File("big"), "");
    std::filesystem::resize_file(dir.File("big"), size); // sparse: zeros, then the marker
    {
        const int fd = ::open(dir.File("big").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "\x01\x02\x03", 3, static_cast<off_t>(size - 3)), 3);
        ::close(fd);
    }
    files::CaptureReader reader;
    ASSERT_TRUE(reader.Open(dir.File("big")));
    EXPECT_EQ(reader.Expected(), size);
    std::uint64_t total = 0;
    std::string tail;
    for (auto chunk = reader.Next(); !chunk.empty(); chunk = reader.Next()) {
        total += chunk.size();
        tail.assign(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }
    EXPECT_FALSE(reader.Failed());
    EXPECT_EQ(total, size);
    EXPECT_EQ(tail.substr(tail.size() - 4), std::string("\0\x01\x02\x03", 4));
}

namespace {

std::string Shell(const std::string& line, const std::string& cwd) {
    testsupport::RunOptions options;
    options.cwd = cwd;
    options.timeout = std::chrono::minutes(4); // gibibytes through a pipe, under the sanitizers too
    const auto ran = testsupport::RunTool({"/bin/sh", "-c", line}, options);
    EXPECT_EQ(ran.exit, 0) << line << "\n" << ran.err;
    return ran.out;
}

// Whether every line of the overview's column c is drawn as a bar (it changes there), or each
// at its low level.
bool AllBars(const QImage& image, int c) {
    const auto l = viewer::LayoutOverview(image.size());
    for (int b = 0; b < 8; ++b) {
        for (int y = l.HighY(b); y <= l.LowY(b); ++y) {
            if (image.pixel(l.left + c, y) != viewer::kOverviewTrace)
                return false;
        }
    }
    return true;
}
bool AllLow(const QImage& image, int c) {
    const auto l = viewer::LayoutOverview(image.size());
    for (int b = 0; b < 8; ++b) {
        if (image.pixel(l.left + c, l.LowY(b)) != viewer::kOverviewTrace ||
            image.pixel(l.left + c, l.HighY(b)) == viewer::kOverviewTrace)
            return false;
    }
    return true;
}

} // namespace

// Every command over a sparse capture past 4 GiB: zeros with a few marks, the last of them in
// its last three samples. The exports come back whole from sigrok-cli (the count and the
// checksum of every byte), the overview reaches the last sample, and the view of the last
// samples is the one the window shows of a file of the last 16,777,215 bytes.
TEST(EveryCommand, TakesACaptureOfMoreThanFourGibibytesWhole) {
    TempDir dir;
    const std::uint64_t size = (std::uint64_t{1} << 32) + 4096;
    const std::string tail("\x81\xFF\x42", 3);
    WriteAll(dir.File("big"), "");
    std::filesystem::resize_file(dir.File("big"), size);
    {
        const int fd = ::open(dir.File("big").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "\x10", 1, 1000), 1);
        ASSERT_EQ(::pwrite(fd, tail.data(), 3, static_cast<off_t>(size - 3)), 3);
        ::close(fd);
    }
    const std::string cli = PRINTER_BENCH_CLI;
    const std::string sum = Shell("cksum < big", dir.Path());
    ASSERT_NE(sum.find(" " + std::to_string(size)), std::string::npos) << sum;
    if (::access("/usr/bin/sigrok-cli", X_OK) == 0) {
        Shell("'" + cli + "' export-sr big -o big.sr", dir.Path());
        EXPECT_EQ(Shell("sigrok-cli -i big.sr -O binary | cksum", dir.Path()), sum);
        std::filesystem::remove(dir.File("big.sr"));
        Shell("'" + cli + "' export-vcd big --sample-rate 10000 -o big.vcd", dir.Path());
        EXPECT_EQ(Shell("sigrok-cli -I vcd -i big.vcd -O binary | tail -n +2 | cksum", dir.Path()),
                  sum);
    }
    EXPECT_NE(Shell("'" + cli + "' analyze --summary big", dir.Path())
                  .find("samples: " + std::to_string(size) + "\n"),
              std::string::npos);
    Shell("'" + cli + "' render big --overview -o all.png", dir.Path());
    const QImage all(QString::fromStdString(dir.File("all.png")));
    ASSERT_FALSE(all.isNull());
    const int columns = viewer::LayoutOverview(all.size()).Columns();
    EXPECT_TRUE(AllBars(all, columns - 1)) << "the last column holds the last samples";
    EXPECT_TRUE(AllLow(all, columns / 2));
    // The window's own picture of its last position, after a load of the last 16,777,215 bytes,
    // is what render draws (viewer_test compares the two): the same as render of the big file.
    const std::uint64_t window = 16777215;
    Shell("tail -c " + std::to_string(window) + " big > last", dir.Path());
    const std::uint64_t at = window - 470;
    Shell("'" + cli + "' render last --position " + std::to_string(at) + " -o last.png",
          dir.Path());
    Shell("'" + cli + "' render big --position " + std::to_string(size - window + at) +
              " -o big.png",
          dir.Path());
    EXPECT_TRUE(ReadAll(dir.File("big.png")) == ReadAll(dir.File("last.png")));
}
