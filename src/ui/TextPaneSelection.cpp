// The pane's selection of whole lines: the mouse, the keys, copying and the context menu.
#include "ui/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace ui {

// Both ends are clamped to existing lines, so callers may pass positions past either end; with no
// lines both become -1, which means no selection. It repaints but does not scroll: MoveCursor does
// that.
void TextPane::SelectLines(std::int64_t anchor, std::int64_t cursor) {
    const auto count = static_cast<std::int64_t>(m_lines.LineCount());
    if (count == 0) {
        m_anchor = m_cursor = -1;
    } else {
        m_anchor = std::clamp<std::int64_t>(anchor, 0, count - 1);
        m_cursor = std::clamp<std::int64_t>(cursor, 0, count - 1);
    }
    viewport()->update();
}

void TextPane::SelectAll() {
    // For an empty pane this passes -1 as the cursor, and SelectLines then clears the selection.
    SelectLines(0, static_cast<std::int64_t>(m_lines.LineCount()) - 1);
}

QString TextPane::SelectedText() const {
    if (m_anchor < 0) {
        return {};
    }
    return QString::fromStdString(
        m_lines.Join(static_cast<std::size_t>(std::min(m_anchor, m_cursor)),
                     static_cast<std::size_t>(std::max(m_anchor, m_cursor))));
}

namespace {

// Text that is made only when another program asks for it: copying millions of lines answers
// at once, and the pane may be cleared or grow meanwhile without changing what was copied.
class LazyLines : public QMimeData {
public:
    LazyLines(panes::LineStore lines, std::size_t from, std::size_t to)
        : m_lines(std::move(lines)), m_from(from), m_to(to) {}
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString& mime) const override {
        return mime == QLatin1String("text/plain");
    }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        if (mime != QLatin1String("text/plain")) {
            return {};
        }
        // The text is joined at the first request and kept, so further pastes do not join it
        // again.
        if (m_text.isNull()) {
            m_text = QString::fromStdString(m_lines.Join(m_from, m_to));
        }
        return m_text;
    }

private:
    panes::LineStore m_lines;
    std::size_t m_from;
    std::size_t m_to;
    mutable QString m_text;
};

// Up to this many lines are copied at once; more are made when pasted.
constexpr std::int64_t kEagerCopyLines = 100000;

} // namespace

void TextPane::CopySelection() const {
    if (!HasSelection()) {
        return;
    }
    const std::int64_t from = std::min(m_anchor, m_cursor);
    const std::int64_t to = std::max(m_anchor, m_cursor);
    const std::uint64_t size =
        m_lines.TextSize(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    if (size > kCopyBound) {
        // The clipboard keeps what it held.
        emit CopyRefused(size);
        return;
    }
    // The difference is one less than the number of lines: 100000 lines give 99999 and are copied
    // as text at once, while 100001 lines go through LazyLines.
    if (to - from < kEagerCopyLines) {
        QApplication::clipboard()->setText(SelectedText());
        return;
    }
    // The clipboard takes ownership of the object, which works on its own store and not on the
    // pane's.
    QApplication::clipboard()->setMimeData(
        new LazyLines(m_lines, static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
}

void TextPane::MoveCursor(std::int64_t line, bool extend) {
    const auto count = static_cast<std::int64_t>(m_lines.LineCount());
    if (count == 0) {
        return;
    }
    line = std::clamp<std::int64_t>(line, 0, count - 1);
    // Without extending, the anchor moves along with the cursor and one line stays selected.
    SelectLines(extend && m_anchor >= 0 ? m_anchor : line, line);
    const std::size_t first = FirstVisibleLine();
    const auto target = static_cast<std::size_t>(line);
    if (target < first) {
        verticalScrollBar()->setValue(static_cast<int>(target));
    } else if (!FitsOnScreen(first, target)) {
        verticalScrollBar()->setValue(static_cast<int>(TopForBottom(target)));
    }
}

void TextPane::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // With no cursor yet, the keys start from the first line on screen, wherever the user has
    // scrolled to.
    const std::int64_t cur =
        m_cursor < 0 ? static_cast<std::int64_t>(FirstVisibleLine()) : m_cursor;
    const int page = VisibleLineCount();
    switch (event->key()) {
    case Qt::Key_Up:
        MoveCursor(cur - 1, extend);
        return;
    case Qt::Key_Down:
        // The first Down selects the top line itself; adding one here would skip it.
        MoveCursor(m_cursor < 0 ? cur : cur + 1, extend);
        return;
    case Qt::Key_PageUp:
        // Page steps may overshoot either end, as MoveCursor clamps them.
        MoveCursor(cur - page, extend);
        return;
    case Qt::Key_PageDown:
        MoveCursor(cur + page, extend);
        return;
    case Qt::Key_Home:
        MoveCursor(0, extend);
        return;
    case Qt::Key_End:
        MoveCursor(static_cast<std::int64_t>(m_lines.LineCount()) - 1, extend);
        return;
    default:
        break;
    }
    // Typing is not offered: the pane is a record, not an editor.
    event->ignore();
}

QMenu* TextPane::CreateStandardContextMenu() {
    // Qt's own texts for these commands, so that they follow its translation.
    auto* menu = new QMenu(this);
    QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                                    QKeySequence::Copy, this, [this] { CopySelection(); });
    // Both commands are enabled by the state at this moment, so the menu has to be built anew for
    // each showing.
    copy->setEnabled(HasSelection());
    QAction* all = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"),
                                   QKeySequence::SelectAll, this, [this] { SelectAll(); });
    all->setEnabled(LineCount() > 0);
    return menu;
}

void TextPane::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateStandardContextMenu();
    // popup returns at once, so the menu must outlive this call; it deletes itself when closed
    // instead of staying a child of the pane.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const std::int64_t line = LineAt(event->position().toPoint().y());
    // LineAt gives -1 only for an empty pane; a click below the last line selects that last line.
    if (line < 0) {
        return;
    }
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && m_anchor >= 0;
    SelectLines(extend ? m_anchor : line, line);
}

void TextPane::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) {
        return;
    }
    const int y = event->position().toPoint().y();
    if (y < 0) {
        MoveCursor(static_cast<std::int64_t>(FirstVisibleLine()) - 1, true);
    } else if (y >= viewport()->height()) {
        MoveCursor(static_cast<std::int64_t>(FirstVisibleLine()) + VisibleLineCount(), true);
    } else {
        // Inside the pane the line is already on screen, so the selection changes without
        // scrolling.
        SelectLines(m_anchor, LineAt(y));
    }
}

} // namespace ui
