// A profile learned from a good capture passes that capture, read back from its own file; the
// board that strays fails it, each fault with its own message and place: a step removed, a
// change missing, two changes out of order, a move made too fast. The verdict does not depend
// on how the capture is cut into pieces.
#include "board/Board.h"
#include "check/Checker.h"
#include "check/Learn.h"

#include "simulator/BoardModel.h"
#include "simulator/Faults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

namespace {

using Bytes = std::vector<std::uint8_t>;

check::Profile Learn(const Bytes& golden, std::string* file = nullptr) {
    check::Learner learner;
    learner.Feed(golden);
    EXPECT_FALSE(learner.TooManyChanges());
    const std::string text = learner.File({}, "golden.dat");
    if (file != nullptr) {
        *file = text;
    }
    const check::LoadedProfile loaded = check::ParseProfile(text, "learned.toml");
    EXPECT_TRUE(loaded.profile.has_value()) << loaded.error.Text() << "\n" << text;
    return loaded.profile.value_or(check::Profile{});
}

std::vector<const check::Result*> Failures(const check::Verdict& v) {
    std::vector<const check::Result*> failed;
    for (const check::Result& r : v.results) {
        if (r.status == check::Status::Fail) {
            failed.push_back(&r);
        }
    }
    return failed;
}

// Where each step rises, as the report counts them (sample 1's step line rises from 0).
std::vector<std::size_t> Rises(const Bytes& v) {
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if ((v[i] & 1) && (i == 1 || !(v[i - 1] & 1))) {
            rises.push_back(i);
        }
    }
    return rises;
}

// The samples where the line's bit changes.
std::vector<std::size_t> Changes(const Bytes& v, std::uint8_t mask) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if ((v[i] ^ v[i - 1]) & mask) {
            at.push_back(i);
        }
    }
    return at;
}

// The first step of the run's second half loses its pulse.
std::optional<Bytes> StepRemoved(Bytes v) {
    for (std::size_t i : Rises(v)) {
        if (i > v.size() / 2) {
            for (std::size_t k = i; k < v.size() && (v[k] & 1); ++k) {
                v[k] &= 0xFE;
            }
            return v;
        }
    }
    return std::nullopt;
}

// The carriage stays parked through its second trip.
std::optional<Bytes> ChangeMissing(Bytes v) {
    const std::vector<std::size_t> at = Changes(v, 0x40);
    if (at.size() < 4) {
        return std::nullopt;
    }
    for (std::size_t k = at[2]; k < at[3]; ++k) {
        v[k] |= 0x40;
    }
    return v;
}

// The feed closes where the paper came, and the paper comes where the feed closed.
std::optional<Bytes> OutOfOrder(Bytes v) {
    for (std::size_t paper : Changes(v, 0x10)) {
        if ((v[paper] & 0x90) != 0x80) {
            continue; // the paper's arrival, with sensor power on
        }
        for (std::size_t feed : Changes(v, 0x20)) {
            if (feed > paper && (v[feed] & 0xA0) == 0xA0) {
                for (std::size_t k = paper; k < feed; ++k) {
                    v[k] = static_cast<std::uint8_t>(v[k] | 0x30);
                }
                return v;
            }
        }
    }
    return std::nullopt;
}

// The two steps closest together come one sample closer: a low sample between them is cut.
std::optional<Bytes> TooFast(Bytes v) {
    const std::vector<std::size_t> rises = Rises(v);
    std::size_t best = 0;
    for (std::size_t k = 1; k < rises.size(); ++k) {
        if (best == 0 || rises[k] - rises[k - 1] < rises[best] - rises[best - 1]) {
            best = k;
        }
    }
    const std::size_t interval = best > 0 ? rises[best] - rises[best - 1] : 0;
    // 4 samples or more keep two low samples before the rise; 10 or fewer make it more than
    // 10 % faster.
    if (interval < 4 || interval > 10) {
        return std::nullopt;
    }
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(rises[best] - 1));
    return v;
}

struct Mutation {
    const char* what;
    std::optional<Bytes> (*make)(Bytes);
    const char* failing; // the name of the first result that fails, as its start
    const char* message;
};

const Mutation kMutations[] = {
    {"a step removed", StepRemoved, "event ", "; found carriage "},
    {"a change missing", ChangeMissing, "event ", ": expected carriage moving"},
    {"two changes out of order", OutOfOrder, "event ", "; found feed closed first at sample"},
    {"a move too fast", TooFast, "highest step rate", "expected at most"},
};

// The same run from a board at half the pace: every sample twice. Its fastest move is slow
// enough to be made faster.
Bytes HalfPace(const Bytes& v) {
    Bytes slow;
    for (std::uint8_t b : v) {
        slow.push_back(b);
        slow.push_back(b);
    }
    return slow;
}

