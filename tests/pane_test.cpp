// The text pane: a real widget on the offscreen platform, driven with synthetic mouse and keys.
#include "panes/LineStore.h"
#include "ui/TextPane.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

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
