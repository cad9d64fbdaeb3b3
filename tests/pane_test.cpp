// The text pane: a real widget on the offscreen platform, driven with synthetic mouse and keys.
#include "analyzer/ReportRun.h"
#include "board/Board.h"
#include "panes/LineStore.h"
#include "serial/PairRun.h"
#include "ui/TextPane.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

using ui::TextPane;

namespace {

class PaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pane.resize(377, 97);
        m_pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_pane));
    }
    void Fill(int n, const std::string& prefix = "line ") {
        for (int i = 0; i < n; ++i) {
            m_pane.AddLine(prefix + std::to_string(i));
        }
        QApplication::processEvents();
    }
    std::vector<std::string> All() const {
        std::vector<std::string> v;
        for (std::size_t i = 0; i < m_pane.LineCount(); ++i) {
            v.push_back(m_pane.Line(i));
        }
        return v;
    }
    QPoint RowPoint(std::size_t line) const {
        const int row = static_cast<int>(line - m_pane.FirstVisibleLine());
        return QPoint(10, 2 + row * m_pane.fontMetrics().height() + 3);
    }
    TextPane m_pane;
};

} // namespace

TEST_F(PaneTest, AppendsKeepOrderAndEveryEarlierLine) {
    Fill(3);
    m_pane.AddLine("");
    m_pane.AddLine("ошибка\r");
    EXPECT_EQ(All(), (std::vector<std::string>{"line 0", "line 1", "line 2", "", "ошибка\r"}));
}

TEST_F(PaneTest, ClearEmptiesAndLinesAfterwardStartAgain) {
    Fill(100);
    m_pane.Clear();
    EXPECT_EQ(m_pane.LineCount(), 0u);
    m_pane.AddLine("после");
    EXPECT_EQ(All(), std::vector<std::string>{"после"});
}

TEST_F(PaneTest, HideAndShowKeepLinesAndHiddenAppendsAppearOnShow) {
    Fill(5);
    m_pane.hide();
    Fill(500, "hidden ");
    EXPECT_EQ(m_pane.LineCount(), 505u);
    m_pane.show();
    QApplication::processEvents();
    EXPECT_EQ(m_pane.Line(0), "line 0");
    EXPECT_EQ(m_pane.Line(504), "hidden 499");
    // The view followed the end while hidden.
    EXPECT_EQ(m_pane.FirstVisibleLine() + m_pane.VisibleLineCount(), 505u);
}

// The recording lists its pairs into the hidden report pane on every tick: hidden, the pane
// only stores them, laying itself out (its queued layouts counted) once it is shown, with the
// same view as a pane that was shown all along.
TEST_F(PaneTest, AHiddenPaneDoesNoLayoutUntilShown) {
    struct LayoutCounter : QObject {
        int queued = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            queued += e->type() == QEvent::MetaCall;
            return false;
        }
    } counter;
    TextPane shown;
    shown.resize(m_pane.size());
    shown.show();
    Fill(5);
    m_pane.installEventFilter(&counter);
    m_pane.hide();
    const QScrollBar* bar = m_pane.verticalScrollBar();
    const int range = bar->maximum();
    for (int tick = 0; tick < 50; ++tick) {
        auto* run = m_pane.Lines().LastRunAs<serial::PairRun>();
        if (run == nullptr) {
            run = &m_pane.Lines().AppendRun<serial::PairRun>();
        }
        run->Append(std::vector<std::uint8_t>(210, static_cast<std::uint8_t>(tick)));
        m_pane.LinesAppended();
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.queued, 0);
    EXPECT_EQ(bar->maximum(), range);

    for (int i = 0; i < 5; ++i) {
        shown.AddLine("line " + std::to_string(i));
    }
    auto& run = shown.Lines().AppendRun<serial::PairRun>();
    for (int tick = 0; tick < 50; ++tick) {
        run.Append(std::vector<std::uint8_t>(210, static_cast<std::uint8_t>(tick)));
    }
    shown.LinesAppended();
    m_pane.show();
    QApplication::processEvents();
    EXPECT_EQ(m_pane.LineCount(), 5u + 50 * 105);
    EXPECT_EQ(bar->maximum(), shown.verticalScrollBar()->maximum());
    EXPECT_EQ(m_pane.FirstVisibleLine(), shown.FirstVisibleLine());
    EXPECT_EQ(m_pane.FirstVisibleLine() + m_pane.VisibleLineCount(), m_pane.LineCount());
    EXPECT_EQ(m_pane.grab().toImage(), shown.grab().toImage());
}

TEST_F(PaneTest, FollowsTheEndUnlessTheUserScrolledUp) {
    Fill(1000);
    QScrollBar* bar = m_pane.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(m_pane.FirstVisibleLine() + m_pane.VisibleLineCount(), 1000u);

    bar->setValue(10);
    Fill(200);
    EXPECT_EQ(m_pane.FirstVisibleLine(), 10u);

    bar->setValue(bar->maximum());
    Fill(300);
    EXPECT_EQ(m_pane.FirstVisibleLine() + m_pane.VisibleLineCount(), 1500u);
}

