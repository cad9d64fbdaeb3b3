#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace panes {

// A run of consecutive lines of a pane. A run may keep its lines compactly and render the i-th
// only when it is painted or copied.
class LineRun {
public:
    virtual ~LineRun() = default;
    virtual std::size_t LineCount() const = 0;
    // Line i (0-based, below LineCount()) as UTF-8, exactly: a trailing carriage return stays.
    virtual std::string Line(std::size_t i) const = 0;
    // The bytes of lines from..to (inclusive, below LineCount()) without line ends: the size of
    // their text, which a run that can counts without making it.
    virtual std::uint64_t TextSize(std::size_t from, std::size_t to) const;
};

// Plain text lines, costing little more than their bytes: the characters go into large chunks,
// and each line keeps only where it lies.
class PlainLineRun : public LineRun {
public:
    void Add(std::string_view line);
    std::size_t LineCount() const override { return m_lines.size(); }
    std::string Line(std::size_t i) const override;
    std::uint64_t TextSize(std::size_t from, std::size_t to) const override;

private:
    static constexpr std::uint32_t kChunkSize = 1u << 20;
    struct Where {
        std::uint32_t chunk;
        std::uint32_t offset;
        std::uint32_t length;
    };
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::vector<std::uint32_t> m_chunkSizes;
    std::uint32_t m_used = 0; // bytes used in the last chunk
    std::deque<Where> m_lines;
};

// The lines of a pane: a sequence of runs. Plain lines that follow one another share a run.
// A copy shares the runs: the lines it holds stay as they are, whatever the original is given
// or loses afterwards (runs only ever grow at their end), so a copy can serve a clipboard.
class LineStore {
public:
    std::size_t LineCount() const;
    std::string Line(std::size_t i) const;

    void AddLine(std::string_view line);
    void Clear();

    // The last run, when it is of type R; nullptr otherwise. Lets a compact source keep growing
    // its own run while nothing else was appended after it.
    template <class R> R* LastRunAs() {
        return m_runs.empty() ? nullptr : dynamic_cast<R*>(m_runs.back().get());
    }
    template <class R, class... Args> R& AppendRun(Args&&... args) {
        auto run = std::make_shared<R>(std::forward<Args>(args)...);
        R& ref = *run;
        Append(std::move(run));
        return ref;
    }

    // Lines from..to (inclusive), joined by line feeds.
    std::string Join(std::size_t from, std::size_t to) const;
    // The size of what Join gives, counted without making the text.
    std::uint64_t TextSize(std::size_t from, std::size_t to) const;

private:
    void Append(std::shared_ptr<LineRun> run);
    std::size_t RunOf(std::size_t line) const;

    std::vector<std::shared_ptr<LineRun>> m_runs;
    std::vector<std::size_t> m_starts; // first line of each run
};

} // namespace panes
