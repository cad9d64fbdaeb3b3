#include "ui/TextPane.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace ui {

namespace {
constexpr int kMargin = 2;

QString DisplayText(const std::string& line) {
    // A trailing carriage return is part of the line but has no glyph.
    std::string_view v(line);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n')) {
        v.remove_suffix(1);
    }
    return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
}
} // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    m_lineHeight = fontMetrics().height();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_follow = AtEnd();
        viewport()->update();
    });
}

void TextPane::AddLine(std::string_view utf8) {
    m_lines.AddLine(utf8);
    ScheduleLayout();
}

void TextPane::LinesAppended() {
    ScheduleLayout();
}

void TextPane::Clear() {
    m_lines.Clear();
    m_anchor = m_cursor = -1;
    m_follow = true;
    ScheduleLayout();
}

void TextPane::ScheduleLayout() {
    if (m_layoutPending) {
        return;
    }
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, &TextPane::Layout, Qt::QueuedConnection);
}

int TextPane::VisibleLineCount() const {
    return std::max(1, (viewport()->height() - kMargin) / std::max(1, m_lineHeight));
}

bool TextPane::AtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void TextPane::Layout() {
    m_layoutPending = false;
    const bool follow = m_follow;
    const std::size_t count = m_lines.LineCount();
    const int visible = VisibleLineCount();
    const std::size_t top = count > static_cast<std::size_t>(visible) ? count - visible : 0;
    QScrollBar* bar = verticalScrollBar();
    {
        QSignalBlocker block(bar);
        bar->setRange(0, static_cast<int>(std::min<std::size_t>(top, INT32_MAX)));
        bar->setPageStep(visible);
        bar->setSingleStep(1);
        if (follow) {
            bar->setValue(bar->maximum());
        }
    }
    m_follow = follow || AtEnd();
    viewport()->update();
}

std::size_t TextPane::FirstVisibleLine() const {
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

void TextPane::ScrollToLine(std::size_t line) {
    Layout();
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(line, INT32_MAX)));
}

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
    if (to - from < kEagerCopyLines) {
        QApplication::clipboard()->setText(SelectedText());
        return;
    }
    QApplication::clipboard()->setMimeData(
        new LazyLines(m_lines, static_cast<std::size_t>(from), static_cast<std::size_t>(to)));
}

void TextPane::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const std::size_t count = m_lines.LineCount();
    const std::size_t first = FirstVisibleLine();
    const int visible = VisibleLineCount() + 1;
    const std::int64_t selFrom = m_anchor < 0 ? -1 : std::min(m_anchor, m_cursor);
    const std::int64_t selTo = m_anchor < 0 ? -2 : std::max(m_anchor, m_cursor);
    const QPalette& pal = palette();
    const int ascent = fontMetrics().ascent();
    for (int row = 0; row < visible; ++row) {
        const std::size_t i = first + static_cast<std::size_t>(row);
        if (i >= count) {
            break;
        }
        const int y = kMargin + row * m_lineHeight;
        const bool selected =
            static_cast<std::int64_t>(i) >= selFrom && static_cast<std::int64_t>(i) <= selTo;
        if (selected) {
            p.fillRect(QRect(0, y, viewport()->width(), m_lineHeight), pal.highlight());
            p.setPen(pal.color(QPalette::HighlightedText));
        } else {
            p.setPen(pal.color(QPalette::Text));
        }
        p.drawText(kMargin, y + ascent, DisplayText(m_lines.Line(i)));
    }
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    Layout();
}

void TextPane::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    Layout();
}

std::int64_t TextPane::LineAt(int y) const {
    const auto count = static_cast<std::int64_t>(m_lines.LineCount());
    if (count == 0) {
        return -1;
    }
    const std::int64_t row = std::max(0, y - kMargin) / std::max(1, m_lineHeight);
    return std::min(count - 1, static_cast<std::int64_t>(FirstVisibleLine()) + row);
}

void TextPane::MoveCursor(std::int64_t line, bool extend) {
    const auto count = static_cast<std::int64_t>(m_lines.LineCount());
    if (count == 0) {
        return;
    }
    line = std::clamp<std::int64_t>(line, 0, count - 1);
    SelectLines(extend && m_anchor >= 0 ? m_anchor : line, line);
    const auto first = static_cast<std::int64_t>(FirstVisibleLine());
    const int visible = VisibleLineCount();
    if (line < first) {
        verticalScrollBar()->setValue(static_cast<int>(line));
    } else if (line >= first + visible) {
        verticalScrollBar()->setValue(static_cast<int>(line - visible + 1));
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
    const std::int64_t cur =
        m_cursor < 0 ? static_cast<std::int64_t>(FirstVisibleLine()) : m_cursor;
    const int page = VisibleLineCount();
    switch (event->key()) {
    case Qt::Key_Up:
        MoveCursor(cur - 1, extend);
        return;
    case Qt::Key_Down:
        MoveCursor(m_cursor < 0 ? cur : cur + 1, extend);
        return;
    case Qt::Key_PageUp:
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

void TextPane::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const std::int64_t line = LineAt(event->position().toPoint().y());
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
        SelectLines(m_anchor, LineAt(y));
    }
}

} // namespace ui