// The recording's pair listing and the analyzer's report reach the pane as runs of lines.
TEST_F(PaneTest, RunsOfLinesAreShownLikeSingleLines) {
    Fill(3);
    auto& run = m_pane.Lines().AppendRun<panes::PlainLineRun>();
    for (int i = 0; i < 500; ++i) {
        run.Add("run " + std::to_string(i));
    }
    m_pane.LinesAppended();
    QApplication::processEvents();
    const QScrollBar* bar = m_pane.verticalScrollBar();
    EXPECT_EQ(bar->maximum(), static_cast<int>(503 - m_pane.VisibleLineCount()));
    EXPECT_EQ(m_pane.FirstVisibleLine() + m_pane.VisibleLineCount(), 503u);
    EXPECT_EQ(m_pane.Line(502), "run 499");
}

TEST_F(PaneTest, ManyAppendsBetweenPaintsCostOneRepaint) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QApplication::processEvents();
    m_pane.viewport()->installEventFilter(&counter);
    for (int i = 0; i < 10000; ++i) {
        m_pane.AddLine("x");
    }
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_LE(counter.paints, 2);
}

TEST_F(PaneTest, MouseSelectsLinesAndCtrlCCopiesExactlyThem) {
    Fill(4);
    m_pane.AddLine("с ошибкой\r");
    QApplication::processEvents();
    m_pane.verticalScrollBar()->setValue(0);
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, {}, RowPoint(1));
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, Qt::ShiftModifier, RowPoint(4));
    QTest::keyClick(&m_pane, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "line 1\nline 2\nline 3\nс ошибкой\r");

    // A drag from line 3 up to line 2.
    QTest::mousePress(m_pane.viewport(), Qt::LeftButton, {}, RowPoint(3));
    QMouseEvent move(QEvent::MouseMove, RowPoint(2), m_pane.viewport()->mapToGlobal(RowPoint(2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pane.viewport(), &move);
    QTest::mouseRelease(m_pane.viewport(), Qt::LeftButton, {}, RowPoint(2));
    EXPECT_EQ(m_pane.SelectedText().toStdString(), "line 2\nline 3");
}

TEST_F(PaneTest, KeyboardExtendsSelectionAndCtrlASelectsAll) {
    Fill(3);
    m_pane.verticalScrollBar()->setValue(0);
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, {}, RowPoint(0));
    QTest::keyClick(&m_pane, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(m_pane.SelectedText().toStdString(), "line 0\nline 1");
    QTest::keyClick(&m_pane, Qt::Key_Down);
    EXPECT_EQ(m_pane.SelectedText().toStdString(), "line 2");
    QTest::keyClick(&m_pane, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m_pane.SelectedText().toStdString(), "line 0\nline 1\nline 2");
}

TEST_F(PaneTest, LargeCopyIsMadeWhenPastedAndKeepsWhatWasCopied) {
    for (int i = 0; i < 150000; ++i) {
        m_pane.AddLine("n" + std::to_string(i));
    }
    m_pane.AddLine("last\r");
    m_pane.SelectLines(1, 150000);
    m_pane.CopySelection();
    // The pane changes after the copy; the copied lines do not.
    m_pane.Clear();
    m_pane.AddLine("after");
    const std::string text = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(text.substr(0, 6), "n1\nn2\n");
    EXPECT_EQ(text.substr(text.size() - 14), "\nn149999\nlast\r");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 149999);
}

TEST_F(PaneTest, AWrappedLineIsOneLineForTheMouseAndTheEnd) {
    const std::string wide = "начало " + std::string(40, 'x') + " " + std::string(40, 'y') + " " +
                             std::string(40, 'z') + " конец";
    Fill(2);
    m_pane.AddLine(wide);
    Fill(1, "after ");
    m_pane.verticalScrollBar()->setValue(0);
    const int rows = static_cast<int>(m_pane.Rows(2).size());
    ASSERT_GE(rows, 2);
    const int h = m_pane.fontMetrics().height();
    // A click on the wide line's last row selects it; the next row down is the line after it.
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, {}, QPoint(10, 2 + (1 + rows) * h + 3));
    EXPECT_EQ(m_pane.SelectedText().toStdString(), wide);
    QTest::mouseClick(m_pane.viewport(), Qt::LeftButton, {}, QPoint(10, 2 + (2 + rows) * h + 3));
    EXPECT_EQ(m_pane.SelectedText().toStdString(), "after 0");

    // Many wide lines: at the end, the last one's every row is on the screen.
    for (int i = 0; i < 50; ++i) {
        m_pane.AddLine(wide + std::to_string(i));
    }
    QApplication::processEvents();
    int shown = 0;
    for (std::size_t i = m_pane.FirstVisibleLine(); i < m_pane.LineCount(); ++i) {
        shown += static_cast<int>(m_pane.Rows(i).size());
    }
    EXPECT_LE(shown, m_pane.VisibleLineCount());
    EXPECT_GT(shown + rows, m_pane.VisibleLineCount()); // and no earlier line would fit too
    QTest::keyClick(&m_pane, Qt::Key_Home);
    QTest::keyClick(&m_pane, Qt::Key_End);
    EXPECT_EQ(m_pane.SelectedText().toStdString(), wide + "49");
}

