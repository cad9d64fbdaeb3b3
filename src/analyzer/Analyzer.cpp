#include "analyzer/Analyzer.h"

#include <array>

namespace analyzer {

namespace {

constexpr std::string_view kSeparator = "--------------------";
constexpr std::string_view kMoved = "Двигатель провернулся";
constexpr std::string_view kStill = "Двигатель на месте";
constexpr std::string_view kSensors = "Датчики сработали";
constexpr std::string_view kInitialState = ">>Исходное состояние принтера!";
constexpr std::string_view kMarked = "*** ";

struct SensorTexts {
    unsigned bit;
    Mark mark;
    std::string_view whenSet;
    std::string_view whenClear;
};

// Lines 6 to 9 of a block, in their order.
constexpr SensorTexts kSensorLines[] = {
    {4, kPaperChanged, "5 Бумаги нет (исходное)", "5 Бумага есть"},
    {5, kFeedChanged, "6 Подача закрыта", "6 Подача открыта (исходное)"},
    {6, kCarriageChanged, "7 Каретка на парковке (исходное)", "7 Каретка в движении"},
    {7, kPowerChanged, "8 Питание датчиков включено", "8 Питание датчиков выключено"},
};

constexpr std::uint8_t MaskOf(const SensorTexts& t) {
    return board::kLines[t.bit].mask;
}

} // namespace

namespace {

// Examines one sample as the scan state says; returns nothing, hands a block when one is due.
// A line that sensor power gates marks its change only while the sample shows power on; its
// stored state follows the sample either way.
inline void Examine(ScanState& s, BlockSink& sink) {
    const std::uint8_t changed = static_cast<std::uint8_t>(s.sample ^ s.lastSensors);
    std::uint8_t marks = 0;
    for (const SensorTexts& t : kSensorLines) {
        if ((changed & MaskOf(t)) != 0 &&
            (!board::kLines[t.bit].gatedBySensorPower || (s.sample & board::kSensorPower))) {
            marks |= t.mark;
        }
    }
    s.lastSensors = s.sample & board::kSensorLines;
    if (s.reportDue || marks != 0) {
        Block b;
        b.index = s.index;
        b.stepDifference = s.StepPosition() - s.reportedPosition;
        b.sample = s.sample;
        b.marks = marks;
        sink.Add(b);
        s.reportedPosition = s.StepPosition();
    }
    s.reportDue = 0;
    // A step is counted after its sample's block.
    const std::uint8_t n = s.sample & board::kMotorLines;
    const std::uint8_t rise = (s.lastNibble ^ n) & n;
    if (rise & board::kStep) {
        ++((n & board::kDirection) ? s.stepsBackward : s.stepsForward);
    }
    s.lastNibble = n;
}

constexpr std::uint32_t kSpan = 64;

// A span of samples whose sensor lines all equal the stored state writes no block and changes
// no sensor field: only its steps count. Returns false, having changed nothing, when some
// sample of the span differs. p[-1] is the sample before the span, whose nibble is lastNibble.
inline bool QuietSpan(const std::uint8_t* p, ScanState& s) {
    const std::uint8_t sensors = s.lastSensors;
    // Byte-wide lanes throughout, so that the loop vectorizes: a span of 64 has at most 32
    // rises, and each count fits a byte.
    std::uint8_t differs = 0;
    std::uint8_t up = 0;
    std::uint8_t down = 0;
    for (std::ptrdiff_t k = 0; k < static_cast<std::ptrdiff_t>(kSpan); ++k) {
        const std::uint8_t x = p[k];
        const std::uint8_t rise = static_cast<std::uint8_t>(x & ~p[k - 1]);
        differs |= static_cast<std::uint8_t>((x & board::kSensorLines) ^ sensors);
        up = static_cast<std::uint8_t>(up + (rise & ~(x >> 1) & board::kStep));
        down = static_cast<std::uint8_t>(down + (rise & (x >> 1) & board::kStep));
    }
    if (differs != 0) {
        return false;
    }
    s.stepsForward += up;
    s.stepsBackward += down;
    return true;
}

} // namespace

void Scanner::Feed(std::span<const std::uint8_t> samples) {
    const std::uint8_t* p = samples.data();
    const std::size_t count = samples.size();
    if (count == 0) {
        return;
    }
    ScanState& s = m_state;
    const std::uint64_t first = m_samples; // the index of p[0]
    m_samples += count;
    std::size_t i = 0;
    if (first == 0) {
        s.lastSensors = p[0] & board::kSensorLines;
        if (count == 1) {
            return;
        }
        i = 1;
    }
    // The first sample of a piece is examined on its own: its previous sample lies in the
    // previous piece, and sample 1 compares its step line with 0, not with sample 0. From there
    // on the previous sample's nibble is always lastNibble, and p[i - 1] lies in this piece.
    s.index = first + i;
    s.sample = p[i];
    Examine(s, m_sink);
    ++i;
    while (i < count) {
        if (count - i >= kSpan && QuietSpan(p + i, s)) {
            i += kSpan;
            s.lastNibble = p[i - 1] & board::kMotorLines;
            continue;
        }
        // Something changes in this span (or it is the piece's tail): sample by sample.
        const std::size_t end = count - i >= kSpan ? i + kSpan : count;
        for (; i < end; ++i) {
            s.index = first + i;
            s.sample = p[i];
            Examine(s, m_sink);
        }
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
    case 5:
    case 6:
    case 7:
    case 8: {
        const SensorTexts& t = kSensorLines[n - 5];
        return {(b.marks & t.mark) ? kMarked : std::string_view{},
                (b.sample & MaskOf(t)) ? t.whenSet : t.whenClear};
    }
    case 9:
        return {{}, kInitialState};
    default:
        return {};
    }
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
