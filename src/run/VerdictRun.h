#pragma once

#include "check/Checker.h"
#include "check/VerdictFormats.h"
#include "cmdline/CommandFiles.h"
#include "cmdline/Options.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace run {

// The statuses of a check: the board passed, it failed, or it was not judged (the test did not
// run to its end, with the reason in the verdict). A failed board and a test that could not run
// never share a status.
using cmdline::kBoardFailed;
using cmdline::kBoardPassed;
using cmdline::kCheckNotRun;

// The options that check and record --check share, for their helps.
extern const cmdline::OptionDefinition kFormatOption;
extern const cmdline::OptionDefinition kJunitOption;
extern const cmdline::OptionDefinition kNameOption;
cmdline::ExitTable CheckExits();
// record's: --check PROFILE, --keep-recording after the verdict is known, and how long a live
// check waits for the board's first byte and for the next one.
extern const cmdline::OptionDefinition kCheckOption;
extern const cmdline::OptionDefinition kKeepRecordingOption;
extern const cmdline::OptionDefinition kStartTimeoutOption;
extern const cmdline::OptionDefinition kSilenceOption;
inline constexpr double kDefaultStartTimeout = 10;
inline constexpr double kDefaultSilence = 1;

// Why a run stopped before its verdict was decided: the board is then not judged.
struct Cut {
    check::Reason reason = check::Reason::None;
    std::string why;
};

// What check and record --check share: the profile, the checker fed with the capture, and the
// verdict delivered on standard output (text or JSON) and in the JUnit file.
class VerdictRun {
public:
    // Reads --format, --junit and --name, declares the run's files in io beside the command's
    // own (the profile; standard output, which takes the verdict; the JUnit file), checks them
    // all as every command's are, loads the profile, and makes the JUnit file's temporary file:
    // from then on a file that fails is a board not judged. False, with the message said and
    // io.Status() the status to end with, when any is wrong (2) or the JUnit file cannot be
    // made (3).
    bool Prepare(const cmdline::Options& options, const std::string& profilePath,
                 cmdline::CommandFiles& io);
    check::Checker& Checker() { return *m_checker; }
    // Whether an output records the attempt (the JUnit file, the JSON verdict): the capture's
    // SHA-256 is then wanted, made as it streams.
    bool Records() const { return m_format->recordsAttempt || m_junit.has_value(); }
    // The attempt starts now: its timestamp, and the start of its time.
    void Started();
    // The capture the verdict is on, as its record names it: its SHA-256 and size.
    void Captured(std::string sha256, std::uint64_t bytes);
    // Writes the verdict (to out) and the JUnit file (suite: the capture as the user named it,
    // whose file name names the board unless --name does), and commits the files of io given to
    // Prepare; returns its status: passed, failed, or not judged, also when an output could not
    // be written (the JUnit file's reason is said through io; standard output's at the end). A run cut
    // before its verdict was decided (a live check's line or operator, a capture that could
    // not be read) is not judged for that reason, never a failed board.
    // recordingEnded: a live recording ran to its --bytes or --duration, which end the run of a
    // profile that does not say when its run ends.
    int Deliver(std::FILE* out, std::string_view suite, const std::optional<Cut>& cut = {},
                bool recordingEnded = true);

private:
    check::Attempt Record(std::string_view suite) const;

    std::unique_ptr<check::Checker> m_checker;
    const check::VerdictFormat* m_format = &check::kVerdictFormats[0];
    std::string m_name; // --name's
    std::string m_profileSha256;
    std::string m_captureSha256;
    std::uint64_t m_captureBytes = 0;
    std::string m_timestamp;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    // The command's files, the JUnit file (when --junit is given) among them.
    cmdline::CommandFiles* m_io = nullptr;
    std::optional<std::size_t> m_junit;
};

// record's --check, --junit and --keep-recording: a VerdictRun in *run when --check is given
// (capture: the file being recorded, which record writes in place; reporting: --report is
// given), and record's files declared in io and checked against each other as every command's
// are. False, with the message said and io.Status() the status to end with, when they do not
// fit or the profile is bad.
bool PrepareLiveCheck(const cmdline::Options& options, const std::string& capture, bool reporting,
                      cmdline::CommandFiles& io, std::optional<VerdictRun>* run);

} // namespace run