void ExpectRoundTrip(const Bytes& golden, const std::string& what, int mutations) {
    SCOPED_TRACE(what);
    const check::Profile profile = Learn(golden);
    const check::Verdict own = check::CheckCapture(profile, golden);
    EXPECT_TRUE(own.Passed()) << check::VerdictText(own);
    EXPECT_GT(own.results.size(), 6u);
    int mutated = 0;
    for (const Mutation& m : kMutations) {
        SCOPED_TRACE(m.what);
        const std::optional<Bytes> bad = m.make(golden);
        if (!bad) {
            continue;
        }
        ++mutated;
        const check::Verdict v = check::CheckCapture(profile, *bad);
        const std::vector<const check::Result*> failed = Failures(v);
        ASSERT_FALSE(failed.empty()) << check::VerdictText(v);
        EXPECT_EQ(failed.front()->name.rfind(m.failing, 0), 0u) << check::VerdictText(v);
        EXPECT_NE((failed.front()->name + ": " + failed.front()->Message()).find(m.message),
                  std::string::npos)
            << check::VerdictText(v);
        EXPECT_TRUE(failed.front()->index.has_value());
        if (m.make == StepRemoved) {
            // One step fewer, in whichever direction the move went.
            std::smatch steps;
            const std::string message = failed.front()->Message();
            ASSERT_TRUE(std::regex_search(
                message, steps,
                std::regex(R"(, (-?\d+) steps, .*found carriage \w+, (-?\d+) steps)")))
                << message;
            EXPECT_EQ(std::abs(std::stoll(steps[1]) - std::stoll(steps[2])), 1) << message;
        }
    }
    EXPECT_GE(mutated, mutations);
}

TEST(Learn, TheSampleCapturePassesItsProfileAndEachFaultFailsIt) {
    const std::string sample =
        testsupport::ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
    // Its fastest move is as fast as steps can come: none can be made faster.
    ExpectRoundTrip(Bytes(sample.begin(), sample.end()), "samples/printer-run.dat", 3);
}

TEST(Learn, SimulatedRunsPassTheirProfilesAndEachFaultFailsThem) {
    for (std::uint64_t seed : {1, 2, 3, 7, 11, 42}) {
        const Bytes run = simulator::BoardModel(seed).Take(60000);
        // At the line's pace the fastest moves step every other sample: none can be faster.
        ExpectRoundTrip(run, "seed " + std::to_string(seed), 3);
        ExpectRoundTrip(HalfPace(run), "seed " + std::to_string(seed) + " at half pace", 4);
    }
}

TEST(Learn, EachFaultNamesItself) {
    const Bytes golden = simulator::BoardModel(7).Take(120000);
    const check::Profile profile = Learn(golden);
    const check::Verdict removed = check::CheckCapture(profile, *StepRemoved(golden));
    const std::vector<const check::Result*> failed = Failures(removed);
    ASSERT_EQ(failed.size(), 2u) << check::VerdictText(removed);
    EXPECT_EQ(failed[1]->name, "net steps");
    const check::Verdict missing = check::CheckCapture(profile, *ChangeMissing(golden));
    // The carriage's trip that never came: its leaving is expected, the next change found.
    EXPECT_NE(Failures(missing).front()->Message().find("expected carriage moving"),
              std::string::npos)
        << check::VerdictText(missing);
}

TEST(Learn, ThePieceSizeChangesNothing) {
    const Bytes golden = simulator::BoardModel(3).Take(200000);
    const check::Profile profile = Learn(golden);
    const Bytes bad = *StepRemoved(golden);
    const std::string whole = check::VerdictText(check::CheckCapture(profile, bad));
    for (std::size_t piece : {1, 7, 64, 65, 4096, 70000}) {
        check::Checker checker(profile);
        for (std::size_t i = 0; i < bad.size(); i += piece) {
            checker.Feed(std::span(bad).subspan(i, std::min(piece, bad.size() - i)));
        }
        EXPECT_EQ(check::VerdictText(checker.Finish()), whole) << "pieces of " << piece;
    }
}

