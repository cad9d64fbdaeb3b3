/*
 * Turns samples of eight logic lines, one byte each, into a sigrok session: a zip archive with a
 * version entry, a metadata text and the samples cut into numbered entries. Samples are pulled
 * from a source piece by piece until it returns an empty piece or the count is reached, so a
 * capture need not be in memory whole. The ok flag carries an archive failure past the remaining
 * steps to the end, where the archive's own error becomes the caller's.
 */
#include "exporter/Export.h"
#include "exporter/Zip.h"

#include <cmath>

namespace exporter {

// 1500000 is no whole number of MHz and comes out as "1500 kHz"; 0 is divisible by every unit, so
// the hz != 0 tests let it fall through to "0 Hz".
std::string SigrokRate(std::uint64_t hz) {
    // As sigrok writes its own sessions: the largest unit that keeps the value whole.
    if (hz != 0 && hz % 1000000000 == 0)
        return std::to_string(hz / 1000000000) + " GHz";
    if (hz != 0 && hz % 1000000 == 0)
        return std::to_string(hz / 1000000) + " MHz";
    if (hz != 0 && hz % 1000 == 0)
        return std::to_string(hz / 1000) + " kHz";
    return std::to_string(hz) + " Hz";
}

bool WriteSigrokSession(std::span<const std::uint8_t> samples, double rate, std::FILE* out,
                        std::string* error, const Progress& progress) {
    return WriteSigrokSession(OnePiece(samples), samples.size(), rate, out, error, progress);
}

bool WriteSigrokSession(const SampleSource& source, std::optional<std::uint64_t> count, double rate,
                        std::FILE* out, std::string* error, const Progress& progress) {
    const auto hz = static_cast<std::uint64_t>(std::llround(rate));
    if (hz == 0) {
        *error = "the sample rate rounds to 0 Hz";
        return false;
    }
    std::string metadata = "[global]\nsigrok version=0.5.2\n\n[device 1]\ncapturefile=logic-1\n"
                           "total probes=8\nsamplerate=" +
                           SigrokRate(hz) + "\ntotal analog=0\n";
    for (int b = 0; b < 8; ++b) {
        metadata += "probe" + std::to_string(b + 1) + "=" + board::kLines[b].name + "\n";
    }
    metadata += "unitsize=1\n";
    const auto bytes = [](const std::string& s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    ZipStream zip(out);
    bool ok = zip.Begin("version") && zip.Write(bytes("2")) && zip.End() && zip.Begin("metadata") &&
              zip.Write(bytes(metadata)) && zip.End();
    // The samples in entries logic-1-1, logic-1-2, ... of kSigrokChunk bytes each, the last
    // one shorter; sigrok reads them in order as one run.
    std::uint64_t done = 0;
    std::uint64_t inChunk = 0;
    int chunk = 0;
    for (std::span<const std::uint8_t> piece = source(); ok && !piece.empty(); piece = source()) {
        // With a count of 100, 90 done and a piece of 20, only the first 10 are kept.
        if (count && done + piece.size() > *count) {
            piece = piece.first(static_cast<std::size_t>(*count - done));
        }
        while (ok && !piece.empty()) {
            if (inChunk == 0) {
                ok = zip.Begin("logic-1-" + std::to_string(++chunk));
            }
            // A piece may span entries: with 4 bytes free in this entry and 10 in the piece, 4 go
            // here and 6 into the next.
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(piece.size(), kSigrokChunk - inChunk));
            ok = ok && zip.Write(piece.first(n));
            piece = piece.subspan(n);
            inChunk += n;
            done += n;
            if (ok && inChunk == kSigrokChunk) {
                ok = zip.End();
                inChunk = 0;
            }
        }
        if (progress && count && *count != 0) {
            progress(static_cast<double>(done) / static_cast<double>(*count));
        }
        if (count && done == *count) {
            break;
        }
    }
    // A source that ran dry early gets this message; an archive failure falls through to its own
    // error below.
    if (ok && count && done != *count) {
        *error = "the capture ended after " + std::to_string(done) + " of its " +
                 std::to_string(*count) + " samples";
        return false;
    }
    // An empty capture still has its (empty) logic entry, as sigrok writes one.
    if (ok && chunk == 0) {
        ok = zip.Begin("logic-1-1") && zip.End();
    }
    // inChunk is 0 when the last entry was filled exactly and is already closed; ending it again
    // would fail, as would finishing with one open.
    ok = ok && (inChunk == 0 || zip.End()) && zip.Finish();
    if (!ok) {
        *error = zip.Error();
        return false;
    }
    if (progress) {
        progress(1.0);
    }
    return true;
}

} // namespace exporter
