// The platform services: last error and its text, exclusive files, sizes, text conversion.
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/LocalTime.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadAll;
using testsupport::TempDir;
using testsupport::WriteAll;

TEST(ErrorText, EndsInCarriageReturnAndLineFeed) {
    const std::string text = ErrorText(ENOENT);
    // The size check comes first because size() - 2 would wrap around on a text shorter than two
    // characters, and substr would throw. Three is the ending plus at least one character of
    // message.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // find gives the first carriage return, so this also rules out one earlier in the text.
    EXPECT_EQ(text.find('\r'), text.size() - 2);
}

TEST(ErrorText, UnknownCodeHasNoText) {
    EXPECT_EQ(ErrorText(99999), "");
    // The largest 32-bit code turns into -1 if it is narrowed to a signed int; it has to give an
    // empty text too.
    EXPECT_EQ(ErrorText(0xFFFFFFFFu), "");
}

TEST(LastError, IsPerThread) {
    SetLastError(EIO);
    // Starts at 1 so that the 0 expected below can only have come from the new thread, whose last
    // error is still unset although this thread has just stored EIO. The join makes the value
    // ready to read.
    std::uint32_t other = 1;
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EIO));
}

TEST(CreateFile, AlwaysOverExistingEmptiesItAndLeavesAlreadyExists) {
    TempDir dir;
    WriteAll("f", "old contents");
    Handle h = CreateFile("f", Access::Write, Disposition::CreateAlways);
    EXPECT_GT(h, 0);
    // The open succeeded and still left a nonzero last error, so a caller must judge success by
    // the handle; EEXIST only tells that the file was there before.
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EEXIST));
    EXPECT_EQ(ReadAll("f"), "");
    CloseHandle(h);
}

TEST(CreateFile, AlwaysInFreshPlaceSucceedsWithNoError) {
    TempDir dir;
    // A stale error is planted so that the 0 below shows that a successful CreateFile resets it.
    SetLastError(EIO);
    Handle h = CreateFile("new", Access::Write, Disposition::CreateAlways);
    EXPECT_GT(h, 0);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(h);
}

TEST(CreateFile, HeldFileRefusesEveryOtherOpenAndStaysUnchanged) {
    TempDir dir;
    Handle held = CreateFile("f", Access::Write, Disposition::CreateAlways);
    std::uint32_t n = 0;
    ASSERT_TRUE(WriteFile(held, "kept", 4, &n));
    // The writing case comes with CreateAlways, which empties an existing file. The refusal must
    // therefore come before the emptying, or the four bytes checked after the loop would be gone.
    for (auto [access, disposition] : {std::pair{Access::Write, Disposition::CreateAlways},
                                       std::pair{Access::Read, Disposition::OpenExisting}}) {
        Handle second = CreateFile("f", access, disposition);
        EXPECT_EQ(second, kInvalidHandle);
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBUSY));
    }
    EXPECT_EQ(ReadAll("f"), "kept");
    CloseHandle(held);
    // Closing the holder ends the hold: the same open for reading that gave EBUSY in the loop now
    // succeeds.
    Handle again = CreateFile("f", Access::Read, Disposition::OpenExisting);
    EXPECT_GT(again, 0);
    CloseHandle(again);
}

TEST(CreateFile, DevicesAndFifosAreNotHeld) {
    // A lock on a device would hold it for the whole machine: two writers of /dev/null, or of
    // one FIFO, are no conflict.
    TempDir dir;
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // O_NONBLOCK lets this open return although the FIFO has no writer yet. The descriptor stays
    // open through the loop, since opening a FIFO for writing without a reader fails with ENXIO.
    const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    for (const char* path : {"/dev/null", "fifo"}) {
        Handle first = CreateFile(path, Access::Write, Disposition::CreateAlways);
        Handle second = CreateFile(path, Access::Write, Disposition::CreateAlways);
        EXPECT_GT(first, 0) << path;
        EXPECT_GT(second, 0) << path << ": " << GetLastError();
        CloseHandle(first);
        CloseHandle(second);
    }
    ::close(reader);
}

TEST(CreateFile, OpenExistingOfMissingFileFails) {
    TempDir dir;
    EXPECT_EQ(CreateFile("missing", Access::Read, Disposition::OpenExisting), kInvalidHandle);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(testsupport::Exists("missing"));
    // An empty path is reported just like a missing file.
    EXPECT_EQ(CreateFile("", Access::Read, Disposition::OpenExisting), kInvalidHandle);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENOENT));
}

TEST(CreateFile, FolderIsNoFile) {
    TempDir dir;
    // On Linux a plain read-only open() of a folder succeeds, so EISDIR takes a check beyond the
    // open itself.
    EXPECT_EQ(CreateFile(dir.Path(), Access::Read, Disposition::OpenExisting), kInvalidHandle);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EISDIR));
}

