#include "report/Columns.h"

#include "board/Board.h"

#include <algorithm>

namespace report {

RunColumns::RunColumns(int columns, std::optional<std::uint64_t> length)
    : m_limit(length ? columns : std::max(2, columns & ~1)), m_length(length) {
    // Unknown lengths fold pairs of columns: an even number leaves every column whole.
    if (m_length) {
        // No column holds less than one sample: a short capture has fewer columns.
        m_count = static_cast<int>(std::min<std::uint64_t>(*m_length, m_limit));
    }
    m_columns.reserve(static_cast<std::size_t>(columns));
}

std::uint64_t RunColumns::EndOf(std::size_t c) const {
    if (m_length) {
        // Samples past the length a reader promised, were there any, go to the last column.
        return static_cast<int>(c) + 1 >= m_count
                   ? UINT64_MAX
                   : analyzer::OverviewColumn(0, *m_length, m_count, static_cast<int>(c)).end;
    }
    return (c + 1) * m_width;
}

void RunColumns::Open() {
    if (!m_length && static_cast<int>(m_columns.size()) == m_limit) {
        Fold();
    }
    Column c;
    c.first = m_samples;
    c.position = m_position;
    if (m_samples > 0) {
        c.levels.Take(&m_last, 1); // an edge from the column before shows in this one
    }
    m_columns.push_back(c);
}

void RunColumns::Fold() {
    std::vector<Column> folded;
    folded.reserve(m_columns.capacity());
    for (std::size_t i = 0; i < m_columns.size(); i += 2) {
        Column c = m_columns[i];
        if (i + 1 < m_columns.size()) {
            const Column& n = m_columns[i + 1];
            c.levels.Merge(n.levels);
            c.forward += n.forward;
            c.backward += n.backward;
            if (n.shortestStep != 0 && (c.shortestStep == 0 || n.shortestStep < c.shortestStep)) {
                c.shortestStep = n.shortestStep;
            }
            c.position = n.position;
            c.blocks += n.blocks;
        }
        folded.push_back(c);
    }
    m_columns.swap(folded);
    m_width *= 2;
    m_markCursor = 0;
}

void RunColumns::TakeSteps(Column& column, const std::uint8_t* s, std::size_t n) {
    // Sample 0 never steps: it only seeds the lines, and the step line counts as low before it.
    std::uint8_t prev = m_samples == 0 ? board::kStep : m_samples == 1 ? 0 : m_last;
    constexpr std::size_t kRun = 256;
    for (std::size_t at = 0; at < n; at += kRun) {
        const std::size_t len = std::min(kRun, n - at);
        const std::uint8_t* p = s + at;
        // Most runs of a capture hold no rise: looked for first over the whole run.
        std::uint8_t rises = static_cast<std::uint8_t>(p[0] & ~prev);
        for (std::size_t i = 1; i < len; ++i) {
            rises |= static_cast<std::uint8_t>(p[i] & ~p[i - 1]);
        }
        if ((rises & board::kStep) != 0) {
            std::uint8_t before = prev;
            for (std::size_t i = 0; i < len; ++i) {
                if ((p[i] & board::kStep) != 0 && (before & board::kStep) == 0) {
                    const std::uint64_t index = m_samples + at + i;
                    if ((p[i] & board::kDirection) != 0) {
                        ++column.backward;
                        --m_position;
                    } else {
                        ++column.forward;
                        ++m_position;
                    }
                    const std::uint64_t gap = index - m_lastRise;
                    if (m_rose && (column.shortestStep == 0 || gap < column.shortestStep)) {
                        column.shortestStep = gap;
                    }
                    m_rose = true;
                    m_lastRise = index;
                }
                before = p[i];
            }
        }
        prev = p[len - 1];
    }
    column.position = m_position;
}

void RunColumns::Feed(std::span<const std::uint8_t> samples) {
    std::size_t at = 0;
    while (at < samples.size()) {
        if (m_columns.empty() || m_samples >= EndOf(m_columns.size() - 1)) {
            Open();
        }
        Column& column = m_columns.back();
        const std::uint64_t room = EndOf(m_columns.size() - 1) - m_samples;
        // Sample 0 goes alone: the step line counts as low before sample 1, whatever sample 0.
        const std::size_t n = m_samples == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                       room, samples.size() - at));
        const std::uint8_t* s = samples.data() + at;
        column.levels.Take(s, n);
        TakeSteps(column, s, n);
        m_samples += n;
        m_last = s[n - 1];
        at += n;
    }
}

void RunColumns::MarkBlock(std::uint64_t index) {
    // Blocks come in order, each at a sample already fed.
    m_markCursor = std::min(m_markCursor, m_columns.size() - 1);
    while (m_markCursor + 1 < m_columns.size() && m_columns[m_markCursor + 1].first <= index) {
        ++m_markCursor;
    }
    ++m_columns[m_markCursor].blocks;
}

} // namespace report
