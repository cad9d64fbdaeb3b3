#include "panes/LineStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace panes {

void PlainLineRun::Add(std::string_view line) {
    const auto length = static_cast<std::uint32_t>(line.size());
    if (m_chunks.empty() || m_chunkSizes.back() - m_used < length) {
        // A line longer than a chunk gets a chunk of its own size.
        const std::uint32_t size = std::max(kChunkSize, length);
        m_chunks.push_back(std::make_unique<char[]>(size));
        m_chunkSizes.push_back(size);
        m_used = 0;
    }
    const auto chunk = static_cast<std::uint32_t>(m_chunks.size() - 1);
    if (length != 0) {
        std::memcpy(m_chunks.back().get() + m_used, line.data(), length);
    }
    m_lines.push_back(Where{chunk, m_used, length});
    m_used += length;
}

std::string PlainLineRun::Line(std::size_t i) const {
    const Where& w = m_lines[i];
    return std::string(m_chunks[w.chunk].get() + w.offset, w.length);
}

std::uint64_t LineRun::TextSize(std::size_t from, std::size_t to) const {
    std::uint64_t size = 0;
    for (std::size_t i = from; i <= to; ++i) {
        size += Line(i).size();
    }
    return size;
}

std::uint64_t PlainLineRun::TextSize(std::size_t from, std::size_t to) const {
    std::uint64_t size = 0;
    for (std::size_t i = from; i <= to; ++i) {
        size += m_lines[i].length;
    }
    return size;
}

std::size_t LineStore::LineCount() const {
    return m_runs.empty() ? 0 : m_starts.back() + m_runs.back()->LineCount();
}

std::string LineStore::Line(std::size_t i) const {
    if (i >= LineCount()) {
        throw std::out_of_range("LineStore::Line");
    }
    const std::size_t run = RunOf(i);
    return m_runs[run]->Line(i - m_starts[run]);
}

std::size_t LineStore::RunOf(std::size_t line) const {
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), line);
    return static_cast<std::size_t>(it - m_starts.begin()) - 1;
}

void LineStore::AddLine(std::string_view line) {
    auto* plain = LastRunAs<PlainLineRun>();
    if (plain == nullptr) {
        plain = &AppendRun<PlainLineRun>();
    }
    plain->Add(line);
}

void LineStore::Clear() {
    m_runs.clear();
    m_starts.clear();
}

void LineStore::Append(std::shared_ptr<LineRun> run) {
    m_starts.push_back(LineCount());
    m_runs.push_back(std::move(run));
}

std::uint64_t LineStore::TextSize(std::size_t from, std::size_t to) const {
    if (to < from || to >= LineCount()) {
        throw std::out_of_range("LineStore::TextSize");
    }
    std::uint64_t size = to - from; // the line feeds between the lines
    for (std::size_t run = RunOf(from); run < m_runs.size() && m_starts[run] <= to; ++run) {
        if (m_runs[run]->LineCount() == 0) {
            continue;
        }
        const std::size_t first = std::max(from, m_starts[run]) - m_starts[run];
        const std::size_t last =
            std::min(to, m_starts[run] + m_runs[run]->LineCount() - 1) - m_starts[run];
        size += m_runs[run]->TextSize(first, last);
    }
    return size;
}

std::string LineStore::Join(std::size_t from, std::size_t to) const {
    std::string text;
    text.reserve(static_cast<std::size_t>(TextSize(from, to)));
    for (std::size_t i = from; i <= to; ++i) {
        text += Line(i);
        if (i != to) {
            text += '\n';
        }
    }
    return text;
}

} // namespace panes