TEST(CreateFile, FifoOpensWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    // No writer: a blocking open for reading would wait for one.
    Handle h = CreateFile("fifo", Access::Read, Disposition::OpenExisting);
    EXPECT_GT(h, 0);
    EXPECT_EQ(GetFileSize(h), 0u);
    // h is the FIFO's only reader. It has to be closed here, or the open for writing below would
    // find a reader and succeed.
    CloseHandle(h);
    // No reader: the open for writing fails at once instead of waiting.
    EXPECT_EQ(CreateFile("fifo", Access::Write, Disposition::CreateAlways), kInvalidHandle);
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(ENXIO));
}

TEST(CreateFile, ReadsAndWritesAfterTheOpenBlockAsUsual) {
    TempDir dir;
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    WriteAll("plain", "x");
    struct Case {
        const char* path;
        Access access;
        Disposition disposition;
    };
    const Case cases[] = {{"fifo", Access::Read, Disposition::OpenExisting},
                          {"plain", Access::Read, Disposition::OpenExisting},
                          {"fresh", Access::Write, Disposition::CreateAlways},
                          {"/dev/null", Access::Write, Disposition::CreateAlways}};
    for (const auto& c : cases) {
        Handle h = CreateFile(c.path, c.access, c.disposition);
        // This one is an ASSERT because the handle is looked up and dereferenced next.
        ASSERT_GT(h, 0) << c.path;
        // A read of a FIFO whose writer is slow waits for its bytes instead of failing.
        EXPECT_EQ(::fcntl(LookUpHandle(h)->Fd(), F_GETFL) & O_NONBLOCK, 0) << c.path;
        CloseHandle(h);
    }
}

TEST(FileSize, IsSixtyFourBitAndFailureValueWithoutHandle) {
    TempDir dir;
    {
        int fd = ::open("big", O_CREAT | O_WRONLY, 0600);
        // The length is set without writing data. 5 GiB + 7 is 5368709127, above the 32-bit limit;
        // cut to 32 bits it would read as 1073741831.
        ASSERT_EQ(ftruncate(fd, 5LL * 1024 * 1024 * 1024 + 7), 0); // sparse
        ::close(fd);
    }
    Handle h = CreateFile("big", Access::Read, Disposition::OpenExisting);
    EXPECT_EQ(GetFileSize(h), 5ull * 1024 * 1024 * 1024 + 7);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(h);
    for (Handle none : {kNoHandle, kInvalidHandle}) {
        // The failure value is also the true size of a file one byte short of 4 GiB, so the last
        // error tells them apart: 0 after a success, EBADF here.
        EXPECT_EQ(GetFileSize(none), 4294967295u);
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBADF));
    }
}

TEST(NoHandle, EveryOperationDoesNothingAndFailsWithBadHandle) {
    char buf[4] = {1, 2, 3, 4};
    // A nonzero start shows, on the first pass, that a failed ReadFile sets the count to 0 instead
    // of leaving it alone.
    std::uint32_t n = 7;
    for (Handle none : {kNoHandle, kInvalidHandle}) {
        EXPECT_FALSE(ReadFile(none, buf, 4, &n));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBADF));
        EXPECT_FALSE(WriteFile(none, buf, 4, &n));
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBADF));
        EXPECT_FALSE(CloseHandle(none));
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBADF));
    }
    EXPECT_EQ(buf[0], 1);
}

TEST(ReadFile, TakesUpToTheCountAndStopsAtTheEnd) {
    TempDir dir;
    WriteAll("f", std::string(100000, 'x'));
    Handle h = CreateFile("f", Access::Read, Disposition::OpenExisting);
    std::vector<char> buf(200000, 0);
    std::uint32_t n = 0;
    EXPECT_TRUE(ReadFile(h, buf.data(), 60000, &n));
    EXPECT_EQ(n, 60000u);
    // The second read goes on where the first stopped: 100000 - 60000 leaves 40000 bytes. Getting
    // fewer than the 200000 asked for is still a success with no error.
    EXPECT_TRUE(ReadFile(h, buf.data(), 200000, &n));
    EXPECT_EQ(n, 40000u);
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(h);
}

struct Cp1251Case {
    const char* utf8;
    std::string cp1251;
};

TEST(Cp1251, ConvertsRussianAndReplacesWhatItCannotHold) {
    // A character outside the code page becomes one question mark, not one for each of its bytes:
    // the Chinese character takes three bytes in UTF-8 and gives a single '?'. A byte that is not
    // valid UTF-8 is replaced likewise, and the letter after it is kept. That last literal is
    // split in two because 'a' is a hex digit and would otherwise be read as part of the \xFF
    // escape.
    const Cp1251Case cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"Журнал", "\xC6\xF3\xF0\xED\xE0\xEB"},
        {"ёЁ№", "\xB8\xA8\xB9"},
        {"a\rb", "a\rb"},
        {"x你y", "x?y"},
        {"\xFF"
         "a",
         "?a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    }
    EXPECT_EQ(Cp1251ToUtf8("\xC6\xF3\xF0\xED\xE0\xEB"), "Журнал");
}

TEST(LocalTime, FieldsAreInRange) {
    // The clock's value is not known in advance, so only bounds are checked, all on one reading.
    LocalTime t = GetLocalTime();
    EXPECT_GE(t.year, 2000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_GE(t.milliseconds, 0);
    EXPECT_LE(t.milliseconds, 999);
}
