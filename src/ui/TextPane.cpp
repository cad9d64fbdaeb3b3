#include "ui/TextPane.h"

#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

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

// Breaks a line's text into rows of the given width, at word boundaries where it can (a word
// wider than a row is broken anywhere, so no text is cut off), the rows one line height apart.
void BreakIntoRows(QTextLayout& layout, int width, int lineHeight) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, row * lineHeight));
    }
    layout.endLayout();
}
} // namespace

TextPane::TextPane(QWidget* parent) : QAbstractScrollArea(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    TakeFontMetrics();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_follow = AtEnd();
        viewport()->update();
    });
}

void TextPane::TakeFontMetrics() {
    m_lineHeight = fontMetrics().height();
    m_widestChar = std::max(1, fontMetrics().maxWidth());
    m_advances.fill(-1);
    m_endTopKnown = false;
}

void TextPane::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        TakeFontMetrics();
        ScheduleLayout();
    }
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
    m_endTopKnown = false;
    m_anchor = m_cursor = -1;
    m_follow = true;
    ScheduleLayout();
}

void TextPane::ScheduleLayout() {
    // A hidden pane lays itself out when it is shown (showEvent), with everything added
    // meanwhile; until then appends cost it nothing more than storing the lines.
    if (m_layoutPending || !isVisible()) {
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
    const int visible = VisibleLineCount();
    const std::size_t top = EndTop();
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

int TextPane::TextWidth() const {
    return std::max(1, viewport()->width() - 2 * kMargin);
}

bool TextPane::FitsOneRow(const std::string& line) const {
    // Most lines are shown as they are without being shaped: no character is wider than the
    // font's widest and none takes less than a byte, and where that bound is too coarse, the
    // characters' own advances with a pixel each to spare bound what shaping can make of them.
    const auto width = static_cast<std::size_t>(TextWidth());
    if (line.size() * static_cast<std::size_t>(m_widestChar) <= width) {
        return true;
    }
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n')) {
        --end; // no glyph
    }
    std::size_t sum = 0;
    for (std::size_t i = 0; i < end;) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t code = kAdvanceCached;
        if (bytes == 1) {
            code = lead;
        } else if (bytes == 2 && i + 1 < end) {
            code = (char32_t(lead & 0x1F) << 6) | (static_cast<unsigned char>(line[i + 1]) & 0x3F);
        }
        if (code < 0x20) {
            return false; // a tab or a control character: let shaping say
        }
        if (code < kAdvanceCached) {
            std::int16_t& advance = m_advances[code];
            if (advance < 0) {
                advance = static_cast<std::int16_t>(
                    std::max(0, fontMetrics().horizontalAdvance(QChar(code))));
            }
            sum += static_cast<std::size_t>(advance) + 1;
        } else {
            sum += bytes * static_cast<std::size_t>(m_widestChar);
        }
        if (sum > width) {
            return false;
        }
        i += bytes;
    }
    return true;
}

int TextPane::RowCount(std::size_t i) const {
    const std::string line = m_lines.Line(i);
    if (FitsOneRow(line)) {
        return 1;
    }
    QTextLayout layout(DisplayText(line), font());
    BreakIntoRows(layout, TextWidth(), m_lineHeight);
    return std::max(1, layout.lineCount());
}

QStringList TextPane::Rows(std::size_t i) const {
    const QString text = DisplayText(m_lines.Line(i));
    QTextLayout layout(text, font());
    BreakIntoRows(layout, TextWidth(), m_lineHeight);
    QStringList rows;
    for (int r = 0; r < layout.lineCount(); ++r) {
        rows << text.mid(layout.lineAt(r).textStart(), layout.lineAt(r).textLength());
    }
    return rows;
}

std::size_t TextPane::TopForBottom(std::size_t last) const {
    // Each line takes a row at least, so this looks at no more lines than fit on the screen.
    const int visible = VisibleLineCount();
    int rows = RowCount(last);
    std::size_t top = last;
    while (top > 0 && rows < visible) {
        rows += RowCount(top - 1);
        if (rows > visible) {
            break;
        }
        --top;
    }
    return top;
}

std::size_t TextPane::EndTop() const {
    const std::size_t count = m_lines.LineCount();
    const QSize key(TextWidth(), VisibleLineCount());
    // Lines never change once added (a clear forgets the answer), so the last answer holds while
    // neither the count nor the pane's size has changed.
    if (!m_endTopKnown || m_endTopCount != count || m_endTopSize != key) {
        m_endTop = count == 0 ? 0 : TopForBottom(count - 1);
        m_endTopCount = count;
        m_endTopSize = key;
        m_endTopKnown = true;
    }
    return m_endTop;
}

bool TextPane::FitsOnScreen(std::size_t first, std::size_t last) const {
    const int visible = VisibleLineCount();
    if (last - first >= static_cast<std::size_t>(visible)) {
        return last == first;
    }
    int rows = 0;
    for (std::size_t i = first; i <= last; ++i) {
        rows += RowCount(i);
    }
    return rows <= visible || last == first;
}

std::size_t TextPane::FirstVisibleLine() const {
    return static_cast<std::size_t>(verticalScrollBar()->value());
}

void TextPane::ScrollToLine(std::size_t line) {
    Layout();
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(line, INT32_MAX)));
}

void TextPane::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const std::size_t count = m_lines.LineCount();
    const std::int64_t selFrom = m_anchor < 0 ? -1 : std::min(m_anchor, m_cursor);
    const std::int64_t selTo = m_anchor < 0 ? -2 : std::max(m_anchor, m_cursor);
    const QPalette& pal = palette();
    const int ascent = fontMetrics().ascent();
    const int bottom = viewport()->height();
    int y = kMargin;
    for (std::size_t i = FirstVisibleLine(); i < count && y < bottom; ++i) {
        const std::string line = m_lines.Line(i);
        const bool selected =
            static_cast<std::int64_t>(i) >= selFrom && static_cast<std::int64_t>(i) <= selTo;
        p.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        if (FitsOneRow(line)) {
            if (selected) {
                p.fillRect(QRect(0, y, viewport()->width(), m_lineHeight), pal.highlight());
            }
            p.drawText(kMargin, y + ascent, DisplayText(line));
            y += m_lineHeight;
            continue;
        }
        QTextLayout layout(DisplayText(line), font());
        BreakIntoRows(layout, TextWidth(), m_lineHeight);
        const int height = std::max(1, layout.lineCount()) * m_lineHeight;
        if (selected) {
            p.fillRect(QRect(0, y, viewport()->width(), height), pal.highlight());
        }
        layout.draw(&p, QPointF(kMargin, y));
        y += height;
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
    int row = std::max(0, y - kMargin) / std::max(1, m_lineHeight);
    auto i = static_cast<std::int64_t>(FirstVisibleLine());
    for (; i < count - 1; ++i) {
        row -= RowCount(static_cast<std::size_t>(i));
        if (row < 0) {
            break;
        }
    }
    return i;
}

} // namespace ui