// The learned step rate limit is never above what the line can carry, one step every two
// samples, so it can fail: a golden board stepping at half that, learned with a margin of
// 100 %, gets a limit just below the ceiling, which the same run at full pace fails.
TEST(Learn, TheRateLimitStaysBelowTheLinesCeiling) {
    const std::string sample =
        testsupport::ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
    const Bytes golden = HalfPace(Bytes(sample.begin(), sample.end()));
    check::Learner learner;
    learner.Feed(golden);
    const std::string file = learner.File({.time = 0.2, .rate = 1.0}, "slow.dat");
    EXPECT_NE(file.find("\nmax_step_rate = 5236.3\n"), std::string::npos) << file;
    EXPECT_NE(file.find("clamped to just below it, so\n# that a board stepping at it fails."),
              std::string::npos)
        << file;
    check::Profile profile = *check::ParseProfile(file, "slow.toml").profile;
    // The same board at full pace, judged on its steps alone.
    check::Profile rate;
    rate.strict = false;
    rate.run.maxStepRate = profile.run.maxStepRate;
    const check::Verdict fast = check::CheckCapture(rate, Bytes(sample.begin(), sample.end()));
    EXPECT_TRUE(fast.Failed()) << check::VerdictText(fast);
    EXPECT_TRUE(check::CheckCapture(profile, golden).Passed());
}

// Whatever the margin and however fast the golden board steps, the learned limit is never
// above the line's ceiling, and below it wherever the golden board stays below it, so a board
// stepping at the ceiling fails.
TEST(Learn, NoMarginTakesTheRateLimitAboveTheLinesCeiling) {
    const std::string sample =
        testsupport::ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
    const Bytes full(sample.begin(), sample.end());
    const double ceiling = board::kLinePace / 2;
    const struct {
        const char* what;
        Bytes golden;
        bool atTheCeiling; // its fastest steps are two samples apart
    } goldens[] = {
        {"the sample", full, true},
        {"the sample at half pace", HalfPace(full), false},
        {"the sample at a quarter pace", HalfPace(HalfPace(full)), false},
        {"a simulated run at half pace", HalfPace(simulator::BoardModel(5).Take(60000)), false},
    };
    for (const auto& g : goldens) {
        for (const double margin : {0.0, 0.1, 0.5, 1.0, 3.0, 10.0}) {
            SCOPED_TRACE(std::string(g.what) + ", a margin of " + std::to_string(margin));
            check::Learner learner;
            learner.Feed(g.golden);
            const std::string file = learner.File({.rate = margin}, "golden.dat");
            const check::LoadedProfile loaded = check::ParseProfile(file, "learned.toml");
            ASSERT_TRUE(loaded.profile.has_value()) << loaded.error.Text();
            ASSERT_TRUE(loaded.profile->run.maxStepRate.has_value()) << file;
            const double limit = *loaded.profile->run.maxStepRate;
            EXPECT_LE(limit, ceiling) << file;
            if (!g.atTheCeiling) {
                EXPECT_LT(limit, ceiling) << file;
            }
            EXPECT_TRUE(check::CheckCapture(*loaded.profile, g.golden).Passed()) << file;
        }
    }
}

TEST(Learn, TheLearnedFileExplainsItselfAndReadsBackTheSame) {
    const Bytes golden = simulator::BoardModel(2).Take(60000);
    std::string file;
    const check::Profile profile = Learn(golden, &file);
    EXPECT_NE(file.find("# Learned from golden.dat (60000 samples"), std::string::npos) << file;
    EXPECT_NE(file.find("# golden: at sample "), std::string::npos) << file;
    EXPECT_EQ(check::ProfileText(profile, "x"),
              check::ProfileText(
                  *check::ParseProfile(check::ProfileText(profile, "x"), "again").profile, "x"));
}

} // namespace

namespace {

// The same good board, recorded for longer: its profile still passes it, since the run ends
// where the golden board's did (end_after). Recorded from a moment earlier or later, its first
// change comes out of the window the golden run had from its first byte: the first expected
// change is timed from the recording's start, which record --check makes the board's first
// byte. Without that window (removed by hand) the profile passes those too.
TEST(Learn, ARecordingEndedLaterPassesOneStartedElsewhereFailsItsFirstWindow) {
    const std::string sample =
        testsupport::ReadAll(PRINTER_BENCH_SOURCE "/samples/printer-run.dat");
    const Bytes golden(sample.begin(), sample.end());
    const check::Profile profile = Learn(golden);
    check::Profile untimed = profile;
    untimed.sequence.front().afterMin.reset();
    untimed.sequence.front().afterMax.reset();
    const struct {
        const char* what;
        std::size_t before, after;
        bool passes;
    } cases[] = {{"ten seconds more after", 0, 104727, true},
                 {"three seconds more before", 31418, 0, false},
                 {"sensor power coming a little sooner", 0, 0, false}};
    for (const auto& c : cases) {
        Bytes v(c.before, golden.front());
        v.insert(v.end(), golden.begin(), golden.end());
        v.insert(v.end(), c.after, golden.back());
        if (c.before == 0 && c.after == 0) {
            v.erase(v.begin(), v.begin() + 600); // of its 667 quiet samples before the first change
        }
        const check::Verdict verdict = check::CheckCapture(profile, v);
        EXPECT_EQ(verdict.Passed(), c.passes) << c.what << "\n" << check::VerdictText(verdict);
        if (!c.passes) {
            EXPECT_EQ(verdict.results.front().status, check::Status::Fail) << c.what;
            EXPECT_EQ(verdict.Count(check::Status::Fail), 1u) << check::VerdictText(verdict);
        }
        const check::Verdict without = check::CheckCapture(untimed, v);
        EXPECT_TRUE(without.Passed()) << c.what << "\n" << check::VerdictText(without);
    }
}

} // namespace

