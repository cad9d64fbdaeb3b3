#include "check/RunRules.h"

#include "check/Texts.h"

#include "board/Board.h"

#include <algorithm>

namespace check {

namespace {

std::string StateText(std::uint8_t sample) {
    std::string text;
    for (const board::Line& line : board::kSensors) {
        if (line.initially != board::Initially::Any) {
            text += (text.empty() ? "" : ", ") + std::string(line.name) + " " +
                    line.When((sample & line.mask) != 0);
        }
    }
    return text;
}

// Steps a second from the shortest interval between two steps; 0 before two steps.
double PeakRate(const Watch& w) {
    const std::uint64_t interval = w.ShortestInterval();
    return interval > 0 ? board::kLinePace / static_cast<double>(interval) : 0;
}

// The fewest samples whose length is more than max seconds.
std::uint64_t LongerThan(double max) {
    std::uint64_t n = static_cast<std::uint64_t>(std::min(max * board::kLinePace, 1.8e19));
    while (n > 0 && SampleSeconds(n - 1) > max) {
        --n;
    }
    while (SampleSeconds(n) <= max) {
        ++n;
    }
    return n;
}

// The rules that more samples can only break, each false while it holds or is not asked for.
bool UnpoweredStepsFail(const RunRules& r, const Watch& w) {
    return r.stepsNeedSensorPower && w.UnpoweredSteps() > 0;
}
bool StepRateFails(const RunRules& r, const Watch& w) {
    return r.maxStepRate && w.FastSeen();
}
bool PauseFails(const RunRules& r, const Watch& w) {
    return r.maxPause && w.LongPauseSeen();
}
bool LengthOverMax(const RunRules& r, const Watch& w) {
    return r.lengthMax && SampleSeconds(w.Samples()) > *r.lengthMax;
}

// A rule that failed, or held: PASS once the run's end was reached, not judged before.
Status Judged(bool failed, bool reachedEnd) {
    return failed ? Status::Fail : reachedEnd ? Status::Pass : Status::Skip;
}

} // namespace

WatchLimits LimitsOf(const RunRules& r) {
    WatchLimits limits;
    if (r.maxStepRate) {
        // The fewest samples between two steps whose rate is not above the limit.
        std::uint64_t n = static_cast<std::uint64_t>(
            std::min(board::kLinePace / *r.maxStepRate, 1.8e19));
        while (n > 1 && !(board::kLinePace / static_cast<double>(n - 1) > *r.maxStepRate)) {
            --n;
        }
        while (n == 0 || board::kLinePace / static_cast<double>(n) > *r.maxStepRate) {
            ++n;
        }
        limits.fastBelow = n;
    }
    if (r.maxPause) {
        limits.pauseAbove = LongerThan(*r.maxPause) - 1;
    }
    return limits;
}

bool RunFailureKnown(const RunRules& r, const Watch& w) {
    return UnpoweredStepsFail(r, w) || StepRateFails(r, w) || PauseFails(r, w) ||
           LengthOverMax(r, w);
}

// The run's rules, judged on what the watch has seen; in the profile's order.
std::vector<Result> JudgeRun(const RunRules& r, const Watch& w, bool reached,
                             const std::string& notJudged) {
    std::vector<Result> results;
    const std::uint64_t samples = w.Samples();
    const std::uint64_t last = samples > 0 ? samples - 1 : 0;
    // A rule that held so far, on a capture that ends before the run does, is not judged.
    const auto skipped = [&](Result& result) {
        if (result.status == Status::Skip) {
            result.found = notJudged;
            result.index.reset();
            result.value.reset();
        }
    };
    if (r.stepsNeedSensorPower) {
        const std::uint64_t n = w.UnpoweredSteps();
        Result result{"steps need sensor power",
                      Judged(UnpoweredStepsFail(r, w), reached),
                      "no step while sensor power is off",
                      n == 0 ? std::string("none")
                             : std::to_string(n) + (n == 1 ? " step" : " steps") +
                                   " with sensor power off, the first",
                      n == 0 ? std::nullopt : std::optional(w.FirstUnpoweredStep())};
        result.value = static_cast<double>(n);
        result.high = 0;
        result.unit = "steps";
        skipped(result);
        results.push_back(std::move(result));
    }
    if (r.maxStepRate) {
        const std::uint64_t interval = w.ShortestInterval();
        const bool failed = StepRateFails(r, w);
        Result result{"highest step rate", Judged(failed, reached),
                      "at most " + RateText(*r.maxStepRate),
                      interval == 0 ? std::string("no two steps")
                                    : RateText(PeakRate(w)) + " (" + std::to_string(interval) +
                                          " samples between two steps)" +
                                          (failed ? ", over the limit first" : ""),
                      failed ? std::optional(w.FirstFastStep())
                      : interval == 0 ? std::nullopt
                                      : std::optional(w.ShortestAt())};
        if (interval > 0) {
            result.value = PeakRate(w);
        }
        result.high = *r.maxStepRate;
        result.unit = "steps/s";
        skipped(result);
        results.push_back(std::move(result));
    }
    if (r.maxPause) {
        const std::uint64_t pause = w.LongestPause();
        const bool failed = PauseFails(r, w);
        Result result{"longest pause in a move", Judged(failed, reached),
                      "at most " + SecondsText(*r.maxPause) +
                          " between two steps with no change between them",
                      pause == 0 ? std::string("no two steps in one move")
                      : failed   ? SecondsText(SampleSeconds(pause)) +
                                     " without a step at the longest; the first pause over the "
                                     "limit, from " +
                                     PlaceText(w.FirstLongPauseFrom()) + ", ends"
                                 : SecondsText(SampleSeconds(pause)) + " without a step",
                      failed ? std::optional(w.FirstLongPauseEnd())
                      : pause == 0 ? std::nullopt
                                   : std::optional(w.LongestPauseFrom())};
        if (pause > 0) {
            result.value = SampleSeconds(pause);
        }
        result.high = *r.maxPause;
        result.unit = "s";
        skipped(result);
        results.push_back(std::move(result));
    }
    if (r.endsInInitialState) {
        const std::uint8_t sample = w.LastSample();
        const bool initial = samples > 0 && board::IsInitialState(sample);
        Result result{"ends in the initial state", Judged(!initial && reached, reached),
                      StateText(board::kInitialState),
                      samples == 0 ? std::string("an empty capture") : StateText(sample),
                      samples == 0 ? std::nullopt : std::optional(last)};
        skipped(result);
        results.push_back(std::move(result));
    }
    if (r.netSteps) {
        const std::int64_t net = w.NetSteps();
        const bool within = WithinSteps(net, *r.netSteps, r.netStepsTolerance);
        Result result{"net steps", Judged(!within && reached, reached),
                      StepsText(*r.netSteps, r.netStepsTolerance),
                      StepsText(net, 0) + " (" + std::to_string(w.Steps()) + " in all)",
                      std::nullopt};
        result.value = static_cast<double>(net);
        result.low = static_cast<double>(*r.netSteps - r.netStepsTolerance);
        result.high = static_cast<double>(*r.netSteps + r.netStepsTolerance);
        result.unit = "steps";
        skipped(result);
        results.push_back(std::move(result));
    }
    if (r.lengthMin || r.lengthMax) {
        const double seconds = SampleSeconds(samples);
        const bool over = LengthOverMax(r, w);
        const bool under = r.lengthMin && seconds < *r.lengthMin;
        Result result{"capture length", Judged(over || (under && reached), reached),
                      WindowText(r.lengthMin, r.lengthMax),
                      SecondsText(seconds) + " (" + std::to_string(samples) + " samples)",
                      over ? std::optional(LongerThan(*r.lengthMax) - 1) : std::nullopt};
        result.value = seconds;
        result.low = r.lengthMin;
        result.high = r.lengthMax;
        result.unit = "s";
        skipped(result);
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace check
