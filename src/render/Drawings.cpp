/*
 * Draws a capture either as a trace from one position or as an overview of a stretch squeezed into
 * pixel columns. The overview needs the capture's length to lay out its columns, so a stream of
 * unknown length is first copied to a temporary file and read back from there; the trace reads its
 * input directly. A single pass then feeds each chunk to the block scanner and to the column
 * summary. A request that the capture cannot meet is explained in usage, a failed read or file
 * operation in error.
 */
#include "render/Drawings.h"

#include "analyzer/Analyzer.h"
#include "platform/Handle.h"
#include "viewer/Diagram.h"
#include "viewer/OffscreenWindow.h"
#include "viewer/Overview.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace render {

namespace {

// The analyzer's blocks in the stretch, one a pixel column at most: the overview marks a column
// that holds any, so a capture of noise (a block nearly every sample) costs no more memory than
// a quiet one.
class BlockIndices : public analyzer::BlockSink {
public:
    BlockIndices(std::uint64_t from, std::uint64_t to, int columns)
        : m_from(from), m_to(to), m_columns(columns) {}
    void Add(const analyzer::Block& block) override {
        // The stretch is half-open: a block at m_from counts, one at m_to does not.
        if (block.index < m_from || block.index >= m_to) {
            return;
        }
        // Blocks come in order: move on to the column that holds this one.
        while (block.index >= viewer::OverviewColumn(m_from, m_to, m_columns, m_column).end) {
            ++m_column;
        }
        // Only the first block of a column is kept: if those at 5 and 7 share a column, 5 is
        // stored and 7 dropped. m_marked starts at -1 so that column 0 can be marked too.
        if (m_column != m_marked) {
            m_indices.push_back(block.index);
            m_marked = m_column;
        }
    }
    const std::vector<std::uint64_t>& Indices() const { return m_indices; }

private:
    std::uint64_t m_from;
    std::uint64_t m_to;
    int m_columns;
    int m_column = 0;
    int m_marked = -1;
    std::vector<std::uint64_t> m_indices;
};

std::string Holds(std::uint64_t length) {
    return "the capture holds " + std::to_string(length) + " samples";
}

// A file that has no name, so that nothing is left of it however the process ends.
int UnnamedFile() {
    const char* dir = std::getenv("TMPDIR");
    const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Not every file system supports O_TMPFILE; the fallback makes a named file and removes the
    // name at once, while the descriptor keeps the file alive.
    if (fd < 0) {
        std::string name = folder + "/.printer-bench-spool.XXXXXX";
        // mkostemp writes the chosen name over the X's in place, and unlink needs that final name.
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    return fd;
}

// Copies the rest of a stream into an unnamed file and opens spooled on it. False with the
// reason on error.
bool Spool(files::CaptureReader& reader, files::CaptureReader& spooled, std::string* error) {
    const int fd = UnnamedFile();
    if (fd < 0) {
        // Saved first, since building the message may change errno.
        const int reason = errno;
        *error =
            std::string("cannot make a temporary file for the stream: ") + std::strerror(reason);
        return false;
    }
    for (auto chunk = reader.Next(); !chunk.empty(); chunk = reader.Next()) {
        if (const int reason = platform::WriteAll(fd, chunk.data(), chunk.size()); reason != 0) {
            *error =
                std::string("cannot keep the stream in a temporary file: ") + std::strerror(reason);
            ::close(fd);
            return false;
        }
    }
    // An empty chunk ends the loop both at the stream's end and on a failed read; this tells them
    // apart.
    if (reader.Failed()) {
        *error = reader.Error();
        ::close(fd);
        return false;
    }
    // fd stands at the end of what was written, while opening its /proc path starts afresh at the
    // beginning. fd must stay open until then, as the file has no other name.
    const bool opened = spooled.Open("/proc/self/fd/" + std::to_string(fd));
    ::close(fd);
    if (!opened) {
        *error = spooled.Error();
    }
    return opened;
}

} // namespace

bool DrawPosition(files::CaptureReader& reader, std::uint64_t n, QSize size, QImage* image,
                  std::string* usage, std::string* error) {
    const auto expected = reader.Expected();
    // With a known length a bad position is refused before anything is read; otherwise it shows
    // only when the read below gets nothing.
    if (expected && n >= *expected) {
        *usage = "--position " + std::to_string(n) +
                 " is at or past the capture's end: " + Holds(*expected);
        return false;
    }
    reader.Skip(n);
    // Zeroed, because near the capture's end the read may fill only part of it: with 100 samples
    // left, the rest of the view is drawn as 0.
    std::array<std::uint8_t, viewer::ViewSamples> view{};
    const std::size_t got = reader.Read(view.data(), view.size());
    // Tested before the empty result, or a read error would be reported as a position past the
    // end.
    if (reader.Failed()) {
        *error = reader.Error();
        return false;
    }
    if (got == 0) {
        *usage = "--position " + std::to_string(n) +
                 " is at or past the capture's end: " + Holds(reader.Done());
        return false;
    }
    viewer::OffscreenWindow window(size);
    viewer::DrawTrace(view, viewer::SamplesPerDrawing(size.width()), window);
    *image = window.ClientCanvas().Image();
    return true;
}

bool DrawOverviewOf(files::CaptureReader& input, std::uint64_t from,
                    std::optional<std::uint64_t> to, double rate, QSize size, QImage* image,
                    std::string* usage, std::string* error) {
    files::CaptureReader spooled;
    if (!input.Expected() && !Spool(input, spooled, error)) {
        return false;
    }
    files::CaptureReader& reader = input.Expected() ? input : spooled;
    const std::uint64_t length = *reader.Expected();
    const std::uint64_t end = to.value_or(length);
    // Comes before the test of from, which would otherwise blame --from 0 for an empty capture.
    if (length == 0) {
        *usage = "the capture is empty: " + Holds(length);
        return false;
    }
    if (from >= length) {
        *usage =
            "--from " + std::to_string(from) + " is at or past the capture's end: " + Holds(length);
        return false;
    }
    if (end > length || end <= from) {
        *usage = "--to takes an index after --from and at most the capture's end: " + Holds(length);
        return false;
    }
    const int count = viewer::LayoutOverview(size).Columns();
    BlockIndices blocks(from, end, count);
    analyzer::Scanner scan(blocks);
    viewer::OverviewColumns columns(from, end, count);
    // Reading starts at the capture's first sample even when from is later, so the scanner sees
    // all that precedes the stretch; BlockIndices drops the blocks found there.
    for (auto chunk = reader.Next(); !chunk.empty(); chunk = reader.Next()) {
        // Done() already includes this chunk. With end 1000 and chunks of 600, the second starts
        // at 600 and is cut to 400 samples, which reaches end and stops the loop, so end - at
        // never goes below zero.
        const std::uint64_t at = reader.Done() - chunk.size();
        const auto piece =
            chunk.first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - at)));
        scan.Feed(piece);
        columns.Feed(at, piece);
        if (at + piece.size() == end) {
            break;
        }
    }
    if (reader.Failed()) {
        *error = reader.Error();
        return false;
    }
    viewer::OverviewInput in;
    in.columns = &columns;
    in.rate = rate;
    in.blocks = blocks.Indices();
    *image = viewer::DrawOverview(in, size);
    return true;
}

} // namespace render