namespace {

// A live check stops once Decided and gives Finish(false); the whole check reads the capture
// to its end. For learned profiles and the simulator's bad boards (each streaming its last
// state on, as a powered board does), cut anywhere and read in pieces of any size: whenever the
// live check decides, its FAILs are among the whole check's, at the same samples, the whole
// check's first among them, and the verdict is the same.
TEST(Learn, WhereverALiveCheckDecidesItAgreesWithTheWholeCheck) {
    using Failure = std::pair<std::string, std::optional<std::uint64_t>>;
    const auto failures = [](const check::Verdict& v) {
        std::vector<Failure> f;
        for (const check::Result& r : v.results) {
            if (r.status == check::Status::Fail) {
                f.emplace_back(r.name, r.index);
            }
        }
        return f;
    };
    std::size_t decided = 0;
    for (const std::uint64_t seed : {1, 4, 9}) {
        const Bytes golden = simulator::BoardModel(seed).Take(60000);
        // As learned; without its run's end, which only a FAIL then decides live; and not
        // strict, where changes after the sequence are no fault.
        check::Profile unbounded = Learn(golden);
        unbounded.run.endAfter.reset();
        check::Profile loose = Learn(golden);
        loose.strict = false;
        for (const check::Profile& profile : {Learn(golden), unbounded, loose}) {
            for (const simulator::FaultInfo& info : simulator::Faults()) {
                const simulator::BoardRun board = simulator::MakeBoard(golden, info.fault);
                Bytes streamed = board.bytes;
                if (board.idles && !streamed.empty()) {
                    streamed.insert(streamed.end(), 20000, streamed.back());
                }
                for (const std::size_t cut : {streamed.size(), streamed.size() * 3 / 4,
                                              streamed.size() / 2, streamed.size() / 5}) {
                    const std::span<const std::uint8_t> capture(streamed.data(), cut);
                    const check::Verdict whole = check::CheckCapture(profile, capture);
                    const std::vector<Failure> wholeFailed = failures(whole);
                    for (const std::size_t piece : {1, 61, 4096, 1 << 20}) {
                        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + info.name + ", " +
                                     std::to_string(cut) + " bytes in pieces of " +
                                     std::to_string(piece));
                        check::Checker live(profile);
                        for (std::size_t fed = 0; fed < cut && !live.Decided(); fed += piece) {
                            live.Feed(capture.subspan(fed, std::min(piece, cut - fed)));
                        }
                        if (!live.Decided()) {
                            continue; // the line ended first: a live run cut, not judged
                        }
                        ++decided;
                        const check::Verdict v = live.Finish(false);
                        EXPECT_EQ(v.Passed(), whole.Passed())
                            << check::VerdictText(v) << "\nwhole:\n"
                            << check::VerdictText(whole);
                        EXPECT_EQ(v.Failed(), whole.Failed())
                            << check::VerdictText(v) << "\nwhole:\n"
                            << check::VerdictText(whole);
                        const std::vector<Failure> liveFailed = failures(v);
                        for (const Failure& f : liveFailed) {
                            EXPECT_NE(std::find(wholeFailed.begin(), wholeFailed.end(), f),
                                      wholeFailed.end())
                                << f.first << " failed live, not whole:\n"
                                << check::VerdictText(whole);
                        }
                        if (!wholeFailed.empty()) {
                            const Failure first =
                                *std::min_element(wholeFailed.begin(), wholeFailed.end(),
                                                  [](const auto& a, const auto& b) {
                                                      return a.second.value_or(UINT64_MAX) <
                                                             b.second.value_or(UINT64_MAX);
                                                  });
                            EXPECT_NE(std::find(liveFailed.begin(), liveFailed.end(), first),
                                      liveFailed.end())
                                << first.first << ", the first failure, not live:\n"
                                << check::VerdictText(v);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(decided, 50u) << "too few live checks decided to say anything";
}

} // namespace
