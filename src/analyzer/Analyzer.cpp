#include "analyzer/Analyzer.h"

#include <algorithm>
#include <array>
#include <bit>

namespace analyzer {

namespace {

constexpr std::string_view kSeparator = "--------------------";
constexpr std::string_view kMoved = "Двигатель провернулся";
constexpr std::string_view kStill = "Двигатель на месте";
constexpr std::string_view kSensors = "Датчики сработали";
constexpr std::string_view kInitialState = ">>Исходное состояние принтера!";
constexpr std::string_view kMarked = "*** ";

constexpr std::string_view kInitially = " (исходное)";

// A sensor line's text in a block, composed when the program is built.
struct SensorText {
    char bytes[96] = {};
    std::size_t size = 0;
    constexpr void Put(std::string_view text) {
        for (const char c : text) {
            if (size == sizeof bytes) {
                throw "a sensor line's text is longer than its room";
            }
            bytes[size++] = c;
        }
    }
    constexpr std::string_view View() const { return {bytes, size}; }
};

// Lines 6 to 9 of a block, one a sensor line in its order: its number (its bit counted from 1)
// and its state's words, with the mark of the state the printer's initial state has. Each line's
// state with its bit clear, then set.
constexpr auto kSensorTexts = [] {
    std::array<SensorText, 2 * board::kSensors.size()> t{};
    for (std::size_t i = 0; i < board::kSensors.size(); ++i) {
        const board::Line& line = board::kSensors[i];
        for (const bool set : {false, true}) {
            SensorText& text = t[2 * i + set];
            const char number[] = {static_cast<char>('1' + line.bit), ' '};
            static_assert(std::size(board::kLines) <= 9, "a line's number is one digit");
            text.Put({number, 2});
            text.Put(line.Says(set));
            if (line.IsInitially(set)) {
                text.Put(kInitially);
            }
        }
    }
    return t;
}();

// The sensor lines' changes a sample marks, with sensor power on and off.
constexpr std::uint8_t kCountedPowered = board::kSensorLines;
constexpr std::uint8_t kCountedUnpowered = board::kSensorLines & ~board::kGatedBySensorPower;

} // namespace

// The samples of a span whose sensor lines changed: a block for each that marks a change (a
// line that sensor power gates marks its change only while the sample shows power on), and for
// the first sample examined. A step is counted after its own sample's block.
void Scanner::Blocks(std::uint64_t base, const std::uint8_t* p, const SpanMasks& m,
                     std::uint8_t before) {
    const std::uint64_t back = m.rises & m.backward;
    const std::uint64_t forth = m.rises & ~m.backward;
    std::uint64_t changes = m.changes | (m_due ? 1 : 0);
    for (; changes != 0; changes &= changes - 1) {
        const unsigned k = static_cast<unsigned>(std::countr_zero(changes));
        const std::uint8_t x = p[k];
        const std::uint8_t previous = k == 0 ? before : p[k - 1];
        const auto marks = static_cast<std::uint8_t>(
            ((x ^ previous) & ((x & board::kSensorPower) ? kCountedPowered : kCountedUnpowered)) >>
            board::kFirstSensor);
        if (marks == 0 && !m_due) {
            continue;
        }
        const std::uint64_t below = (std::uint64_t{1} << k) - 1;
        const auto position = static_cast<std::int64_t>(
            (m_forward + CountBits(forth & below)) - (m_backward + CountBits(back & below)));
        Block b;
        b.index = base + k;
        b.stepDifference = position - m_reported;
        b.sample = x;
        b.marks = marks;
        m_sink.Add(b);
        m_reported = position;
        m_due = false;
    }
}

inline void Scanner::Span(std::uint64_t base, const std::uint8_t* p, const SpanMasks& m,
                          std::uint8_t before) {
    if (m.changes != 0 || m_due) [[unlikely]] {
        Blocks(base, p, m, before);
    }
    m_forward += m.forward;
    m_backward += m.back;
    if (m_steps != nullptr && m.rises != 0) {
        Keep(base, m);
    }
}

inline void Scanner::Keep(std::uint64_t base, const SpanMasks& m) {
    m_spans[m_pending++] = {base, m.rises, m.backward, m.powered};
    if (m_pending == m_spans.size()) {
        Flush();
    }
}

void Scanner::Flush() {
    if (m_pending != 0) {
        m_steps->Steps(std::span(m_spans).first(m_pending));
        m_pending = 0;
    }
}

void Scanner::Feed(std::span<const std::uint8_t> samples) {
    const std::uint8_t* p = samples.data();
    const std::size_t count = samples.size();
    if (count == 0) {
        return;
    }
    const std::uint64_t first = m_samples; // the index of p[0]
    m_samples += count;
    std::size_t i = 0;
    if (first == 0) {
        m_before = p[0] & board::kSensorLines;
        if (count == 1) {
            return;
        }
        i = 1;
    }
    // The piece's first span on its own, its sample before being the last piece's; from there
    // on the sample before a span lies in this piece, where the vector path reads it.
    {
        const std::size_t n = std::min(kSpanSamples, count - i);
        Span(first + i, p + i, PlainMasks(p + i, n, m_before), m_before);
        i += n;
    }
    SpanMasks masks; // of a span with a change
    while (count - i >= kSpanSamples) {
        if (m_steps == nullptr) {
            // Only the counts of quiet spans are wanted: skipped in a run, then the span that
            // breaks it on its own.
            const std::size_t whole = (count - i) / kSpanSamples;
            const std::size_t quiet = QuietSpans(p + i, whole, &m_forward, &m_backward);
            i += quiet * kSpanSamples;
            if (quiet == whole) {
                break;
            }
            WholeSpanMasks(p + i, 1, &masks);
            Span(first + i, p + i, masks, p[i - 1]);
            i += kSpanSamples;
            continue;
        }
        // Spans with no change go to the steps as they are walked (idle ones, every sample as
        // the one before, passed over on that test alone); the one with a change that ends the
        // walk, on its own.
        const std::size_t whole = (count - i) / kSpanSamples;
        std::size_t written = 0;
        const std::size_t walked =
            StepSpans(p + i, whole, first + i, m_spans.data() + m_pending,
                      m_spans.size() - m_pending, &written, &m_forward, &m_backward);
        m_pending += written;
        i += walked * kSpanSamples;
        if (m_pending == m_spans.size()) {
            Flush();
            continue;
        }
        if (walked == whole) {
            break;
        }
        WholeSpanMasks(p + i, 1, &masks);
        Span(first + i, p + i, masks, p[i - 1]);
        i += kSpanSamples;
    }
    if (i < count) {
        Span(first + i, p + i, PlainMasks(p + i, count - i, p[i - 1]), p[i - 1]);
    }
    m_before = p[count - 1];
    if (m_steps != nullptr) {
        Flush();
    }
}

void AnalyzeCapture(std::span<const std::uint8_t> capture, BlockSink& sink) {
    Scanner(sink).Feed(capture);
}

namespace {

// Line n of a block in its pieces: a mark before a sensor's state, the line's words, and which
// of the block's numbers, if any, makes the line. Both the text and its size come from here.
struct LinePieces {
    std::string_view mark;
    std::string_view words;
    enum class Number { kNone, kIndex, kSteps } number = Number::kNone;
};

LinePieces PiecesOf(const Block& b, int n) {
    switch (n) {
    case 0:
        return {{}, kSeparator};
    case 1:
        return {{}, {}, LinePieces::Number::kIndex};
    case 2:
        return {{}, b.stepDifference != 0 ? kMoved : kStill};
    case 3:
        return {{}, {}, LinePieces::Number::kSteps};
    case 4:
        return {{}, kSensors};
    default:
        break;
    }
    if (const std::size_t i = static_cast<std::size_t>(n - 5); i < board::kSensors.size()) {
        const board::Line& line = board::kSensors[i];
        return {(b.marks & MarkOf(line)) ? kMarked : std::string_view{},
                kSensorTexts[2 * i + ((b.sample & line.mask) != 0)].View()};
    }
    if (n == 5 + static_cast<int>(board::kSensors.size())) {
        return {{}, kInitialState};
    }
    return {};
}

std::size_t DecimalDigits(std::uint64_t v) {
    std::size_t digits = 1;
    for (; v >= 10; v /= 10) {
        ++digits;
    }
    return digits;
}

void AppendLine(const Block& b, int n, std::string& out) {
    const LinePieces p = PiecesOf(b, n);
    out += p.mark;
    out += p.words;
    if (p.number == LinePieces::Number::kIndex) {
        out += std::to_string(b.index);
    } else if (p.number == LinePieces::Number::kSteps) {
        out += std::to_string(b.stepDifference);
    }
}

std::size_t SignedDigits(std::int64_t v) {
    // The magnitude taken without overflow, also for the most negative value.
    const std::uint64_t magnitude =
        v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    return (v < 0 ? 1 : 0) + DecimalDigits(magnitude);
}

std::size_t LineSize(const Block& b, int n) {
    const LinePieces p = PiecesOf(b, n);
    std::size_t size = p.mark.size() + p.words.size();
    if (p.number == LinePieces::Number::kIndex) {
        size += DecimalDigits(b.index);
    } else if (p.number == LinePieces::Number::kSteps) {
        size += SignedDigits(b.stepDifference);
    }
    return size;
}

// What a block's words take depends only on its sensor lines, its marks and whether it moved:
// the sizes of all 512 such blocks without their two numbers, counted once.
std::size_t WordsSize(const Block& b) {
    constexpr auto kKey = [](std::uint8_t sample, std::uint8_t marks, bool moved) {
        return static_cast<std::size_t>((sample >> 4) | ((marks & 0x0f) << 4) | (moved << 8));
    };
    static const auto table = [&] {
        std::array<std::uint16_t, 512> t{};
        for (unsigned sensors = 0; sensors < 16; ++sensors) {
            for (unsigned marks = 0; marks < 16; ++marks) {
                for (const bool moved : {false, true}) {
                    const Block r{0, moved ? 1 : 0, static_cast<std::uint8_t>(sensors << 4),
                                  static_cast<std::uint8_t>(marks)};
                    std::size_t size = 0;
                    for (int n = 0; n < BlockLineCount(r.sample); ++n) {
                        size += LineSize(r, n);
                    }
                    t[kKey(r.sample, r.marks, moved)] = static_cast<std::uint16_t>(size - 2);
                }
            }
        }
        return t;
    }();
    return table[kKey(b.sample, b.marks, b.stepDifference != 0)];
}

} // namespace

std::size_t BlockLinesSize(const Block& b, int from, int to) {
    if (from == 0 && to == BlockLineCount(b.sample) - 1) {
        return WordsSize(b) + DecimalDigits(b.index) + SignedDigits(b.stepDifference);
    }
    std::size_t size = 0;
    for (int n = from; n <= to; ++n) {
        size += LineSize(b, n);
    }
    return size;
}

std::string BlockLine(const Block& b, int n) {
    std::string line;
    AppendLine(b, n, line);
    return line;
}

void AppendBlockLines(const Block& b, std::string& out, char separator) {
    const int lines = BlockLineCount(b.sample);
    for (int n = 0; n < lines; ++n) {
        AppendLine(b, n, out);
        out += separator;
    }
}

void LineSink::Add(const Block& block) {
    const int lines = BlockLineCount(block.sample);
    for (int n = 0; n < lines; ++n) {
        Line(BlockLine(block, n));
    }
}

} // namespace analyzer
