#pragma once

#include "panes/LineStore.h"

#include <QAbstractScrollArea>

class QMenu;

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {

// The largest selection a copy takes: the text of a full recording's listing and more.
inline constexpr std::uint64_t kCopyBound = std::uint64_t{128} << 20;
// Shown in the journal pane, followed by a blank and the selection's size in bytes.
inline constexpr std::string_view kCopyTooLarge = "Слишком большое выделение для копирования";

// A read-only line view that holds millions of lines: it paints only the lines on screen, keeps
// them in a LineStore, and folds any number of appends between two paints into one repaint.
// It follows the end while the view is at the end and stays where the user scrolled otherwise.
// A line wider than the pane wraps onto further rows at word boundaries; it stays one line for
// scrolling, selecting and copying.
// Lines are selected whole (mouse: click, drag, shift-click; keyboard: arrows, pages, Home,
// End, with Shift to extend); Ctrl+C copies them, Ctrl+A selects all. A copy counts the
// selection's size first, without making its text: one larger than kCopyBound is not copied,
// and the pane says so through CopyRefused.
class TextPane : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextPane(QWidget* parent = nullptr);

    void AddLine(std::string_view utf8);
    void Clear();

    // Compact sources append through the store, then say so.
    panes::LineStore& Lines() { return m_lines; }
    void LinesAppended();

    std::size_t LineCount() const { return m_lines.LineCount(); }
    std::string Line(std::size_t i) const { return m_lines.Line(i); }
    // The rows line i is shown on at the pane's width, as shown (no trailing carriage return).
    QStringList Rows(std::size_t i) const;

    // The first line on screen, and how many rows fit (as many lines when none wraps).
    std::size_t FirstVisibleLine() const;
    int VisibleLineCount() const;
    void ScrollToLine(std::size_t line);

    // Selection of whole lines, from the anchor to the cursor; empty when nothing is selected.
    bool HasSelection() const { return m_anchor >= 0; }
    void SelectLines(std::int64_t anchor, std::int64_t cursor);
    void SelectAll();
    QString SelectedText() const;
    void CopySelection() const;

    // The menu of the pane's commands (copy, select all), as a right click shows it.
    QMenu* CreateStandardContextMenu();

signals:
    // A copy was refused: the selection's text would take this many bytes.
    void CopyRefused(std::uint64_t bytes) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void TakeFontMetrics();
    void ScheduleLayout();
    void Layout();
    bool AtEnd() const;
    int TextWidth() const;
    bool FitsOneRow(const std::string& line) const;
    int RowCount(std::size_t i) const;
    // The first line of a screen whose last line is `last`; EndTop for the last line of all.
    std::size_t TopForBottom(std::size_t last) const;
    std::size_t EndTop() const;
    bool FitsOnScreen(std::size_t first, std::size_t last) const;
    std::int64_t LineAt(int y) const;
    void MoveCursor(std::int64_t line, bool extend);

    panes::LineStore m_lines;
    bool m_layoutPending = false;
    bool m_follow = true;
    std::int64_t m_anchor = -1;
    std::int64_t m_cursor = -1;
    int m_lineHeight = 13;
    int m_widestChar = 1;
    // Advances of the characters below U+0500 (Latin and Cyrillic), measured when first met.
    static constexpr char32_t kAdvanceCached = 0x500;
    mutable std::array<std::int16_t, kAdvanceCached> m_advances;
    mutable bool m_endTopKnown = false;
    mutable std::size_t m_endTop = 0;
    mutable std::size_t m_endTopCount = 0;
    mutable QSize m_endTopSize;
};

} // namespace ui
