#include "analyzer/Analyzer.h"

namespace analyzer {

namespace {

constexpr std::string_view kSeparator = "--------------------";
constexpr std::string_view kMoved = "Двигатель провернулся";
constexpr std::string_view kStill = "Двигатель на месте";
constexpr std::string_view kSensors = "Датчики сработали";
constexpr std::string_view kInitialState = ">>Исходное состояние принтера!";
constexpr std::string_view kMarked = "*** ";

struct SensorTexts {
    std::uint8_t mask;
    Mark mark;
    std::string_view whenSet;
    std::string_view whenClear;
};

// Lines 6 to 9 of a block, in their order.
constexpr SensorTexts kSensorLines[] = {
    {0x10, kPaperChanged, "5 Бумаги нет (исходное)", "5 Бумага есть"},
    {0x20, kFeedChanged, "6 Подача закрыта", "6 Подача открыта (исходное)"},
    {0x40, kCarriageChanged, "7 Каретка на парковке (исходное)", "7 Каретка в движении"},
    {0x80, kPowerChanged, "8 Питание датчиков включено", "8 Питание датчиков выключено"},
};

} // namespace

void AnalyzeCapture(const std::uint8_t* samples, std::uint32_t count, BlockSink& sink) {
    if (count == 0) {
        return;
    }
    ScanState s;
    s.lastPaper = samples[0] & 0x10;
    s.lastFeed = samples[0] & 0x20;
    s.lastCarriage = samples[0] & 0x40;
    s.lastPower = samples[0] & 0x80;
    for (s.index = 1; s.index != count; ++s.index) {
        s.sample = samples[s.index];
        if ((s.sample & 0x80) != s.lastPower) {
            s.lastPower = s.sample & 0x80;
            s.reportDue = s.powerChanged = 1;
        }
        if ((s.sample & 0x10) != s.lastPaper) {
            s.lastPaper = s.sample & 0x10;
            if (s.sample & 0x80) {
                s.reportDue = s.paperChanged = 1;
            }
        }
        if ((s.sample & 0x20) != s.lastFeed) {
            s.lastFeed = s.sample & 0x20;
            if (s.sample & 0x80) {
                s.reportDue = s.feedChanged = 1;
            }
        }
        if ((s.sample & 0x40) != s.lastCarriage) {
            s.lastCarriage = s.sample & 0x40;
            s.reportDue = s.carriageChanged = 1;
        }
        if (s.reportDue) {
            Block b;
            b.index = s.index;
            b.stepDifference = s.stepPosition - s.reportedPosition;
            b.sample = s.sample;
            b.marks = static_cast<std::uint8_t>(
                (s.paperChanged ? kPaperChanged : 0) | (s.feedChanged ? kFeedChanged : 0) |
                (s.carriageChanged ? kCarriageChanged : 0) | (s.powerChanged ? kPowerChanged : 0));
            sink.Add(b);
            s.reportedPosition = s.stepPosition;
        }
        s.paperChanged = s.feedChanged = s.carriageChanged = s.powerChanged = s.reportDue = 0;
        // A step is counted after its sample's block.
        const std::uint8_t n = s.sample & 0x0F;
        const std::uint8_t rise = (s.lastNibble ^ n) & n;
        if (rise & 0x01) {
            s.stepPosition += (n & 0x02) ? -1 : 1;
        }
        s.lastNibble = n;
    }
}

std::string BlockLine(const Block& b, int n) {
    switch (n) {
    case 0: return std::string(kSeparator);
    case 1: return std::to_string(b.index);
    case 2: return std::string(b.stepDifference != 0 ? kMoved : kStill);
    case 3: return std::to_string(b.stepDifference);
    case 4: return std::string(kSensors);
    case 5:
    case 6:
    case 7:
    case 8: {
        const SensorTexts& t = kSensorLines[n - 5];
        std::string line = (b.marks & t.mark) ? std::string(kMarked) : std::string();
        line += (b.sample & t.mask) ? t.whenSet : t.whenClear;
        return line;
    }
    case 9: return std::string(kInitialState);
    default: return {};
    }
}

void LineSink::Add(const Block& block) {
    const int lines = BlockLineCount(block.sample);
    for (int n = 0; n < lines; ++n) {
        Line(BlockLine(block, n));
    }
}

} // namespace analyzer
