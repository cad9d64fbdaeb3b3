#include "report/Columns.h"

#include <algorithm>
#include <bit>
#include <limits>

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
    m_stepCursor /= 2;
}

void RunColumns::TakeRises(Column& column, std::uint64_t base, std::uint64_t rises,
                           std::uint64_t backward) {
    const unsigned back = analyzer::CountBits(rises & backward);
    const unsigned forward = analyzer::CountBits(rises) - back;
    column.forward += forward;
    column.backward += back;
    m_position += static_cast<std::int64_t>(forward) - static_cast<std::int64_t>(back);
    column.position = m_position;
    TakeShortest(column, base, rises);
}

// The first rise against the one before it, wherever that was; then two rises k apart with
// none between: the first k at which the mask meets itself.
void RunColumns::TakeShortest(Column& column, std::uint64_t base, std::uint64_t rises) {
    const std::uint64_t first = base + static_cast<unsigned>(std::countr_zero(rises));
    if (m_rose && (column.shortestStep == 0 || first - m_lastRise < column.shortestStep)) {
        column.shortestStep = first - m_lastRise;
    }
    if ((rises & (rises - 1)) != 0) {
        const std::uint64_t limit = column.shortestStep == 0
                                        ? analyzer::kSpanSamples
                                        : std::min<std::uint64_t>(column.shortestStep,
                                                                  analyzer::kSpanSamples);
        for (unsigned k = 1; k < limit; ++k) {
            if ((rises & (rises >> k)) != 0) {
                column.shortestStep = k;
                break;
            }
        }
    }
    m_rose = true;
    m_lastRise = base + 63 - static_cast<unsigned>(std::countl_zero(rises));
}

void RunColumns::Steps(std::span<const analyzer::StepSpan> spans) {
    for (std::size_t i = 0; i < spans.size();) {
        const analyzer::StepSpan& s = spans[i];
        const std::uint64_t at = s.base + static_cast<unsigned>(std::countr_zero(s.rises));
        while (m_stepCursor + 1 < m_columns.size() && m_columns[m_stepCursor + 1].first <= at) {
            // A column passed holds no more steps: it ends where the one before ended.
            m_columns[++m_stepCursor].position = m_position;
        }
        const std::uint64_t end = m_stepCursor + 1 < m_columns.size()
                                      ? m_columns[m_stepCursor + 1].first
                                      : std::numeric_limits<std::uint64_t>::max();
        Column& column = m_columns[m_stepCursor];
        // The spans from here that lie in this column whole: their rises counted at once, and
        // looked at one by one only while the column's fastest step can still get faster (two
        // rises are never closer than 2 samples).
        std::size_t n = i;
        while (n < spans.size() && spans[n].base < end && end - spans[n].base >= analyzer::kSpanSamples) {
            ++n;
        }
        if (n > i) {
            std::uint64_t forward = 0;
            std::uint64_t back = 0;
            analyzer::CountRises(spans.data() + i, n - i, &forward, &back);
            column.forward += forward;
            column.backward += back;
            m_position += static_cast<std::int64_t>(forward) - static_cast<std::int64_t>(back);
            column.position = m_position;
            for (std::size_t k = i; k < n && column.shortestStep != 2; ++k) {
                TakeShortest(column, spans[k].base, spans[k].rises);
            }
            const analyzer::StepSpan& last = spans[n - 1];
            m_rose = true;
            m_lastRise = last.base + 63 - static_cast<unsigned>(std::countl_zero(last.rises));
            i = n;
            continue;
        }
        // A span that crosses into the next column: its rises column by column.
        for (std::uint64_t rises = s.rises; rises != 0;) {
            const std::uint64_t first = s.base + static_cast<unsigned>(std::countr_zero(rises));
            while (m_stepCursor + 1 < m_columns.size() &&
                   m_columns[m_stepCursor + 1].first <= first) {
                m_columns[++m_stepCursor].position = m_position;
            }
            // The span's rises in this column.
            std::uint64_t part = rises;
            if (m_stepCursor + 1 < m_columns.size()) {
                const std::uint64_t next = m_columns[m_stepCursor + 1].first;
                if (next - s.base < analyzer::kSpanSamples) {
                    part &= (std::uint64_t{1} << (next - s.base)) - 1;
                }
            }
            TakeRises(m_columns[m_stepCursor], s.base, part, s.backward);
            rises &= ~part;
        }
        ++i;
    }
    for (std::size_t c = m_stepCursor + 1; c < m_columns.size(); ++c) {
        m_columns[c].position = m_position;
    }
}

void RunColumns::Feed(std::span<const std::uint8_t> samples) {
    std::size_t at = 0;
    while (at < samples.size()) {
        if (m_columns.empty() || m_samples >= EndOf(m_columns.size() - 1)) {
            Open();
        }
        Column& column = m_columns.back();
        const std::uint64_t room = EndOf(m_columns.size() - 1) - m_samples;
        const auto n =
            static_cast<std::size_t>(std::min<std::uint64_t>(room, samples.size() - at));
        const std::uint8_t* s = samples.data() + at;
        column.levels.Take(s, n);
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