TEST_F(PaneTest, TypingChangesNothing) {
    Fill(2);
    QTest::keyClicks(&m_pane, "abc");
    EXPECT_EQ(All(), (std::vector<std::string>{"line 0", "line 1"}));
}

TEST(LineStore, PlainLinesOfEveryLengthSurviveChunkBoundaries) {
    panes::LineStore store;
    std::vector<std::string> expected;
    // Lines around and above the chunk size, so that lines meet chunk ends in every way.
    for (std::size_t len : {0u, 1u, 1000u, (1u << 20) - 5, 10u, (1u << 20) + 3, 7u, 3u << 20}) {
        std::string line(len, static_cast<char>('a' + expected.size()));
        store.AddLine(line);
        expected.push_back(line);
    }
    ASSERT_EQ(store.LineCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store.Line(i), expected[i]) << i;
    }
    EXPECT_THROW(store.Line(expected.size()), std::out_of_range);
}

namespace {

// A store with every kind of run: plain lines (empty, Cyrillic, a carriage return), a pair
// listing with one- to three-digit bytes, and a report with blocks of 9 and 10 lines whose
// numbers reach their widest, a plain line after it.
panes::LineStore MixedStore() {
    panes::LineStore store;
    for (const char* line : {"", "Журнал начат", "ошибка err:Нет такого файла\r", "x"}) {
        store.AddLine(line);
    }
    const std::uint8_t bytes[] = {0, 9, 10, 99, 100, 255, 7, 200};
    store.AppendRun<serial::PairRun>().Append(bytes);
    auto& report = store.AppendRun<analyzer::ReportRun>();
    std::mt19937 gen(3);
    std::vector<std::uint8_t> noise(3000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(gen());
    }
    analyzer::AnalyzeCapture(noise, report);
    report.Add({0, 0, board::kPaper | board::kCarriage, 0}); // the initial state: 10 lines
    report.Add({UINT64_MAX, INT64_MIN, 0xff, 0x0f});
    report.Add({9, -1, 0, 0});
    store.AddLine("после");
    return store;
}

} // namespace

// The size a copy counts before it makes the text is the size of the text it would make.
TEST(LineStore, TextSizeIsTheSizeOfTheJoinedText) {
    const panes::LineStore store = MixedStore();
    const std::size_t n = store.LineCount();
    ASSERT_GT(n, 1000u);
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, n - 1}, {3, 9}, {6, n - 2}};
    for (std::size_t i = 0; i < n; ++i) {
        ranges.emplace_back(i, i); // every line, blocks' inner lines included
    }
    for (std::size_t from = 0; from < 40; from += 3) {
        ranges.emplace_back(from, n - 1 - from * 7); // across runs, starting and ending mid-block
    }
    for (const auto& [from, to] : ranges) {
        ASSERT_EQ(store.TextSize(from, to), store.Join(from, to).size()) << from << ".." << to;
    }
    EXPECT_THROW(store.TextSize(0, n), std::out_of_range);
}

// Up to the bound a selection is copied whole; one byte more and the clipboard keeps what it
// held, the pane saying how large the selection is.
TEST_F(PaneTest, ACopyIsBoundedAndALargerOneIsRefusedWithItsSize) {
    struct Case {
        std::uint64_t extra;
        bool copied;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        m_pane.Clear();
        // 128 lines: 127 of a mebibyte, the last one short by the line feeds between them.
        const std::string mebibyte(1 << 20, 'a');
        for (int i = 0; i < 127; ++i) {
            m_pane.AddLine(mebibyte);
        }
        m_pane.AddLine(std::string((1 << 20) - 127 + c.extra, 'z'));
        QApplication::clipboard()->setText("held before");
        std::vector<std::uint64_t> refused;
        auto connection = QObject::connect(&m_pane, &TextPane::CopyRefused,
                                           [&](std::uint64_t bytes) { refused.push_back(bytes); });
        QTest::keyClick(&m_pane, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&m_pane, Qt::Key_C, Qt::ControlModifier);
        QObject::disconnect(connection);
        const QString text = QApplication::clipboard()->text();
        if (c.copied) {
            EXPECT_TRUE(refused.empty());
            EXPECT_EQ(static_cast<std::uint64_t>(text.size()), ui::kCopyBound);
            EXPECT_TRUE(text.endsWith('z'));
        } else {
            EXPECT_EQ(refused, std::vector<std::uint64_t>{ui::kCopyBound + 1});
            EXPECT_EQ(text, "held before");
        }
    }
}
