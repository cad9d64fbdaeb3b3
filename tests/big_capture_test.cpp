// A capture past 4 GiB read whole in bounded chunks (a sparse file: a few seconds of reading
// zeros, so labelled slow).
#include "files/CaptureReader.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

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
