// The analyzer in the window: "Анализатор" fills the report pane.
#include "support/WindowFixture.h"

#include "board/Board.h"
#include "capture/Capture.h"
#include "simulator/BoardModel.h"
#include "ui/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstring>
#include <random>
#include <sys/wait.h>

using testsupport::ReadAll;

namespace {

class ReportTest : public WindowTest {
protected:
    std::vector<std::string> Pane() const {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < m_form->Memo2->LineCount(); ++i)
            v.push_back(m_form->Memo2->Line(i));
        return v;
    }
    // Loads a capture the way the window's load does, without the dialog.
    void LoadBytes(const std::string& bytes) {
        testsupport::WriteAll(m_dir.File("c.bin"), bytes);
        std::memcpy(AppState.CaptureBuffer, bytes.data(), bytes.size());
        AppState.loadedLength = static_cast<std::uint32_t>(bytes.size());
    }
};

} // namespace

TEST_F(ReportTest, WindowReportEqualsTheCommandsOutputAndRepeats) {
    std::mt19937 gen(21);
    std::string bytes(300000, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(gen() & 0xF3);
    LoadBytes(bytes);
    const auto analyzed = testsupport::RunTool({PRINTER_BENCH_CLI, "analyze", m_dir.File("c.bin")});
    ASSERT_EQ(analyzed.exit, 0) << analyzed.err;
    std::string expected;
    for (int run = 0; run < 2; ++run) {
        QTest::mouseClick(m_form->Button4, Qt::LeftButton);
        EXPECT_TRUE(m_form->Memo2->isVisible());
        std::string shown;
        for (const auto& l : Pane())
            shown += l + "\n";
        EXPECT_TRUE(shown == analyzed.out) << "run " << run;
        if (run == 0)
            expected = shown;
        EXPECT_TRUE(shown == expected);
    }
}

TEST_F(ReportTest, TheCommandsWindowBoundShowsWhatTheWindowShowsForALongerFile) {
    auto bytes = simulator::BoardModel(3).Take(board::kLoadMax + 4000);
    bytes[board::kLoadMax] = static_cast<std::uint8_t>(bytes[board::kLoadMax - 1] ^ 0x80);
    testsupport::WriteAll(m_dir.File("long.dat"), std::string(bytes.begin(), bytes.end()));
    AppState.loadedLength = capture::Load(m_dir.File("long.dat"));
    ASSERT_EQ(AppState.loadedLength, board::kLoadMax);
    QTest::mouseClick(m_form->Button4, Qt::LeftButton);
    std::string shown;
    for (const auto& l : Pane())
        shown += l + "\n";
    for (const char* option : {"--window-bound", ""}) {
        const std::string cmd = std::string("'") + PRINTER_BENCH_CLI + "' analyze " + option +
                                " '" + m_dir.File("long.dat") + "' > '" + m_dir.File("report.txt") +
                                "' 2>/dev/null";
        ASSERT_EQ(testsupport::Shell(cmd), 0);
        // Only the bound gives the window's report; the whole file has a block beyond it.
        EXPECT_EQ(shown == ReadAll(m_dir.File("report.txt")), *option != '\0') << option;
    }
}

TEST_F(ReportTest, NothingLoadedGivesAClearedShownEmptyPane) {
    m_form->Memo2->AddLine("earlier");
    std::memset(AppState.CaptureBuffer, 0x40, 1000); // a recording's bytes, not a load
    AppState.loadedLength = 0;
    m_form->smAn();
    EXPECT_TRUE(m_form->Memo2->isVisible());
    EXPECT_EQ(m_form->Memo2->LineCount(), 0u);
}

TEST_F(ReportTest, ReportOfRandomBytesScrollsAtOnceToAnyBlock) {
    const std::string bytes = testsupport::RandomBytes(1 << 20, 5);
    LoadBytes(bytes);
    m_form->smAn();
    QApplication::processEvents();
    const std::size_t lines = m_form->Memo2->LineCount();
    ASSERT_GT(lines, 5000000u);
    // Follows the end: the last line is the last sensor line of the last block.
    EXPECT_EQ(m_form->Memo2->FirstVisibleLine() + m_form->Memo2->VisibleLineCount(), lines);
    m_form->Memo2->ScrollToLine(lines / 2);
    EXPECT_EQ(m_form->Memo2->FirstVisibleLine(), lines / 2);
    // A recording's pairs listed after a report follow it.
    m_form->Button1Click();
    m_form->Timer1->stop();
    m_pty.Write("\x01\x02");
    ASSERT_TRUE(testsupport::WaitFor([&] {
        m_form->Timer1Timer();
        return AppState.captureFill == 2;
    }));
    EXPECT_EQ(m_form->Memo2->LineCount(), lines + 1);
    EXPECT_EQ(m_form->Memo2->Line(lines), "1  2");
}

// The guide's steps on a capture of noise: analyze, select all, copy. The report's text would be
// gigabytes; the copy is refused at once with its size, in the journal pane only.
TEST_F(ReportTest, CopyOfTheReportOfSixteenMebibytesOfNoiseIsRefusedWithItsSize) {
    const std::string bytes = testsupport::RandomBytes(board::kLoadMax, 8);
    LoadBytes(bytes);
    m_form->smAn();
    QApplication::processEvents();
    const std::string logBefore = ReadAll(m_dir.File("Tovrel.log"));
    const std::size_t lines = m_form->Memo1->LineCount();
    QApplication::clipboard()->setText("held before");
    const std::size_t before = testsupport::ResidentBytes();
    QTest::keyClick(m_form->Memo2, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_form->Memo2, Qt::Key_C, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_LT(testsupport::ResidentBytes(), before + (64u << 20)) << "the copy took memory";

    EXPECT_EQ(QApplication::clipboard()->text(), "held before");
    ASSERT_EQ(m_form->Memo1->LineCount(), lines + 1);
    const std::string notice = m_form->Memo1->Line(lines);
    const std::string words = "Слишком большое выделение для копирования ";
    ASSERT_EQ(notice.substr(0, words.size()), words);
    const std::uint64_t size = std::stoull(notice.substr(words.size()));
    EXPECT_GT(size, ui::kCopyBound);
    // At least the line feeds between the report's lines.
    EXPECT_GT(size, m_form->Memo2->LineCount());
    EXPECT_EQ(ReadAll(m_dir.File("Tovrel.log")), logBefore);
    // A copy again says so again.
    QTest::keyClick(m_form->Memo2, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(m_form->Memo1->LineCount(), lines + 2);
}
