#include "simulator/Faults.h"

#include "board/Board.h"

#include <cmath>
#include <stdexcept>

namespace simulator {

namespace {

// The lines a check sees change: those sensor power gates only while it is on, before and now.
std::uint8_t Changes(std::uint8_t before, std::uint8_t now) {
    std::uint8_t changed = static_cast<std::uint8_t>((before ^ now) & board::kSensorLines);
    if ((now & board::kSensorPower) == 0 || (before & board::kSensorPower) == 0) {
        changed &= static_cast<std::uint8_t>(~board::kGatedBySensorPower);
    }
    return changed;
}

bool Rises(const std::vector<std::uint8_t>& v, std::size_t i) {
    return (v[i] & board::kStep) != 0 && (i == 0 || (v[i - 1] & board::kStep) == 0);
}

void Refuse(Fault fault, const char* lacks) {
    throw std::invalid_argument(std::string(FaultName(fault)) + " needs " + lacks +
                                "; the board's run has none");
}

// The middle step of the first move of three steps or more loses its pulse: one step short
// from then on.
void LeaveOutAStep(std::vector<std::uint8_t>& v) {
    for (std::size_t from = 0; from < v.size();) {
        while (from < v.size() && (v[from] & board::kCarriage) != 0) {
            ++from;
        }
        std::size_t to = from;
        std::vector<std::size_t> rises;
        for (; to < v.size() && (v[to] & board::kCarriage) == 0; ++to) {
            if (Rises(v, to)) {
                rises.push_back(to);
            }
        }
        if (rises.size() >= 3) {
            for (std::size_t i = rises[rises.size() / 2]; i < v.size() && (v[i] & board::kStep);
                 ++i) {
                v[i] &= static_cast<std::uint8_t>(~board::kStep);
            }
            return;
        }
        from = to;
    }
    Refuse(Fault::MissingStep, "a move of three steps or more");
}

void StickTheCarriage(std::vector<std::uint8_t>& v) {
    const std::uint8_t held = v.empty() ? 0 : (v.front() & board::kCarriage);
    bool changed = false;
    for (auto& b : v) {
        changed = changed || (b & board::kCarriage) != held;
        b = static_cast<std::uint8_t>((b & ~board::kCarriage) | held);
    }
    if (!changed) {
        Refuse(Fault::StuckCarriage, "a change of the carriage line");
    }
}

// The first feed change waits: it comes after twice its time from the previous change and half
// a second more, beyond any window learned from the good run. The samples before it are held,
// so everything after it comes as late and in the same order.
void DelayTheFeed(std::vector<std::uint8_t>& v) {
    std::size_t previous = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        const std::uint8_t changed = Changes(v[i - 1], v[i]);
        if ((changed & board::kFeed) != 0) {
            const std::size_t gap = i - previous;
            const auto extra = gap + static_cast<std::size_t>(std::lround(board::kLinePace / 2));
            const std::uint8_t held = v[i - 1]; // not a reference into what grows
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), extra, held);
            return;
        }
        if (changed != 0) {
            previous = i;
        }
    }
    Refuse(Fault::LateFeed, "a feed change");
}

// Four steps, two forward and two back (the position stays), a little into the first stretch
// of 48 samples or more with sensor power off.
void StepWithoutPower(std::vector<std::uint8_t>& v) {
    constexpr std::size_t kNeeds = 48, kInto = 8, kPeriod = 8, kSteps = 4;
    for (std::size_t from = 0; from < v.size();) {
        while (from < v.size() && (v[from] & board::kSensorPower) != 0) {
            ++from;
        }
        std::size_t to = from;
        while (to < v.size() && (v[to] & board::kSensorPower) == 0) {
            ++to;
        }
        if (to - from >= kNeeds) {
            const std::size_t at = from + kInto;
            for (std::size_t i = at; i < at + kSteps * kPeriod + kPeriod; ++i) {
                const std::size_t k = (i - at) / kPeriod;
                const bool high = k < kSteps && (i - at) % kPeriod < kPeriod / 2;
                const bool back = k >= kSteps / 2 && k < kSteps;
                v[i] = static_cast<std::uint8_t>((v[i] & ~(board::kStep | board::kDirection)) |
                                                 (high ? board::kStep : 0) |
                                                 (back ? board::kDirection : 0));
            }
            return;
        }
        from = to;
    }
    Refuse(Fault::NoSensorPower, "48 samples in a row with sensor power off");
}

} // namespace

const std::vector<FaultInfo>& Faults() {
    static const std::vector<FaultInfo> faults = {
        {Fault::Good, "good", "the run as it is"},
        {Fault::MissingStep, "missing-step", "one step pulse left out in the first move"},
        {Fault::StuckCarriage, "stuck-carriage", "the carriage line never changes"},
        {Fault::LateFeed, "late-feed",
         "the first feed change comes after twice its time from the\n"
         "previous change and half a second more, the rest as late"},
        {Fault::NoSensorPower, "no-sensor-power",
         "four steps (two forward, two back) while sensor power is off"},
        {Fault::Dead, "dead", "sends nothing; the line stays open"},
        {Fault::Cut, "cut", "stops half-way through the run and stays silent, the line open"},
    };
    return faults;
}

std::optional<Fault> FaultNamed(std::string_view name) {
    for (const auto& f : Faults()) {
        if (name == f.name) {
            return f.fault;
        }
    }
    return std::nullopt;
}

const char* FaultName(Fault fault) {
    for (const auto& f : Faults()) {
        if (f.fault == fault) {
            return f.name;
        }
    }
    return "?";
}

std::string FaultNames() {
    std::string names;
    for (const auto& f : Faults()) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names;
}

BoardRun MakeBoard(const std::vector<std::uint8_t>& good, Fault fault) {
    BoardRun run{good, true};
    switch (fault) {
    case Fault::Good:
        break;
    case Fault::MissingStep:
        LeaveOutAStep(run.bytes);
        break;
    case Fault::StuckCarriage:
        StickTheCarriage(run.bytes);
        break;
    case Fault::LateFeed:
        DelayTheFeed(run.bytes);
        break;
    case Fault::NoSensorPower:
        StepWithoutPower(run.bytes);
        break;
    case Fault::Dead:
        run.bytes.clear();
        run.idles = false;
        break;
    case Fault::Cut:
        run.bytes.resize(good.size() / 2);
        run.idles = false;
        break;
    }
    return run;
}

} // namespace simulator
