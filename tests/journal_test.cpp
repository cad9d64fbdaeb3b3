// The journal: line format, error suffix, terminator, code page, and the file's lifetime.
#include "app/AppState.h"
#include "journal/Journal.h"
#include "platform/Cp1251.h"
#include "platform/File.h"
#include "platform/LastError.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using testsupport::ReadAll;
using testsupport::TempDir;

// A time and the exact text it must give, down to the two spaces after the date and the closing
// colon.
struct StampCase {
    platform::LocalTime time;
    const char* expected;
};

TEST(JournalTimestamp, PadsFieldsAndPrintsMillisecondsWithAtLeastTwoDigits) {
    // Milliseconds are padded to two digits, not three: 5 gives 05 and 50 gives 50, while 500
    // keeps all its digits. A five-digit year is printed whole.
    const StampCase cases[] = {
        {{2012, 7, 4, 7, 0, 18, 5}, "04/07/2012  07:00.18-05:"},
        {{2012, 7, 4, 7, 0, 18, 50}, "04/07/2012  07:00.18-50:"},
        {{2012, 7, 4, 7, 0, 18, 500}, "04/07/2012  07:00.18-500:"},
        {{2026, 12, 31, 23, 59, 59, 999}, "31/12/2026  23:59.59-999:"},
        {{1999, 1, 9, 0, 5, 3, 0}, "09/01/1999  00:05.03-00:"},
        {{30827, 12, 31, 23, 59, 59, 999}, "31/12/30827  23:59.59-999:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(journal::FormatTimestamp(c.time), c.expected);
    }
}

TEST(JournalLine, ExampleLineInTheFilesCodePage) {
    // FormatLine works in UTF-8, and the change of code page is a separate step. An error code of
    // 0 adds no suffix.
    const std::string line =
        journal::FormatLine({2012, 7, 4, 7, 0, 18, 5}, "Журнал начат. Запуск программы.", 0);
    EXPECT_EQ(line, "04/07/2012  07:00.18-05:Журнал начат. Запуск программы.");
    EXPECT_EQ(platform::Utf8ToCp1251(line),
              "04/07/2012  07:00.18-05:\xC6\xF3\xF0\xED\xE0\xEB \xED\xE0\xF7\xE0\xF2. "
              "\xC7\xE0\xEF\xF3\xF1\xEA \xEF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB.");
}

TEST(JournalLine, SuffixTakesTheTextWithoutItsLastCharacter) {
    const platform::LocalTime t{2012, 7, 4, 7, 0, 18, 5};
    const std::string text = platform::ErrorText(ENOENT);
    EXPECT_EQ(journal::FormatLine(t, "x", ENOENT),
              "04/07/2012  07:00.18-05:x err:" + text.substr(0, text.size() - 1));
    // A code without a text still gets the " err:" mark, and there is then no last character to
    // take off.
    EXPECT_EQ(journal::FormatLine(t, "x", 99999), "04/07/2012  07:00.18-05:x err:");
}

// The journal keeps its handle in the global AppState, so the state is reset on both sides of each
// test to keep one from reaching the next.
class JournalFile : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ResetAppState(); }
    void TearDown() override { testsupport::ResetAppState(); }
    TempDir m_dir;
};

TEST_F(JournalFile, LinesEndInOneByteThirteenOrTwoWithSuffix) {
    JournalOpen();
    // Each write takes up the last error as it stands, so it is set right before every one.
    // Opening may leave a code of its own, which would otherwise end up in the first line.
    platform::SetLastError(0);
    JournalWrite("без ошибки");
    platform::SetLastError(ENOENT);
    JournalWrite("с ошибкой");
    platform::SetLastError(99999);
    JournalWrite("без текста");
    JournalClose();

    const std::string bytes = ReadAll(journal::kFileName);
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    const auto lines = testsupport::JournalLines(bytes);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(testsupport::JournalText(lines[0]), "без ошибки");
    const std::string text = platform::ErrorText(ENOENT);
    EXPECT_EQ(testsupport::JournalText(lines[1]),
              "с ошибкой err:" + text.substr(0, text.size() - 1));
    EXPECT_EQ(lines[1].back(), '\r');
    EXPECT_EQ(testsupport::JournalText(lines[2]), "без текста err:");

    // The system text ends in two characters. Only the last is cut, so the byte 13 before it stays
    // and the line's own terminator makes a second one.
    const std::string withSuffix =
        platform::Utf8ToCp1251("с ошибкой err:" + text.substr(0, text.size() - 2) + "\r\r");
    EXPECT_NE(bytes.find(withSuffix), std::string::npos);
    // The first place found must also be the end of the file, so one byte 13 closes this line and
    // nothing follows it.
    EXPECT_EQ(bytes.find(platform::Utf8ToCp1251("без текста err:\r")),
              bytes.size() - platform::Utf8ToCp1251("без текста err:\r").size());
}

TEST_F(JournalFile, ErrorCodeIsReadBeforeTheJournalsOwnWrites) {
    JournalOpen();
    platform::SetLastError(EACCES);
    JournalWrite("первая");
    // The journal's own successful writes left 0 behind them.
    JournalWrite("вторая");
    JournalClose();
    const auto lines = testsupport::JournalLines(ReadAll(journal::kFileName));
    ASSERT_EQ(lines.size(), 2u);
    // Only the first line has a suffix. If the code were read after the write had begun, EACCES
    // would already be lost.
    EXPECT_NE(lines[0].find(" err:"), std::string::npos);
    EXPECT_EQ(testsupport::JournalText(lines[1]), "вторая");
}

TEST_F(JournalFile, OpenEmptiesAnEarlierJournalAndLeavesAlreadyExists) {
    testsupport::WriteAll(journal::kFileName, "earlier run");
    JournalOpen();
    JournalWrite("новая");
    JournalClose();
    const auto lines = testsupport::JournalLines(ReadAll(journal::kFileName));
    ASSERT_EQ(lines.size(), 1u);
    const std::string text = platform::ErrorText(EEXIST);
    // Opening over an existing file succeeds but leaves EEXIST as the last error, and the first
    // write reports it. The old text is gone, as there is only one line.
    EXPECT_EQ(testsupport::JournalText(lines[0]), "новая err:" + text.substr(0, text.size() - 1));
}

TEST_F(JournalFile, WithoutAFileTheWritesFailQuietly) {
    // The journal is held by another opener: every write fails and changes nothing there.
    platform::Handle other = platform::CreateFile(journal::kFileName, platform::Access::Write,
                                                  platform::Disposition::CreateAlways);
    std::uint32_t n = 0;
    platform::WriteFile(other, "held", 4, &n);
    JournalOpen();
    // The failed open shows only in the handle. The write and the close that follow must cope with
    // an invalid one.
    EXPECT_EQ(AppState.journalFile, platform::kInvalidHandle);
    JournalWrite("потеряна");
    JournalClose();
    // Read while the other handle is still open, so the text is what that opener wrote, with
    // nothing added or cut.
    EXPECT_EQ(ReadAll(journal::kFileName), "held");
    platform::CloseHandle(other);
}
