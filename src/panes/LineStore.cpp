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

std::size_t LineStore::LineCount() const {
    return m_runs.empty() ? 0 : m_starts.back() + m_runs.back()->LineCount();
}

std::string LineStore::Line(std::size_t i) const {
    if (i >= LineCount()) {
        throw std::out_of_range("LineStore::Line");
    }
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
    const std::size_t run = static_cast<std::size_t>(it - m_starts.begin()) - 1;
    return m_runs[run]->Line(i - m_starts[run]);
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

std::string LineStore::Join(std::size_t from, std::size_t to) const {
    std::string text;
    for (std::size_t i = from; i <= to; ++i) {
        text += Line(i);
        if (i != to) {
            text += '\n';
        }
    }
    return text;
}

} // namespace panes
