#include "check/Checker.h"

#include "check/Texts.h"
#include "check/Watch.h"

#include "board/Board.h"

namespace check {

namespace {

std::string StateText(std::uint8_t sample) {
    std::string text;
    for (Sensor s : {Sensor::Paper, Sensor::Feed, Sensor::Carriage}) {
        text += (text.empty() ? "" : ", ") + std::string(SensorName(s)) + " " +
                std::string(StateName(s, (sample & SensorMask(s)) != 0));
    }
    return text;
}

Status PassIf(bool ok) {
    return ok ? Status::Pass : Status::Fail;
}

// Steps a second from the shortest interval between two steps; 0 before two steps.
double PeakRate(const Watch& w) {
    const std::uint64_t interval = w.ShortestInterval();
    return interval > 0 ? board::kLinePace / static_cast<double>(interval) : 0;
}

// The rules that more samples can only break, each false while it holds or is not asked for.
bool UnpoweredStepsFail(const RunRules& r, const Watch& w) {
    return r.stepsNeedSensorPower && w.UnpoweredSteps() > 0;
}
bool StepRateFails(const RunRules& r, const Watch& w) {
    return r.maxStepRate && PeakRate(w) > *r.maxStepRate;
}
bool PauseFails(const RunRules& r, const Watch& w) {
    return r.maxPause && SampleSeconds(w.LongestPause()) > *r.maxPause;
}
bool LengthOverMax(const RunRules& r, const Watch& w) {
    return r.lengthMax && SampleSeconds(w.Samples()) > *r.lengthMax;
}

} // namespace

bool RunFailureKnown(const RunRules& r, const Watch& w) {
    return UnpoweredStepsFail(r, w) || StepRateFails(r, w) || PauseFails(r, w) ||
           LengthOverMax(r, w);
}

// The run's rules, judged on what the watch has seen; in the profile's order.
std::vector<Result> JudgeRun(const RunRules& r, const Watch& w) {
    std::vector<Result> results;
    const std::uint64_t samples = w.Samples();
    const std::uint64_t last = samples > 0 ? samples - 1 : 0;
    if (r.stepsNeedSensorPower) {
        const std::uint64_t n = w.UnpoweredSteps();
        results.push_back({"steps need sensor power", PassIf(!UnpoweredStepsFail(r, w)),
                           "no step while sensor power is off",
                           n == 0 ? std::string("none")
                                  : std::to_string(n) + (n == 1 ? " step" : " steps") +
                                        " with sensor power off, the first",
                           n == 0 ? std::nullopt : std::optional(w.FirstUnpoweredStep())});
    }
    if (r.maxStepRate) {
        const std::uint64_t interval = w.ShortestInterval();
        const double rate = PeakRate(w);
        results.push_back({"highest step rate", PassIf(!StepRateFails(r, w)),
                           "at most " + RateText(*r.maxStepRate),
                           interval == 0 ? std::string("no two steps")
                                         : RateText(rate) + " (" + std::to_string(interval) +
                                               " samples between two steps)",
                           interval == 0 ? std::nullopt : std::optional(w.ShortestAt())});
    }
    if (r.maxPause) {
        const std::uint64_t pause = w.LongestPause();
        const double seconds = SampleSeconds(pause);
        results.push_back({"longest pause in a move", PassIf(!PauseFails(r, w)),
                           "at most " + SecondsText(*r.maxPause) +
                               " between two steps with no change between them",
                           pause == 0 ? std::string("no two steps in one move")
                                      : SecondsText(seconds) + " without a step",
                           pause == 0 ? std::nullopt : std::optional(w.LongestPauseFrom())});
    }
    if (r.endsInInitialState) {
        const std::uint8_t sample = w.LastSample();
        const bool initial = samples > 0 && board::IsInitialState(sample);
        results.push_back({"ends in the initial state", PassIf(initial),
                           StateText(board::kInitialState),
                           samples == 0 ? std::string("an empty capture") : StateText(sample),
                           samples == 0 ? std::nullopt : std::optional(last)});
    }
    if (r.netSteps) {
        const std::int64_t net = w.NetSteps();
        results.push_back({"net steps", PassIf(WithinSteps(net, *r.netSteps, r.netStepsTolerance)),
                           StepsText(*r.netSteps, r.netStepsTolerance),
                           StepsText(net, 0) + " (" + std::to_string(w.Steps()) + " in all)",
                           std::nullopt});
    }
    if (r.lengthMin || r.lengthMax) {
        const double seconds = SampleSeconds(samples);
        results.push_back(
            {"capture length",
             PassIf((!r.lengthMin || seconds >= *r.lengthMin) && !LengthOverMax(r, w)),
             WindowText(r.lengthMin, r.lengthMax),
             SecondsText(seconds) + " (" + std::to_string(samples) + " samples)", std::nullopt});
    }
    return results;
}

} // namespace check
